// Conformance of data protection: round trips, tampering, other devices'
// keys and the key file itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ce/crypt.h"
#include "ce/lasterror.h"
#include "ce/memory.h"
#include "device/DeviceRoot.h"

namespace {

// Makes a fresh folder to serve as a device root. mkdtemp fills in the X's inside the array, so
// the returned pattern is the real path. The state folder must exist because the key file goes
// there. The caller removes the tree.
std::filesystem::path MakeDevice() {
  char pattern[] = "/tmp/mv-crypt-XXXXXX";
  EXPECT_NE(mkdtemp(pattern), nullptr);
  std::filesystem::create_directories(std::filesystem::path(pattern) / "state");
  return pattern;
}

// The UTF-16 text with its terminator, as the settings protect it.
DATA_BLOB TextBlob(const std::u16string& text) {
  // The size is in bytes and counts the terminator: u"x" gives (1 + 1) * 2 = 4. The blob points
  // into the string's own buffer and owns nothing, so it must not be freed.
  return DATA_BLOB{static_cast<DWORD>((text.size() + 1) * 2),
                   reinterpret_cast<BYTE*>(const_cast<char16_t*>(text.c_str()))};
}

std::vector<BYTE> Protect(const std::u16string& text, DATA_BLOB* entropy = nullptr) {
  DATA_BLOB in = TextBlob(text);
  DATA_BLOB out{};
  EXPECT_TRUE(
      CryptProtectData(&in, u"PASSWD", entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
  // The bytes are copied into a vector first, because the output buffer came from the call and has
  // to go back through LocalFree.
  std::vector<BYTE> blob(out.pbData, out.pbData + out.cbData);
  LocalFree(out.pbData);
  return blob;
}

// The opened text, or nullopt with the last error in *error.
std::optional<std::u16string> Unprotect(std::vector<BYTE> blob, DWORD* error = nullptr,
                                        DATA_BLOB* entropy = nullptr) {
  DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
  // The output starts with a false size and a non-null pointer, so the failure checks below prove
  // that the call itself cleared both fields.
  DATA_BLOB out{123, reinterpret_cast<BYTE*>(&in)};
  // Starts from 0 so that a caller can see, after a success, that the last error was left alone.
  SetLastError(0);
  if (!CryptUnprotectData(&in, nullptr, entropy, nullptr, nullptr, 0, &out)) {
    if (error) *error = GetLastError();
    EXPECT_EQ(out.pbData, nullptr);
    EXPECT_EQ(out.cbData, 0u);
    return std::nullopt;
  }
  // cbData counts bytes, so half of it is the number of UTF-16 units. The stored terminator is
  // then dropped: u"" is protected as 2 bytes, read back as one zero unit and returned as empty
  // text.
  std::u16string text(reinterpret_cast<char16_t*>(out.pbData), out.cbData / 2);
  LocalFree(out.pbData);
  if (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

// Gives every test its own device root, and so its own key file, and deletes it afterwards.
class CryptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = MakeDevice();
    ce::device::SetRoot(device_);
  }
  void TearDown() override { std::filesystem::remove_all(device_); }
  std::filesystem::path device_;
};

TEST_F(CryptTest, RoundTripHidesTheTextAndKeepsTheDescription) {
  const std::u16string password = u"s3cret-\u00e9t\u00e9";
  SetLastError(77);
  std::vector<BYTE> blob = Protect(password);
  EXPECT_EQ(GetLastError(), 77u);  // success leaves the last error alone
  const std::string raw(blob.begin(), blob.end());
  // The six bytes searched for are "s3c" in UTF-16, low byte first. The length is passed
  // explicitly because the pattern holds zero bytes, which would otherwise end it after the "s".
  EXPECT_EQ(raw.find("s\0003\000c", 0, 6), std::string::npos);
  EXPECT_EQ(Unprotect(blob), password);
  // Unprotect set the last error to 0 before its call, so 0 here means that opening the blob left
  // it alone too.
  EXPECT_EQ(GetLastError(), 0u);

  // Two protections of one text differ (fresh nonce), both open.
  EXPECT_NE(Protect(password), blob);

  // The empty text and zero bytes both round-trip.
  EXPECT_EQ(Unprotect(Protect(u"")), u"");
  // A null pointer is accepted when the size is 0. With a size above 0 it is an error, as
  // MissingArgumentsFail shows.
  DATA_BLOB empty{0, nullptr};
  DATA_BLOB out{};
  ASSERT_TRUE(CryptProtectData(&empty, nullptr, nullptr, nullptr, nullptr, 0, &out));
  DATA_BLOB opened{};
  LPWSTR description = nullptr;
  ASSERT_TRUE(CryptUnprotectData(&out, &description, nullptr, nullptr, nullptr, 0, &opened));
  EXPECT_EQ(opened.cbData, 0u);
  // A blob protected without a description still returns an allocated empty string, not null, so
  // it has to be freed like any other.
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(std::u16string(description), u"");
  LocalFree(description);
  LocalFree(opened.pbData);
  LocalFree(out.pbData);

  blob = Protect(u"x");
  DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
  ASSERT_TRUE(CryptUnprotectData(&in, &description, nullptr, nullptr, nullptr, 0, &opened));
  // The description is the one Protect passed in. It travels inside the blob and needs no separate
  // storage.
  EXPECT_EQ(std::u16string(description), u"PASSWD");
  LocalFree(description);
  LocalFree(opened.pbData);
}

TEST_F(CryptTest, AnyChangedByteMakesTheBlobFail) {
  const std::vector<BYTE> blob = Protect(u"REGISTERDATA body");
  // Magic, nonce, sealed text, tag.
  for (std::size_t at : {std::size_t{0}, std::size_t{4}, std::size_t{28}, blob.size() - 1}) {
    // Works on a fresh copy each round and flips a single bit, so a wrong result points to that
    // one position.
    std::vector<BYTE> changed = blob;
    changed[at] ^= 0x01;
    DWORD error = 0;
    EXPECT_EQ(Unprotect(changed, &error), std::nullopt) << "byte " << at;
    EXPECT_EQ(error, NTE_BAD_DATA) << "byte " << at;
  }
  // Shortened blobs must fail as well: one byte missing, the first 10 bytes alone, and nothing at
  // all. The error is checked once after the three calls, so it is the one set for the empty blob.
  DWORD error = 0;
  EXPECT_EQ(Unprotect(std::vector<BYTE>(blob.begin(), blob.end() - 1), &error), std::nullopt);
  EXPECT_EQ(Unprotect(std::vector<BYTE>(blob.begin(), blob.begin() + 10), &error), std::nullopt);
  EXPECT_EQ(Unprotect({}, &error), std::nullopt);
  EXPECT_EQ(error, NTE_BAD_DATA);
  // A clear-text value left by an older installation is not a blob.
  const std::u16string legacy = u"clear";
  // Five UTF-16 units without the terminator make the 10 bytes used here.
  EXPECT_EQ(Unprotect(std::vector<BYTE>(reinterpret_cast<const BYTE*>(legacy.data()),
                                        reinterpret_cast<const BYTE*>(legacy.data()) + 10),
                      &error),
            std::nullopt);
}

TEST_F(CryptTest, EntropyMustMatch) {
  BYTE salt[] = {1, 2, 3};
  DATA_BLOB entropy{sizeof salt, salt};
  const std::vector<BYTE> blob = Protect(u"text", &entropy);
  EXPECT_EQ(Unprotect(blob, nullptr, &entropy), u"text");
  DWORD error = 0;
  // Leaving the entropy out fails just as wrong entropy does.
  EXPECT_EQ(Unprotect(blob, &error), std::nullopt);
  // The entropy blob points at salt, so changing this byte changes the entropy without building a
  // new blob.
  salt[2] = 4;
  EXPECT_EQ(Unprotect(blob, &error, &entropy), std::nullopt);
  EXPECT_EQ(error, NTE_BAD_DATA);
}

TEST_F(CryptTest, BlobsOpenOnlyOnTheirOwnDevice) {
  const std::vector<BYTE> blob = Protect(u"password");
  // The second root has its own state folder and therefore its own key. Switching back must open
  // the blob again, which shows that the key follows the current root and does not stick from an
  // earlier use.
  const std::filesystem::path other = MakeDevice();
  ce::device::SetRoot(other);
  DWORD error = 0;
  EXPECT_EQ(Unprotect(blob, &error), std::nullopt);
  EXPECT_EQ(error, NTE_BAD_DATA);
  ce::device::SetRoot(device_);
  EXPECT_EQ(Unprotect(blob), u"password");
  // TearDown removes device_ alone, so the second device is deleted here.
  std::filesystem::remove_all(other);
}

TEST_F(CryptTest, KeyFileIsPrivateAndSharedByConcurrentFirstUsers) {
  const std::filesystem::path keyFile = device_ / "state" / "device.key";
  // Several processes make the key at once; all their blobs open with the
  // one key that stays.
  constexpr int kProcesses = 4;
  std::vector<pid_t> children;
  std::vector<std::filesystem::path> outputs;
  for (int i = 0; i < kProcesses; ++i) {
    outputs.push_back(device_ / ("blob" + std::to_string(i)));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::vector<BYTE> blob = Protect(u"from child");
      // The stream is a temporary that closes at the end of this statement. That matters because
      // _exit does not flush or destroy anything.
      std::ofstream(outputs.back(), std::ios::binary)
          .write(reinterpret_cast<const char*>(blob.data()), blob.size());
      // _exit leaves the child without running the test framework's remaining code or exit
      // handlers, which belong to the parent.
      _exit(0);
    }
    children.push_back(pid);
  }
  // All children must have ended before their files are read, or a blob could still be incomplete.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (const auto& output : outputs) {
    std::ifstream in(output, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<BYTE> blob((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    EXPECT_EQ(Unprotect(blob), u"from child") << output;
  }

  struct stat st {};
  ASSERT_EQ(stat(keyFile.c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  // Counts whatever else lies in the state folder, so a process that lost the race to make the key
  // may not leave a file behind.
  int leftovers = 0;
  for (const auto& entry : std::filesystem::directory_iterator(device_ / "state")) {
    leftovers += entry.path().filename() != "device.key";
  }
  EXPECT_EQ(leftovers, 0);

  // A damaged key file is an error, never silently replaced.
  std::ofstream(keyFile, std::ios::binary | std::ios::trunc) << "short";
  DATA_BLOB in = TextBlob(u"x");
  DATA_BLOB out{};
  EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out));
  EXPECT_EQ(GetLastError(), NTE_BAD_KEYSET);
  // Still the five bytes of "short" and not a new 32-byte key. Replacing the key would make every
  // blob protected with the old one unreadable.
  EXPECT_EQ(std::filesystem::file_size(keyFile), 5u);
}

TEST_F(CryptTest, MissingArgumentsFail) {
  DATA_BLOB in = TextBlob(u"x");
  DATA_BLOB out{};
  EXPECT_FALSE(CryptProtectData(nullptr, nullptr, nullptr, nullptr, nullptr, 0, &out));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, nullptr));
  // Claims four bytes but points nowhere, so it must be refused before any byte is read.
  DATA_BLOB dangling{4, nullptr};
  EXPECT_FALSE(CryptUnprotectData(&dangling, nullptr, nullptr, nullptr, nullptr, 0, &out));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
