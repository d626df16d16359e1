// Building the XML answers the server sends.
#pragma once

#include <string>
#include <string_view>

namespace devserver {

// Escapes & < > " for text and attribute values.
std::string XmlEscape(std::string_view text);

// name="value" with the value escaped, preceded by a blank.
std::string XmlAttribute(std::string_view name, std::string_view value);

}  // namespace devserver
