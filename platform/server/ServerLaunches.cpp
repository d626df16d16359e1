// Timed and event launch registrations. They are recorded (and kept in
// <root>/state/launches across server restarts) but nothing is launched.
#include <fstream>
#include <sstream>

#include "ce/winerror.h"
#include "crt/Utf16.h"
#include "server/Server.h"

namespace ce::server {
namespace {

// Program paths compare as the device's file names do: without regard to
// case (ASCII and Latin-1 letters).
char16_t Fold(char16_t c) {
  // Adding 0x20 takes a capital to its small letter in both ranges: 'A' 0x41 becomes 0x61 and 0xC0
  // becomes 0xE0. 0xD7 is left out because it is the multiplication sign, and the shift would make
  // it equal to the division sign 0xF7.
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  return c;
}

bool SameProgram(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

}  // namespace

// Each line holds "time" and eight numbers, or "event" and one number, then the program up to the
// end of the line. With no file the first read fails and the list stays as it was; a line with
// another first word is skipped.
void Server::LoadLaunches() {
  std::ifstream in(options_.root / "state" / "launches");
  std::string line;
  while (std::getline(in, line) && launches_.size() < kMaxLaunches) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    Launch launch;
    if (kind == "time") {
      launch.kind = kLaunchAtTime;
      for (auto& part : launch.time) fields >> part;
    } else if (kind == "event") {
      launch.kind = kLaunchAtEvent;
      fields >> launch.event;
    } else {
      continue;
    }
    std::string program;
    // Reading a number stops at the blank after it. Left in place, that blank would become the
    // first character of the program. The rest is read with getline because a path may contain
    // blanks.
    fields.get();  // the blank before the program
    std::getline(fields, program);
    // A number that does not parse leaves the stream failed, so the getline above fails too and
    // the whole line is dropped.
    if (!fields.fail() && !program.empty()) {
      launch.program = crt::ToUtf16(program);
      launches_.push_back(std::move(launch));
    }
  }
}

void Server::SaveLaunches() const {
  const auto path = options_.root / "state" / "launches";
  const auto temporary = options_.root / "state" / "launches.new";
  {
    // The stream lives in its own block so that it is flushed and closed before the rename puts
    // the new list in place of the old one.
    std::ofstream out(temporary, std::ios::trunc);
    for (const auto& launch : launches_) {
      if (launch.kind == kLaunchAtTime) {
        out << "time";
        for (auto part : launch.time) out << ' ' << part;
      } else {
        out << "event " << launch.event;
      }
      out << ' ' << crt::ToUtf8(launch.program) << '\n';
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
}

void Server::HandleRunAtTime(Link& link, WireReader& reader) {
  auto program = reader.GetText(kMaxNameUnits);
  const bool hasTime = reader.Get<std::uint8_t>() != 0;
  Launch launch;
  launch.kind = kLaunchAtTime;
  // The eight words are in the frame even when the flag says there is no time, so they must be
  // read before Complete() is asked.
  for (auto& part : launch.time) part = reader.Get<std::uint16_t>();
  if (!reader.Complete()) throw Violation("bad timed launch");
  // Program paths are single lines in the store.
  if (program.empty() || program.find_first_of(u"\r\n") != std::u16string::npos) {
    ReplyError(link, ERROR_INVALID_PARAMETER);
    return;
  }
  // A program has at most one timed launch: the old one goes first, whether a new time follows or
  // not. Without a time, this removal is the whole request. Event launches of the program stay.
  std::erase_if(launches_, [&](const Launch& l) {
    return l.kind == kLaunchAtTime && SameProgram(l.program, program);
  });
  if (hasTime) {
    if (launches_.size() >= kMaxLaunches) {
      ReplyError(link, ERROR_NOT_ENOUGH_MEMORY);
      SaveLaunches();
      return;
    }
    launch.program = std::move(program);
    launches_.push_back(std::move(launch));
  }
  SaveLaunches();
  ReplyError(link, 0);
}

void Server::HandleRunAtEvent(Link& link, WireReader& reader) {
  auto program = reader.GetText(kMaxNameUnits);
  const auto event = reader.Get<std::int32_t>();
  if (!reader.Complete()) throw Violation("bad event launch");
  if (program.empty() || program.find_first_of(u"\r\n") != std::u16string::npos || event < 0) {
    ReplyError(link, ERROR_INVALID_PARAMETER);
    return;
  }
  if (event == 0) {
    // No event: every event launch of the program is removed.
    std::erase_if(launches_, [&](const Launch& l) {
      return l.kind == kLaunchAtEvent && SameProgram(l.program, program);
    });
  } else {
    bool known = false;
    for (const auto& l : launches_) {
      // Each pair of event and program is kept once, and a repeated request succeeds without a
      // second entry. One program may be registered for several events.
      known |= l.kind == kLaunchAtEvent && l.event == event && SameProgram(l.program, program);
    }
    if (!known) {
      if (launches_.size() >= kMaxLaunches) {
        ReplyError(link, ERROR_NOT_ENOUGH_MEMORY);
        return;
      }
      Launch launch;
      launch.kind = kLaunchAtEvent;
      launch.program = std::move(program);
      launch.event = event;
      launches_.push_back(std::move(launch));
    }
  }
  SaveLaunches();
  ReplyError(link, 0);
}

void Server::HandleListLaunches(Link& link) {
  auto w = ReplyWriter(0);
  w.Put(static_cast<std::uint32_t>(launches_.size()));
  for (const auto& launch : launches_) {
    // Both kinds use one record layout: a timed launch sends event 0 and an event launch sends
    // eight zero words, the defaults of Launch.
    w.Put(launch.kind);
    w.PutText(launch.program);
    for (auto part : launch.time) w.Put(part);
    w.Put(launch.event);
  }
  Reply(link, w);
}

}  // namespace ce::server
