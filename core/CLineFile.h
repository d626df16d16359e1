// A line-oriented text file in the data folder's stores: 8-bit text in the
// system code page, or UTF-16 little-endian without a byte-order mark. A
// line is its characters and one line feed; a carriage return is an
// ordinary character. Writers append the "\n" themselves.
#pragma once

#include <cstdio>
#include <string>

#include "ce/types.h"
#include "core/CeString.h"

class CLineFile {
 public:
  CLineFile();
  // Does not close the stream: callers close it.
  virtual ~CLineFile();

  // Opening for writing empties the file.
  bool Open(const CeString& folder, const CeString& name, int read, int unicode);
  virtual bool OpenFile();
  bool Close();
  bool ReadLine(CeString& out);
  // The text as it is, without a line end; false when it cannot be written.
  bool WriteLine(const CeString& text);
  void Delete();
  CeString GetPath() const;
  CeString GetDbFolder();

 private:
  FILE* m_stream;
  CeString m_name;
  std::u16string m_path;
  int m_read;
  int m_unicode;
};
