// Typed views of the device profile and the profile of a fresh device.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "device/DeviceProfile.h"
#include "device/SharedCounter.h"

namespace ce::device {
namespace {

// The density at which a bar is kBarHeightAtBaseDpi pixels tall; bars at other densities are
// scaled from this pair.
constexpr int kBaseDpi = 96;
constexpr int kBarHeightAtBaseDpi = 26;

// Compares byte by byte, so only single-byte letters are folded. The casts keep bytes above 127
// from reaching tolower as negative values, which it does not accept.
bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Works on its own copy: the end is cut in place, then the start is skipped. Text of nothing but
// spaces becomes empty before the second loop, and substr(0) of it is still valid.
std::string Trim(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  return text.substr(start);
}

}  // namespace

// Fills the whole screen from the table, with the table's spelling of the kind. For an unknown
// kind it returns false and leaves *screen as it was, so a caller can try another kind on the same
// object.
bool ScreenOfKind(const std::string& kind, ScreenProfile* screen) {
  struct Geometry {
    const char* kind;
    int width, height, dpi;
  };
  static constexpr Geometry kKinds[] = {
      {"qvga", 240, 320, 96}, {"vga", 480, 640, 192}, {"square", 240, 240, 96}};
  for (const auto& geometry : kKinds) {
    if (EqualsNoCase(kind, geometry.kind)) {
      // Multiplies before dividing, since the integer quotient dpi / 96 would drop fractions. For
      // "vga" this is 26 * 192 / 96 = 52 pixels, for the two 96 dpi kinds 26.
      const int bar = kBarHeightAtBaseDpi * geometry.dpi / kBaseDpi;
      *screen =
          ScreenProfile{geometry.kind, geometry.width, geometry.height, geometry.dpi, bar, bar};
      return true;
    }
  }
  return false;
}

namespace {

// The kind supplies the defaults, and each key of [screen] then overrides one value by itself. A
// profile may therefore name a kind and change only its width.
ScreenProfile ReadScreen() {
  ScreenProfile screen;
  const std::string kind = ProfileString("screen", "kind", "qvga");
  if (!ScreenOfKind(kind, &screen)) ScreenOfKind("qvga", &screen);
  screen.width = static_cast<int>(ProfileInt("screen", "width", screen.width));
  screen.height = static_cast<int>(ProfileInt("screen", "height", screen.height));
  screen.dpi = static_cast<int>(ProfileInt("screen", "dpi", screen.dpi));
  // Worked out again because the dpi key may differ from the kind's own. With kind=qvga and
  // dpi=120 the default bar is 26 * 120 / 96 = 32 pixels, the half pixel being dropped, where the
  // table gave 26.
  const int bar = kBarHeightAtBaseDpi * screen.dpi / kBaseDpi;
  screen.taskbarHeight = static_cast<int>(ProfileInt("screen", "taskbar_height", bar));
  screen.menuBarHeight = static_cast<int>(ProfileInt("screen", "menubar_height", bar));
  return screen;
}

}  // namespace

// Asked for every window's frame and every metric: kept until the profile
// changes.
ScreenProfile Screen() {
  struct Kept {
    std::mutex mutex;
    std::uint64_t generation = 0;
    ScreenProfile screen;
  };
  // Allocated once and never freed, so a thread that still asks while the process exits does not
  // meet a destroyed mutex.
  static auto* kept = new Kept;
  // Taken before the profile is read. If the profile changes during ReadScreen, the older number
  // is stored with the result and the next call reads again; taken afterwards, it could mark old
  // values as current.
  const std::uint64_t generation = ProfileGeneration();
  std::lock_guard lock(kept->mutex);
  if (generation != kept->generation) {
    kept->screen = ReadScreen();
    kept->generation = generation;
  }
  return kept->screen;
}

// WriteFile and the stream writer ask this before they write, so a device can act full while the
// host still has room.
bool StorageFull() { return ProfileInt("storage", "full", 0) != 0; }

PlatformProfile Platform() {
  PlatformProfile platform;
  platform.type = ProfileString("platform", "type", "PocketPC");
  platform.osMajor = static_cast<unsigned long>(ProfileInt("platform", "os_major", 5));
  platform.osMinor = static_cast<unsigned long>(ProfileInt("platform", "os_minor", 1));
  platform.build = static_cast<unsigned long>(ProfileInt("platform", "build", 14847));
  platform.oem = ProfileString("platform", "oem", "Mirevo Emulated Device");
  // Must be set before denyTypeQuery, whose default depends on it: 1 for a Smartphone, 0 for any
  // other type. The profile key overrides either default.
  platform.smartphone = EqualsNoCase(platform.type, "Smartphone");
  platform.denyTypeQuery =
      ProfileInt("platform", "deny_type_query", platform.smartphone ? 1 : 0) != 0;
  return platform;
}

PhoneProfile Phone() {
  return PhoneProfile{ProfileInt("phone", "present", 1) != 0, ProfileString("phone", "number", ""),
                      ProfileString("phone", "line_name", "Cellular Line")};
}

// Tries the TZ variable, then /etc/timezone, then the target of the /etc/localtime link, and takes
// the first that yields a name. "UTC" is the last resort, so the result is never empty-handed on a
// host without these.
std::string HostTimeZone() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    // TZ may start with a colon and may hold a path. ":/usr/share/zoneinfo/Europe/Berlin" loses
    // the colon, then everything through the nine characters of "zoneinfo/", leaving
    // "Europe/Berlin". A lone ":" leaves nothing, and the next source is tried.
    std::string name = tz[0] == ':' ? tz + 1 : tz;
    const auto zoneinfo = name.find("zoneinfo/");
    if (zoneinfo != std::string::npos) name = name.substr(zoneinfo + 9);
    if (!name.empty()) return name;
  }
  {
    std::ifstream in("/etc/timezone");
    std::string name;
    if (std::getline(in, name) && !Trim(name).empty()) return Trim(name);
  }
  std::error_code error;
  // With an error code the call does not throw when /etc/localtime is missing or is a plain file;
  // the target is then empty.
  const auto target = std::filesystem::read_symlink("/etc/localtime", error).string();
  const auto zoneinfo = target.find("zoneinfo/");
  if (!error && zoneinfo != std::string::npos) return target.substr(zoneinfo + 9);
  return "UTC";
}

// Checks both kinds before touching the disk, then writes a temporary file and renames it over the
// target. A reader thus finds either the old profile or the complete new one, and a false return
// leaves the old one in place.
bool WriteNewProfile(const std::filesystem::path& file, const NewProfile& profile) {
  ScreenProfile screen;
  if (!ScreenOfKind(profile.screenKind, &screen)) return false;
  const bool smartphone = EqualsNoCase(profile.platformType, "Smartphone");
  if (!smartphone && !EqualsNoCase(profile.platformType, "PocketPC")) return false;

  std::ostringstream out;
  out << "# Device profile: what kind of device this is. Programs read it on\n"
         "# first use and again whenever the file changes.\n\n"
      << "[screen]\nkind=" << screen.kind << "\nwidth=" << screen.width
      << "\nheight=" << screen.height << "\ndpi=" << screen.dpi
      << "\ntaskbar_height=" << screen.taskbarHeight << "\nmenubar_height=" << screen.menuBarHeight
      << "\n\n"
      << "[platform]\ntype=" << (smartphone ? "Smartphone" : "PocketPC")
      << "\nos_major=5\nos_minor=1\nbuild=14847\noem=Mirevo Emulated Device\n"
      << "deny_type_query=" << (smartphone ? 1 : 0) << "\n\n"
      << "[clock]\ntimezone=" << HostTimeZone() << "\noffset_ms=0\n\n"
      << "[cards]\nnames=Storage Card\n\n"
      << "[phone]\npresent=1\nnumber=+15555550123\nline_name=Cellular Line\n\n"
      << "[network]\nonline=1\nfail_hresult=0x80004005\nproxy=\n\n"
      << "[mail]\naccounts=ActiveSync,SMS\n";

  // Placed beside the target because a rename cannot cross file systems. The process id keeps two
  // processes writing the same profile from sharing one temporary file.
  const std::filesystem::path temp = file.string() + ".tmp" + std::to_string(getpid());
  {
    std::ofstream stream(temp, std::ios::trunc);
    // The flush brings out a write error here, where it can still be reported; the stream's
    // destructor would swallow it.
    if (!(stream << out.str()) || !stream.flush()) {
      std::filesystem::remove(temp);
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temp, file, error);
  if (!error) {
    // Both steps come after the rename, so whoever notices the change finds the new file. The
    // counter is the one beside the written file, which may belong to another device than this
    // process's own.
    ReloadProfile();
    BumpCounterFile(file.parent_path() / "profile.gen");
    return true;
  }
  std::filesystem::remove(temp, error);
  return false;
}

}  // namespace ce::device
