// A static object of the program that loads a string while it is built,
// in a file whose objects are built before those of the file with the table.
#include <string>

#include "ce/resources.h"

extern const std::u16string kLoadedEarly;
const std::u16string kLoadedEarly = [] {
  WCHAR buffer[16];
  const auto n = LoadStringW(nullptr, 300, buffer, 16);
  return std::u16string(buffer, static_cast<size_t>(n));
}();
