/*
 * Builds one field of a form body; only the value is encoded, not the name.
 */
#include "MvSyncSvc/supervisors/FormBody.h"

#include "core/TextHelpers.h"
#include "server/FormEncoding.h"

std::string FormField(const char* name, const CeString& value) {
  std::string text;
  WideToNarrow(text, EncodeFormValue(static_cast<const WCHAR*>(value)).c_str());
  return std::string(name) + "=" + text;
}
