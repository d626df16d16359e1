/*
 * Reads files whole, replaces them through a temporary file, and converts between raw bytes and
 * text. Replace creates the temporary file in the target's folder, WriteWhole fills it, and a
 * retry loop gives it the target's name. Failures come back as return values, and Replace also
 * logs them. The converters work in memory and touch no file.
 */
#include "model/StateFile.h"

#include "ce/windows.h"
#include "core/TraceLog.h"

namespace statefile {

namespace {

// A reader of another program may hold the target open for a moment; the
// replacement waits for it this long at most.
constexpr int kReplaceAttempts = 40;
// Forty attempts with 25 ms after each failed one make about a second of waiting.
constexpr DWORD kReplaceRetryMs = 25;

// Keeps the trailing separator, so "\Data\list" gives "\Data\"; a bare name gives the root. With
// the temporary file in the same folder, the rename stays on one volume.
std::u16string FolderOf(const WCHAR* path) {
  std::u16string folder(path);
  const size_t slash = folder.find_last_of(u"\\/");
  if (slash == std::u16string::npos) return u"\\";
  folder.resize(slash + 1);
  return folder;
}

bool WriteWhole(const WCHAR* path, const void* data, size_t size) {
  // Share mode 0 keeps others from opening the file while it is half written.
  HANDLE file =
      CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const auto* bytes = static_cast<const BYTE*>(data);
  bool ok = true;
  while (ok && size > 0) {
    DWORD written = 0;
    // Blocks hold at most 65536 bytes: 150000 bytes go out as 65536, 65536 and 18928. A short
    // write counts as failure, and size 0 leaves a valid empty file.
    const DWORD chunk = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
    ok = WriteFile(file, bytes, chunk, &written, nullptr) && written == chunk;
    bytes += written;
    size -= written;
  }
  // CloseHandle stands first so that it runs after a failed write too; a failed close also fails
  // the save.
  ok = CloseHandle(file) && ok;
  return ok;
}

}  // namespace

// A folder of that name does not count as a file.
bool Exists(const WCHAR* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// An existing empty file gives true with no bytes, which callers can tell from the false of a
// missing file.
bool ReadAll(const WCHAR* path, std::string& bytes) {
  bytes.clear();
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  char block[4096];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, block, sizeof block, &read, nullptr)) {
      ok = false;
      break;
    }
    // A successful read of zero bytes marks the end of the file.
    if (read == 0) break;
    bytes.append(block, read);
  }
  CloseHandle(file);
  // Drops what was read before the error, so no caller works on part of a file.
  if (!ok) bytes.clear();
  return ok;
}

bool Replace(const WCHAR* path, const void* data, size_t size) {
  WCHAR temp[MAX_PATH];
  // With the number 0 the call also creates the empty file, which reserves the name. It therefore
  // has to be deleted when the replacement fails.
  if (GetTempFileNameW(FolderOf(path).c_str(), u"mvs", 0, temp) == 0) {
    TraceLog::LogError(u"statefile::Replace() no temporary file",
                       static_cast<LONG>(GetLastError()));
    return false;
  }
  bool ok = WriteWhole(temp, data, size);
  if (ok) {
    ok = false;
    for (int attempt = 0; attempt < kReplaceAttempts && !ok; ++attempt) {
      // The whole new file takes the target's name in one rename.
      if (Exists(path) ? DeleteAndRenameFile(path, temp) : MoveFileW(temp, path)) {
        ok = true;
        break;
      }
      const DWORD error = GetLastError();
      // A reader holds the target for a moment, or another program made the
      // file between the test and the rename.
      if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION &&
          error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_NOT_FOUND) {
        break;
      }
      Sleep(kReplaceRetryMs);
    }
  }
  if (!ok) {
    std::u16string text(u"statefile::Replace() failed for ");
    text += path;
    TraceLog::LogError(text.c_str(), static_cast<LONG>(GetLastError()));
    DeleteFileW(temp);
  }
  return ok;
}

bool Replace(const WCHAR* path, const std::string& bytes) {
  return Replace(path, bytes.data(), bytes.size());
}

bool Remove(const WCHAR* path) {
  if (DeleteFileW(path)) return true;
  // A missing folder counts as success just like a missing file.
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::string ToNarrow(const WCHAR* text) {
  std::string out;
  if (text == nullptr || *text == 0) return out;
  const int units = static_cast<int>(wcslen(text));
  // The first call only measures. The length passed leaves out the terminator, so the result holds
  // the text's bytes and nothing more.
  const int size = WideCharToMultiByte(CP_ACP, 0, text, units, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return out;
  out.resize(static_cast<size_t>(size));
  WideCharToMultiByte(CP_ACP, 0, text, units, out.data(), size, nullptr, nullptr);
  return out;
}

std::string ToUtf16Bytes(const WCHAR* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const WCHAR* p = text; *p != 0; ++p) {
    // Low byte first: U+20AC becomes AC 20.
    out.push_back(static_cast<char>(*p & 0xFF));
    out.push_back(static_cast<char>(*p >> 8));
  }
  return out;
}

bool FirstNarrowLine(const std::string& bytes, CeString& line) {
  line.Empty();
  if (bytes.empty()) return false;
  const size_t end = bytes.find('\n');
  // A line feed as the first byte gives true with an empty line; only empty input gives false.
  const size_t length = end == std::string::npos ? bytes.size() : end;
  if (length > 0) line = CeString(bytes.data(), static_cast<int>(length));
  return true;
}

std::vector<CeString> Utf16Lines(const std::string& bytes) {
  std::vector<CeString> lines;
  std::u16string current;
  bool pending = false;
  // An odd last byte is ignored: 5 bytes give 2 units. The casts to BYTE keep bytes from 0x80 up
  // from spreading their sign into the high half.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const WCHAR unit =
        static_cast<WCHAR>(static_cast<BYTE>(bytes[i]) | (static_cast<BYTE>(bytes[i + 1]) << 8));
    if (unit == u'\n') {
      lines.emplace_back(current.c_str());
      current.clear();
      pending = false;
    } else {
      current.push_back(unit);
      pending = true;
    }
  }
  // "a\nb" gives two lines and "a\n" only one, because pending is cleared at each line feed.
  if (pending) lines.emplace_back(current.c_str());
  return lines;
}

// Unlike Utf16Lines, this keeps line feeds in the text.
CeString Utf16Text(const std::string& bytes) {
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const WCHAR unit =
        static_cast<WCHAR>(static_cast<BYTE>(bytes[i]) | (static_cast<BYTE>(bytes[i + 1]) << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return CeString(text.c_str());
}

}  // namespace statefile
