/*
 * Single passes over null-terminated text that answer yes or no and keep no state.
 */
#include "Mirevo/screens/AccountChecks.h"

bool IsValidEmailAddress(const WCHAR* text) {
  if (text == nullptr) return false;
  int atSign = -1;
  int lastStop = -1;
  int i = 0;
  for (; text[i] != 0; ++i) {
    if (text[i] == u'@') {
      if (atSign >= 0 || i == 0 || (lastStop >= 0 && i == lastStop + 1)) return false;
      atSign = i;
    } else if (text[i] == u'.') {
      if (i == 0 || (atSign >= 0 && i == atSign + 1)) return false;
      lastStop = i;
    }
  }
  // For "a.b@c" last is 4, while the at sign is at 3 and the full stop at 1, so it passes.
  const int last = i - 1;
  return atSign >= 0 && lastStop >= 0 && atSign != last && lastStop != last;
}

bool IsLengthBetween(const WCHAR* text, int minimum, int maximum) {
  int count = 0;
  if (text != nullptr) {
    while (text[count] != 0) ++count;
  }
  return count >= minimum && count <= maximum;
}
