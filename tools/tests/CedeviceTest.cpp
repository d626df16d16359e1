// The device tool's create and reg commands, run as a separate program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ce/registry.h"
#include "device/DeviceProfile.h"
#include "device/DeviceRoot.h"

// Runs the built cedevice binary as a child process and checks it from two sides: the exit status
// and output of the child, and the device folder it leaves, read in this process through the
// device library. The fixture gives each test a fresh scratch folder, and Run spawns the tool
// there and captures its streams. A test has to run `create` before anything else can use device_,
// and has to call SetRoot before its own registry or profile calls, which then work on that
// device.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The status stays -1 when the tool could not be spawned or was ended by a signal, so it can't be
// mistaken for an exit code.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class CedeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("MV_BIN_DIR");
    ASSERT_NE(bin, nullptr) << "MV_BIN_DIR is not set";
    tool_ = fs::path(bin) / "cedevice";
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/mv-cedevice-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    // Only the path is set here; making the folder is left to the `create` command under test.
    device_ = scratch_ / "device";
  }
  void TearDown() override { fs::remove_all(scratch_); }

  Result Run(const std::vector<std::string>& args) {
    // The pointers borrow from tool_ and args, which both outlive the spawn. The const_casts only
    // satisfy the char* signature, and the list must end in a null pointer.
    std::vector<char*> argv{const_cast<char*>(tool_.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const fs::path out = scratch_ / "stdout";
    const fs::path err = scratch_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output goes to files, so the child can't block on a full pipe while this process waits for
    // it. O_TRUNC keeps a longer output of an earlier Run from showing behind a shorter one.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Result result;
    if (posix_spawn(&pid, tool_.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      // The files are read only after the child has ended, when its output is complete.
      waitpid(pid, &status, 0);
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
  }

  fs::path tool_;
  fs::path scratch_;
  fs::path device_;
};

TEST_F(CedeviceTest, CreateMakesACompleteDeviceAndNeverOverwritesOne) {
  const Result created = Run({"create", device_.string()});
  ASSERT_EQ(created.status, 0) << created.err;

  for (const char* folder : {"Windows/Start Menu/Programs", "Windows/Startup", "Program Files",
                             "My Documents", "Temp", "Storage Card"}) {
    EXPECT_TRUE(fs::is_directory(device_ / "fs" / folder)) << folder;
  }
  struct stat key {};
  ASSERT_EQ(stat((device_ / "state" / "device.key").c_str(), &key), 0);
  // The mask drops the file type bits, leaving the permissions: the owner may read and write,
  // group and others get nothing.
  EXPECT_EQ(key.st_mode & 0777, 0600u);
  EXPECT_EQ(key.st_size, 32);
  EXPECT_TRUE(fs::exists(device_ / "state" / "registry.db"));

  ce::device::SetRoot(device_);
  const ce::device::ScreenProfile screen = ce::device::Screen();
  EXPECT_EQ(screen.width, 240);
  EXPECT_EQ(screen.height, 320);
  EXPECT_EQ(ce::device::Platform().type, "PocketPC");
  EXPECT_FALSE(ce::device::ProfileString("clock", "timezone", "").empty());
  EXPECT_EQ(ce::device::ProfileString("phone", "line_name", ""), "Cellular Line");

  // A second create keeps the device as it is.
  fs::create_directories(device_ / "fs" / "My Documents" / "keep");
  // Asking for vga makes an overwrite visible: the width would then read 480, as for the phone
  // below, instead of 240.
  const Result again = Run({"create", device_.string(), "--screen", "vga"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("not empty"), std::string::npos) << again.err;
  EXPECT_TRUE(fs::exists(device_ / "fs" / "My Documents" / "keep"));
  EXPECT_EQ(ce::device::Screen().width, 240);

  const fs::path phone = scratch_ / "phone";
  // Covers both spellings of an option, `--screen=vga` and `--platform smartphone`.
  ASSERT_EQ(Run({"create", phone.string(), "--screen=vga", "--platform", "smartphone"}).status, 0);
  ce::device::SetRoot(phone);
  EXPECT_EQ(ce::device::Screen().width, 480);
  EXPECT_EQ(ce::device::Screen().taskbarHeight, 52);
  EXPECT_EQ(ce::device::Platform().type, "Smartphone");

  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"create"},
        {"create", (scratch_ / "x").string(), "--screen", "xga"},
        {"create", (scratch_ / "x").string(), "--platform"},
        {"create", (scratch_ / "x").string(), "--colour", "red"}}) {
    const Result result = Run(bad);
    EXPECT_EQ(result.status, 2) << bad.back();
    EXPECT_NE(result.err.find("usage"), std::string::npos) << result.err;
  }
  // The rejected calls name this folder, so arguments must be checked before anything is created.
  EXPECT_FALSE(fs::exists(scratch_ / "x"));
}

TEST_F(CedeviceTest, RegSetGetAndDumpShareTheDevicesRegistry) {
  ASSERT_EQ(Run({"create", device_.string()}).status, 0);
  const std::string root = device_.string();
  // The trailing backslash lets key + "Versions" name a subkey, and also checks that the tool
  // accepts a path ending in one.
  const std::string key = "HKCU\\Software\\VeltraGroup\\Mirevo\\";
  ASSERT_EQ(Run({"reg", "set", root, key, "PATH", "--sz", "\\Storage Card"}).status, 0);
  ASSERT_EQ(Run({"reg", "set", root, key, "LOGLEVEL", "--dword", "0x3"}).status, 0);
  ASSERT_EQ(Run({"reg", "set", root, key, "PASSWD", "--binary", "00ff 10"}).status, 0);
  ASSERT_EQ(Run({"reg", "set", root, key + "Versions", "Mirevo.exe", "--sz", "1.2"}).status, 0);

  // What the tool wrote is what the device's programs read.
  ce::device::SetRoot(device_);
  HKEY mirevo = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\VeltraGroup\\Mirevo", 0, 0, &mirevo),
            ERROR_SUCCESS);
  WCHAR path[32] = {};
  DWORD size = sizeof path;
  DWORD type = 0;
  ASSERT_EQ(RegQueryValueExW(mirevo, u"PATH", nullptr, &type, reinterpret_cast<BYTE*>(path), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // The size is in bytes and counts the terminator: 13 characters and the null make 14 UTF-16
  // units, 28 bytes.
  EXPECT_EQ(size, sizeof(u"\\Storage Card"));
  EXPECT_EQ(std::u16string(path), u"\\Storage Card");
  const DWORD clients = 2;
  // Now the other direction: a value written by this process has to appear in the tool's dump
  // below.
  ASSERT_EQ(RegSetValueExW(mirevo, u"SyncingClients", 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&clients), sizeof clients),
            ERROR_SUCCESS);
  RegCloseKey(mirevo);

  // Key and value names are found regardless of case, and the number set as 0x3 is printed in
  // decimal.
  Result get = Run({"reg", "get", root, "hkcu\\software\\veltragroup\\mirevo", "loglevel"});
  EXPECT_EQ(get.status, 0);
  EXPECT_EQ(get.out, "3\n");
  get = Run({"reg", "get", root, key, "PATH"});
  EXPECT_EQ(get.out, "\\Storage Card\n");
  get = Run({"reg", "get", root, key, "PASSWD"});
  EXPECT_EQ(get.out, "00 ff 10\n");

  const Result dump = Run({"reg", "dump", root});
  ASSERT_EQ(dump.status, 0) << dump.err;
  // The exact text fixes the order too: values come in the order they were written, not sorted,
  // and before the subkeys. Names keep the case they were created with, and roots without keys are
  // still listed.
  EXPECT_EQ(dump.out,
            "HKCU\n"
            "HKCU\\Software\n"
            "HKCU\\Software\\VeltraGroup\n"
            "HKCU\\Software\\VeltraGroup\\Mirevo\n"
            "    PATH  REG_SZ  \"\\Storage Card\"\n"
            "    LOGLEVEL  REG_DWORD  0x00000003 (3)\n"
            "    PASSWD  REG_BINARY  00 ff 10\n"
            "    SyncingClients  REG_DWORD  0x00000002 (2)\n"
            "HKCU\\Software\\VeltraGroup\\Mirevo\\Versions\n"
            "    Mirevo.exe  REG_SZ  \"1.2\"\n"
            "HKCR\n"
            "HKLM\n");
  const Result part = Run({"reg", "dump", root, key + "Versions"});
  EXPECT_EQ(part.out,
            "HKCU\\Software\\VeltraGroup\\Mirevo\\Versions\n    Mirevo.exe  REG_SZ  \"1.2\"\n");

  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  // Arguments that can't be parsed give 2; a missing key, value or device gives 1, as does a path
  // with an empty component. 4294967296 is one more than 32 bits hold, and "abc" leaves half a
  // byte over. scratch_ is an existing folder, but the device lies below it, so existence alone is
  // not enough.
  const Case failures[] = {
      {{"reg", "get", root, key, "EMAIL"}, 1, "not found"},
      {{"reg", "get", root, "HKCU\\Nowhere"}, 1, "not found"},
      {{"reg", "dump", root, "HKCU\\Nowhere"}, 1, "not found"},
      {{"reg", "get", root, "HKXX\\Software"}, 2, "unknown root"},
      {{"reg", "set", root, key, "N", "--dword", "12x"}, 2, "not a 32-bit number"},
      {{"reg", "set", root, key, "N", "--dword", "4294967296"}, 2, "not a 32-bit number"},
      {{"reg", "set", root, key, "N", "--dword", "-1"}, 2, "not a 32-bit number"},
      {{"reg", "set", root, key, "N", "--binary", "abc"}, 2, "not hex bytes"},
      {{"reg", "set", root, key, "N", "--qword", "1"}, 2, "unknown value kind"},
      {{"reg", "set", root, "HKCU\\a\\\\b", "N", "--dword", "1"}, 1, "bad key path"},
      {{"reg", "frobnicate", root}, 2, "unknown subcommand"},
      {{"reg", "dump", scratch_.string()}, 1, "not a device"},
  };
  for (const Case& c : failures) {
    const Result result = Run(c.args);
    EXPECT_EQ(result.status, c.status) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
}

}  // namespace
