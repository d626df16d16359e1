// The test device of the data-model tests: a fresh device root for the test
// program, with the product installed at \Program Files\Mirevo (program,
// config, support and data folders), and helpers for the files and
// registry values the model keeps.
//
// CTest runs each test case in a process of its own; a test program run by
// hand shares the device between its cases, so every fixture starts with
// ModelTest::SetUp, which empties the product's folders and registry key.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ce/types.h"
#include "tests/support/TestDevice.h"

namespace modeltest {

using mvtest::kDataFolder;
using mvtest::kProductFolder;
constexpr const char16_t* kConfigFolder = u"\\Program Files\\Mirevo\\config";

using mvtest::ConfigFile;
using mvtest::DataFile;
using mvtest::HostFileExists;
using mvtest::HostPath;
using mvtest::ReadHostFile;
using mvtest::WriteHostFile;
// The fixture file model/tests/fixtures/<name>.
std::string Fixture(const std::string& name);

// Little-endian UTF-16 bytes of an ASCII text.
std::string Utf16(const std::string& text);

// Registry values of the product key.
void SetRegString(const char16_t* name, const char16_t* text);
bool GetRegString(const char16_t* name, std::u16string& text);
// The type of a value, REG_NONE when missing.
DWORD GetRegType(const char16_t* name);

// Wipes the product's folders and key, installs the product again and
// forgets the process's settings, user context and catalogue links.
class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace modeltest
