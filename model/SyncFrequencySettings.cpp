/*
 * Keeps the sync schedule as text fields and stores them as one quoted, comma-separated line. Load
 * passes the file's first line to LoadObject, and Save writes what SaveObject builds. The start
 * times become numbers only when GetStartTimeValue asks for them.
 */
#include "model/SyncFrequencySettings.h"

#include <string>

#include "ce/crt.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/mvpath.h"
#include "model/StateFile.h"

namespace {

std::u16string FilePath(const CeString& folder) {
  std::u16string path;
  mvpath::Join(folder, SyncFrequencySettings::kFileName, path);
  return path;
}

}  // namespace

SyncFrequencySettings::SyncFrequencySettings(const CeString& folder)
    : m_frequency(u"0"), m_folder(folder) {
  for (CeString& time : m_startTimes) time = kNoStartTime;
}

SyncFrequencySettings::~SyncFrequencySettings() = default;

LONG SyncFrequencySettings::ParseStartTime(const WCHAR* text) {
  if (text == nullptr || *text == 0) return -1;
  WCHAR* end = nullptr;
  // Parsed in 64 bits because 4294967295 does not fit a signed 32-bit number. Text after the
  // digits is ignored, so "12x" reads as 12.
  const LONGLONG value = _wcstoi64(text, &end, 10);
  if (end == text) return -1;
  // An unsigned 32-bit number is the same 32 bits as the signed one.
  if (value < -2147483648LL || value > 4294967295LL) return -1;
  // 4294967295 becomes 0xFFFFFFFF and so -1, while 17 stays 17.
  return static_cast<LONG>(static_cast<DWORD>(value));
}

LONG SyncFrequencySettings::GetStartTimeValue(int n) const {
  if (n < 1 || n > kStartTimes) return -1;
  return ParseStartTime(m_startTimes[n - 1]);
}

// The line is a copy because reading shortens it field by field. The order of the fields must
// match SaveObject.
void SyncFrequencySettings::LoadObject(CeString line) {
  CeString* fields[] = {&m_frequency, &m_startTimes[0], &m_startTimes[1], &m_startTimes[2],
                        &m_startTimes[3]};
  for (CeString* field : fields) {
    if (line.IsEmpty()) return;
    const int before = line.GetLength();
    CeString value = ReadField(line);
    // A line that did not get shorter yielded no field, so this field and the later ones keep
    // their values.
    if (line.GetLength() == before) return;
    *field = value;
  }
}

// A new object gives "0","-1","-1","-1","-1", with a comma after the last field too.
void SyncFrequencySettings::SaveObject(CeString& out) const {
  std::u16string line;
  FormatString(
      line, u"\"%s\",\"%s\",\"%s\",\"%s\",\"%s\",", static_cast<const WCHAR*>(m_frequency),
      static_cast<const WCHAR*>(m_startTimes[0]), static_cast<const WCHAR*>(m_startTimes[1]),
      static_cast<const WCHAR*>(m_startTimes[2]), static_cast<const WCHAR*>(m_startTimes[3]));
  out = line.c_str();
}

void SyncFrequencySettings::Load() {
  Scoper scope("SyncFrequencySettings::Load()");
  std::string bytes;
  if (!statefile::ReadAll(FilePath(m_folder).c_str(), bytes)) return;
  CeString line;
  if (statefile::FirstNarrowLine(bytes, line)) {
    LoadObject(line);
  } else {
    std::u16string never;
    m_frequency = LoadResourceString(never, GetModuleInstance(), kNeverString);
  }
}

void SyncFrequencySettings::Save() {
  Scoper scope("SyncFrequencySettings::Save()");
  CeString line;
  SaveObject(line);
  statefile::Replace(FilePath(m_folder).c_str(), statefile::ToNarrow(line));
}
