/*
 * Keeps storage cards as folders that move between the device's file system and its private state
 * folder. A given name is first turned into the profile's spelling by CardName, and an empty
 * result means it is no card. InsertCard and RemoveCard then rename the folder one way or the
 * other, so the files on the card are moved without being copied.
 */
#include "fs/Cards.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "ce/files.h"
#include "crt/Utf16.h"
#include "device/DeviceProfile.h"
#include "device/DeviceRoot.h"
#include "fs/HostErrors.h"
#include "fs/Names.h"
#include "fs/PathMap.h"

namespace ce::fs {
namespace {

std::filesystem::path SavedCardFolder(const std::u16string& name) {
  return device::StateDir() / "cards" / crt::ToUtf8(name);
}

}  // namespace

std::vector<std::u16string> CardNames() {
  std::vector<std::u16string> names;
  for (const std::string& name : device::ProfileList("cards", "names", "Storage Card")) {
    if (!name.empty()) names.push_back(crt::ToUtf16(name));
  }
  return names;
}

// The loop works on a fresh list, so the matching string can be moved out of it.
std::u16string CardName(std::u16string_view name) {
  for (std::u16string& card : CardNames()) {
    if (NamesEqual(card, name)) return std::move(card);
  }
  return {};
}

bool IsCardName(std::u16string_view name) { return !CardName(name).empty(); }

bool IsCardInserted(std::u16string_view name) {
  const std::u16string card = CardName(name);
  if (card.empty() || !device::HasDevice()) return false;
  // The folder on the host may be spelled in another case than the profile's name, so the entry's
  // own spelling is used for the path.
  const std::string disk = FindEntry(device::FileSystemRoot(), card);
  // lstat does not follow links, so a symbolic link or a plain file under the card's name does not
  // count as an inserted card.
  struct stat st {};
  return !disk.empty() && lstat((device::FileSystemRoot() / disk).c_str(), &st) == 0 &&
         S_ISDIR(st.st_mode);
}

DWORD InsertCard(std::u16string_view name) {
  if (!device::HasDevice()) return ERROR_NOT_READY;
  const std::u16string card = CardName(name);
  if (card.empty()) return ERROR_INVALID_NAME;
  if (IsCardInserted(card)) return ERROR_SUCCESS;
  const std::filesystem::path mount = device::FileSystemRoot() / crt::ToUtf8(card);
  const std::filesystem::path saved = SavedCardFolder(card);
  struct stat st {};
  // A saved folder exists only after an earlier removal. Without one this is the card's first
  // insertion, and an empty folder is made below.
  if (lstat(saved.c_str(), &st) == 0) {
    if (std::rename(saved.c_str(), mount.c_str()) != 0) return ErrorFromErrno(errno);
    return ERROR_SUCCESS;
  }
  if (mkdir(mount.c_str(), 0777) != 0) return ErrorFromErrno(errno);
  return ERROR_SUCCESS;
}

DWORD RemoveCard(std::u16string_view name) {
  if (!device::HasDevice()) return ERROR_NOT_READY;
  const std::u16string card = CardName(name);
  if (card.empty()) return ERROR_INVALID_NAME;
  const std::string disk = FindEntry(device::FileSystemRoot(), card);
  if (disk.empty()) return ERROR_SUCCESS;
  const std::filesystem::path saved = SavedCardFolder(card);
  std::error_code ignored;
  // An error here is ignored because the rename below then fails and reports it.
  std::filesystem::create_directories(saved.parent_path(), ignored);
  // A folder left from an earlier removal would be the older content; the
  // card being removed now is the one to keep.
  std::filesystem::remove_all(saved, ignored);
  if (std::rename((device::FileSystemRoot() / disk).c_str(), saved.c_str()) != 0) {
    return ErrorFromErrno(errno);
  }
  return ERROR_SUCCESS;
}

}  // namespace ce::fs
