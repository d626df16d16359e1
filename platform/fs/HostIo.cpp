// minizip's file functions over the layer's streams.
#include "ce/hostio.h"

#include <minizip/ioapi.h>

#include <cstdio>

namespace {

const char* StreamMode(int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) return "rb";
  if (mode & ZLIB_FILEFUNC_MODE_EXISTING) return "r+b";
  if (mode & ZLIB_FILEFUNC_MODE_CREATE) return "wb";
  return nullptr;
}

voidpf ZCALLBACK Open(voidpf, const char* fileName, int mode) {
  const char* streamMode = StreamMode(mode);
  if (!fileName || !streamMode) return nullptr;
  return ce_fopen(fileName, streamMode);
}

voidpf ZCALLBACK Open64(voidpf opaque, const void* fileName, int mode) {
  return Open(opaque, static_cast<const char*>(fileName), mode);
}

uLong ZCALLBACK Read(voidpf, voidpf stream, void* buffer, uLong size) {
  return static_cast<uLong>(fread(buffer, 1, size, static_cast<FILE*>(stream)));
}

uLong ZCALLBACK Write(voidpf, voidpf stream, const void* buffer, uLong size) {
  return static_cast<uLong>(fwrite(buffer, 1, size, static_cast<FILE*>(stream)));
}

int Origin(int origin) {
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_CUR:
      return SEEK_CUR;
    case ZLIB_FILEFUNC_SEEK_END:
      return SEEK_END;
    case ZLIB_FILEFUNC_SEEK_SET:
      return SEEK_SET;
    default:
      return -1;
  }
}

long ZCALLBACK Tell(voidpf, voidpf stream) { return ftell(static_cast<FILE*>(stream)); }

ZPOS64_T ZCALLBACK Tell64(voidpf, voidpf stream) {
  return static_cast<ZPOS64_T>(ftello(static_cast<FILE*>(stream)));
}

long ZCALLBACK Seek(voidpf, voidpf stream, uLong offset, int origin) {
  const int whence = Origin(origin);
  if (whence < 0) return -1;
  return fseek(static_cast<FILE*>(stream), static_cast<long>(offset), whence);
}

long ZCALLBACK Seek64(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  const int whence = Origin(origin);
  if (whence < 0) return -1;
  return fseeko(static_cast<FILE*>(stream), static_cast<off_t>(offset), whence);
}

int ZCALLBACK Close(voidpf, voidpf stream) { return fclose(static_cast<FILE*>(stream)); }

int ZCALLBACK Error(voidpf, voidpf stream) { return ferror(static_cast<FILE*>(stream)); }

}  // namespace

namespace ce::hostio {

void FillFileFunctions(zlib_filefunc_def_s* table) {
  table->zopen_file = Open;
  table->zread_file = Read;
  table->zwrite_file = Write;
  table->ztell_file = Tell;
  table->zseek_file = Seek;
  table->zclose_file = Close;
  table->zerror_file = Error;
  table->opaque = nullptr;
}

void FillFileFunctions64(zlib_filefunc64_def_s* table) {
  table->zopen64_file = Open64;
  table->zread_file = Read;
  table->zwrite_file = Write;
  table->ztell64_file = Tell64;
  table->zseek64_file = Seek64;
  table->zclose_file = Close;
  table->zerror_file = Error;
  table->opaque = nullptr;
}

}  // namespace ce::hostio
