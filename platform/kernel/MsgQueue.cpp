// Point-to-point message queues: the device server keeps their names and
// handles; their messages are in the device's shared memory (SharedQueue.h).
#include "ce/msgqueue.h"

#include <cstring>

#include "ce/handleapi.h"
#include "ce/lasterror.h"
#include "crt/Utf16.h"
#include "kernel/ServerLink.h"
#include "kernel/ServerObject.h"
#include "kernel/SharedQueue.h"

using ce::kernel::ServerKind;
using ce::kernel::ServerLink;
using ce::kernel::ServerReply;
using ce::server::Op;
using ce::server::WireWriter;

// Has the server create or open the queue, then wraps the server's handle and the queue's slot in
// a local object. A handle works in one direction only, fixed here by bReadAccess.
HANDLE CreateMsgQueue(LPCWSTR name, LPMSGQUEUEOPTIONS options) {
  // A larger dwSize is accepted; only the fields known here are read.
  if (!options || options->dwSize < sizeof(MSGQUEUEOPTIONS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::size_t length = ce::crt::Length(name);
  if (length > ce::server::kMaxNameUnits) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  WireWriter request(static_cast<std::uint16_t>(Op::kCreateQueue));
  // The flag tells an unnamed queue from one with an empty name, as both send an empty text.
  request.Put<std::uint8_t>(name ? 1 : 0);
  request.PutText(name ? std::u16string_view(name, length) : std::u16string_view());
  request.Put<std::uint32_t>(options->dwFlags);
  request.Put<std::uint32_t>(options->dwMaxMessages);
  request.Put<std::uint32_t>(options->cbMaxMessage);
  request.Put<std::uint8_t>(options->bReadAccess ? 1 : 0);
  // The link is kept in a variable because the object made below also needs its session.
  ServerLink* link = ce::kernel::ThreadLink();
  ServerReply reply;
  if (!link || !link->Call(request, reply)) return nullptr;
  auto& fields = reply.Fields();
  // Fields must be read in the order they were sent: handle, existed, slot, then the three
  // settings. Each read moves on through the reply, so swapping lines would mix up the values.
  const auto handle = fields.Get<std::uint32_t>();
  const auto existed = fields.Get<std::uint8_t>();
  const auto slot = fields.Get<std::uint32_t>();
  ce::kernel::ObjectSettings settings;
  // Taken from the reply, not from the caller's options, which may differ from those of a queue
  // that already exists.
  settings.flags = fields.Get<std::uint32_t>();
  settings.maxMessages = fields.Get<std::uint32_t>();
  settings.maxMessage = fields.Get<std::uint32_t>();
  if (reply.error) {
    SetLastError(reply.error);
    return nullptr;
  }
  auto queue = ce::kernel::MakeServerObject(
      options->bReadAccess ? ServerKind::kQueueRead : ServerKind::kQueueWrite, handle,
      link->session(), slot, settings);
  if (!queue) return nullptr;
  HANDLE h = ce::kernel::InsertHandle(std::move(queue));
  // Set on success too: the handle is valid either way, and the last error tells the caller
  // whether the queue was there before. Writing ERROR_SUCCESS clears any older value that could
  // mislead.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

BOOL ReadMsgQueue(HANDLE queue, LPVOID buffer, DWORD bufferSize, LPDWORD bytesRead,
                  DWORD milliseconds, DWORD* flags) {
  if (!buffer || bufferSize == 0 || !bytesRead) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Both kinds are accepted here so that a write handle can be told apart and fail with
  // ERROR_ACCESS_DENIED.
  auto object =
      ce::kernel::LookupServerObject(queue, {ServerKind::kQueueRead, ServerKind::kQueueWrite});
  if (!object) return FALSE;
  if (object->kind() != ServerKind::kQueueRead) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return ce::kernel::ReadSharedQueue(*object, buffer, bufferSize, bytesRead, milliseconds, flags);
}

BOOL WriteMsgQueue(HANDLE queue, LPVOID data, DWORD size, DWORD milliseconds, DWORD flags) {
  // An empty message is refused before the handle is looked at.
  if (!data || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto object =
      ce::kernel::LookupServerObject(queue, {ServerKind::kQueueRead, ServerKind::kQueueWrite});
  if (!object) return FALSE;
  // The mirror of ReadMsgQueue: here a read handle is denied.
  if (object->kind() != ServerKind::kQueueWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return ce::kernel::WriteSharedQueue(*object, data, size, milliseconds, flags);
}

BOOL GetMsgQueueInfo(HANDLE queue, LPMSGQUEUEINFO info) {
  if (!info || info->dwSize < sizeof(MSGQUEUEINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto object =
      ce::kernel::LookupServerObject(queue, {ServerKind::kQueueRead, ServerKind::kQueueWrite});
  if (!object) return FALSE;
  WireWriter request(static_cast<std::uint16_t>(Op::kQueueInfo));
  request.Put(object->handle());
  ServerReply reply;
  if (!ce::kernel::CallServer(request, reply)) return FALSE;
  if (reply.error) {
    SetLastError(reply.error);
    return FALSE;
  }
  auto& fields = reply.Fields();
  // Filled in only after the error check, so a failed call leaves the structure as it was. The
  // widths must match the reply: five 32-bit values, then two of 16 bits. The numbers are a
  // snapshot and may have changed by the time the caller reads them.
  info->dwFlags = fields.Get<std::uint32_t>();
  info->dwMaxMessages = fields.Get<std::uint32_t>();
  info->cbMaxMessage = fields.Get<std::uint32_t>();
  info->dwCurrentMessages = fields.Get<std::uint32_t>();
  info->dwMaxQueueMessages = fields.Get<std::uint32_t>();
  info->wNumReaders = fields.Get<std::uint16_t>();
  info->wNumWriters = fields.Get<std::uint16_t>();
  return TRUE;
}

BOOL CloseMsgQueue(HANDLE queue) {
  // Checked first so that a handle of another kind, such as an event, is refused and stays open;
  // CloseHandle alone would close it.
  if (!ce::kernel::LookupServerObject(queue, {ServerKind::kQueueRead, ServerKind::kQueueWrite})) {
    return FALSE;
  }
  return CloseHandle(queue);
}
