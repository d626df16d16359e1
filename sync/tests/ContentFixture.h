// Helpers of the content-sync tests: the product installed on the test
// device, host paths of its folders, and small files.
#pragma once

#include <filesystem>
#include <string>

#include "FileFixtures.h"
#include "TestDevice.h"

namespace synctest {

using coretest::HostPath;
using coretest::kProductFolder;
using coretest::ReadHostFile;
using coretest::WriteHostFile;

// Installs the product at kProductFolder (its data root as well), with
// data\logs and the given trace level.
void InstallProduct(DWORD logLevel = 4);
std::filesystem::path DataHostPath();
std::filesystem::path WidgetsHostPath();
// The device path of the data folder, "\Program Files\Mirevo\data".
std::u16string DataDevicePath();

std::string Narrow(const std::u16string& text);
using mvtest::TraceHas;

}  // namespace synctest
