// The device profile, <root>/state/device.ini: what kind of device this is.
//
// An ini file of [section] and key=value lines. The profile is read when
// first asked for and re-read when the file changes, so a test can switch
// the device's network off between two calls.
//
// Sections and keys the layer reads (defaults in brackets):
//   [screen]   kind (qvga|vga|square) [qvga], width [240], height [320], dpi [96]
//   [platform] type (PocketPC|Smartphone) [PocketPC], os_major [5], os_minor [1],
//              build [14847], oem [Mirevo Emulated Device]
//   [clock]    timezone [UTC], offset_ms [0] (added to the wall clock for
//              tests that span processes)
//   [cards]    names [Storage Card] (comma-separated root folders that are cards)
//   [phone]    present [1], number [], line_name [Cellular Line]
//   [network]  online [1], fail_hresult [0x80004005], proxy [] (host:port)
//   [mail]     accounts [ActiveSync,SMS] (comma-separated)
#pragma once

#include <string>
#include <vector>

namespace ce::device {

std::string ProfileString(const std::string& section, const std::string& key,
                          const std::string& fallback);
long ProfileInt(const std::string& section, const std::string& key, long fallback);
std::vector<std::string> ProfileList(const std::string& section, const std::string& key,
                                     const std::string& fallback);

// Sets one value and rewrites the file (atomically, by rename).
bool SetProfileString(const std::string& section, const std::string& key,
                      const std::string& value);

}  // namespace ce::device
