// Host I/O for third-party libraries that open files by name.
//
// minizip and TinyXML would hand a path to the host's fopen, which knows
// nothing of device paths. Give them the layer's streams instead:
// minizip a file-function table whose open takes the device path, TinyXML a
// FILE* opened by the layer.
#pragma once

#include <cstdio>

#include "ce/crtfile.h"
#include "ce/types.h"

struct zlib_filefunc_def_s;
struct zlib_filefunc64_def_s;

namespace ce::hostio {

// Fill a minizip file-function table (zlib_filefunc_def or
// zlib_filefunc64_def from <minizip/ioapi.h>). The "file name" given to
// unzOpen2 / unzOpen2_64 / zipOpen2 / zipOpen2_64 with such a table is an
// 8-bit device path in the system code page:
//   zlib_filefunc64_def table;
//   ce::hostio::FillFileFunctions64(&table);
//   unzFile zip = unzOpen2_64(path8, &table);
void FillFileFunctions(zlib_filefunc_def_s* table);
void FillFileFunctions64(zlib_filefunc64_def_s* table);

// TinyXML: load or save a document through a stream of the layer
// (TiXmlDocument::LoadFile(FILE*) and SaveFile(FILE*)). False when the file
// does not open (the last error says why) or the document does not parse.
template <class Document>
bool LoadDocument(Document& document, const char* cePath) {
  FILE* file = ce_fopen(cePath, "rb");
  if (!file) return false;
  const bool loaded = document.LoadFile(file);
  fclose(file);
  return loaded;
}

template <class Document>
bool SaveDocument(const Document& document, const char* cePath) {
  FILE* file = ce_fopen(cePath, "wb");
  if (!file) return false;
  const bool saved = document.SaveFile(file);
  return fclose(file) == 0 && saved;
}

}  // namespace ce::hostio
