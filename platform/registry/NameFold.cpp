#include "registry/NameFold.h"

#include "crt/CharClass.h"

namespace ce::registry {

void AppendFoldedKey(std::string& key, std::u16string_view name) {
  // Every lookup folds its key's names: written straight into the room made
  // for them, with the run time's own upper-casing of towupper.
  const std::size_t start = key.size();
  key.resize(start + name.size() * 2);
  char* out = key.data() + start;
  for (const char16_t unit : name) {
    const char16_t folded = crt::FoldUpper(unit);
    *out++ = static_cast<char>(folded >> 8);
    *out++ = static_cast<char>(folded & 0xFF);
  }
}

std::string FoldKey(std::u16string_view name) {
  std::string key;
  AppendFoldedKey(key, name);
  return key;
}

}  // namespace ce::registry
