/*
 * Implements a UTF-16 string whose copies share one counted block, the rep, holding the count, the
 * length and the characters. Copying a string only raises the count, and methods that change
 * characters in place call CopyBeforeWrite first, so other holders keep their text. Methods that
 * change the length build a new rep, release the old one and take the new one over, which lets
 * their source text lie in the string itself. Empty strings share one static rep that is neither
 * counted nor freed, so the character pointer is not null. Counts are changed atomically, but a
 * single object is not protected against use by several threads.
 */
#include "core/CeString.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "ce/windows.h"

namespace {

// One static rep of length 0 whose single character is 0. Its count is never
// read or changed: every path that would count or free a rep checks for it.
struct EmptyRep {
  CeStringData header;
  WCHAR nul;
};
EmptyRep g_emptyRep = {{-1, 0}, 0};

// Bytes 0x80 to 0xFF widen as signed values, to 0xFF80 to 0xFFFF, so that
// cutting each unit to its low 8 bits gives the same bytes back.
WCHAR WidenByte(char c) { return static_cast<WCHAR>(static_cast<signed char>(c)); }

}  // namespace

WCHAR* CeString::GetEmptyData() { return g_emptyRep.header.Chars(); }

// Only sets the pointer and releases nothing, so a counted rep must have been released or handed
// over before.
void CeString::Init() { m_chars = GetEmptyData(); }

bool CeString::IsShared() const {
  return m_chars != GetEmptyData() && std::atomic_ref<LONG>(GetData()->refs).load() > 1;
}

LONG CeString::GetRefCount() const {
  if (m_chars == GetEmptyData()) return 0;
  return std::atomic_ref<LONG>(GetData()->refs).load();
}

// Replaces the pointer without releasing the old rep. The new one has a count of 1, and its
// characters are uninitialised except for the terminator at n. The length is also the room: there
// is no separate capacity.
void CeString::AllocData(int n) {
  auto* data = static_cast<CeStringData*>(
      std::malloc(sizeof(CeStringData) + (static_cast<size_t>(n) + 1) * sizeof(WCHAR)));
  if (data == nullptr) throw std::bad_alloc();
  data->refs = 1;
  data->length = n;
  data->Chars()[n] = 0;
  m_chars = data->Chars();
}

void CeString::Release() {
  if (m_chars != GetEmptyData()) {
    // The count the decrement itself yields decides: reading it again
    // afterwards would let two holders releasing at once both free the rep.
    if (InterlockedDecrement(&GetData()->refs) < 1) std::free(GetData());
  }
  // Leaves a valid empty string, so releasing twice does no harm.
  Init();
}

void CeString::CopyBeforeWrite() {
  if (GetLength() == 0 || !IsShared()) return;
  CeStringData* old = GetData();
  // The old rep is still counted for this string while it is copied, so it cannot be freed under
  // the copy.
  AllocData(old->length);
  std::memcpy(m_chars, old->Chars(), (static_cast<size_t>(old->length) + 1) * sizeof(WCHAR));
  // The other holders may have let go meanwhile; whoever drops it last frees.
  if (InterlockedDecrement(&old->refs) < 1) std::free(old);
}

// Meant for a string that holds no counted rep, since the pointer is overwritten. With n as -1 the
// text is measured up to its first zero; an explicit n copies exactly that many units, zeros
// included.
int CeString::InitCopy(const WCHAR* text, int n) {
  if (n == -1) n = text == nullptr ? 0 : static_cast<int>(wcslen(text));
  if (n == 0) {
    Init();
    return 0;
  }
  AllocData(n);
  std::memcpy(m_chars, text, static_cast<size_t>(n) * sizeof(WCHAR));
  return n;
}

void CeString::AssignCopy(const WCHAR* text, int n) {
  // The text may lie inside this string's own rep, so the copy is made before
  // the old rep is released.
  CeString copy;
  copy.InitCopy(text, n);
  Release();
  m_chars = copy.m_chars;
  // The rep now belongs to this string; without this the destructor of copy would release it as
  // well. If the allocation throws, this string is still unchanged.
  copy.Init();
}

void CeString::ConcatInPlace(const WCHAR* text, int n) {
  if (n == -1) n = text == nullptr ? 0 : static_cast<int>(wcslen(text));
  if (n == 0) return;
  if (GetLength() == 0) {
    AssignCopy(text, n);
    return;
  }
  const int oldLength = GetLength();
  CeString joined;
  // Appending "cd" to "ab" allocates 4 units and copies to offsets 0 and 2. The old rep is
  // released only afterwards, so a string can be appended to itself.
  joined.AllocData(oldLength + n);
  std::memcpy(joined.m_chars, m_chars, static_cast<size_t>(oldLength) * sizeof(WCHAR));
  std::memcpy(joined.m_chars + oldLength, text, static_cast<size_t>(n) * sizeof(WCHAR));
  Release();
  m_chars = joined.m_chars;
  joined.Init();
}

CeString::CeString() { Init(); }

CeString::CeString(const WCHAR* text) {
  Init();
  const auto value = reinterpret_cast<std::uintptr_t>(text);
  // A pointer value below 0x10000 is no address but a string resource id, as MAKEINTRESOURCE makes
  // it. An id that is not found leaves the string empty.
  if (value != 0 && value < 0x10000) {
    LoadString(static_cast<UINT>(value & 0xFFFF), nullptr);
  } else {
    InitCopy(text, -1);
  }
}

CeString::CeString(WCHAR ch) {
  Init();
  AllocData(1);
  m_chars[0] = ch;
}

CeString::CeString(const char* text, int length) {
  Init();
  if (text == nullptr) return;
  // A length of 0 means "measure the text", so an empty piece of a longer text cannot be asked for
  // this way. A negative length gives an empty string.
  if (length == 0) length = static_cast<int>(std::strlen(text));
  if (length <= 0) return;
  AllocData(length);
  for (int i = 0; i < length; ++i) m_chars[i] = WidenByte(text[i]);
}

CeString::CeString(DWORD value, int radix) {
  Init();
  AssignULong(value, radix);
}

CeString::CeString(const CeString& other) {
  m_chars = other.m_chars;
  if (m_chars != GetEmptyData()) InterlockedIncrement(&GetData()->refs);
}

CeString::~CeString() { Release(); }

CeString& CeString::operator=(const CeString& other) {
  // Both already share a rep, which includes self-assignment and two empty strings, so no count
  // has to change.
  if (m_chars == other.m_chars) return *this;
  Release();
  m_chars = other.m_chars;
  if (m_chars != GetEmptyData()) InterlockedIncrement(&GetData()->refs);
  return *this;
}

CeString& CeString::operator=(const WCHAR* text) {
  // Unlike the constructor, this takes no resource ids; a small value would be read as an address.
  AssignCopy(text, -1);
  return *this;
}

CeString& CeString::operator=(const char* text) {
  if (text == nullptr) {
    Release();
    return *this;
  }
  const size_t length = std::strlen(text);
  // The zero fill and the extra unit terminate the widened text, which AssignCopy then measures.
  auto* wide = static_cast<WCHAR*>(std::calloc(length + 1, sizeof(WCHAR)));
  if (wide == nullptr) throw std::bad_alloc();
  for (size_t i = 0; i < length; ++i) wide[i] = WidenByte(text[i]);
  try {
    AssignCopy(wide, -1);
  } catch (...) {
    std::free(wide);
    throw;
  }
  std::free(wide);
  return *this;
}

CeString& CeString::operator+=(const CeString& other) {
  // Measures the other text, so it stops at a zero character inside it; Append takes the full
  // stored length instead.
  ConcatInPlace(other.m_chars, -1);
  return *this;
}

CeString& CeString::operator+=(const WCHAR* text) {
  ConcatInPlace(text, -1);
  return *this;
}

CeString& CeString::Append(const CeString& other) {
  ConcatInPlace(other.m_chars, other.GetLength());
  return *this;
}

CeString& CeString::Append(const WCHAR* text) {
  ConcatInPlace(text, text == nullptr ? 0 : static_cast<int>(wcslen(text)));
  return *this;
}

void CeString::Empty() { Release(); }

WCHAR* CeString::GetBufferAt(int i) {
  // The caller may write through the pointer, so the rep must be unshared now. A copy of the
  // string made later shares the rep again and would see further writes. The index is not checked.
  CopyBeforeWrite();
  return m_chars + i;
}

int CeString::Compare(const WCHAR* text) const {
  // Null compares like an empty string.
  if (text == nullptr) text = GetEmptyData();
  return wcscmp(m_chars, text);
}

int CeString::CompareNoCase(const WCHAR* text) const {
  if (text == nullptr) text = GetEmptyData();
  return _wcsicmp(m_chars, text);
}

int CeString::Find(const WCHAR* text) const {
  // An empty or null search text is found at the start, which gives index 0.
  const WCHAR* found = StrStr(text);
  return found == nullptr ? -1 : static_cast<int>(found - m_chars);
}

const WCHAR* CeString::StrStr(const WCHAR* text) const {
  if (text == nullptr) text = GetEmptyData();
  return wcsstr(m_chars, text);
}

void CeString::MakeUpper() {
  CopyBeforeWrite();
  for (int i = 0; i < GetLength(); ++i) m_chars[i] = towupper(m_chars[i]);
}

void CeString::MakeLower() {
  CopyBeforeWrite();
  for (int i = 0; i < GetLength(); ++i) m_chars[i] = towlower(m_chars[i]);
}

// Reads up to the first character that does not fit: "12ab" gives 12, and a text without a number
// gives 0.
LONG CeString::ToLong() const { return wcstol(m_chars, nullptr, 10); }

double CeString::ToDouble() const { return wcstod(m_chars, nullptr); }

void CeString::AssignULong(DWORD value, int radix) {
  // The longest result, 32 binary digits and a terminator, fits in 40 units.
  WCHAR digits[40] = {};
  _ultow(value, digits, radix);
  AssignCopy(digits, -1);
}

void CeString::AssignShort(SHORT value, int radix) {
  WCHAR digits[40] = {};
  _itow(value, digits, radix);
  AssignCopy(digits, -1);
}

void CeString::AssignLong(LONG value, int radix) {
  WCHAR digits[40] = {};
  _ltow(value, digits, radix);
  AssignCopy(digits, -1);
}

// Prints the absolute value, splits the result into digits and a decimal position, and puts the
// text together again. For 12.5 with 2 decimals the digits are "1250" and point is 2, giving
// "12.50". For -0.05 the digits are "5" and point is -1, so the sign, "0." and one zero go before
// the 5.
void CeString::AssignDouble(double value, int decimals) {
  constexpr int kMaxChars = 39;  // the text is built in a 40-unit buffer
  // The fixed-point digits and the place of the decimal point, as the C run
  // time's digit conversion gives them: no sign, no point, no leading zeros.
  char fixed[400] = {};
  _snprintf(fixed, sizeof(fixed) - 1, "%.*f", decimals < 0 ? 0 : decimals,
            value < 0 ? -value : value);
  std::string digits;
  int point = 0;
  bool seenPoint = false;
  for (const char* c = fixed; *c != 0; ++c) {
    if (*c == '.') {
      seenPoint = true;
    } else if (digits.empty() && *c == '0') {
      if (seenPoint) --point;  // a zero between the point and the first digit
    } else {
      digits.push_back(*c);
      if (!seenPoint) ++point;
    }
  }

  WCHAR text[kMaxChars + 1] = {};
  int n = 0;
  auto put = [&](WCHAR c) {
    // Characters beyond the 39th are dropped, so a long number is cut without notice.
    if (n < kMaxChars) text[n++] = c;
  };
  if (value < 0) put(u'-');
  size_t next = 0;
  if (point > 0) {
    for (; next < static_cast<size_t>(point) && next < digits.size(); ++next) {
      put(static_cast<WCHAR>(digits[next]));
    }
    if (next < digits.size()) put(u'.');
  } else {
    put(u'0');
    put(u'.');
    for (int i = point; i < 0; ++i) put(u'0');
  }
  for (; next < digits.size(); ++next) put(static_cast<WCHAR>(digits[next]));
  AssignCopy(text, n);
}

void CeString::Format(const WCHAR* format, ...) {
  const size_t formatLength = wcslen(format);
  // This is a size in bytes, so a format of 10 characters gets 3082 bytes, or 1541 units, and at
  // most 1540 characters of output. The text is built apart from this string, so its own
  // characters may be among the arguments.
  const size_t bytes = formatLength + 3072;
  auto* block = static_cast<WCHAR*>(std::calloc(bytes, 1));
  if (block == nullptr) throw std::bad_alloc();
  va_list args;
  va_start(args, format);
  const int written = _vsnwprintf(block, bytes / 2 - 1, format, args);
  va_end(args);
  // A cut output reports -1; the zero-filled block always holds a terminator.
  try {
    AssignCopy(block, written < 0 ? -1 : written);
  } catch (...) {
    std::free(block);
    throw;
  }
  std::free(block);
}

void CeString::FormatSystemError(DWORD code) {
  WCHAR* message = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code,
                     0x800, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
  if (length > 0 && message != nullptr) {
    AssignCopy(message, static_cast<int>(length));
    // The system allocated the message, and it has to be freed here once it is copied.
    LocalFree(message);
    return;
  }
  if (message != nullptr) LocalFree(message);
  Format(u"Error %d occured", code);
}

int CeString::LoadString(UINT id, HINSTANCE module) {
  // With a null buffer and size 0 the call returns a pointer to the text inside the resource
  // instead of copying it. That text need not end in a zero, so its counted length is used.
  const auto* text = reinterpret_cast<const WCHAR*>(
      LoadStringW(module != nullptr ? module : GetModuleInstance(), id, nullptr, 0));
  // A missing id leaves the string as it was.
  if (text == nullptr) return 0;
  // String tables hold counted texts: the length is the word just before.
  const int length = static_cast<int>(reinterpret_cast<const WORD*>(text)[-1]);
  AssignCopy(text, length);
  return length;
}

void CeString::Fill(char ch, int n) {
  if (n <= 0) {
    Release();
    return;
  }
  CeString filled;
  // Built in a new rep, so other holders of the old one are not affected.
  filled.AllocData(n);
  for (int i = 0; i < n; ++i) filled.m_chars[i] = WidenByte(ch);
  *this = filled;
}

void CeString::SetAll(char ch) {
  CopyBeforeWrite();
  for (int i = 0; i < GetLength(); ++i) m_chars[i] = WidenByte(ch);
}

void CeString::Reserve(int n) {
  if (n < 0 || n <= GetLength()) return;
  CeString bigger;
  bigger.AllocData(n);
  std::memcpy(bigger.m_chars, m_chars, static_cast<size_t>(GetLength()) * sizeof(WCHAR));
  Release();
  m_chars = bigger.m_chars;
  bigger.Init();
}

WCHAR* CeString::GetBuffer(int n) {
  if (n == 0) return nullptr;
  // A request that fits keeps the text and the length. A larger one drops the old text and returns
  // uninitialised characters with the length already set to n. The caller writes a terminated text
  // and then calls ReleaseBuffer.
  if (n <= GetLength()) {
    CopyBeforeWrite();
    return m_chars;
  }
  CeString bigger;
  bigger.AllocData(n);
  Release();
  m_chars = bigger.m_chars;
  bigger.Init();
  return m_chars;
}

WCHAR* CeString::GetBufferSetLength(int n) {
  CopyBeforeWrite();
  // For the same length or for 0 the present text stays. Any other length, a shorter one too,
  // gives a new buffer without the old text.
  if (n == GetLength() || n == 0) return m_chars;
  CeString sized;
  sized.AllocData(n);
  Release();
  m_chars = sized.m_chars;
  sized.Init();
  return m_chars;
}

void CeString::ReleaseBuffer() {
  // Sets the length from the first zero character: after GetBuffer(260) and writing "abc", the
  // text moves to a rep of length 3. The buffer must therefore be terminated.
  const int count = static_cast<int>(wcslen(m_chars));
  if (count == 0) {
    Release();
  } else if (count != GetLength()) {
    AssignCopy(m_chars, count);
  }
}

void CeString::Replace(WCHAR from, WCHAR to) {
  if (GetLength() == 0) return;
  CopyBeforeWrite();
  for (int i = 0; i < GetLength(); ++i) {
    if (m_chars[i] == from) m_chars[i] = to;
  }
}

void CeString::TrimRight() {
  const int length = GetLength();
  // Returns early when there is nothing to trim, so a shared rep stays shared.
  if (length == 0 || !iswspace(m_chars[length - 1])) return;
  int keep = length;
  while (keep > 0 && iswspace(m_chars[keep - 1])) --keep;
  // "ab" followed by two blanks goes from 4 to 2 characters; a text of blanks only becomes the
  // empty string.
  AssignCopy(m_chars, keep);
}

void CeString::TrimLeft() {
  const int length = GetLength();
  if (length == 0 || !iswspace(m_chars[0])) return;
  int skip = 0;
  while (skip < length && iswspace(m_chars[skip])) ++skip;
  // The source lies inside this string's own rep, which AssignCopy allows for.
  AssignCopy(m_chars + skip, length - skip);
}

void CeString::Trim() {
  // Trimming the right end first leaves less to copy for the left, and a blank text is already
  // empty by then.
  TrimRight();
  TrimLeft();
}

HINSTANCE GetModuleInstance() { return GetModuleHandleW(nullptr); }

CeString LoadText(UINT id) {
  // Through LoadString, not the resource-id constructor: that takes ids of
  // 16 bits only and reads a larger one as a text pointer.
  CeString text;
  // An id without a text gives an empty string.
  text.LoadString(id, nullptr);
  return text;
}
