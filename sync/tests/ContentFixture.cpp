/*
 * Builds the data and widgets paths from kProductFolder and passes installation on to the shared
 * fixture.
 */
#include "ContentFixture.h"

#include "core/RegistryKey.h"

namespace synctest {

void InstallProduct(DWORD logLevel) {
  mvtest::InstallProduct({.logLevel = logLevel, .configFolder = false});
}

std::filesystem::path DataHostPath() { return HostPath(kProductFolder) / "data"; }
std::filesystem::path WidgetsHostPath() { return DataHostPath() / "widgets"; }
std::u16string DataDevicePath() { return std::u16string(kProductFolder) + u"\\data"; }

// Keeps the low byte of each character, so only ASCII text comes through unchanged.
std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(static_cast<char>(c));
  return out;
}

}  // namespace synctest
