// cedevice create ROOT [--screen qvga|vga|square] [--platform PocketPC|Smartphone]
//
// Makes a fresh device: the file system with the standard folders and an
// inserted storage card, and the state with its profile, key and an empty
// registry. An existing non-empty ROOT is refused, so no device or other
// data is ever overwritten.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Command.h"
#include "crypt/DeviceKey.h"
#include "device/DeviceProfile.h"
#include "device/DeviceRoot.h"
#include "registry/RegistryStore.h"

namespace cedevice {
namespace {

namespace fs = std::filesystem;

// Host paths below ROOT/fs, hence the forward slashes.
const char* const kStandardFolders[] = {
    "Windows",
    "Windows/Start Menu",
    "Windows/Start Menu/Programs",
    "Windows/Startup",
    "Program Files",
    "My Documents",
    "Temp",
    "Storage Card",
};

// Returns the exit code 2 for a wrong command line, so that callers can return it directly;
// failures while making the device give 1.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "cedevice create: %s\n", message.c_str());
  std::fprintf(stderr,
               "usage: cedevice create ROOT [--screen qvga|vga|square] "
               "[--platform PocketPC|Smartphone]\n");
  return 2;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter because tolower is undefined for negative values, which a plain char can
    // have for bytes above 127.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Builds the device's contents in an empty ROOT; false with a message.
bool Build(const fs::path& root, const ce::device::NewProfile& profile, std::string* error) {
  std::error_code ec;
  for (const char* folder : kStandardFolders) {
    // create_directories also returns false when the folder is there already, so only false
    // together with an error code is a failure.
    if (!fs::create_directories(root / "fs" / folder, ec) && ec) {
      *error = "cannot create " + (root / "fs" / folder).string() + ": " + ec.message();
      return false;
    }
  }
  const fs::path state = root / "state";
  if (!fs::create_directories(state, ec) && ec) {
    *error = "cannot create " + state.string() + ": " + ec.message();
    return false;
  }
  // Set while the folder is still empty, so the files below are written into a folder only its
  // owner can enter.
  chmod(state.c_str(), 0700);  // holds the key and the server's socket
  if (!ce::device::WriteNewProfile(state / "device.ini", profile)) {
    *error = "cannot write " + (state / "device.ini").string();
    return false;
  }
  // The profile above is written by its full path, but the key and registry calls below take no
  // path and rely on the root set here.
  ce::device::SetRoot(root);
  ce::crypt::DeviceKey key;
  if (ce::crypt::LoadDeviceKey(&key) != 0) {
    *error = "cannot create the device key in " + state.string();
    return false;
  }
  // The key was loaded only to have it made in the state folder, so this copy is cleared once it
  // is no longer needed.
  key.fill(0);
  if (ce::registry::EnsureStore() != 0) {
    *error = "cannot create the registry in " + state.string();
    return false;
  }
  return true;
}

// Reads all arguments before touching the disk, so a usage error leaves nothing behind. ROOT and
// the options may come in any order, and a repeated option replaces the earlier value.
int Create(const std::vector<std::string>& args) {
  std::string rootArg;
  ce::device::NewProfile profile;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string option = arg;
    std::string value;
    const bool isOption = arg.rfind("--", 0) == 0;
    if (isOption) {
      // Both "--screen=vga" and "--screen vga" give the option "--screen" and the value "vga". The
      // second form takes the next argument whatever it looks like and moves i past it.
      const auto eq = arg.find('=');
      if (eq != std::string::npos) {
        option = arg.substr(0, eq);
        value = arg.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return UsageError(arg + " needs a value");
      }
    }
    if (!isOption) {
      if (!rootArg.empty()) return UsageError("unexpected argument '" + arg + "'");
      rootArg = arg;
    } else if (option == "--screen") {
      ce::device::ScreenProfile screen;
      if (!ce::device::ScreenOfKind(value, &screen)) {
        return UsageError("unknown screen '" + value + "' (qvga, vga or square)");
      }
      // Stores the kind from the profile that was looked up, not the text as typed.
      profile.screenKind = screen.kind;
    } else if (option == "--platform") {
      // Any letter case is accepted, but the profile gets one fixed spelling: "smartphone" is
      // stored as "Smartphone".
      if (EqualsNoCase(value, "PocketPC")) {
        profile.platformType = "PocketPC";
      } else if (EqualsNoCase(value, "Smartphone")) {
        profile.platformType = "Smartphone";
      } else {
        return UsageError("unknown platform '" + value + "' (PocketPC or Smartphone)");
      }
    } else {
      return UsageError("unknown option '" + option + "'");
    }
  }
  // An empty string given as ROOT ends up here too.
  if (rootArg.empty()) return UsageError("ROOT is missing");

  const fs::path root = fs::absolute(rootArg);
  std::error_code ec;
  // A ROOT that does not exist passes, since Build makes it together with its first folder.
  if (fs::exists(root, ec)) {
    if (!fs::is_directory(root, ec)) {
      std::fprintf(stderr, "cedevice create: %s exists and is not a folder\n", root.c_str());
      return 1;
    }
    // The clean-up after a failed Build depends on this check too: it deletes fs and state whole,
    // which is right only if neither was there before.
    if (!fs::is_empty(root, ec)) {
      std::fprintf(stderr,
                   "cedevice create: %s is not empty; give a new or empty folder "
                   "(nothing in it is ever replaced)\n",
                   root.c_str());
      return 1;
    }
  }
  std::string error;
  if (!Build(root, profile, &error)) {
    // Everything under ROOT was made by this call: take it away again.
    fs::remove_all(root / "fs", ec);
    // ROOT itself stays, even when this call made it; being empty again, it can be given to
    // another attempt.
    fs::remove_all(root / "state", ec);
    std::fprintf(stderr, "cedevice create: %s\n", error.c_str());
    return 1;
  }
  ce::device::ScreenProfile screen;
  // The profile holds only the screen's kind, so its size is looked up again for the message. This
  // also covers the default kind when no --screen was given.
  ce::device::ScreenOfKind(profile.screenKind, &screen);
  std::printf("Created device %s (%s %dx%d, %s)\n", root.c_str(), screen.kind.c_str(), screen.width,
              screen.height, profile.platformType.c_str());
  return 0;
}

// The argument text here is separate from the one UsageError prints, so a new option has to be
// added to both.
const CommandRegistration registration(Command{
    "create", "ROOT [--screen qvga|vga|square] [--platform PocketPC|Smartphone]", Create});

}  // namespace
}  // namespace cedevice
