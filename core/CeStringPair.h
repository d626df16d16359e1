// Two texts: an element name and its text in form items, a name and a value
// in HTTP requests.
#pragma once

#include "core/CeString.h"

struct CeStringPair {
  CeStringPair() = default;
  CeStringPair(const CeString& f, const CeString& s) : first(f), second(s) {}
  CeString first;
  CeString second;
};
