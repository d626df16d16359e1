// The composer: each message goes to state/outbox/ as a file of its own,
// numbered in the order composed (see ce/cemapi.h for the format).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ce/cemapi.h"
#include "crt/Utf16.h"
#include "device/DeviceRoot.h"
#include "messaging/Profile.h"

namespace {

std::string Field(LPCWSTR text) { return text ? ce::crt::ToUtf8(text) : std::string(); }

// Takes the next free number: the file is made exclusively, so two programs
// composing at once never share one.
int OpenNext(const std::filesystem::path& folder, std::filesystem::path* path) {
  for (int n = 1; n < 100000; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.txt", n);
    *path = folder / name;
    int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

HRESULT MailComposeMessage(MAILCOMPOSEMSG* message) {
  if (!message || message->cbSize < 44 || !message->pszAccount || !*message->pszAccount) {
    return E_INVALIDARG;
  }
  if (HRESULT hr = ce::messaging::InjectedResult("compose_hresult"); FAILED(hr)) return hr;
  std::string text;
  text += "flags: " + std::to_string(message->dwFlags) + "\n";
  text += "account: " + Field(message->pszAccount) + "\n";
  text += "to: " + Field(message->pszTo) + "\n";
  text += "cc: " + Field(message->pszCc) + "\n";
  text += "bcc: " + Field(message->pszBcc) + "\n";
  text += "subject: " + Field(message->pszSubject) + "\n";
  const WCHAR* attachment = message->pszAttachments;
  for (UINT i = 0; attachment && i < message->cAttachments; ++i) {
    std::u16string one(attachment);
    text += "attachment: " + ce::crt::ToUtf8(one) + "\n";
    attachment += one.size() + 1;
  }
  text += "\n" + Field(message->pszBody);

  std::error_code error;
  std::filesystem::path folder = ce::device::StatePath("outbox");
  std::filesystem::create_directories(folder, error);
  std::filesystem::path path;
  int fd = OpenNext(folder, &path);
  if (fd < 0) return E_FAIL;
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written ? S_OK : E_FAIL;
}
