/*
 * Turns a zone name into an object that gives the offset from UTC at any instant. The name is
 * checked, its compiled file read whole into memory, and the bytes parsed into a sorted list of
 * transitions, each pointing at an offset type. The text after the 64-bit block may hold a rule,
 * parsed into a second zone that answers from the last transition on. Parsing failures come back
 * as null, and the device zone replaces null with UTC. That zone is cached under a mutex by name;
 * the other lookups share no mutable state.
 */
#include "time/TimeZone.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

#include "device/DeviceProfile.h"
#include "device/DeviceRoot.h"

namespace ce::time {
namespace {

namespace chrono = std::chrono;

// ---- Rules such as "CET-1CEST,M3.5.0,M10.5.0/3" -----------------------------

struct RuleDate {
  // The kind decides which fields count: the two day-of-year kinds leave month and week at 0. The
  // parser fills the struct by position, so the order of the fields matters.
  enum Kind { kJulianNoLeap, kZeroBasedDay, kMonthWeekDay } kind = kMonthWeekDay;
  int day = 0;  // Jn: 1..365; n: 0..365; Mm.w.d: the weekday 0..6
  int month = 0, week = 0;
  std::int64_t time = 7200;  // seconds after local midnight
};

class RuleZone : public TimeZone {
 public:
  std::int64_t standard = 0;  // local minus UTC
  std::int64_t daylight = 0;
  bool hasDaylight = false;
  RuleDate start, end;

  LocalOffset OffsetAt(std::int64_t t) const override {
    // Without a daylight part the dates were never parsed, so they must not be used.
    if (!hasDaylight) return {standard, false};
    const auto days =
        chrono::sys_days{chrono::floor<chrono::days>(chrono::sys_seconds{chrono::seconds{t}})};
    const int year = static_cast<int>(chrono::year_month_day{days}.year());
    // Each switch is given in the wall time that holds just before it, so the start subtracts the
    // standard offset and the end the daylight one. For "CET-1CEST,M3.5.0,M10.5.0/3" that is 02:00
    // minus 1 hour and 03:00 minus 2 hours: both fall at 01:00 UTC.
    const std::int64_t begins = LocalDate(year, start) - standard;
    const std::int64_t ends = LocalDate(year, end) - daylight;
    // A southern zone's summer spans New Year: then it is daylight time
    // outside [ends, begins).
    const bool inDaylight = begins < ends ? (t >= begins && t < ends) : !(t >= ends && t < begins);
    return inDaylight ? LocalOffset{daylight, true} : LocalOffset{standard, false};
  }

 private:
  // Seconds since 1970 of the rule's local wall time in `year`, as if UTC.
  static std::int64_t LocalDate(int year, const RuleDate& rule) {
    chrono::sys_days day;
    const chrono::sys_days jan1 = chrono::year{year} / chrono::January / 1;
    switch (rule.kind) {
      case RuleDate::kJulianNoLeap: {
        // Day 60 is always 1 March.
        int n = rule.day - 1;
        // J60 gives n = 59, which is 31 + 28 days after 1 January and so 1 March; in a leap year n
        // becomes 60 to step over 29 February.
        if (chrono::year{year}.is_leap() && rule.day >= 60) ++n;
        day = jan1 + chrono::days{n};
        break;
      }
      case RuleDate::kZeroBasedDay:
        // This kind does count 29 February, so day 59 is 1 March in a common year and 29 February
        // in a leap year.
        day = jan1 + chrono::days{rule.day};
        break;
      default: {
        const chrono::weekday weekday{static_cast<unsigned>(rule.day)};
        // Week 5 means the last such weekday, which may be the month's fourth; asking for a fifth
        // one could name a date that does not exist.
        if (rule.week == 5) {
          day = chrono::sys_days{chrono::year{year} / rule.month / weekday[chrono::last]};
        } else {
          day = chrono::sys_days{chrono::year{year} / rule.month /
                                 weekday[static_cast<unsigned>(rule.week)]};
        }
        break;
      }
    }
    // The time may be negative or longer than a day; plain addition then carries it into a
    // neighbouring day.
    return day.time_since_epoch().count() * 86400 + rule.time;
  }
};

// A single left-to-right pass: each helper consumes what it matches by moving pos_, and a failure
// ends the parse without backing up.
class RuleParser {
 public:
  explicit RuleParser(std::string_view text) : text_(text) {}

  std::shared_ptr<RuleZone> Parse() {
    auto zone = std::make_shared<RuleZone>();
    std::optional<std::int64_t> offset;
    // "PST8PDT" reads 8 hours as 28800 and stores -28800 as the standard offset.
    if (!Name() || !(offset = Offset())) return nullptr;
    // The rule's offsets count west of Greenwich.
    zone->standard = -*offset;
    if (AtEnd()) return zone;
    if (!Name()) return nullptr;
    zone->hasDaylight = true;
    // Daylight time is one hour ahead of standard unless the rule gives its own offset.
    zone->daylight = zone->standard + 3600;
    if (!AtEnd() && Peek() != ',') {
      if (!(offset = Offset())) return nullptr;
      zone->daylight = -*offset;
    }
    if (AtEnd()) {
      // No dates: the rule's default, the United States' current one.
      zone->start = {RuleDate::kMonthWeekDay, 0, 3, 2, 7200};
      zone->end = {RuleDate::kMonthWeekDay, 0, 11, 1, 7200};
      return zone;
    }
    // Both dates are required, each after a comma, and text left over after the second makes the
    // whole rule malformed.
    if (Peek() != ',' || !(++pos_, Date(zone->start)) || AtEnd() || Peek() != ',' ||
        !(++pos_, Date(zone->end)) || !AtEnd()) {
      return nullptr;
    }
    return zone;
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  // The zero returned at the end is no digit, letter or separator, so the scanning loops stop
  // there without a check of their own.
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

  bool Name() {
    if (Peek() == '<') {
      // A quoted name may hold digits and signs, as in "<+03>-3". The distance of 4 covers the
      // bracket and at least three characters.
      const auto close = text_.find('>', pos_);
      if (close == std::string_view::npos || close - pos_ < 4) return false;
      pos_ = close + 1;
      return true;
    }
    const size_t start = pos_;
    while (IsAlpha(Peek())) ++pos_;
    return pos_ - start >= 3;
  }

  std::optional<int> Number(int max) {
    if (!IsDigit(Peek())) return std::nullopt;
    int value = 0;
    while (IsDigit(Peek())) {
      value = value * 10 + (text_[pos_++] - '0');
      // Checking after each digit keeps the value from overflowing, however long the run of digits
      // is.
      if (value > max) return std::nullopt;
    }
    return value;
  }

  // [+|-]hh[:mm[:ss]] in seconds.
  std::optional<std::int64_t> Offset(int maxHours = 24) {
    int sign = 1;
    if (Peek() == '+' || Peek() == '-') sign = text_[pos_++] == '-' ? -1 : 1;
    const auto hours = Number(maxHours);
    if (!hours) return std::nullopt;
    std::int64_t seconds = *hours * 3600;
    // The first part after the hours counts minutes and the second seconds: "5:30" gives 5 * 3600
    // + 30 * 60 = 19800.
    for (int unit : {60, 1}) {
      if (Peek() != ':') break;
      ++pos_;
      const auto part = Number(59);
      if (!part) return std::nullopt;
      seconds += *part * unit;
    }
    return sign * seconds;
  }

  bool Date(RuleDate& date) {
    if (Peek() == 'J') {
      ++pos_;
      const auto day = Number(365);
      if (!day || *day < 1) return false;
      date = {RuleDate::kJulianNoLeap, *day, 0, 0, 7200};
    } else if (Peek() == 'M') {
      ++pos_;
      const auto month = Number(12);
      if (!month || *month < 1 || Peek() != '.') return false;
      ++pos_;
      const auto week = Number(5);
      if (!week || *week < 1 || Peek() != '.') return false;
      ++pos_;
      const auto weekday = Number(6);
      if (!weekday) return false;
      date = {RuleDate::kMonthWeekDay, *weekday, *month, *week, 7200};
    } else {
      const auto day = Number(365);
      if (!day) return false;
      date = {RuleDate::kZeroBasedDay, *day, 0, 0, 7200};
    }
    if (Peek() == '/') {
      ++pos_;
      // Up to 167 hours of either sign are accepted here, so a switch can be set days away from
      // the named date.
      const auto time = Offset(167);
      if (!time) return false;
      date.time = *time;
    }
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// ---- Compiled zone files ------------------------------------------------------

class FileZone : public TimeZone {
 public:
  struct Type {
    std::int64_t offset;
    bool daylight;
  };
  // Sorted ascending and as long as typeOf, whose values index types. ParseZoneFile checks all of
  // this before it hands the zone out, and OffsetAt relies on it.
  std::vector<std::int64_t> transitions;
  std::vector<std::uint8_t> typeOf;  // per transition
  std::vector<Type> types;
  std::shared_ptr<RuleZone> footer;

  LocalOffset OffsetAt(std::int64_t t) const override {
    // With no footer, a time past the end falls through to the search below, which then picks the
    // last transition's type.
    if (transitions.empty() || t >= transitions.back()) {
      if (footer) return footer->OffsetAt(t);
      if (transitions.empty()) return Before();
    }
    if (t < transitions.front()) return Before();
    // The search finds the first transition after t, so the one before it is in force. With
    // transitions 100 and 200, t = 150 finds index 1 and uses 0; t = 200 uses 1.
    const auto it = std::upper_bound(transitions.begin(), transitions.end(), t);
    const Type& type = types[typeOf[static_cast<size_t>(it - transitions.begin()) - 1]];
    return {type.offset, type.daylight};
  }

 private:
  // Before the first transition: the first standard-time type.
  LocalOffset Before() const {
    for (const Type& type : types) {
      if (!type.daylight) return {type.offset, false};
    }
    return types.empty() ? LocalOffset{} : LocalOffset{types[0].offset, types[0].daylight};
  }
};

// Reads big-endian values from a string it does not own. Int and Byte do no bounds check, so
// callers must ask Has for the bytes first.
class Reader {
 public:
  explicit Reader(const std::string& data) : data_(data) {}
  bool Has(size_t n) const { return pos_ + n <= data_.size(); }
  void Skip(size_t n) { pos_ += n; }
  size_t Position() const { return pos_; }
  std::int64_t Int(int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | static_cast<unsigned char>(data_[pos_++]);
    // Four-byte values are sign-extended here: FF FF FF FF must read as -1, not 4294967295.
    if (bytes == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return static_cast<std::int64_t>(value);
  }
  std::uint8_t Byte() { return static_cast<unsigned char>(data_[pos_++]); }

 private:
  const std::string& data_;
  size_t pos_ = 0;
};

struct Counts {
  std::int64_t isUt, isStd, leap, time, type, chars;
};

std::optional<Counts> Header(Reader& in, char& version) {
  // 44 bytes are 4 of magic, 1 of version, 15 reserved and six 4-byte counts.
  if (!in.Has(44)) return std::nullopt;
  char magic[4];
  for (char& c : magic) c = static_cast<char>(in.Byte());
  if (std::string_view(magic, 4) != "TZif") return std::nullopt;
  version = static_cast<char>(in.Byte());
  in.Skip(15);
  // Braces make the reads run left to right, so the fields must stay in the order of the file's
  // header.
  Counts c{in.Int(4), in.Int(4), in.Int(4), in.Int(4), in.Int(4), in.Int(4)};
  // Type indexes are single bytes, hence at most 256 types; at least one is needed so that lookups
  // have something to return.
  if (c.isUt < 0 || c.isStd < 0 || c.leap < 0 || c.time < 0 || c.type <= 0 || c.type > 256 ||
      c.chars < 0) {
    return std::nullopt;
  }
  return c;
}

// Size of the data after a header. A type takes 6 bytes: 4 of offset, a daylight flag and an
// abbreviation index. Two transitions, two types and 8 characters with 8-byte times give 16 + 2 +
// 12 + 8 = 38.
size_t BlockSize(const Counts& c, int timeBytes) {
  return static_cast<size_t>(c.time * timeBytes + c.time + c.type * 6 + c.chars +
                             c.leap * (timeBytes + 4) + c.isStd + c.isUt);
}

std::shared_ptr<const TimeZone> ParseZoneFile(const std::string& data) {
  Reader in(data);
  char version = 0;
  auto counts = Header(in, version);
  // Checking the whole block at once covers the reads in the loops below.
  if (!counts || !in.Has(BlockSize(*counts, 4))) return nullptr;
  int timeBytes = 4;
  if (version >= '2') {
    // Skip the 32-bit block for the 64-bit one that follows.
    in.Skip(BlockSize(*counts, 4));
    counts = Header(in, version);
    if (!counts || !in.Has(BlockSize(*counts, 8))) return nullptr;
    timeBytes = 8;
  }
  auto zone = std::make_shared<FileZone>();
  for (std::int64_t i = 0; i < counts->time; ++i) zone->transitions.push_back(in.Int(timeBytes));
  for (std::int64_t i = 0; i < counts->time; ++i) {
    const std::uint8_t type = in.Byte();
    if (type >= counts->type) return nullptr;
    zone->typeOf.push_back(type);
  }
  for (std::int64_t i = 0; i < counts->type; ++i) {
    const std::int64_t offset = in.Int(4);
    const bool daylight = in.Byte() != 0;
    in.Byte();  // abbreviation index
    zone->types.push_back({offset, daylight});
  }
  // The binary search in OffsetAt needs ascending times.
  if (!std::is_sorted(zone->transitions.begin(), zone->transitions.end())) return nullptr;
  in.Skip(static_cast<size_t>(counts->chars + counts->leap * (timeBytes + 4) + counts->isStd +
                              counts->isUt));
  if (timeBytes == 8 && in.Has(2)) {
    const size_t begin = in.Position();
    const size_t open = data.find('\n', begin);
    const size_t close = open == std::string::npos ? open : data.find('\n', open + 1);
    // The rule must sit between two newlines, the first right after the block. An empty or
    // malformed one leaves footer null, and the zone still loads.
    if (open == begin && close != std::string::npos && close > open + 1) {
      zone->footer = RuleParser(std::string_view(data).substr(open + 1, close - open - 1)).Parse();
    }
  }
  return zone;
}

// Zone names are relative paths of letters, digits and "_+-" parts.
bool IsZoneName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name.front() == '/' || name.back() == '/') return false;
  size_t partStart = 0;
  // The loop runs one step past the end so that the last part is checked like those before a
  // slash.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/') {
      const std::string_view part = name.substr(partStart, i - partStart);
      // Refusing a leading dot rules out "." and ".." as parts, so a name cannot climb out of the
      // zone directory.
      if (part.empty() || part[0] == '.' || part[0] == '-') return false;
      partStart = i + 1;
      continue;
    }
    const char c = name[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

class UtcZone : public TimeZone {
 public:
  LocalOffset OffsetAt(std::int64_t) const override { return {}; }
};

}  // namespace

std::shared_ptr<const TimeZone> TimeZoneFromRule(std::string_view rule) {
  return RuleParser(rule).Parse();
}

std::shared_ptr<const TimeZone> LoadTimeZone(std::string_view name) {
  if (!IsZoneName(name)) return nullptr;
  const char* dir = std::getenv("TZDIR");
  const std::string path =
      std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + std::string(name);
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Files over 1 MiB are refused before parsing.
  if (data.size() > (1 << 20)) return nullptr;
  return ParseZoneFile(data);
}

std::shared_ptr<const TimeZone> DeviceTimeZone() {
  static auto* mutex = new std::mutex;  // never destroyed: used from static destructors
  static std::string* loadedName = new std::string("\n");  // never a zone name
  static auto* loaded = new std::shared_ptr<const TimeZone>;
  const std::string name =
      ce::device::HasDevice() ? ce::device::ProfileString("clock", "timezone", "UTC") : "UTC";
  // Guards the cached name and zone together. The caller gets its own shared pointer, so a zone in
  // use outlives a switch to another.
  std::lock_guard lock(*mutex);
  if (name != *loadedName) {
    // The name is remembered even when loading fails, so an unknown zone is not looked up again
    // until the profile names a different one.
    auto zone = name == "UTC" ? nullptr : LoadTimeZone(name);
    *loaded = zone ? zone : std::make_shared<UtcZone>();
    *loadedName = name;
  }
  return *loaded;
}

}  // namespace ce::time
