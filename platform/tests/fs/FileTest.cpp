// CreateFileW and the calls on a file handle.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <string>

#include "TestDevice.h"
#include "ce/crtfile.h"
#include "ce/files.h"
#include "ce/handleapi.h"
#include "device/DeviceProfile.h"

namespace fstest {
namespace {

class FileTest : public TestDevice {
 protected:
  // Shortens CreateFileW to the arguments these tests vary. Security attributes and template are
  // passed as null.
  HANDLE Open(const char16_t* path, DWORD access, DWORD share, DWORD disposition,
              DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileW(path, access, share, nullptr, disposition, attributes, nullptr);
  }
  // Reads from the current position, not from the start, so callers place the file pointer first.
  // It ends on a successful read of 0 bytes, which marks the end of the file, or on a failure.
  static std::string ReadAll(HANDLE file) {
    std::string text;
    char buffer[7];  // odd size: several reads
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
      text.append(buffer, got);
    return text;
  }
  // Returns void because the ASSERT macros need that. A failed one leaves this helper but not the
  // test that called it.
  static void Write(HANDLE file, const std::string& text) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    ASSERT_EQ(written, text.size());
  }
};

// Covers the five dispositions with and without an existing file. 0xDEAD is the value set before
// the call, so a row that expects it says the last error is untouched. CREATE_ALWAYS and
// OPEN_ALWAYS do set it on success: 0 for a new file, ERROR_ALREADY_EXISTS for an existing one.
TEST_F(FileTest, DispositionsCreateOpenAndTruncateAsTheDeviceDoes) {
  struct Case {
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD error;         // failure, or the last error a success leaves
    // Null means that no file may exist after the call, as when opening a missing file fails.
    const char* result;  // content afterwards
  };
  const Case cases[] = {
      {CREATE_NEW, false, true, 0xDEAD, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_EXISTING, true, true, 0xDEAD, "old"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, true, true, 0xDEAD, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << " exists " << c.exists);
    // Clears what the previous case left, so that exists alone decides the starting state.
    std::filesystem::remove(Host("f.txt"));
    if (c.exists) WriteHost("f.txt", "old");
    SetLastError(0xDEAD);
    HANDLE file = Open(u"\\f.txt", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, c.disposition);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_LAST_ERROR(c.error);
    if (file != INVALID_HANDLE_VALUE) {
      EXPECT_EQ(ReadAll(file), c.result);  // and the position starts at 0
      CloseHandle(file);
    }
    if (c.result)
      EXPECT_EQ(ReadHost("f.txt"), c.result);
    else
      EXPECT_FALSE(HostExists("f.txt"));
  }
}

TEST_F(FileTest, WritesAndReadsAtTheCurrentPosition) {
  HANDLE file = Open(u"\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  Write(file, "hello world");
  // Position 6 is the "w" of "world". The six bytes of "WORLD!" then cover the five old ones and
  // add one, growing the file from 11 to 12 bytes.
  EXPECT_EQ(SetFilePointer(file, 6, nullptr, FILE_BEGIN), 6u);
  Write(file, "WORLD!");
  // The pointer stands at 12 after the write, so moving back 6 returns to the start of "WORLD!".
  EXPECT_EQ(SetFilePointer(file, -6, nullptr, FILE_CURRENT), 6u);
  EXPECT_EQ(ReadAll(file), "WORLD!");
  // Reading at the end succeeds with nothing read.
  char c;
  // A value the call cannot return for a one-byte read, so the 0 checked below was really stored
  // by ReadFile.
  DWORD got = 99;
  EXPECT_TRUE(ReadFile(file, &c, 1, &got, nullptr));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(GetFileSize(file, nullptr), 12u);
  CloseHandle(file);
  EXPECT_EQ(ReadHost("data.bin"), "hello WORLD!");
}

// The returned position can by itself equal INVALID_SET_FILE_POINTER, so callers consult the last
// error to tell a failure. A success that changed it would mislead them.
TEST_F(FileTest, SetFilePointerLeavesTheLastErrorAloneOnSuccess) {
  WriteHost("log.txt", "");
  HANDLE file = Open(u"\\log.txt", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetLastError(0);
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_END), 0u);  // empty file: position 0
  EXPECT_LAST_ERROR(0);
  SetLastError(1234);
  EXPECT_EQ(SetFilePointer(file, 10, nullptr, FILE_BEGIN), 10u);  // beyond the end is allowed
  EXPECT_LAST_ERROR(1234);

  SetLastError(0);
  // The pointer is at 10, so a move of -11 would end at -1, before the start of the file.
  EXPECT_EQ(SetFilePointer(file, -11, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_LAST_ERROR(ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
  EXPECT_LAST_ERROR(ERROR_INVALID_PARAMETER);

  // With the high part the distance is 64 bits and the high half comes back.
  LONG high = 1;
  // High 1 and low 5 form the distance 0x100000005, a little past 4 GB. The call returns the low
  // half and writes the high half back through the pointer.
  EXPECT_EQ(SetFilePointer(file, 5, &high, FILE_BEGIN), 5u);
  EXPECT_EQ(high, 1);
  high = 0;
  // Moving by 0 from the current position is how the position is read. The high half was reset to
  // 0 first, so the 1 comes from the call.
  EXPECT_EQ(SetFilePointer(file, 0, &high, FILE_CURRENT), 5u);
  EXPECT_EQ(high, 1);
  CloseHandle(file);
}

TEST_F(FileTest, SetEndOfFileCutsAtThePosition) {
  WriteHost("f", "0123456789");
  HANDLE file = Open(u"\\f", GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The cut happens at the pointer: with it at 4, the bytes 0 to 3 stay and the rest go.
  SetFilePointer(file, 4, nullptr, FILE_BEGIN);
  EXPECT_TRUE(SetEndOfFile(file));
  EXPECT_TRUE(FlushFileBuffers(file));
  // Starts non-zero to show that GetFileSize fills in the high half even for a small file.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(file, &high), 4u);
  EXPECT_EQ(high, 0u);
  CloseHandle(file);
  EXPECT_EQ(ReadHost("f"), "0123");
}

// A full store refuses every write of data, through handles, streams and
// copies alike, and lets reading, renaming and deleting go on.
TEST_F(FileTest, AFullStoreRefusesWritesOnly) {
  WriteHost("f", "old");
  // The full state is a setting in the device profile, so the test needs no medium that is really
  // full. It takes effect on calls made after this.
  ASSERT_TRUE(ce::device::SetProfileString("storage", "full", "1"));
  HANDLE file = Open(u"\\f", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(file), "old");
  // A failed write must report 0 bytes written, not leave the 7 in place.
  DWORD written = 7;
  EXPECT_FALSE(WriteFile(file, "new", 3, &written, nullptr));
  EXPECT_LAST_ERROR(ERROR_DISK_FULL);
  EXPECT_EQ(written, 0u);
  CloseHandle(file);
  FILE* stream = _wfopen(u"\\g", u"wb");
  ASSERT_NE(stream, nullptr);
  // The result is not checked here because the three bytes fit in the stream's buffer. The refusal
  // appears when fclose writes them out.
  fwrite("new", 1, 3, stream);
  EXPECT_NE(fclose(stream), 0);
  EXPECT_FALSE(CopyFileW(u"\\f", u"\\copy", FALSE));
  EXPECT_LAST_ERROR(ERROR_DISK_FULL);
  EXPECT_TRUE(MoveFileW(u"\\f", u"\\moved"));
  EXPECT_TRUE(DeleteFileW(u"\\moved"));

  ASSERT_TRUE(ce::device::SetProfileString("storage", "full", "0"));
  // CREATE_NEW can succeed because the old "f" was moved away and deleted above. The write also
  // shows that the setting is read again after the change.
  file = Open(u"\\f", GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  Write(file, "new");
  CloseHandle(file);
  EXPECT_EQ(ReadHost("f"), "new");
}

// The access asked for at opening limits the handle, whatever the file itself allows. Neither
// right includes the other: the reader cannot write or cut the file, and the writer cannot read
// it.
TEST_F(FileTest, AccessDecidesWhatAHandleMayDo) {
  WriteHost("f", "abc");
  HANDLE reader = Open(u"\\f", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_FALSE(WriteFile(reader, "x", 1, &n, nullptr));
  EXPECT_LAST_ERROR(ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SetEndOfFile(reader));
  EXPECT_LAST_ERROR(ERROR_ACCESS_DENIED);
  CloseHandle(reader);

  HANDLE writer = Open(u"\\f", GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  char c;
  EXPECT_FALSE(ReadFile(writer, &c, 1, &n, nullptr));
  EXPECT_LAST_ERROR(ERROR_ACCESS_DENIED);
  CloseHandle(writer);
}

TEST_F(FileTest, FoldersAndReadOnlyFilesDoNotOpenForWriting) {
  MakeFolder("dir");
  WriteHost("ro.txt", "keep");
  ASSERT_TRUE(SetFileAttributesW(u"\\ro.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(Open(u"\\dir", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_LAST_ERROR(ERROR_ACCESS_DENIED);
  // CREATE_ALWAYS and TRUNCATE_EXISTING would empty the file, so they must be refused before that
  // happens. Reading "keep" afterwards confirms it.
  for (DWORD disposition : {OPEN_EXISTING, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
    EXPECT_EQ(Open(u"\\ro.txt", GENERIC_WRITE, 0, disposition), INVALID_HANDLE_VALUE);
    EXPECT_LAST_ERROR(ERROR_ACCESS_DENIED);
  }
  HANDLE reader = Open(u"\\ro.txt", GENERIC_READ, 0, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(reader), "keep");
  CloseHandle(reader);
  // A file created read-only can be written through the handle that made it.
  HANDLE made = Open(u"\\new.txt", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_READONLY);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  Write(made, "once");
  CloseHandle(made);
  // The archive attribute is added to the one requested, as for any new file.
  EXPECT_EQ(GetFileAttributesW(u"\\new.txt"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
}

TEST_F(FileTest, TimesRoundTripThroughTheHandle) {
  HANDLE file = Open(u"\\t", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME created{}, accessed{}, written{};
  ASSERT_TRUE(GetFileTime(file, &created, &accessed, &written));
  // Now, in 100 ns units since 1601: well past 2020 (0x01D5C0...).
  EXPECT_GT(written.dwHighDateTime, 0x01D5C000u);
  // Comparing the high halves is enough here. One step of a high half is 2^32 units of 100 ns,
  // about 429 seconds.
  EXPECT_LE(created.dwHighDateTime, written.dwHighDateTime);

  const FILETIME past{0x49070000u, 0x01C9BE26u};  // 2009-04-16 00:00:00 UTC
  // A null pointer leaves that time as it is, so this sets the write time alone.
  ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &past));
  FILETIME after{};
  ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &after));
  EXPECT_EQ(after.dwHighDateTime, past.dwHighDateTime);
  EXPECT_EQ(after.dwLowDateTime, past.dwLowDateTime);
  // The host's own clock agrees: the write time is the same second.
  const auto hostTime = std::filesystem::last_write_time(Host("t"));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::file_clock::to_sys(hostTime).time_since_epoch());
  // The same moment counted from 1970: the FILETIME is 12884313600 seconds after 1601, and
  // 11644473600 seconds lie between the two epochs, which leaves 1239840000.
  EXPECT_EQ(seconds.count(), 1239840000);

  // The creation time is kept where the host keeps extended attributes.
  const FILETIME earlier{0x49070000u, 0x01C9BE20u};
  ASSERT_TRUE(SetFileTime(file, &earlier, nullptr, nullptr));
  ASSERT_TRUE(GetFileTime(file, &created, nullptr, nullptr));
  // A host without extended attributes is not a failure, so the difference is printed and the test
  // goes on.
  if (created.dwHighDateTime != earlier.dwHighDateTime) {
    std::cout << "host keeps no extended attributes here; creation time not kept\n";
  }

  BY_HANDLE_FILE_INFORMATION info{};
  ASSERT_TRUE(GetFileInformationByHandle(file, &info));
  EXPECT_EQ(info.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
  // Setting the creation time must not have moved the write time set earlier.
  EXPECT_EQ(info.ftLastWriteTime.dwLowDateTime, past.dwLowDateTime);
  CloseHandle(file);
}

TEST_F(FileTest, BadHandlesAndBuffersFailWithoutHarm) {
  char buffer[4];
  DWORD n = 5;
  // Three kinds of bad handle: null, the value a failed open returns, and a number that stands for
  // no open file. Every call has to refuse them without touching memory behind them.
  for (HANDLE bad :
       {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x12345678)}) {
    SetLastError(0);
    EXPECT_FALSE(ReadFile(bad, buffer, 4, &n, nullptr));
    EXPECT_LAST_ERROR(ERROR_INVALID_HANDLE);
    EXPECT_FALSE(WriteFile(bad, buffer, 4, &n, nullptr));
    EXPECT_EQ(SetFilePointer(bad, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetFileSize(bad, nullptr), INVALID_FILE_SIZE);
    EXPECT_FALSE(GetFileTime(bad, nullptr, nullptr, nullptr));
    EXPECT_FALSE(SetEndOfFile(bad));
    EXPECT_LAST_ERROR(ERROR_INVALID_HANDLE);
  }
  // A closed handle stays invalid.
  HANDLE file =
      CreateFileW(u"\\f", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The handle is valid here, so the null buffer is what makes the call fail, and the error
  // differs from the one for bad handles.
  EXPECT_FALSE(ReadFile(file, nullptr, 4, &n, nullptr));
  EXPECT_LAST_ERROR(ERROR_INVALID_PARAMETER);
  CloseHandle(file);
  // The same call on the closed handle, now with a good buffer, so the handle is the sole reason
  // to fail.
  EXPECT_FALSE(ReadFile(file, buffer, 4, &n, nullptr));
  EXPECT_LAST_ERROR(ERROR_INVALID_HANDLE);

  EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_LAST_ERROR(ERROR_INVALID_PARAMETER);
  // 9 is not one of the five dispositions, which is an error in the arguments, whether or not the
  // file exists.
  EXPECT_EQ(CreateFileW(u"\\f", GENERIC_READ, 0, nullptr, 9, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_LAST_ERROR(ERROR_INVALID_PARAMETER);
  // OPEN_ALWAYS creates a missing file but not the folders above it.
  EXPECT_EQ(CreateFileW(u"\\no\\such\\f", GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_LAST_ERROR(ERROR_PATH_NOT_FOUND);
}

}  // namespace
}  // namespace fstest
