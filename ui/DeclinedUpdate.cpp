#include "ui/DeclinedUpdate.h"

#include <optional>
#include <string>

#include "core/CeString.h"
#include "core/MVException.h"
#include "core/MVFileWin.h"
#include "core/mvpath.h"
#include "sync/system_update.h"

namespace {

// The digest of the release list that was declined; empty when the list
// could not be read then, which a list that can be read later differs from.
std::optional<std::u16string> g_declined;

// A release list is the same release when its text is: a check that brings
// the same list again rewrites the file with the same text.
std::u16string CurrentList() {
  std::u16string path;
  try {
    mvpath().GetUpdateDir(path);
  } catch (const MVException&) {
    return {};
  }
  MVFileWin::AppendToPath(path, system_update::kVersionsFile);
  CeString digest;
  if (!system_update::FileSha256(path.c_str(), digest)) return {};
  return std::u16string(static_cast<const WCHAR*>(digest));
}

}  // namespace

namespace declined_update {

void Remember() { g_declined = CurrentList(); }

void Forget() { g_declined.reset(); }

bool IsDeclined() { return g_declined.has_value() && *g_declined == CurrentList(); }

}  // namespace declined_update
