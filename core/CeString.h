// The system's own UTF-16 string: a two-word value whose characters live in a
// shared, reference-counted representation that is copied only when a holder
// is about to change it. All empty strings share one static representation.
#pragma once

#include "ce/types.h"

// The header that stands immediately before a string's characters.
struct CeStringData {
  LONG refs;    // strings pointing at this rep; never read for the empty rep
  LONG length;  // characters, not counting the terminator
  WCHAR* Chars() { return reinterpret_cast<WCHAR*>(this + 1); }
};

class CeString {
 public:
  CeString();
  // A null pointer gives the empty string; a value below 0x10000 is a
  // string-resource id; anything else is copied up to its terminator.
  CeString(const WCHAR* text);
  explicit CeString(WCHAR ch);
  // Narrow text widened byte by byte as signed 8-bit values; length 0 means
  // up to the terminator.
  CeString(const char* text, int length);
  CeString(DWORD value, int radix);
  CeString(const CeString& other);
  virtual ~CeString();

  CeString& operator=(const CeString& other);
  CeString& operator=(const WCHAR* text);
  CeString& operator=(const char* text);
  CeString& operator+=(const CeString& other);
  CeString& operator+=(const WCHAR* text);
  CeString& Append(const CeString& other);
  CeString& Append(const WCHAR* text);
  void Empty();

  operator const WCHAR*() const { return m_chars; }
  int GetLength() const { return GetData()->length; }
  bool IsEmpty() const { return GetLength() == 0; }
  WCHAR* GetBufferAt(int i);

  int Compare(const WCHAR* text) const;
  bool operator==(const WCHAR* text) const { return Compare(text) == 0; }
  bool operator!=(const WCHAR* text) const { return Compare(text) != 0; }
  bool operator<=(const WCHAR* text) const { return Compare(text) <= 0; }
  int CompareNoCase(const WCHAR* text) const;

  int Find(const WCHAR* text) const;
  const WCHAR* StrStr(const WCHAR* text) const;
  void MakeUpper();
  void MakeLower();
  LONG ToLong() const;
  double ToDouble() const;
  void AssignULong(DWORD value, int radix);
  void AssignShort(SHORT value, int radix);
  void AssignLong(LONG value, int radix);
  void AssignDouble(double value, int decimals);

  void Format(const WCHAR* format, ...);
  void FormatSystemError(DWORD code);
  int LoadString(UINT id, HINSTANCE module);

  void Fill(char ch, int n);
  void SetAll(char ch);
  void Reserve(int n);
  WCHAR* GetBuffer(int n);
  WCHAR* GetBufferSetLength(int n);
  void ReleaseBuffer();
  void Replace(WCHAR from, WCHAR to);
  void TrimRight();
  void TrimLeft();
  void Trim();

  // The rep's reference count; the empty rep reports 0.
  LONG GetRefCount() const;

 protected:
  CeStringData* GetData() const { return reinterpret_cast<CeStringData*>(m_chars) - 1; }
  static WCHAR* GetEmptyData();
  bool IsShared() const;
  void Init();
  void Release();
  void CopyBeforeWrite();
  void AllocData(int n);
  int InitCopy(const WCHAR* text, int n);
  void AssignCopy(const WCHAR* text, int n);
  void ConcatInPlace(const WCHAR* text, int n);

 private:
  WCHAR* m_chars;  // first character of the rep; never null
};

// The module handle of the running program: the default module of string
// resources.
HINSTANCE GetModuleInstance();

// String id of the running program's table; empty when the table has none.
CeString LoadText(UINT id);
