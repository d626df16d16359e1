/*
 * Reads or writes a text file line by line, in UTF-16 units or in single bytes as the unicode flag
 * given to Open says. Open also sets the path and mode that OpenFile and Delete work with, so it
 * comes first; after Close, OpenFile can start again on the same path.
 */
#include "core/CLineFile.h"

#include <vector>

#include "ce/windows.h"
#include "core/CFileMgr.h"
#include "core/TextHelpers.h"

CLineFile::CLineFile() : m_stream(nullptr), m_read(1), m_unicode(0) {}

CLineFile::~CLineFile() = default;

bool CLineFile::Open(const CeString& folder, const CeString& name, int read, int unicode) {
  m_path = static_cast<const WCHAR*>(folder);
  JoinPath(m_path, name);
  m_name = name;
  m_read = read;
  m_unicode = unicode;
  return OpenFile();
}

bool CLineFile::OpenFile() {
  m_stream = _wfopen(m_path.c_str(), m_read ? u"r" : u"w");
  return m_stream != nullptr;
}

bool CLineFile::Close() {
  if (m_stream == nullptr) return false;
  const bool closed = fclose(m_stream) == 0;
  m_stream = nullptr;
  return closed;
}

bool CLineFile::ReadLine(CeString& out) {
  if (m_stream == nullptr) return false;
  std::u16string line;
  while (true) {
    WCHAR unit = 0;
    if (m_unicode) {
      char16_t value = 0;
      if (fread(&value, sizeof(value), 1, m_stream) != 1) break;
      unit = value;
    } else {
      const int byte = fgetc(m_stream);
      if (byte == EOF) break;
      // Widened as the narrow assignment of CeString widens: sign-extended.
      unit = static_cast<WCHAR>(static_cast<signed char>(byte));
    }
    if (unit == u'\n') {
      out = line.c_str();
      return true;
    }
    line.push_back(unit);
  }
  out = line.c_str();
  // A last line without a line feed still counts. A blank line returns true with an empty out, so
  // the result, not the text, tells the end of the file.
  return !line.empty();
}

bool CLineFile::WriteLine(const CeString& text) {
  if (m_stream == nullptr) return false;
  // No line feed is added: the caller includes it in text where one is wanted.
  const int length = text.GetLength();
  if (length == 0) return true;
  if (m_unicode) {
    return fwrite(static_cast<const WCHAR*>(text), sizeof(WCHAR), length, m_stream) ==
           static_cast<size_t>(length);
  }
  // The first call only measures. Passing length keeps the terminator out of the byte count and so
  // out of the file.
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return false;
  std::vector<char> buffer(bytes + 1, 0);
  WideCharToMultiByte(CP_ACP, 0, text, length, buffer.data(), bytes, nullptr, nullptr);
  return fwrite(buffer.data(), 1, bytes, m_stream) == static_cast<size_t>(bytes);
}

void CLineFile::Delete() {
  // The stream goes first, since Windows normally refuses to delete a file that is still open.
  Close();
  CFileMgr::DeleteFile(m_path.c_str());
}

CeString CLineFile::GetPath() const { return CeString(m_path.c_str()); }

CeString CLineFile::GetDbFolder() {
  CeString folder(u"db\\");
  CFileMgr::CreateFolderPath(folder);
  return folder;
}
