#include "registry/NameFold.h"

#include "ce/crt.h"

namespace ce::registry {

std::string FoldKey(std::u16string_view name) {
  std::string key;
  key.reserve(name.size() * 2);
  for (WCHAR unit : name) {
    const WCHAR folded = towupper(unit);
    key.push_back(static_cast<char>(folded >> 8));
    key.push_back(static_cast<char>(folded & 0xFF));
  }
  return key;
}

}  // namespace ce::registry
