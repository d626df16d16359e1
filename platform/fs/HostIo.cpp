// minizip's file functions over the layer's streams.
#include "ce/hostio.h"

#include <minizip/ioapi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ce/codepage.h"
#include "ce/files.h"
#include "ce/lasterror.h"
#include "fs/HostErrors.h"
#include "fs/OpenFile.h"

namespace {

// The read/write bits are tested first, so a read-only mode gives "rb" even with the EXISTING bit
// set. For the other modes EXISTING wins over CREATE, which keeps an existing archive from being
// truncated by "wb". A mode with none of these gives null and Open refuses it.
const char* StreamMode(int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) return "rb";
  if (mode & ZLIB_FILEFUNC_MODE_EXISTING) return "r+b";
  if (mode & ZLIB_FILEFUNC_MODE_CREATE) return "wb";
  return nullptr;
}

// An archive opened for reading. minizip seeks before nearly every read it
// makes (to the end and back in small steps for the directory, to each
// entry, before each block of an entry's data); a C stream turns each seek
// into a system call and throws its buffer away. This one keeps its own
// position and reads ahead with pread, so a seek costs nothing and the
// directory and most entries come from a single read.
class ArchiveReader {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  explicit ArchiveReader(int fd) : fd_(fd), buffer_(new char[kBufferSize]) {}
  ~ArchiveReader() { close(fd_); }
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // Each round either copies from the buffer, reads straight into the caller's memory, or refills
  // the buffer and goes round again. With bytes 0 to 65535 buffered and the position at 65000, a
  // read of 1000 copies 536, refills at 65536 and copies the other 464. A short count means the
  // end of the file or an error; Failed tells them apart.
  std::size_t Read(void* out, std::size_t size) {
    char* to = static_cast<char*>(out);
    std::size_t done = 0;
    while (done < size) {
      // With filled_ at 0 the range is empty, so the first read goes to the file.
      if (position_ >= start_ && position_ < start_ + static_cast<off_t>(filled_)) {
        const std::size_t at = static_cast<std::size_t>(position_ - start_);
        const std::size_t n = std::min(size - done, filled_ - at);
        std::memcpy(to + done, buffer_.get() + at, n);
        done += n;
        position_ += static_cast<off_t>(n);
        continue;
      }
      // What would not fit the buffer goes straight to the caller.
      const bool direct = size - done >= kBufferSize;
      const ssize_t n =
          ReadAt(direct ? to + done : buffer_.get(), direct ? size - done : kBufferSize, position_);
      // Zero is the end of the file and -1 an error ReadAt has recorded; bytes already copied
      // still count.
      if (n <= 0) break;
      if (direct) {
        done += static_cast<std::size_t>(n);
        position_ += n;
      } else {
        // Neither done nor position_ moves here: the next round copies from the fresh buffer,
        // which holds at least one byte at position_.
        start_ = position_;
        filled_ = static_cast<std::size_t>(n);
      }
    }
    return done;
  }

  // Changes position_ alone and keeps the buffer, so going back within it needs no read. A target
  // past the end is accepted, and Read then returns 0; a negative one fails and leaves the
  // position as it was.
  bool Seek(off_t offset, int whence) {
    off_t base = 0;
    if (whence == SEEK_CUR) {
      base = position_;
    } else if (whence == SEEK_END) {
      struct stat status {};
      // The size is asked for on every seek from the end, so growth of the file since the last one
      // is seen.
      if (fstat(fd_, &status) != 0) return Fail();
      base = status.st_size;
    }
    if (base + offset < 0) {
      SetLastError(ERROR_NEGATIVE_SEEK);
      return false;
    }
    position_ = base + offset;
    return true;
  }

  off_t Tell() const { return position_; }
  bool Failed() const { return failed_; }

 private:
  // pread leaves the descriptor's own offset alone, so position_ is the one position that counts.
  // A call broken off by a signal is repeated.
  ssize_t ReadAt(char* to, std::size_t size, off_t at) {
    for (;;) {
      const ssize_t n = pread(fd_, to, size, at);
      if (n >= 0) return n;
      if (errno != EINTR) {
        Fail();
        return -1;
      }
    }
  }

  // Must run right after the failed call, while errno is still its own. Nothing clears failed_
  // again, so one failure marks the reader until it is closed.
  bool Fail() {
    failed_ = true;
    SetLastError(ce::fs::ErrorFromErrno(errno));
    return false;
  }

  int fd_;
  std::unique_ptr<char[]> buffer_;
  off_t start_ = 0;  // the file offset of the buffer's first byte
  std::size_t filled_ = 0;
  off_t position_ = 0;
  bool failed_ = false;
};

// What minizip holds: a reader for an archive it only reads, a stream of
// the layer for one it writes.
struct Archive {
  // Open sets exactly one of the two members, and the callbacks choose their path by which one is
  // set.
  std::unique_ptr<ArchiveReader> reader;
  FILE* stream = nullptr;
};

ArchiveReader* OpenReader(const char* fileName) {
  WCHAR wide[MAX_PATH];
  // The length -1 converts the terminator too, so the name has to fit MAX_PATH with it. Any failed
  // conversion is reported as a name that is too long.
  if (MultiByteToWideChar(CP_ACP, 0, fileName, -1, wide, MAX_PATH) <= 0) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  ce::fs::OpenRequest request;
  request.access = ce::fs::kAccessRead;
  request.share = ce::fs::kShareRead | ce::fs::kShareWrite;
  request.disposition = OPEN_EXISTING;
  ce::fs::OpenedFile opened;
  if (DWORD error = ce::fs::OpenDeviceFile(wide, request, opened)) {
    SetLastError(error);
    return nullptr;
  }
  // The reader takes over the descriptor and closes it in its destructor.
  return new ArchiveReader(opened.fd);
}

// The last error comes from OpenReader or ce_fopen when those fail; a null name or an unusable
// mode returns null without setting one. The unique_ptr frees the Archive on the failing paths.
voidpf ZCALLBACK Open(voidpf, const char* fileName, int mode) {
  const char* streamMode = StreamMode(mode);
  if (!fileName || !streamMode) return nullptr;
  auto archive = std::make_unique<Archive>();
  if (std::strcmp(streamMode, "rb") == 0) {
    archive->reader.reset(OpenReader(fileName));
    if (!archive->reader) return nullptr;
  } else {
    archive->stream = ce_fopen(fileName, streamMode);
    if (!archive->stream) return nullptr;
  }
  // minizip now holds the Archive as an opaque pointer, and Close takes ownership back.
  return archive.release();
}

voidpf ZCALLBACK Open64(voidpf opaque, const void* fileName, int mode) {
  return Open(opaque, static_cast<const char*>(fileName), mode);
}

Archive& Of(voidpf stream) { return *static_cast<Archive*>(stream); }

uLong ZCALLBACK Read(voidpf, voidpf stream, void* buffer, uLong size) {
  Archive& archive = Of(stream);
  if (archive.reader) return static_cast<uLong>(archive.reader->Read(buffer, size));
  return static_cast<uLong>(fread(buffer, 1, size, archive.stream));
}

uLong ZCALLBACK Write(voidpf, voidpf stream, const void* buffer, uLong size) {
  Archive& archive = Of(stream);
  // An archive opened for reading has no stream, so a write to it reports 0 bytes.
  if (!archive.stream) return 0;
  return static_cast<uLong>(fwrite(buffer, 1, size, archive.stream));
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

ZPOS64_T ZCALLBACK Tell64(voidpf, voidpf stream) {
  Archive& archive = Of(stream);
  if (archive.reader) return static_cast<ZPOS64_T>(archive.reader->Tell());
  return static_cast<ZPOS64_T>(ftello(archive.stream));
}

long ZCALLBACK Tell(voidpf opaque, voidpf stream) {
  return static_cast<long>(Tell64(opaque, stream));
}

// The offset arrives unsigned; the cast to off_t turns a wrapped value such as 2^64 - 4 back into
// -4 for a seek backwards.
long ZCALLBACK Seek64(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  const int whence = Origin(origin);
  if (whence < 0) return -1;
  Archive& archive = Of(stream);
  if (archive.reader) return archive.reader->Seek(static_cast<off_t>(offset), whence) ? 0 : -1;
  return fseeko(archive.stream, static_cast<off_t>(offset), whence);
}

long ZCALLBACK Seek(voidpf opaque, voidpf stream, uLong offset, int origin) {
  return Seek64(opaque, stream, static_cast<ZPOS64_T>(offset), origin);
}

int ZCALLBACK Close(voidpf, voidpf stream) {
  // Frees the Archive on return, after fclose has run; a reader closes its descriptor at that
  // point. The handle must not be used afterwards.
  std::unique_ptr<Archive> archive(&Of(stream));
  return archive->stream ? fclose(archive->stream) : 0;
}

int ZCALLBACK Error(voidpf, voidpf stream) {
  Archive& archive = Of(stream);
  return archive.reader ? archive.reader->Failed() : ferror(archive.stream);
}

}  // namespace

namespace ce::hostio {

// No callback uses opaque, so it stays null. Read, Write, Close and Error also serve the 64-bit
// table, as both work on the same Archive.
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
