/*
 * Packs a folder into a zip archive and returns its bytes. The files are listed and sorted first,
 * then each is read whole and deflated into a temporary file, which is read back and removed. The
 * first failing step stops the packing and leads to an empty result.
 */
#include "ZipWriter.h"

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace devserver {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string ZipFolder(const std::filesystem::path& folder, std::string* error) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  if (ec) {
    if (error) *error = folder.string() + ": " + ec.message();
    return {};
  }
  // Directory order is unspecified; sorting keeps the entry order, and so the archive bytes, the
  // same between runs.
  std::sort(files.begin(), files.end());

  // minizip writes to a file; the archive is read back and the file removed.
  std::string temp = (fs::temp_directory_path() / "mvdevserver-XXXXXX").string();
  // mkstemp creates the file and writes its unique name into temp; only the name is needed, since
  // minizip opens the file itself.
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    if (error) *error = "no temporary file";
    return {};
  }
  close(fd);
  zipFile zip = zipOpen64(temp.c_str(), APPEND_STATUS_CREATE);
  bool ok = zip != nullptr;
  for (const fs::path& file : files) {
    if (!ok) break;
    const std::string name = fs::relative(file, folder).generic_string();
    const std::string data = ReadAll(file);
    // A fixed date: the same content gives the same archive and ETag on
    // every start.
    zip_fileinfo info{};
    info.tmz_date.tm_year = 2009;
    // Months count from 0 here, so 3 is April.
    info.tmz_date.tm_mon = 3;
    info.tmz_date.tm_mday = 16;
    ok =
        zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, data.size() >= 0xFFFFFFFFu) == ZIP_OK &&
        zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())) == ZIP_OK &&
        zipCloseFileInZip(zip) == ZIP_OK;
  }
  // Closing writes the zip's central directory, so it must come before the file is read back. It
  // also runs after a failed entry, to release the handle.
  if (zip && zipClose(zip, nullptr) != ZIP_OK) ok = false;
  std::string archive = ok ? ReadAll(temp) : std::string();
  fs::remove(temp, ec);
  if (!ok && error) *error = "cannot zip " + folder.string();
  return archive;
}

}  // namespace devserver
