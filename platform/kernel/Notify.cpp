/*
 * Registers programs with the device server to be run at a time or an event, and reads the
 * registrations back. The two registering calls check the name, pack a request and pass it to
 * Send, which turns an error in the reply into the last error. Nothing is stored in this process,
 * so listing asks the server each time.
 */
#include "ce/notify.h"

#include "ce/lasterror.h"
#include "crt/Utf16.h"
#include "kernel/Launches.h"
#include "kernel/ServerLink.h"

using ce::kernel::ServerReply;
using ce::server::Op;
using ce::server::WireWriter;

namespace {

bool Valid(LPCWSTR application) {
  if (application && *application && ce::crt::Length(application) <= ce::server::kMaxNameUnits) {
    return true;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

BOOL Send(WireWriter& request) {
  ServerReply reply;
  if (!ce::kernel::CallServer(request, reply)) return FALSE;
  if (reply.error) {
    SetLastError(reply.error);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

BOOL CeRunAppAtTime(LPCWSTR application, const SYSTEMTIME* time) {
  if (!Valid(application)) return FALSE;
  WireWriter request(static_cast<std::uint16_t>(Op::kRunAtTime));
  request.PutText(application);
  // A null time is sent as flag 0 followed by eight zero parts, so the request has the same layout
  // either way.
  request.Put<std::uint8_t>(time ? 1 : 0);
  const SYSTEMTIME none{};
  const SYSTEMTIME& t = time ? *time : none;
  // The day of the week comes third, as in SYSTEMTIME; ListLaunchRegistrations reads the parts in
  // this same order.
  for (WORD part :
       {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds}) {
    request.Put<std::uint16_t>(part);
  }
  return Send(request);
}

BOOL CeRunAppAtEvent(LPCWSTR application, LONG event) {
  if (!Valid(application)) return FALSE;
  WireWriter request(static_cast<std::uint16_t>(Op::kRunAtEvent));
  request.PutText(application);
  request.Put<std::int32_t>(event);
  return Send(request);
}

namespace ce::kernel {

bool ListLaunchRegistrations(std::vector<LaunchRegistration>& out) {
  WireWriter request(static_cast<std::uint16_t>(Op::kListLaunches));
  ServerReply reply;
  if (!CallServer(request, reply)) return false;
  auto& fields = reply.Fields();
  const auto count = fields.Get<std::uint32_t>();
  // Cleared only after the call has gone through, so a failed call leaves the caller's list as it
  // was.
  out.clear();
  // The ok() test ends the loop when the reply holds less than its count promises.
  for (std::uint32_t i = 0; i < count && fields.ok(); ++i) {
    LaunchRegistration launch;
    launch.atTime = fields.Get<std::uint8_t>() == server::kLaunchAtTime;
    launch.application = fields.GetText(server::kMaxNameUnits);
    WORD* parts[] = {&launch.time.wYear,   &launch.time.wMonth,       &launch.time.wDayOfWeek,
                     &launch.time.wDay,    &launch.time.wHour,        &launch.time.wMinute,
                     &launch.time.wSecond, &launch.time.wMilliseconds};
    for (WORD* part : parts) *part = fields.Get<std::uint16_t>();
    launch.event = fields.Get<std::int32_t>();
    out.push_back(std::move(launch));
  }
  return true;
}

}  // namespace ce::kernel
