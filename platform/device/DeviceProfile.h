// The device profile, <root>/state/device.ini: what kind of device this is.
//
// An ini file of [section] and key=value lines. The profile is read when
// first asked for and re-read when the file changes, so a test can switch
// the device's network off between two calls.
//
// Sections and keys the layer reads (defaults in brackets):
//   [screen]   kind (qvga|vga|square) [qvga], width, height, dpi [by kind: qvga
//              240x320 at 96, vga 480x640 at 192, square 240x240 at 96],
//              taskbar_height, menubar_height [26 at 96 dpi, scaled with dpi]
//   [platform] type (PocketPC|Smartphone) [PocketPC], os_major [5], os_minor [1],
//              build [14847], oem [Mirevo Emulated Device], deny_type_query (the
//              platform-type query fails with ERROR_ACCESS_DENIED) [1 on a
//              Smartphone, 0 otherwise]
//   [clock]    timezone [UTC], offset_ms [0], tick_offset_ms [0] (added to the
//              wall clock and the tick count for tests that span processes)
//   [cards]    names [Storage Card] (comma-separated root folders that are cards)
//   [phone]    present [1], number [], line_name [Cellular Line]
//   [network]  online [1], fail_hresult [0x80004005], proxy [] (host:port),
//              ca_file [] (trusted roots for https, PEM; relative to state/)
//   [mail]     accounts [ActiveSync,SMS] (comma-separated)
//   [storage]  full [0] (1: the device's store has no room left; writing to a
//              file, copying one and changing the registry fail with
//              ERROR_DISK_FULL, while reading, renaming and deleting files go on)
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ce::device {

std::string ProfileString(const std::string& section, const std::string& key,
                          const std::string& fallback);
long ProfileInt(const std::string& section, const std::string& key, long fallback);
std::vector<std::string> ProfileList(const std::string& section, const std::string& key,
                                     const std::string& fallback);

// Sets one value and rewrites the file (atomically, by rename).
bool SetProfileString(const std::string& section, const std::string& key, const std::string& value);

// Makes the next read load the file again.
void ReloadProfile();

// Changes whenever this process takes in a new state of the profile, so that
// a view worked out from it can be kept until then.
std::uint64_t ProfileGeneration();

// Typed views of the sections, with the defaults above.
struct ScreenProfile {
  std::string kind;
  int width;
  int height;
  int dpi;
  int taskbarHeight;
  int menuBarHeight;
};
ScreenProfile Screen();

struct PlatformProfile {
  std::string type;
  unsigned long osMajor;
  unsigned long osMinor;
  unsigned long build;
  std::string oem;
  bool denyTypeQuery;
  bool smartphone;  // the type names a Smartphone (in any case): no stylus, no input panel
};
PlatformProfile Platform();

struct PhoneProfile {
  bool present;
  std::string number;
  std::string lineName;
};
PhoneProfile Phone();

// Whether the device's store is full ([storage] full).
bool StorageFull();

// The geometry of a screen kind; false for an unknown kind.
bool ScreenOfKind(const std::string& kind, ScreenProfile* screen);

// What a fresh device is made of: a screen kind ("qvga", "vga", "square") and
// a platform type ("PocketPC", "Smartphone"); the rest takes the defaults
// above and the host's time zone.
struct NewProfile {
  std::string screenKind = "qvga";
  std::string platformType = "PocketPC";
};

// The host's time zone name ("Europe/Paris"), "UTC" when it cannot be told.
std::string HostTimeZone();

// Writes a complete profile for a fresh device to `file` (atomically).
bool WriteNewProfile(const std::filesystem::path& file, const NewProfile& profile);

}  // namespace ce::device
