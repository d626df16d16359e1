/*
 * Translates program paths between the device's backslash form and the host file system under the
 * device root. One direction walks the path part by part, matching names without regard to ASCII
 * case; the other rebuilds the device text from the canonical host path relative to the root. Both
 * give up first if there is no device.
 */
#include "kernel/DevicePaths.h"

#include <vector>

#include "ce/winerror.h"
#include "crt/Utf16.h"
#include "device/DeviceRoot.h"

namespace ce::kernel {
namespace {

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

}  // namespace

DWORD MapDevicePath(std::u16string_view path, std::filesystem::path& host,
                    std::u16string& devicePath) {
  if (!device::HasDevice()) return ERROR_NOT_READY;
  std::vector<std::u16string> parts;
  std::u16string part;
  for (char16_t c : path) {
    if (c == u'\\' || c == u'/') {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  if (parts.empty()) return ERROR_PATH_NOT_FOUND;
  host = device::FileSystemRoot();
  devicePath.clear();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The outputs may already hold the earlier parts here, so they count only on ERROR_SUCCESS.
    if (parts[i] == u".." || parts[i] == u".") return ERROR_INVALID_NAME;
    std::string name = crt::ToUtf8(parts[i]);
    std::error_code ec;
    // An exact name wins over one differing in case. If neither exists the name stays as given, so
    // a missing last part still returns ERROR_SUCCESS.
    if (!std::filesystem::exists(host / name, ec)) {
      for (std::filesystem::directory_iterator it(host, ec), end; !ec && it != end;
           it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (SameName(entry, name)) {
          name = entry;
          break;
        }
      }
    }
    host /= name;
    devicePath += u'\\';
    devicePath += parts[i];
    if (i + 1 < parts.size() && !std::filesystem::is_directory(host, ec)) {
      return ERROR_PATH_NOT_FOUND;
    }
  }
  return ERROR_SUCCESS;
}

std::u16string CePathOfHost(const std::filesystem::path& host) {
  if (!device::HasDevice()) return {};
  std::error_code ec;
  const auto root = std::filesystem::weakly_canonical(device::FileSystemRoot(), ec);
  const auto relative = std::filesystem::weakly_canonical(host, ec).lexically_relative(root);
  // A leading ".." means the path lies outside the root.
  if (ec || relative.empty() || *relative.begin() == "..") return {};
  std::u16string path;
  for (const auto& part : relative) {
    if (part == ".") continue;
    path += u'\\';
    path += crt::ToUtf16(part.string());
  }
  // The root itself is relative path ".", skipped above, and becomes "\".
  return path.empty() ? u"\\" : path;
}

}  // namespace ce::kernel
