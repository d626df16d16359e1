/*
 * Prepares the file system state that tests start from: an installed product, an inserted card, a
 * zip archive. MakeZip writes its members in order through one minizip handle and can damage an
 * entry on purpose.
 */
#include "FileFixtures.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>

#include "TestDevice.h"
#include "ce/windows.h"

namespace coretest {

void InstallProductAt(const std::u16string& folder) {
  mvtest::InstallProduct(
      {.folder = folder.c_str(), .logLevel = 0, .logsFolder = false, .configFolder = false});
}

void InsertCard(const std::string& name) {
  std::filesystem::create_directories(DeviceFileSystem() / name);
}

void MakeZip(const std::filesystem::path& path, const std::vector<ZipMember>& members) {
  // minizip does not create folders, so the parent must exist before the open.
  std::filesystem::create_directories(path.parent_path());
  zipFile zip = zipOpen64(path.string().c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr);
  for (const ZipMember& member : members) {
    zip_fileinfo info = {};
    info.tmz_date = {4, 5, 14, 16, 3, 2009};  // 2009-04-16 14:05:04
    if (member.folder) info.external_fa = 0x10;
    // Raw mode makes minizip store the bytes as given and take size and CRC from the close call.
    // Plain text under the deflate method then fails to inflate, while a stored entry with a
    // changed CRC still reads but fails its check.
    const bool raw = member.badCrc || member.badDeflate;
    const int method = member.badDeflate ? Z_DEFLATED : (member.badCrc ? 0 : Z_DEFLATED);
    ASSERT_EQ(zipOpenNewFileInZip2(zip, member.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                   method, Z_DEFAULT_COMPRESSION, raw ? 1 : 0),
              ZIP_OK);
    for (int i = 0; i < member.repeat && !member.data.empty(); ++i) {
      ASSERT_EQ(
          zipWriteInFileInZip(zip, member.data.data(), static_cast<unsigned>(member.data.size())),
          ZIP_OK);
    }
    if (raw) {
      // Covers one pass of the data, so it fits a raw member whose repeat is 1.
      const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(member.data.data()),
                              static_cast<uInt>(member.data.size()));
      ASSERT_EQ(zipCloseFileInZipRaw(zip, member.data.size(), member.badCrc ? crc ^ 0x5A5A : crc),
                ZIP_OK);
    } else {
      ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
  }
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

}  // namespace coretest
