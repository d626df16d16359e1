// Point-to-point message queues: every queue lives in the device server.
#include "ce/msgqueue.h"

#include <cstring>

#include "ce/handleapi.h"
#include "ce/lasterror.h"
#include "crt/Utf16.h"
#include "kernel/ServerLink.h"
#include "kernel/ServerObject.h"

using ce::kernel::ServerKind;
using ce::kernel::ServerLink;
using ce::kernel::ServerReply;
using ce::server::Op;
using ce::server::WireWriter;

HANDLE CreateMsgQueue(LPCWSTR name, LPMSGQUEUEOPTIONS options) {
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
  request.Put<std::uint8_t>(name ? 1 : 0);
  request.PutText(name ? std::u16string_view(name, length) : std::u16string_view());
  request.Put<std::uint32_t>(options->dwFlags);
  request.Put<std::uint32_t>(options->dwMaxMessages);
  request.Put<std::uint32_t>(options->cbMaxMessage);
  request.Put<std::uint8_t>(options->bReadAccess ? 1 : 0);
  ServerReply reply;
  if (!ce::kernel::CallServer(request, reply)) return nullptr;
  const auto handle = reply.Fields().Get<std::uint32_t>();
  const auto existed = reply.Fields().Get<std::uint8_t>();
  if (reply.error) {
    SetLastError(reply.error);
    return nullptr;
  }
  HANDLE h = ce::kernel::InsertServerHandle(
      options->bReadAccess ? ServerKind::kQueueRead : ServerKind::kQueueWrite, handle);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

BOOL ReadMsgQueue(HANDLE queue, LPVOID buffer, DWORD bufferSize, LPDWORD bytesRead,
                  DWORD milliseconds, DWORD* flags) {
  if (!buffer || bufferSize == 0 || !bytesRead) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto object =
      ce::kernel::LookupServerObject(queue, {ServerKind::kQueueRead, ServerKind::kQueueWrite});
  if (!object) return FALSE;
  ServerLink* link = milliseconds == 0 ? ce::kernel::ThreadLink() : ce::kernel::BlockingLink();
  if (!link) return FALSE;
  WireWriter request(static_cast<std::uint16_t>(Op::kReadQueue));
  request.Put(object->handle());
  request.Put<std::uint32_t>(bufferSize);
  request.Put<std::uint32_t>(milliseconds);
  ServerReply reply;
  if (!link->Call(request, reply)) return FALSE;
  const auto messageFlags = reply.Fields().Get<std::uint32_t>();
  const auto data = reply.Fields().GetBytes(bufferSize);
  if (reply.error && reply.error != ERROR_INSUFFICIENT_BUFFER) {
    SetLastError(reply.error);
    return FALSE;
  }
  std::memcpy(buffer, data.data(), data.size());
  *bytesRead = static_cast<DWORD>(data.size());
  if (flags) *flags = messageFlags;
  if (reply.error) {
    SetLastError(reply.error);
    return FALSE;
  }
  return TRUE;
}

BOOL WriteMsgQueue(HANDLE queue, LPVOID data, DWORD size, DWORD milliseconds, DWORD flags) {
  if (!data || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto object =
      ce::kernel::LookupServerObject(queue, {ServerKind::kQueueRead, ServerKind::kQueueWrite});
  if (!object) return FALSE;
  if (size > ce::server::kMaxQueueMessage) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  ServerLink* link = milliseconds == 0 ? ce::kernel::ThreadLink() : ce::kernel::BlockingLink();
  if (!link) return FALSE;
  WireWriter request(static_cast<std::uint16_t>(Op::kWriteQueue));
  request.Put(object->handle());
  request.Put<std::uint32_t>(milliseconds);
  request.Put<std::uint32_t>(flags);
  request.PutBytes(std::string_view(static_cast<const char*>(data), size));
  ServerReply reply;
  if (!link->Call(request, reply)) return FALSE;
  if (reply.error) {
    SetLastError(reply.error);
    return FALSE;
  }
  return TRUE;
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
  if (!ce::kernel::LookupServerObject(queue, {ServerKind::kQueueRead, ServerKind::kQueueWrite})) {
    return FALSE;
  }
  return CloseHandle(queue);
}
