// The device of a test program, with the product installed on it.
//
// The library keeps kernel objects for the life of a process, so a test
// program keeps one device from start to end. A program either resets the
// whole device before each case (tests/DeviceReset.h) or lets its fixtures
// reinstall the product; CTest runs each case in a process of its own, but a
// program run whole must pass too.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ce/types.h"
#include "tests/DeviceFiles.h"

namespace mvtest {

// The product's folder on the device, also its data root.
constexpr const char16_t* kProductFolder = u"\\Program Files\\Mirevo";
constexpr const char16_t* kDataFolder = u"\\Program Files\\Mirevo\\data";

struct DeviceOptions {
  // The device root is a fresh "<temp>/<rootPrefix>-XXXXXX".
  const char* rootPrefix = "mvtest";
  // Empties the device before each case, then runs prepare (when given).
  bool resetBeforeEachTest = true;
  void (*prepare)() = nullptr;
};

// Makes the program's device before its first case and removes it after the
// last (MV_KEEP_DEVICE keeps it for a look at its files and logs). For a
// namespace-scope initialiser of the program's device file.
bool UseTestDevice(const DeviceOptions& options);

// The folders and values of an installed product beyond its program
// (Mirevo.exe, kept when one is installed already) and data\widgets.xml.
struct ProductLayout {
  // The product's folder on the device, also its data root.
  const char16_t* folder = kProductFolder;
  // LOGLEVEL; 0 leaves the value out.
  DWORD logLevel = 4;
  bool logsFolder = true;
  bool configFolder = true;
  bool supportFolder = false;
  bool widgetsFolder = false;
};

// Installs the product and points PATH and DATAPATH at its folder.
void InstallProduct(const ProductLayout& layout = {});
// Removes the product's folder and registry key.
void RemoveProduct();

// Copies a built program into the product folder under its device name.
void InstallProgram(const char* builtPath, const std::string& deviceName);

// A file of the product's data (config) folder on the host side.
std::filesystem::path DataFile(const std::string& name);
std::filesystem::path ConfigFile(const std::string& name);
bool HostFileExists(const std::filesystem::path& path);

// The trace log whole, and the texts of its lines without time, thread id
// and line end.
std::string TraceText();
std::vector<std::string> TraceTexts();
// Whether the trace log holds text anywhere.
bool TraceHas(const std::string& text);

}  // namespace mvtest
