// A damaged registry.db: found at open, set aside for the record, the kept
// copy in its place (or an empty store when there is no good copy), and the
// device server's log told; several processes opening it at once; torn log
// frames still dropped without any of this.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ce/registry.h"
#include "device/DeviceRoot.h"
#include "registry/RegistryStore.h"

namespace {

namespace fs = std::filesystem;

constexpr const char16_t* kKey = u"Software\\VeltraGroup\\Mirevo";

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Utf16Bytes(const std::u16string& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

enum class Damage { kCutToHalf, kHeaderZeroed, kZeroLength, kFlippedBits, kMissing };

void Apply(Damage damage, const fs::path& file) {
  if (damage == Damage::kMissing) {
    fs::remove(file);
    return;
  }
  std::string bytes = ReadFile(file);
  switch (damage) {
    case Damage::kCutToHalf:
      bytes.resize(bytes.size() / 2);
      break;
    case Damage::kHeaderZeroed:
      std::fill_n(bytes.begin(), 100, '\0');
      break;
    case Damage::kZeroLength:
      bytes.clear();
      break;
    case Damage::kFlippedBits: {
      std::mt19937 random(7);
      for (int i = 0; i < 64; ++i) {
        const std::size_t bit = random() % (bytes.size() * 8);
        bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (1 << (bit % 8)));
      }
      break;
    }
    case Damage::kMissing:
      break;
  }
  WriteFile(file, bytes);
}

class StoreRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mv-regstore-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "state");
    ce::device::SetRoot(root_);
  }
  void TearDown() override {
    ce::registry::CloseStore();
    fs::remove_all(root_);
  }

  fs::path State(const char* name) const { return root_ / "state" / name; }
  std::string Log() const { return ReadFile(State("server.log")); }

  // A signed-in device's values, then the end of the program that wrote
  // them: the store is closed and the device keeps its copy.
  static void WriteAccountAndStop(const std::u16string& secret) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string path = u"\\Program Files\\Mirevo";
    ASSERT_EQ(RegSetValueExW(key, u"PATH", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>((path.size() + 1) * 2)),
              ERROR_SUCCESS);
    const DWORD level = 2;
    ASSERT_EQ(RegSetValueExW(key, u"LOGLEVEL", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level),
                             sizeof level),
              ERROR_SUCCESS);
    const std::string blob = Utf16Bytes(secret);
    ASSERT_EQ(
        RegSetValueExW(key, u"PASSWD", 0, REG_BINARY, reinterpret_cast<const BYTE*>(blob.data()),
                       static_cast<DWORD>(blob.size())),
        ERROR_SUCCESS);
    RegCloseKey(key);
    ce::registry::CloseStore();
  }

  // The values of the product's key as the store lists them (a listing
  // always reads the store, never a cache), or the error met.
  static std::string Listing() {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, 0, &key);
    if (rc != ERROR_SUCCESS) return "error " + std::to_string(rc);
    std::string listing;
    for (DWORD i = 0;; ++i) {
      WCHAR name[64];
      DWORD length = 64;
      BYTE data[128];
      DWORD size = sizeof data;
      rc = RegEnumValueW(key, i, name, &length, nullptr, nullptr, data, &size);
      if (rc != ERROR_SUCCESS) break;
      for (DWORD c = 0; c < length; ++c) listing += static_cast<char>(name[c]);
      listing += "=" + std::to_string(size) + " ";
    }
    RegCloseKey(key);
    return rc == ERROR_NO_MORE_ITEMS ? listing : listing + "error " + std::to_string(rc);
  }

  fs::path root_;
};

class DamagedStoreTest : public StoreRecoveryTest, public ::testing::WithParamInterface<Damage> {};

// The program that opens the damaged store next finds what the kept copy
// holds; the damaged file stays for the record (a missing one has nothing to
// keep), the log says what happened, and the store works on as before.
TEST_P(DamagedStoreTest, TheKeptCopyTakesTheDamagedStoresPlace) {
  WriteAccountAndStop(u"password-one");
  ASSERT_TRUE(fs::exists(State("registry.good")));
  const std::string before = Listing();
  ASSERT_EQ(before, "PATH=44 LOGLEVEL=4 PASSWD=24 ");
  ce::registry::CloseStore();

  Apply(GetParam(), State("registry.db"));
  EXPECT_EQ(Listing(), before);
  EXPECT_EQ(fs::exists(State("registry.db.damaged")), GetParam() != Damage::kMissing);
  const std::string log = Log();
  EXPECT_NE(
      log.find(GetParam() == Damage::kMissing ? "the store is missing" : "the store is damaged ("),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("; going on from the copy kept at "), std::string::npos) << log;

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, 0, &key), ERROR_SUCCESS);
  const DWORD level = 3;
  EXPECT_EQ(RegSetValueExW(key, u"LOGLEVEL", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level),
                           sizeof level),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ce::registry::CloseStore();
  EXPECT_EQ(Listing(), before);
  EXPECT_EQ(Log(), log) << "a sound store was taken for a damaged one";
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedStoreTest,
                         ::testing::Values(Damage::kCutToHalf, Damage::kHeaderZeroed,
                                           Damage::kZeroLength, Damage::kFlippedBits,
                                           Damage::kMissing));

// Without a good copy a damaged store gives way to an empty one, as on a new
// device, and the log says so.
TEST_F(StoreRecoveryTest, WithoutAGoodCopyTheStoreStartsEmpty) {
  struct Case {
    const char* copy;  // what becomes of the kept copy
    const char* said;
  };
  for (const Case& c :
       {Case{"removed", "; no copy is kept: starting an empty store"},
        Case{"damaged", "; the kept copy is damaged too: starting an empty store"}}) {
    SCOPED_TRACE(c.copy);
    TearDown();
    SetUp();
    WriteAccountAndStop(u"password-one");
    if (std::string(c.copy) == "removed") {
      fs::remove(State("registry.good"));
    } else {
      Apply(Damage::kHeaderZeroed, State("registry.good"));
    }
    Apply(Damage::kHeaderZeroed, State("registry.db"));

    EXPECT_EQ(Listing(), "error " + std::to_string(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(fs::exists(State("registry.db.damaged")));
    EXPECT_NE(Log().find(c.said), std::string::npos) << Log();
    WriteAccountAndStop(u"password-two");
    EXPECT_EQ(Listing(), "PATH=44 LOGLEVEL=4 PASSWD=24 ");
  }
}

// A process killed in the middle of a commit leaves a torn frame at the end
// of the log: the commit is dropped, what came before it stays, and nothing
// is taken for damage.
TEST_F(StoreRecoveryTest, ATornLogFrameIsDroppedWithoutRecovery) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, 0, nullptr, &key, nullptr) != 0) {
      _exit(10);
    }
    const std::string kept(100, 'k');
    const std::string torn(5000, 't');
    if (RegSetValueExW(key, u"Kept", 0, REG_BINARY, reinterpret_cast<const BYTE*>(kept.data()),
                       100) != 0 ||
        RegSetValueExW(key, u"Torn", 0, REG_BINARY, reinterpret_cast<const BYTE*>(torn.data()),
                       5000) != 0) {
      _exit(11);
    }
    _exit(0);  // the store left open, its log not folded in
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const fs::path wal = State("registry.db-wal");
  ASSERT_TRUE(fs::exists(wal));
  fs::resize_file(wal, fs::file_size(wal) - 100);

  EXPECT_EQ(Listing(), "Kept=100 ");
  EXPECT_FALSE(fs::exists(State("registry.db.damaged")));
  EXPECT_EQ(Log(), "");
}

// Programs that start together on a damaged store: one of them recovers it,
// the others wait for that and find the copy's values.
TEST_F(StoreRecoveryTest, ProgramsOpeningADamagedStoreAtOnceRecoverItOnce) {
  WriteAccountAndStop(u"password-one");
  Apply(Damage::kCutToHalf, State("registry.db"));

  std::vector<pid_t> children;
  for (int i = 0; i < 4; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(Listing() == "PATH=44 LOGLEVEL=4 PASSWD=24 " ? 0 : 1);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const std::string log = Log();
  const std::size_t first = log.find("the store is damaged");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("the store is damaged", first + 1), std::string::npos) << log;
}

// A secret replaced after a recovery is gone from every file of the device:
// from the damaged store set aside, which held it, and from the kept copy.
TEST_F(StoreRecoveryTest, ASecretReplacedAfterARecoveryLeavesNoFileThatHoldsIt) {
  WriteAccountAndStop(u"password-one");
  Apply(Damage::kHeaderZeroed, State("registry.db"));
  ASSERT_EQ(Listing(), "PATH=44 LOGLEVEL=4 PASSWD=24 ");
  ASSERT_NE(ReadFile(State("registry.db.damaged")).find(Utf16Bytes(u"password-one")),
            std::string::npos);

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, 0, &key), ERROR_SUCCESS);
  const std::string blob = Utf16Bytes(u"password-two");
  ASSERT_EQ(
      RegSetValueExW(key, u"PASSWD", 0, REG_BINARY, reinterpret_cast<const BYTE*>(blob.data()),
                     static_cast<DWORD>(blob.size())),
      ERROR_SUCCESS);
  ASSERT_EQ(RegFlushKey(key), ERROR_SUCCESS);
  RegCloseKey(key);

  for (const auto& entry : fs::directory_iterator(root_ / "state")) {
    EXPECT_EQ(ReadFile(entry.path()).find(Utf16Bytes(u"password-one")), std::string::npos)
        << entry.path();
  }
  EXPECT_NE(ReadFile(State("registry.good")).find(blob), std::string::npos);
  EXPECT_NE(Log().find("removed registry.db.damaged"), std::string::npos) << Log();
}

}  // namespace
