// minizip and TinyXML reach device paths through the layer.
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <tinyxml.h>

#include <string>
#include <vector>

#include "TestDevice.h"
#include "ce/hostio.h"

namespace fstest {
namespace {

// Checks that minizip and TinyXML can work on device paths. For minizip the layer fills a table of
// file callbacks, which has to be done before the archive is opened; for TinyXML it offers a load
// and a save function. Archives and documents are written through the layer and read back through
// it under another letter case, so a fault on either side shows as a failed open or different
// content.
class HostIoTest : public TestDevice {
 protected:
  // Writes a one-entry archive through the 64-bit table.
  void WriteArchive(const char* path, const std::string& content) {
    zlib_filefunc64_def table;
    ce::hostio::FillFileFunctions64(&table);
    // minizip hands the path on to the open callback of the table, and that is where the device
    // path gets resolved.
    zipFile zip = zipOpen2_64(path, APPEND_STATUS_CREATE, nullptr, &table);
    ASSERT_NE(zip, nullptr);
    ASSERT_EQ(zipOpenNewFileInZip64(zip, "index.html", nullptr, nullptr, 0, nullptr, 0, nullptr,
                                    Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())),
              ZIP_OK);
    // The entry must be closed before the archive. zipClose then writes the central directory,
    // without which the file cannot be opened as an archive.
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  }

  // Uses EXPECT throughout because the fatal ASSERT macros only compile in functions that return
  // void.
  static std::string ReadEntry(unzFile zip) {
    EXPECT_EQ(unzGoToFirstFile(zip), UNZ_OK);
    EXPECT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
    std::string text;
    // Smaller than the entry on purpose of the loop: 5000 bytes need 79 reads of up to 64 before
    // the read that returns 0.
    char buffer[64];
    int n;
    while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) text.append(buffer, n);
    // 0 is the end of the entry; a negative value is an error that also ends the loop.
    EXPECT_EQ(n, 0);
    // Closing an entry that was read to its end also reports a checksum mismatch.
    EXPECT_EQ(unzCloseCurrentFile(zip), UNZ_OK);
    return text;
  }
};

TEST_F(HostIoTest, ArchivesOpenByDevicePath) {
  MakeFolder("Data/Widgets");
  const std::string page(5000, 'p');
  WriteArchive("\\data\\widgets\\42.zip", page);
  EXPECT_TRUE(HostExists("Data/Widgets/42.zip"));

  zlib_filefunc64_def table64;
  ce::hostio::FillFileFunctions64(&table64);
  unzFile zip = unzOpen2_64("\\DATA\\Widgets\\42.ZIP", &table64);
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(ReadEntry(zip), page);
  unzClose(zip);

  // The older table type must reach the same archive with the same result as the 64-bit one.
  zlib_filefunc_def table;
  ce::hostio::FillFileFunctions(&table);
  zip = unzOpen2("\\Data\\Widgets\\42.zip", &table);
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(ReadEntry(zip), page);
  unzClose(zip);

  EXPECT_EQ(unzOpen2_64("\\Data\\missing.zip", &table64), nullptr);
  // The open callback refuses a path with "..", and minizip passes the failure on as a null
  // archive.
  EXPECT_EQ(unzOpen2_64("\\Data\\..\\..\\etc\\passwd", &table64), nullptr);
}

// The archive reader keeps a read-ahead window of its own: entries that
// straddle it or outgrow it, and a directory found behind a long comment,
// read back whole and in any order.
TEST_F(HostIoTest, ArchivesLargerThanTheReadAheadReadBackWhole) {
  MakeFolder("Data");
  std::vector<std::string> contents;
  unsigned seed = 7;
  for (std::size_t size : {100u, 70000u, 300000u, 5u, 65536u}) {
    std::string text(size, '\0');
    // The fixed seed gives the same bytes on each run. They hardly compress, so deflated entries
    // stay about as large as their content. The shift skips the lowest bits of the generator,
    // which repeat after a short period.
    for (char& c : text) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    contents.push_back(std::move(text));
  }
  zlib_filefunc64_def table;
  ce::hostio::FillFileFunctions64(&table);
  zipFile out = zipOpen2_64("\\data\\big.zip", APPEND_STATUS_CREATE, nullptr, &table);
  ASSERT_NE(out, nullptr);
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const std::string name = "part" + std::to_string(i);
    // Odd parts are stored and even ones deflated, so the 70000 and 5 byte parts are read raw and
    // the others through the decompressor.
    ASSERT_EQ(zipOpenNewFileInZip64(out, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                    i % 2 ? 0 : Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0),
              ZIP_OK);
    ASSERT_EQ(
        zipWriteInFileInZip(out, contents[i].data(), static_cast<unsigned>(contents[i].size())),
        ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(out), ZIP_OK);
  }
  // The end record of an archive stands before its comment, so the reader has to search backwards
  // past these 3000 bytes to find the directory.
  const std::string comment(3000, 'c');
  ASSERT_EQ(zipClose(out, comment.c_str()), ZIP_OK);

  unzFile zip = unzOpen2_64("\\Data\\BIG.zip", &table);
  ASSERT_NE(zip, nullptr);
  // Out of file order, so the reader has to seek back as well as forward and cannot live off data
  // it read ahead.
  for (std::size_t i : {4u, 0u, 2u, 1u, 3u}) {
    ASSERT_EQ(unzLocateFile(zip, ("part" + std::to_string(i)).c_str(), 0), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
    std::string text;
    std::vector<char> buffer(40000);
    int n;
    while ((n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
      text.append(buffer.data(), n);
    }
    EXPECT_EQ(n, 0);
    EXPECT_EQ(unzCloseCurrentFile(zip), UNZ_OK) << "part" << i;
    // EXPECT_EQ would print both strings on failure, up to 300000 binary bytes each; this form
    // reports the part and its length.
    EXPECT_TRUE(text == contents[i]) << "part" << i << ": " << text.size() << " bytes";
  }
  unzClose(zip);
}

TEST_F(HostIoTest, XmlDocumentsLoadAndSaveByDevicePath) {
  MakeFolder("Config");
  TiXmlDocument out;
  out.Parse("<mirevoversion><version>1.2</version></mirevoversion>");
  ASSERT_TRUE(ce::hostio::SaveDocument(out, "\\config\\versions.xml"));
  // TinyXML may indent what it saves, but an element whose only child is text stays on one line,
  // so this piece can be searched for whole.
  EXPECT_NE(ReadHost("Config/versions.xml").find("<version>1.2</version>"), std::string::npos);

  TiXmlDocument in;
  ASSERT_TRUE(ce::hostio::LoadDocument(in, "\\CONFIG\\Versions.xml"));
  ASSERT_NE(in.RootElement(), nullptr);
  EXPECT_STREQ(in.RootElement()->Value(), "mirevoversion");

  TiXmlDocument missing;
  // Cleared first, so the code checked below must come from the failed load and not from an
  // earlier call.
  SetLastError(0);
  EXPECT_FALSE(ce::hostio::LoadDocument(missing, "\\config\\missing.xml"));
  EXPECT_LAST_ERROR(ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace fstest
