// cedevice ps ROOT
//
// Lists the programs running on the device: process id, parent id, thread
// count, device path and command line, one program a line.
#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"
#include "ce/lasterror.h"
#include "crt/Utf16.h"
#include "kernel/ServerLink.h"

namespace cedevice {
namespace {

// Asks the device's server for its process list in one request and prints the reply as a table.
// The reply is a flat sequence, a count and then five fields per program, so the reads must keep
// that order. Wrong usage ends with 2, a device that cannot be opened or asked with 1.
int Ps(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: cedevice ps ROOT\n");
    return 2;
  }
  if (!OpenDevice(args[0])) return 1;
  ce::server::WireWriter request(static_cast<std::uint16_t>(ce::server::Op::kListProcesses));
  ce::kernel::ServerReply reply;
  // An error inside a delivered reply counts as failure too; the message shows that code, or
  // GetLastError when it is zero.
  if (!ce::kernel::CallServer(request, reply) || reply.error) {
    std::fprintf(stderr, "cedevice ps: the device does not answer (error %u)\n",
                 reply.error ? reply.error : GetLastError());
    return 1;
  }
  auto& fields = reply.Fields();
  const auto count = fields.Get<std::uint32_t>();
  std::printf("%8s %8s %7s  %s\n", "PID", "PARENT", "THREADS", "PROGRAM");
  for (std::uint32_t i = 0; i < count && fields.ok(); ++i) {
    const auto pid = fields.Get<std::uint32_t>();
    const auto parent = fields.Get<std::uint32_t>();
    const auto threads = fields.Get<std::uint32_t>();
    const auto path = ce::crt::ToUtf8(fields.GetText(ce::server::kMaxNameUnits));
    const auto line = ce::crt::ToUtf8(fields.GetText(ce::server::kMaxTextUnits));
    std::printf("%8u %8u %7u  %s%s%s\n", pid, parent, threads, path.c_str(),
                line.empty() ? "" : " ", line.c_str());
  }
  return 0;
}

const CommandRegistration kPs({"ps", "ROOT", Ps});

}  // namespace
}  // namespace cedevice
