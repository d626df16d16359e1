// The device's time zone, read from the host's zone database.
//
// The zone is named by the device profile's [clock] timezone (an Olson name
// such as "Europe/Paris"). The layer reads the compiled zone file itself
// (TZif, under $TZDIR or /usr/share/zoneinfo) rather than going through the
// process-wide TZ variable and localtime_r: the zone then follows the
// profile without touching the environment other threads read, and a
// process can ask about any zone. Dates past the file's last transition use
// the rule in its footer. An unset, malformed or unknown name means UTC.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ce::time {

struct LocalOffset {
  std::int64_t seconds = 0;  // local time minus UTC
  bool daylight = false;
};

class TimeZone {
 public:
  virtual ~TimeZone() = default;
  // The offset in force at a UTC instant (seconds since 1970).
  virtual LocalOffset OffsetAt(std::int64_t unixSeconds) const = 0;
};

// Loads a zone by name; null when the name is malformed or has no file.
std::shared_ptr<const TimeZone> LoadTimeZone(std::string_view name);
// A zone from a rule such as "PST8PDT,M3.2.0,M11.1.0"; null when malformed.
std::shared_ptr<const TimeZone> TimeZoneFromRule(std::string_view rule);

// The device's zone, reloaded when the profile names another one.
std::shared_ptr<const TimeZone> DeviceTimeZone();

}  // namespace ce::time
