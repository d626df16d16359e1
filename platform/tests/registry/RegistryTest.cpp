// Conformance of the registry calls: dispositions, the size and name
// protocols, ordering, case rules, handles and several writing processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ce/handleapi.h"
#include "ce/registry.h"
#include "ce/synch.h"
#include "device/DeviceProfile.h"
#include "device/DeviceRoot.h"
#include "registry/ReadCache.h"
#include "registry/RegistryStore.h"

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mv-registry-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ / "state");
    ce::device::SetRoot(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  static HKEY Create(const char16_t* path, HKEY parent = HKEY_CURRENT_USER) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    return key;
  }
  static LONG SetString(HKEY key, const char16_t* name, const std::u16string& text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  }
  static LONG SetDword(HKEY key, const char16_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
  }
  static std::vector<std::u16string> SubkeyNames(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
      WCHAR name[300];
      DWORD length = 300;
      const LONG rc = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(rc, ERROR_SUCCESS);
      if (rc != ERROR_SUCCESS) break;
      names.emplace_back(name, length);
    }
    return names;
  }
  static std::vector<std::u16string> ValueNames(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
      WCHAR name[300];
      DWORD length = 300;
      const LONG rc = RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(rc, ERROR_SUCCESS);
      if (rc != ERROR_SUCCESS) break;
      names.emplace_back(name, length);
    }
    return names;
  }

  std::filesystem::path root_;
};

TEST_F(RegistryTest, CreateReportsDispositionAndOpenFindsOnlyExistingKeys) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\VeltraGroup\\Mirevo", 0, 0, &key),
            ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\VeltraGroup\\Mirevo\\", 0, nullptr, 0, 0,
                            nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\veltragroup\\MIREVO", 0, nullptr, 0, 0,
                            nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  // Open level by level, from a handle, with and without the final separator.
  HKEY software = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\", 0, 0, &software), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExW(software, u"VeltraGroup\\Mirevo", 0, 0, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(software), ERROR_SUCCESS);

  // Case rules reach beyond ASCII.
  RegCloseKey(Create(u"Software\\\u00c9t\u00e9"));
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\\u00e9T\u00c9", 0, 0, &key),
            ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  // The other roots are separate trees.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Software", 0, 0, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, 0, &key), ERROR_FILE_NOT_FOUND);

  for (const char16_t* bad : {u"\\Software", u"Software\\\\VeltraGroup", u"\\"}) {
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, bad, 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_BAD_PATHNAME);
  }
}

TEST_F(RegistryTest, QueryValueFollowsTheSizeProtocol) {
  HKEY key = Create(u"Software\\VeltraGroup\\Mirevo");
  const std::u16string longText(2000, u'x');
  ASSERT_EQ(SetString(key, u"Versions", longText), ERROR_SUCCESS);

  // Size only, then exactly that size: the whole text with its terminator.
  DWORD type = 0;
  DWORD size = 0;
  ASSERT_EQ(RegQueryValueExW(key, u"Versions", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 4002u);
  std::vector<char16_t> buffer(size / 2);
  ASSERT_EQ(RegQueryValueExW(key, u"Versions", nullptr, &type,
                             reinterpret_cast<BYTE*>(buffer.data()), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(buffer.data()), longText);

  // A short buffer: ERROR_MORE_DATA with the needed size and the type.
  WCHAR small[512];
  size = sizeof small;
  type = 0;
  EXPECT_EQ(
      RegQueryValueExW(key, u"Versions", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
      ERROR_MORE_DATA);
  EXPECT_EQ(size, 4002u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));

  // A DWORD read into 4 bytes; a longer value does not fit there.
  ASSERT_EQ(SetDword(key, u"LOGLEVEL", 3), ERROR_SUCCESS);
  DWORD level = 0;
  size = sizeof level;
  ASSERT_EQ(
      RegQueryValueExW(key, u"loglevel", nullptr, &type, reinterpret_cast<BYTE*>(&level), &size),
      ERROR_SUCCESS);
  EXPECT_EQ(level, 3u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  level = 7;
  size = sizeof level;
  EXPECT_EQ(
      RegQueryValueExW(key, u"Versions", nullptr, nullptr, reinterpret_cast<BYTE*>(&level), &size),
      ERROR_MORE_DATA);

  // Binary bytes as given, empty included; the unnamed value is a value too.
  const BYTE blob[] = {0, 1, 0xFF, 0};
  ASSERT_EQ(RegSetValueExW(key, u"PASSWD", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, u"", 0, REG_BINARY, blob, 0), ERROR_SUCCESS);
  BYTE readBack[8] = {};
  size = sizeof readBack;
  ASSERT_EQ(RegQueryValueExW(key, u"PASSWD", nullptr, &type, readBack, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, sizeof blob);
  EXPECT_EQ(std::memcmp(readBack, blob, sizeof blob), 0);
  size = 99;
  EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 0u);

  // Missing values, and a delete that makes one missing.
  EXPECT_EQ(RegQueryValueExW(key, u"EMAIL", nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueW(key, u"passwd"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key, u"PASSWD"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExW(key, u"PASSWD", nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(RegistryTest, ValuesEnumerateInCreationOrderWithTheirOwnCase) {
  HKEY key = Create(u"Software\\VeltraGroup\\Mirevo\\SyncResult");
  for (const char16_t* name : {u"NETWORK", u"INVALID_CREDENTIAL", u"Timeout", u"Zebra"}) {
    ASSERT_EQ(SetString(key, name, u"1,2"), ERROR_SUCCESS);
  }
  ASSERT_EQ(SetString(key, u"network", u"3"), ERROR_SUCCESS);  // overwrite keeps place and case
  ASSERT_EQ(RegDeleteValueW(key, u"timeout"), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key, u"Timeout", u"4"), ERROR_SUCCESS);  // re-created: now last
  EXPECT_EQ(ValueNames(key),
            (std::vector<std::u16string>{u"NETWORK", u"INVALID_CREDENTIAL", u"Zebra", u"Timeout"}));

  // Data comes with the name; short buffers report what they need.
  WCHAR name[20];
  DWORD nameLength = 20;
  DWORD type = 0;
  BYTE data[16];
  DWORD size = sizeof data;
  ASSERT_EQ(RegEnumValueW(key, 0, name, &nameLength, nullptr, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"NETWORK");
  EXPECT_EQ(nameLength, 7u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(data)), u"3");
  nameLength = 7;  // no room for the terminator
  EXPECT_EQ(RegEnumValueW(key, 0, name, &nameLength, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  EXPECT_EQ(nameLength, 7u);
  nameLength = 20;
  size = 2;
  EXPECT_EQ(RegEnumValueW(key, 0, name, &nameLength, nullptr, nullptr, data, &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  RegCloseKey(key);
}

TEST_F(RegistryTest, SubkeysEnumerateInAscendingCaseInsensitiveOrder) {
  HKEY key = Create(u"Software\\VeltraGroup\\Mirevo\\SyncResults");
  // Names from outside reach the store as data, whatever they contain.
  const std::vector<std::u16string> created = {
      u"b", u"00000010", u"_x", u"x'); DROP TABLE keys;--", u"0000000a", u"C", u"A", u"00000002"};
  for (const auto& name : created) RegCloseKey(Create(name.c_str(), key));
  EXPECT_EQ(SubkeyNames(key),
            (std::vector<std::u16string>{u"00000002", u"0000000a", u"00000010", u"A", u"b", u"C",
                                         u"x'); DROP TABLE keys;--", u"_x"}));

  WCHAR name[8];
  DWORD length = 8;  // "00000002" needs 9 with its terminator
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  EXPECT_EQ(length, 8u);

  DWORD subKeys = 0, maxSubKey = 0, values = 9, maxValueName = 9, maxValue = 9;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values,
                             &maxValueName, &maxValue, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 8u);
  EXPECT_EQ(maxSubKey, 23u);
  EXPECT_EQ(values, 0u);
  EXPECT_EQ(maxValueName, 0u);
  EXPECT_EQ(maxValue, 0u);
  RegCloseKey(key);
}

TEST_F(RegistryTest, DeleteKeyRemovesTheWholeTree) {
  HKEY results = Create(u"Software\\VeltraGroup\\Mirevo\\SyncResults");
  HKEY leaf = Create(u"0000000a\\Deeper", results);
  ASSERT_EQ(SetDword(leaf, u"MVErr", 12), ERROR_SUCCESS);
  RegCloseKey(leaf);
  ASSERT_EQ(SetDword(results, u"ObjID", 10), ERROR_SUCCESS);
  RegCloseKey(results);

  HKEY mirevo = Create(u"Software\\VeltraGroup\\Mirevo");
  EXPECT_EQ(RegDeleteKeyW(mirevo, u"syncresults\\"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(mirevo, u"SyncResults"), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(SubkeyNames(mirevo).empty());
  // Created again, nothing of the old tree comes back.
  results = Create(u"SyncResults", mirevo);
  EXPECT_TRUE(SubkeyNames(results).empty());
  EXPECT_TRUE(ValueNames(results).empty());
  RegCloseKey(results);
  RegCloseKey(mirevo);

  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software"), ERROR_SUCCESS);
}

TEST_F(RegistryTest, HandleFollowsItsPathWhenTheKeyIsDeletedAndCreatedAgain) {
  HKEY held = Create(u"Software\\VeltraGroup\\Mirevo");
  ASSERT_EQ(SetDword(held, u"SyncingClients", 1), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\VeltraGroup"), ERROR_SUCCESS);

  DWORD size = 0;
  EXPECT_EQ(SetDword(held, u"SyncingClients", 2), ERROR_KEY_DELETED);
  EXPECT_EQ(RegQueryValueExW(held, u"SyncingClients", nullptr, nullptr, nullptr, &size),
            ERROR_KEY_DELETED);
  HKEY child = nullptr;
  EXPECT_EQ(RegCreateKeyExW(held, u"Versions", 0, nullptr, 0, 0, nullptr, &child, nullptr),
            ERROR_KEY_DELETED);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\VeltraGroup", 0, 0, &child),
            ERROR_FILE_NOT_FOUND);

  RegCloseKey(Create(u"Software\\VeltraGroup\\Mirevo"));
  ASSERT_EQ(SetDword(held, u"SyncingClients", 3), ERROR_SUCCESS);
  HKEY fresh = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\VeltraGroup\\Mirevo", 0, 0, &fresh),
            ERROR_SUCCESS);
  DWORD value = 0;
  size = sizeof value;
  ASSERT_EQ(RegQueryValueExW(fresh, u"SyncingClients", nullptr, nullptr,
                             reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 3u);
  RegCloseKey(fresh);
  RegCloseKey(held);
}

// A full store refuses changes and still answers reads and opens.
TEST_F(RegistryTest, AFullStoreRefusesChanges) {
  HKEY key = Create(u"Software\\Full");
  ASSERT_EQ(SetDword(key, u"Kept", 1), ERROR_SUCCESS);
  ASSERT_TRUE(ce::device::SetProfileString("storage", "full", "1"));
  EXPECT_EQ(SetDword(key, u"Kept", 2), ERROR_DISK_FULL);
  EXPECT_EQ(SetDword(key, u"New", 2), ERROR_DISK_FULL);
  EXPECT_EQ(RegDeleteValueW(key, u"Kept"), ERROR_DISK_FULL);
  HKEY again = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Full", 0, nullptr, 0, 0, nullptr, &again,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(again);
  HKEY fresh = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Fresh", 0, nullptr, 0, 0, nullptr,
                            &fresh, nullptr),
            ERROR_DISK_FULL);
  DWORD value = 0;
  DWORD size = sizeof value;
  EXPECT_EQ(
      RegQueryValueExW(key, u"Kept", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
      ERROR_SUCCESS);
  EXPECT_EQ(value, 1u);
  ASSERT_TRUE(ce::device::SetProfileString("storage", "full", "0"));
  EXPECT_EQ(SetDword(key, u"Kept", 2), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(RegistryTest, BadHandlesFailWithInvalidHandle) {
  HKEY closed = Create(u"Software");
  ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
  WCHAR name[16];
  DWORD length = 16;
  DWORD size = 0;
  HKEY out = nullptr;
  for (HKEY bad : {static_cast<HKEY>(nullptr), closed, reinterpret_cast<HKEY>(0x1234),
                   reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000005u))}) {
    EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExW(bad, u"x", 0, 0, &out), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCreateKeyExW(bad, u"x", 0, nullptr, 0, 0, nullptr, &out, nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExW(bad, u"x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetDword(bad, u"x", 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteValueW(bad, u"x"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteKeyW(bad, u"x"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegEnumKeyExW(bad, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegEnumValueW(bad, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryInfoKeyW(bad, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegFlushKey(bad), ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  EXPECT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

// Two processes writing at once: each writes its own values and the same
// shared value, and creates the same keys. Nothing is lost.
TEST_F(RegistryTest, ProcessesWritingAtOnceLoseNothing) {
  constexpr int kWrites = 150;
  RegCloseKey(Create(u"Software\\VeltraGroup\\Mirevo"));  // the store exists before the fork

  auto writer = [](int id) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\VeltraGroup\\Mirevo", 0, nullptr, 0, 0,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return 10;
    }
    for (int i = 0; i < kWrites; ++i) {
      std::u16string own = u"p" + std::u16string(1, u'0' + id) + u"_";
      for (char c : std::to_string(i)) own.push_back(static_cast<char16_t>(c));
      const DWORD value = static_cast<DWORD>(id * 1000 + i);
      if (SetDword(key, own.c_str(), value) != ERROR_SUCCESS) return 11;
      if (SetDword(key, u"SyncingClients", value) != ERROR_SUCCESS) return 12;
      HKEY sub = nullptr;
      std::u16string subName = u"LastSync\\";
      for (char c : std::to_string(i % 10)) subName.push_back(static_cast<char16_t>(c));
      if (RegCreateKeyExW(key, subName.c_str(), 0, nullptr, 0, 0, nullptr, &sub, nullptr) !=
          ERROR_SUCCESS) {
        return 13;
      }
      RegCloseKey(sub);
    }
    RegCloseKey(key);
    return 0;
  };

  std::vector<pid_t> children;
  for (int id = 1; id <= 2; ++id) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(writer(id));
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\VeltraGroup\\Mirevo", 0, 0, &key),
            ERROR_SUCCESS);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, 2u * kWrites + 1);
  DWORD shared = 0;
  DWORD size = sizeof shared;
  ASSERT_EQ(RegQueryValueExW(key, u"SyncingClients", nullptr, nullptr,
                             reinterpret_cast<BYTE*>(&shared), &size),
            ERROR_SUCCESS);
  EXPECT_TRUE(shared == 1000 + kWrites - 1 || shared == 2000 + kWrites - 1) << shared;
  HKEY lastSync = nullptr;
  ASSERT_EQ(RegOpenKeyExW(key, u"LastSync", 0, 0, &lastSync), ERROR_SUCCESS);
  EXPECT_EQ(SubkeyNames(lastSync).size(), 10u);
  RegCloseKey(lastSync);
  RegCloseKey(key);
}

// After a flush, what a value held before it was overwritten or deleted,
// alone or with its key, is found in none of the store's files, also while
// another process has the store open; the value still set is kept.
TEST_F(RegistryTest, AFlushLeavesNoTraceOfReplacedOrDeletedData) {
  HKEY key = Create(u"Software\\VeltraGroup\\Mirevo");
  ASSERT_EQ(SetString(key, u"Kept", u"kept-value-1234"), ERROR_SUCCESS);
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Another program with the store open: it has read once and waits.
    HKEY own = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\VeltraGroup\\Mirevo", 0, 0, &own) != 0) {
      _exit(10);
    }
    DWORD size = 0;
    if (RegQueryValueExW(own, u"Kept", nullptr, nullptr, nullptr, &size) != 0) _exit(11);
    char go = 0;
    if (write(toParent[1], &go, 1) != 1 || read(toChild[0], &go, 1) != 1) _exit(12);
    _exit(0);
  }
  char go = 0;
  ASSERT_EQ(read(toParent[0], &go, 1), 1);

  ASSERT_EQ(SetString(key, u"SESSIONID", u"first-secret-aaaa"), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key, u"SESSIONID", u"second-secret-bbb"), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValueW(key, u"SESSIONID"), ERROR_SUCCESS);
  HKEY account = Create(u"Account", key);
  ASSERT_EQ(SetString(account, u"PASSWD", u"third-secret-cccc"), ERROR_SUCCESS);
  RegCloseKey(account);
  ASSERT_EQ(RegDeleteKeyW(key, u"Account"), ERROR_SUCCESS);
  ASSERT_EQ(RegFlushKey(key), ERROR_SUCCESS);

  auto found = [&](const std::u16string& text) {
    const std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    std::string where;
    for (const char* name : {"registry.db", "registry.db-wal"}) {
      std::ifstream file(root_ / "state" / name, std::ios::binary);
      const std::string content((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
      if (content.find(bytes) != std::string::npos) where += name;
    }
    return where;
  };
  for (const char16_t* secret :
       {u"first-secret-aaaa", u"second-secret-bbb", u"third-secret-cccc"}) {
    EXPECT_EQ(found(secret), "") << std::string(secret, secret + 17);
  }
  EXPECT_NE(found(u"kept-value-1234"), "");
  ASSERT_EQ(write(toChild[1], &go, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  RegCloseKey(key);
}

// A forked child driven one letter at a time over two pipes.
class Child {
 public:
  template <typename Body>
  explicit Child(Body body) {
    if (pipe(toChild_) != 0 || pipe(toParent_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) _exit(body(*this));
  }
  ~Child() {
    if (pid_ > 0) Kill();
    for (int fd : {toChild_[0], toChild_[1], toParent_[0], toParent_[1]}) close(fd);
  }
  bool started() const { return pid_ > 0; }
  // In the child: to and from the parent. In the parent: to and from the child.
  void SayToParent(char c) { (void)!write(toParent_[1], &c, 1); }
  char HearFromParent() {
    char c = 0;
    return read(toChild_[0], &c, 1) == 1 ? c : '\0';
  }
  void Say(char c) { (void)!write(toChild_[1], &c, 1); }
  char Hear() {
    char c = 0;
    return read(toParent_[0], &c, 1) == 1 ? c : '\0';
  }
  // The child's exit status once it has ended.
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return status;
  }
  void Kill() {
    kill(pid_, SIGKILL);
    Wait();
  }

 private:
  pid_t pid_ = -1;
  int toChild_[2] = {-1, -1};
  int toParent_[2] = {-1, -1};
};

// How the two programs around a secret's replacement end.
enum class Ending {
  kReaderLetsGo,       // the writer ends, then the reader ends its read and lives on
  kReaderKilledFirst,  // the reader is killed, then the writer ends
  kBothKilled,         // both are killed: only the device server is left to flush
};

class OwedFlushTest : public RegistryTest, public ::testing::WithParamInterface<Ending> {};

// A program replaces a secret while another program is reading, so that its
// flush cannot empty the store's log and is owed. Once it has ended and the
// reader has let go (or been killed), the old secret is in no file of the
// device, whoever is left to see to it.
TEST_P(OwedFlushTest, AReplacedSecretLeavesEveryFileOnceItsProgramHasEnded) {
  const Ending ending = GetParam();
  HANDLE serverUse = nullptr;
  if (ending == Ending::kBothKilled) {
    setenv("CE_SERVER_IDLE_MS", "1000", 0);
    serverUse = CreateEventW(nullptr, FALSE, FALSE, u"keeps-the-server");  // starts it
    ASSERT_NE(serverUse, nullptr);
  }
  HKEY key = Create(u"Software\\VeltraGroup\\Mirevo");
  ASSERT_EQ(SetString(key, u"PASSWD", u"old-secret-1111"), ERROR_SUCCESS);
  ASSERT_EQ(RegFlushKey(key), ERROR_SUCCESS);
  RegCloseKey(key);

  Child reader([](Child& self) {
    {
      ce::registry::StoreSession session(ce::registry::StoreSession::Mode::Read);
      ce::registry::Statement read = session.Prepare("SELECT count(*) FROM vals");
      if (read.Step() != SQLITE_ROW) return 10;
      self.SayToParent('r');
      if (self.HearFromParent() != 'e') return 11;
    }
    self.SayToParent('e');
    self.HearFromParent();
    return 0;
  });
  ASSERT_TRUE(reader.started());
  ASSERT_EQ(reader.Hear(), 'r');
  Child writer([ending](Child& self) {
    HKEY own = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\VeltraGroup\\Mirevo", 0, 0, &own) != 0) {
      return 10;
    }
    if (SetString(own, u"PASSWD", u"new-secret-2222") != ERROR_SUCCESS) return 11;
    self.SayToParent(RegFlushKey(own) == ERROR_BUSY ? 'b' : 'x');
    if (ending != Ending::kReaderLetsGo) self.HearFromParent();
    ce::registry::CloseStore();  // the end of the program
    return 0;
  });
  ASSERT_TRUE(writer.started());
  ASSERT_EQ(writer.Hear(), 'b') << "the reader did not keep the flush from being done";

  switch (ending) {
    case Ending::kReaderLetsGo:
      ASSERT_EQ(writer.Wait(), 0);
      reader.Say('e');
      ASSERT_EQ(reader.Hear(), 'e');
      break;
    case Ending::kReaderKilledFirst:
      reader.Kill();
      writer.Say('g');
      ASSERT_EQ(writer.Wait(), 0);
      break;
    case Ending::kBothKilled:
      writer.Kill();
      reader.Kill();
      break;
  }

  auto holders = [&](const std::u16string& text) {
    const std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    std::string where;
    for (const auto& entry : std::filesystem::directory_iterator(root_ / "state")) {
      std::ifstream file(entry.path(), std::ios::binary);
      const std::string content((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
      if (content.find(bytes) != std::string::npos) where += entry.path().filename().string() + " ";
    }
    return where;
  };
  // The server tries while a flush is owed; a bounded wait for it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ending == Ending::kBothKilled && !holders(u"old-secret-1111").empty() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(holders(u"old-secret-1111"), "");
  EXPECT_NE(holders(u"new-secret-2222"), "");
  if (serverUse) CloseHandle(serverUse);
}

INSTANTIATE_TEST_SUITE_P(Endings, OwedFlushTest,
                         ::testing::Values(Ending::kReaderLetsGo, Ending::kReaderKilledFirst,
                                           Ending::kBothKilled));

// Reads are served from a per-process cache; a write by any other process
// must be seen by the very next read, also when it deleted and re-created
// the key the cache knew.
TEST_F(RegistryTest, ReadsSeeEveryWriteOfAnotherProcessAtOnce) {
  HKEY key = Create(u"Software\\VeltraGroup\\Mirevo");
  ASSERT_EQ(SetDword(key, u"LOGLEVEL", 0), ERROR_SUCCESS);
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Each round: wait for the parent's read, then change the value (every
    // fifth round by deleting and re-creating the whole key).
    for (DWORD i = 1; i <= 50; ++i) {
      char go = 0;
      if (read(toChild[0], &go, 1) != 1) _exit(10);
      if (i % 5 == 0 && RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\VeltraGroup") != 0) _exit(11);
      HKEY own = Create(u"Software\\VeltraGroup\\Mirevo");
      if (SetDword(own, u"LOGLEVEL", i) != ERROR_SUCCESS) _exit(12);
      RegCloseKey(own);
      if (write(toParent[1], &go, 1) != 1) _exit(13);
    }
    _exit(0);
  }
  for (DWORD i = 1; i <= 50; ++i) {
    HKEY open = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\VeltraGroup\\Mirevo", 0, 0, &open),
              ERROR_SUCCESS);
    DWORD level = 0xFFFF, size = sizeof level;
    ASSERT_EQ(RegQueryValueExW(open, u"LOGLEVEL", nullptr, nullptr, reinterpret_cast<BYTE*>(&level),
                               &size),
              ERROR_SUCCESS);
    EXPECT_EQ(level, i - 1);
    RegCloseKey(open);
    char go = 1;
    ASSERT_EQ(write(toChild[1], &go, 1), 1);
    ASSERT_EQ(read(toParent[0], &go, 1), 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  RegCloseKey(key);
}

// A writer that dies inside its session leaves nothing half-done: its
// change is rolled back, reads go to the store until the next write has
// ended, and then the cache serves them again.
TEST_F(RegistryTest, AWriterKilledInsideItsSessionLeavesReadsCorrect) {
  HKEY key = Create(u"Software\\VeltraGroup\\Mirevo");
  ASSERT_EQ(SetDword(key, u"LOGLEVEL", 3), ERROR_SUCCESS);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ce::registry::StoreSession session(ce::registry::StoreSession::Mode::Write);
    ce::registry::Statement write = session.Prepare("UPDATE vals SET data = x'07000000'");
    write.Step();
    _exit(0);  // no commit, no end of the session
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_FALSE(ce::registry::StableGeneration().has_value());
  DWORD level = 0, size = sizeof level;
  ASSERT_EQ(
      RegQueryValueExW(key, u"LOGLEVEL", nullptr, nullptr, reinterpret_cast<BYTE*>(&level), &size),
      ERROR_SUCCESS);
  EXPECT_EQ(level, 3u);
  ASSERT_EQ(SetDword(key, u"LOGLEVEL", 4), ERROR_SUCCESS);
  EXPECT_TRUE(ce::registry::StableGeneration().has_value());
  ASSERT_EQ(
      RegQueryValueExW(key, u"LOGLEVEL", nullptr, nullptr, reinterpret_cast<BYTE*>(&level), &size),
      ERROR_SUCCESS);
  EXPECT_EQ(level, 4u);
  RegCloseKey(key);
}

// A process's own write moves its cache on with the value it wrote (and a
// deletion of nothing leaves it), so that the values it read before are
// still served from the cache; a write of
// another process in between still shows, also past this process's next write.
TEST_F(RegistryTest, AnOwnWriteKeepsTheCacheAndAnotherProcessesWriteStillShows) {
  HKEY key = Create(u"Software\\VeltraGroup\\Mirevo");
  ASSERT_EQ(SetDword(key, u"LOGLEVEL", 1), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, u"SYNCS", 10), ERROR_SUCCESS);
  auto read = [&](const char16_t* name) {
    DWORD value = 0, size = sizeof value;
    EXPECT_EQ(RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    return value;
  };
  EXPECT_EQ(read(u"SYNCS"), 10u);
  {
    // Changed in the store behind the cache's back: only a read that goes
    // to the store sees it.
    ce::registry::StoreSession session(ce::registry::StoreSession::Mode::Read);
    ce::registry::Statement write = session.Prepare(
        "UPDATE vals SET data = x'0b000000' WHERE type = 4 AND length(data) = 4 "
        "AND data = x'0a000000'");
    ASSERT_EQ(write.Step(), SQLITE_DONE);
    ASSERT_EQ(session.Commit(), ERROR_SUCCESS);
  }
  ASSERT_EQ(SetDword(key, u"LOGLEVEL", 2), ERROR_SUCCESS);
  EXPECT_EQ(read(u"LOGLEVEL"), 2u);
  EXPECT_EQ(read(u"SYNCS"), 10u) << "the cache was dropped by this process's own write";
  // Deleting what is not there changes nothing, and keeps the cache too.
  EXPECT_EQ(RegDeleteValueW(key, u"MISSING"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(key, u"Missing\\Key"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(read(u"SYNCS"), 10u) << "the cache was dropped by deleting nothing";

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    HKEY own = Create(u"Software\\VeltraGroup\\Mirevo");
    _exit(SetDword(own, u"SYNCS", 12) == ERROR_SUCCESS ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // This process's next write (one that reads nothing first) began after
  // the other one's: it must not carry the values cached before forward.
  ASSERT_EQ(RegDeleteValueW(key, u"LOGLEVEL"), ERROR_SUCCESS);
  EXPECT_EQ(read(u"SYNCS"), 12u);
  RegCloseKey(key);
}

}  // namespace
