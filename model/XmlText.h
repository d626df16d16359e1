// Attribute values of the XML texts the data model writes by hand carry the
// escapes for the ampersand, the angle brackets and the double quote.
#pragma once

#include <string>

#include "ce/types.h"

std::string XmlEscape(const std::string& text);
std::u16string XmlEscape(const WCHAR* text);
