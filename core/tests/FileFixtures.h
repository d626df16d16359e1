// Fixtures of the file, folder and archive tests: host-side files on the test
// device, the product's installation markers, storage cards and zip archives.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ce/types.h"
#include "tests/DeviceFiles.h"

namespace coretest {

using mvtest::HostTree;
using mvtest::WriteHostFile;

// The product installed at a device folder: Mirevo.exe there and
// data\widgets.xml below it, with PATH and DATAPATH pointing at it.
void InstallProductAt(const std::u16string& folder);
// Makes the card's folder at the device's root: the card is inserted.
void InsertCard(const std::string& name = "Storage Card");

// One member of an archive made for a test.
struct ZipMember {
  std::string name;
  std::string data;
  bool folder = false;
  // Stored with this CRC instead of the data's own (a damaged entry).
  bool badCrc = false;
  // Stored as deflated data that does not inflate.
  bool badDeflate = false;
  // The data written this many times, without holding the whole member.
  int repeat = 1;
};

// Writes a zip archive at a host path.
void MakeZip(const std::filesystem::path& path, const std::vector<ZipMember>& members);

}  // namespace coretest
