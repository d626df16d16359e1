// What this process has learnt of the device's folders, so that a device
// path that exists as written is resolved with one status query:
//  - where each folder that a path went through lies on the host, by its
//    device path without regard to case;
//  - the names of folders that were searched without regard to case, with
//    the folder's identity and modification time when they were read.
//
// Neither is trusted blindly. A folder's host path is only used to look up
// an entry through it: when that fails, the folder is checked, and a folder
// another program renamed or removed is walked again from the root. A
// listing is used only while the folder's status still shows the time it
// had when it was read; another program's change moves that time. Changes
// this program makes through the layer keep a listing that was current
// before them current, so that making one entry after another in a big
// folder never reads the folder again. (Another program's change that lands
// within the same tick of the file-system clock as one this program made or
// read leaves the time unchanged; on kernels whose folder times are that
// coarse, such a change can go unseen until the folder changes again.)
//
// The device makes no links. A link the host puts in place of a folder that
// this process already went through is not noticed until that folder is
// walked again.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace ce::fs {

// A folder's key: its device path ("\" and the components joined by "\")
// in the folded case, each unit as the one to three bytes it takes in UTF-8
// on its own (so ASCII stays as it is); "\" for the root.
std::string FolderKey(std::u16string_view cePath);
// Appends one component's key: "\" and the name folded.
void AppendFolderKey(std::string& key, std::u16string_view name);

namespace pathcache {

// The host path of the folder with that key on the current device.
bool FindFolder(std::string_view key, std::string* host);
void RememberFolder(const std::string& key, const std::string& host);
// Forgets the folder and every folder under it.
void ForgetFolder(const std::string& key);

// The entry of the host folder `folder` (whose status is `status`) called
// `name` without regard to case: its name on disk, or empty when there is
// none. The exact spelling is known to be missing.
std::string FindInFolder(const std::string& folder, const struct stat& status,
                         std::u16string_view name);

}  // namespace pathcache

// Brackets a change this process makes to the entries of one host folder:
// a listing of the folder that was current before the change is brought up
// to date instead of being read again. Given the folder's status from just
// before the change, it takes no status query of its own then.
class FolderChange {
 public:
  explicit FolderChange(std::string folder, const struct stat* before = nullptr);
  ~FolderChange();
  FolderChange(const FolderChange&) = delete;
  FolderChange& operator=(const FolderChange&) = delete;

  // What the change did, once it succeeded.
  void Added(std::string_view diskName);
  void Removed(std::string_view diskName);

 private:
  std::string folder_;
  bool tracked_ = false;  // a listing was current before the change
  struct stat before_ {};
  std::string added_;
  std::string removed_;
  bool changed_ = false;
};

}  // namespace ce::fs
