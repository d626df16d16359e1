// Starting, opening and ending the device's programs; who this program is.
// Programs are started by the device server (so it knows their exit status
// and can end them), with the caller's environment; their standard output
// and error go to the device's log, not to the caller's streams.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ce/lasterror.h"
#include "ce/process.h"
#include "ce/resources.h"
#include "crt/Utf16.h"
#include "device/DeviceRoot.h"
#include "fs/PathMap.h"
#include "kernel/ProcessIdentity.h"
#include "kernel/ServerLink.h"
#include "kernel/ServerObject.h"
#include "resources/Modules.h"

extern char** environ;

using ce::kernel::ServerKind;
using ce::kernel::ServerReply;
using ce::server::Op;
using ce::server::WireWriter;

namespace {

// This value is not in the handle table, so a function that takes a process must test for it
// before any lookup.
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// The image and the command line when only a command line is given: the
// image is its first word (quoted or up to a blank).
void SplitCommandLine(std::u16string_view text, std::u16string& image, std::u16string& arguments) {
  std::size_t start = text.find_first_not_of(u' ');
  // Blank text leaves both results empty, which CreateProcessW reports as ERROR_INVALID_PARAMETER.
  if (start == std::u16string_view::npos) return;
  std::size_t end;
  if (text[start] == u'"') {
    end = text.find(u'"', start + 1);
    // Without a closing quote the whole rest is the image. With one, "\My App\a.exe" -x 1 gives
    // the image \My App\a.exe and the arguments -x 1.
    image = text.substr(start + 1, end == std::u16string_view::npos ? end : end - start - 1);
    end = end == std::u16string_view::npos ? text.size() : end + 1;
  } else {
    // When no blank follows, find gives npos and the minimum is the end of the text.
    end = std::min(text.find(u' ', start), text.size());
    image = text.substr(start, end - start);
  }
  const std::size_t rest = text.find_first_not_of(u' ', end);
  if (rest != std::u16string_view::npos) arguments = text.substr(rest);
}

// In the device's state folder: what the device's programs print.
constexpr const char* kProgramLog = "programs.log";

}  // namespace

// Resolves the image to a host file, sends the server a spawn request with three descriptors for
// the standard streams, and wraps the handles it returns. The unnamed parameters are ignored,
// among them the creation flags, the environment and the start folder: the new program gets this
// process's own environment and current folder.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                    LPPROCESS_INFORMATION processInformation) {
  std::u16string image;
  std::u16string arguments;
  if (applicationName) {
    image = applicationName;
    // With a separate application name, the command line is passed on whole as the arguments; no
    // first word is taken off.
    if (commandLine) arguments = commandLine;
  } else if (commandLine) {
    SplitCommandLine(commandLine, image, arguments);
  }
  if (image.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::size_t nameStart = image.find_last_of(u"\\/");
  // The search begins at the last separator so that a dot in a folder name does not count:
  // "\My.App\tool" becomes "\My.App\tool.exe".
  if (image.find(u'.', nameStart == std::u16string::npos ? 0 : nameStart) == std::u16string::npos) {
    image += u".exe";
  }
  ce::fs::MappedPath mapped;
  if (DWORD error = ce::fs::MapPath(image.c_str(), mapped); error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  if (!mapped.exists) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (!mapped.IsFile()) {
    // The path exists but is not a file, a folder for example.
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const std::u16string& devicePath = mapped.cePath;
  const std::filesystem::path& host = mapped.host;
  std::error_code ec;

  WireWriter request(static_cast<std::uint16_t>(Op::kSpawn));
  request.PutText(devicePath);
  request.PutBytes(host.string());
  request.PutText(arguments);
  request.PutBytes(std::filesystem::current_path(ec).string());
  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    // These two describe the present program. Copied along, they would come before the new ones,
    // and the new program could take its starter's identity for its own.
    if (text.starts_with("CE_MODULE_PATH=") || text.starts_with("CE_COMMAND_LINE=")) continue;
    environment.emplace_back(text);
  }
  environment.push_back("CE_MODULE_PATH=" + ce::crt::ToUtf8(devicePath));
  environment.push_back("CE_COMMAND_LINE=" + ce::crt::ToUtf8(arguments));
  // The count goes first, so the reader knows how many entries follow.
  request.Put(static_cast<std::uint32_t>(environment.size()));
  for (const auto& entry : environment) request.PutBytes(entry);

  // The program reads nothing and writes into the device's log: it may
  // outlive its starter, and must not hold the starter's streams (a pipe
  // would then not end with the starter).
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  int log = open(ce::device::StatePath(kProgramLog).c_str(),
                 O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // Without a log the output is dropped. Both names then stand for one descriptor, which is why it
  // is closed only once below.
  if (log < 0) log = nothing;
  int stdio[3] = {nothing, log, log};
  ServerReply reply;
  const bool sent = ce::kernel::CallServer(request, reply, stdio, 3);
  // Closed before the result is looked at, so a failed call leaks no descriptor.
  if (log != nothing) close(log);
  if (nothing >= 0) close(nothing);
  if (!sent) return FALSE;
  const auto pid = reply.Fields().Get<std::uint32_t>();
  const auto processHandle = reply.Fields().Get<std::uint32_t>();
  const auto threadHandle = reply.Fields().Get<std::uint32_t>();
  if (reply.error) {
    SetLastError(reply.error);
    return FALSE;
  }
  HANDLE process = ce::kernel::InsertServerHandle(ServerKind::kProcess, processHandle);
  // The thread handle is also wrapped as a process object, but with a server handle of its own, so
  // the caller can close the two separately.
  HANDLE thread = ce::kernel::InsertServerHandle(ServerKind::kProcess, threadHandle);
  if (processInformation) {
    processInformation->hProcess = process;
    processInformation->hThread = thread;
    processInformation->dwProcessId = pid;
    processInformation->dwThreadId = pid;  // the first thread's id is the process id
  } else {
    // Nobody will receive these handles, so they are closed at once instead of staying in the
    // table.
    CloseHandle(process);
    CloseHandle(thread);
  }
  return TRUE;
}

// The access rights and the inherit flag are ignored; the process id alone goes to the server.
HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
  WireWriter request(static_cast<std::uint16_t>(Op::kOpenProcess));
  request.Put<std::uint32_t>(processId);
  ServerReply reply;
  if (!ce::kernel::CallServer(request, reply)) return nullptr;
  const auto handle = reply.Fields().Get<std::uint32_t>();
  if (reply.error) {
    SetLastError(reply.error);
    return nullptr;
  }
  return ce::kernel::InsertServerHandle(ServerKind::kProcess, handle);
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  // ExitProcess does not return, so the pseudo handle never reaches the lookup.
  if (process == kCurrentProcess) ExitProcess(exitCode);
  auto object = ce::kernel::LookupServerObject(process, {ServerKind::kProcess});
  if (!object) return FALSE;
  WireWriter request(static_cast<std::uint16_t>(Op::kTerminateProcess));
  request.Put(object->handle());
  request.Put<std::uint32_t>(exitCode);
  ServerReply reply;
  if (!ce::kernel::CallServer(request, reply)) return FALSE;
  if (reply.error) {
    SetLastError(reply.error);
    return FALSE;
  }
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The process asking is by definition still running, so the server need not be asked.
  if (process == kCurrentProcess) {
    *exitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto object = ce::kernel::LookupServerObject(process, {ServerKind::kProcess});
  if (!object) return FALSE;
  WireWriter request(static_cast<std::uint16_t>(Op::kExitCodeProcess));
  request.Put(object->handle());
  ServerReply reply;
  if (!ce::kernel::CallServer(request, reply)) return FALSE;
  const auto code = reply.Fields().Get<std::uint32_t>();
  if (reply.error) {
    SetLastError(reply.error);
    return FALSE;
  }
  *exitCode = code;
  return TRUE;
}

void ExitProcess(UINT exitCode) {
  // Reports the full code before it is cut: the host's exit status has only eight bits, so 300
  // (0x12c) would arrive as 44 (0x2c).
  ce::kernel::ReportExitCode(exitCode);
  // _exit runs no static destructors and flushes no streams, so buffered output would be lost
  // without this.
  std::fflush(nullptr);
  _exit(static_cast<int>(exitCode & 0xff));
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE GetCurrentProcess() { return kCurrentProcess; }

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  std::u16string path;
  if (!module || module == ce::resources::ProgramModule()) {
    path = ce::kernel::ModulePath();
  } else {
    const std::filesystem::path host = ce::resources::ModuleHostPath(module);
    if (host.empty()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    path = ce::fs::CePathOf(host);
    // A library outside the device's folders has no device path and is shown as "\" and its file
    // name, the same rule ProcessIdentity uses for the program.
    if (path.empty()) path = u"\\" + ce::crt::ToUtf16(host.filename().string());
  }
  if (!fileName || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // One unit is kept for the terminator. For a path of 20 units and a size of 10, 9 are copied,
  // the terminator goes to index 9 and 10 is returned. A complete path returns at most size - 1,
  // so a result equal to size means it was cut.
  const std::size_t copied = std::min<std::size_t>(path.size(), size - 1);
  std::memcpy(fileName, path.data(), copied * sizeof(WCHAR));
  fileName[copied] = 0;
  if (copied < path.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  return static_cast<DWORD>(copied);
}

LPWSTR GetCommandLineW() {
  // One copy for the life of the process: callers keep the pointer.
  static WCHAR* line = [] {
    const std::u16string& text = ce::kernel::CommandLine();
    // Callers get a pointer they may write through, so they are given a copy and the text behind
    // CommandLine() stays unchanged.
    auto* copy = new WCHAR[text.size() + 1];
    std::memcpy(copy, text.data(), text.size() * sizeof(WCHAR));
    copy[text.size()] = 0;
    return copy;
  }();
  return line;
}
