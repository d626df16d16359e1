// cedevice reg get ROOT KEY [VALUE]
// cedevice reg set ROOT KEY VALUE (--sz TEXT | --dword N | --binary HEX)
// cedevice reg dump ROOT [KEY]
//
// KEY starts with its root: HKCU (HKEY_CURRENT_USER), HKCR
// (HKEY_CLASSES_ROOT) or HKLM (HKEY_LOCAL_MACHINE), e.g.
// "HKCU\Software\VeltraGroup\Mirevo". An empty VALUE ("") is the key's
// unnamed value. The tool works through the device's own registry calls.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Command.h"
#include "ce/registry.h"
#include "crt/Utf16.h"

namespace cedevice {
namespace {

using ce::crt::ToUtf16;
using ce::crt::ToUtf8;

// Reads, writes and lists registry keys of the device through three subcommands. Reg strips the
// subcommand word and hands the rest to RunGet, RunSet or RunDump; these check their arguments and
// parse the key before OpenDevice, and make registry calls only once it has succeeded. A KeyName
// carries the parsed key through opening, recursion and messages. FormatValue turns raw value
// bytes into text, quoted in listings and plain for a single get. Exit code 2 means bad arguments,
// 1 a failure on the device.
const char kUsage[] =
    "get ROOT KEY [VALUE] | set ROOT KEY VALUE (--sz TEXT | --dword N | --binary HEX) | "
    "dump ROOT [KEY]";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "cedevice reg: %s\nusage: cedevice reg %s\n", message.c_str(), kUsage);
  return 2;
}

int Failure(const std::string& message) {
  std::fprintf(stderr, "cedevice reg: %s\n", message.c_str());
  return 1;
}

std::string Upper(std::string text) {
  // toupper is undefined for negative char values, so the byte goes through unsigned char first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A key split into the handle the registry calls start from and the text shown to the user. The
// root is a predefined handle that the struct does not own.
struct KeyName {
  HKEY root = nullptr;
  std::string rootName;  // short form for output
  std::string path;      // below the root, without separators at the ends
  std::string Full() const { return path.empty() ? rootName : rootName + "\\" + path; }
};

// Splits at the first backslash and ignores the case of the root: "hkcu\Software\" gives HKCU with
// path "Software". Without a backslash the path stays empty and stands for the root itself. An
// unknown root returns false and leaves *key as it was.
bool ParseKey(const std::string& text, KeyName* key) {
  const auto slash = text.find('\\');
  const std::string root = Upper(text.substr(0, slash));
  if (root == "HKCU" || root == "HKEY_CURRENT_USER") {
    *key = {HKEY_CURRENT_USER, "HKCU", ""};
  } else if (root == "HKCR" || root == "HKEY_CLASSES_ROOT") {
    *key = {HKEY_CLASSES_ROOT, "HKCR", ""};
  } else if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE") {
    *key = {HKEY_LOCAL_MACHINE, "HKLM", ""};
  } else {
    return false;
  }
  if (slash != std::string::npos) key->path = text.substr(slash + 1);
  while (!key->path.empty() && key->path.back() == '\\') key->path.pop_back();
  return true;
}

std::string ErrorText(LONG rc) {
  switch (rc) {
    case ERROR_FILE_NOT_FOUND:
      return "not found";
    case ERROR_BAD_PATHNAME:
      return "bad key path";
    case ERROR_ACCESS_DENIED:
      return "access denied";
    default:
      return "error " + std::to_string(rc);
  }
}

// Returns null for a type not listed here; ValueLine then shows the type by its number.
const char* TypeName(DWORD type) {
  switch (type) {
    case REG_NONE:
      return "REG_NONE";
    case REG_SZ:
      return "REG_SZ";
    case REG_EXPAND_SZ:
      return "REG_EXPAND_SZ";
    case REG_BINARY:
      return "REG_BINARY";
    case REG_DWORD:
      return "REG_DWORD";
    case REG_DWORD_BIG_ENDIAN:
      return "REG_DWORD_BIG_ENDIAN";
    case REG_LINK:
      return "REG_LINK";
    case REG_MULTI_SZ:
      return "REG_MULTI_SZ";
    case REG_QWORD:
      return "REG_QWORD";
    default:
      return nullptr;
  }
}

std::string Hex(const std::vector<BYTE>& data) {
  std::string text;
  // Room for a blank, two digits and the terminator.
  char byte[4];
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::snprintf(byte, sizeof byte, i ? " %02x" : "%02x", data[i]);
    text += byte;
  }
  return text;
}

// The UTF-16 texts in the data, split at terminators.
std::vector<std::u16string> Texts(const std::vector<BYTE>& data) {
  // Starting with one empty text keeps front() valid even when the data is empty. Each terminator
  // opens another text, and the empty ones at the end are dropped again: the units a, 0, b, 0, 0
  // give "a" and "b". An odd last byte is ignored.
  std::vector<std::u16string> texts(1);
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit == u'\0') {
      texts.emplace_back();
    } else {
      texts.back().push_back(unit);
    }
  }
  while (texts.size() > 1 && texts.back().empty()) texts.pop_back();
  return texts;
}

// Escapes control characters so that a listing keeps one line per value: a newline becomes \n, the
// byte 1 becomes \x01. The unsigned comparison lets the bytes of non-ASCII UTF-8 characters pass
// unchanged.
std::string Quoted(const std::u16string& text) {
  std::string out = "\"";
  for (char c : ToUtf8(text)) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// How a value reads in a listing; `bare` gives the plain form `get` prints.
std::string FormatValue(DWORD type, const std::vector<BYTE>& data, bool bare) {
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // Only the text before the first terminator is shown.
    const std::u16string text = Texts(data).front();
    return bare ? ToUtf8(text) : Quoted(text);
  }
  if (type == REG_MULTI_SZ) {
    std::string out;
    for (const auto& text : Texts(data))
      out += (out.empty() ? "" : bare ? "\n" : ", ") + (bare ? ToUtf8(text) : Quoted(text));
    return out;
  }
  // The bytes are little-endian: 10 27 00 00 reads as 0x00002710 (10000). The top byte is widened
  // before its shift because shifting 0x80 or more by 24 would overflow an int. A REG_DWORD of
  // another length falls through to the hex form.
  if (type == REG_DWORD && data.size() == 4) {
    const DWORD value =
        data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<DWORD>(data[3]) << 24);
    if (bare) return std::to_string(value);
    char text[32];
    std::snprintf(text, sizeof text, "0x%08x (%u)", value, value);
    return text;
  }
  if (data.empty()) return bare ? "" : "(empty)";
  return Hex(data);
}

std::string ValueLine(const std::u16string& name, DWORD type, const std::vector<BYTE>& data) {
  const char* typeName = TypeName(type);
  const std::string typeText = typeName ? typeName : "type " + std::to_string(type);
  return "    " + (name.empty() ? std::string("(default)") : ToUtf8(name)) + "  " + typeText +
         "  " + FormatValue(type, data, false);
}

LONG OpenKey(const KeyName& name, HKEY* key) {
  return RegOpenKeyExW(name.root, ToUtf16(name.path).c_str(), 0, KEY_READ, key);
}

// Lists one key's values in creation order.
LONG ListValues(HKEY key, std::vector<std::string>* lines) {
  DWORD maxName = 0;
  DWORD maxData = 0;
  LONG rc = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             &maxName, &maxData, nullptr, nullptr);
  for (DWORD index = 0; rc == ERROR_SUCCESS; ++index) {
    // The measured maximum leaves out the terminator, for which the call needs one more unit.
    std::u16string name(maxName + 1, u'\0');
    std::vector<BYTE> data(maxData);
    DWORD nameLength = maxName + 1;
    DWORD size = maxData;
    DWORD type = 0;
    rc = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &size);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc == ERROR_MORE_DATA) {  // changed meanwhile: measure again
      rc = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            &maxName, &maxData, nullptr, nullptr);
      // Cancels the loop's increment so that the same value is read again with larger buffers. At
      // index 0 the unsigned wrap is undone by that increment. If measuring failed, the loop
      // condition ends the loop and the error is returned.
      --index;
      continue;
    }
    if (rc != ERROR_SUCCESS) break;
    // The buffers were sized for the largest entry; cut them to what this one filled.
    name.resize(nameLength);
    data.resize(size);
    lines->push_back(ValueLine(name, type, data));
  }
  return rc;
}

// Prints the key's path, its values and then its subkeys, depth first, calling itself for each.
// The caller keeps ownership of key, while child keys are opened and closed here. An error in a
// subtree stops the whole walk, but what was printed before it stays.
LONG Dump(const KeyName& name, HKEY key) {
  std::printf("%s\n", name.Full().c_str());
  std::vector<std::string> lines;
  LONG rc = ListValues(key, &lines);
  if (rc != ERROR_SUCCESS) return rc;
  for (const auto& line : lines) std::printf("%s\n", line.c_str());
  for (DWORD index = 0;; ++index) {
    WCHAR child[1024];
    // The call replaces the capacity with the length of the name, so it has to be set again on
    // each pass.
    DWORD length = 1024;
    rc = RegEnumKeyExW(key, index, child, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    HKEY childKey = nullptr;
    rc = RegOpenKeyExW(key, child, 0, KEY_READ, &childKey);
    if (rc == ERROR_FILE_NOT_FOUND) continue;  // deleted meanwhile
    if (rc != ERROR_SUCCESS) return rc;
    KeyName childName = name;
    childName.path = name.path.empty() ? ToUtf8(child) : name.path + "\\" + ToUtf8(child);
    rc = Dump(childName, childKey);
    // Closed before the result is tested, so a failed subtree does not leave its handle open.
    RegCloseKey(childKey);
    if (rc != ERROR_SUCCESS) return rc;
  }
}

int RunDump(const std::vector<std::string>& args) {
  if (args.size() > 2) return UsageError("dump takes ROOT and at most one KEY");
  std::vector<KeyName> keys;
  if (args.size() == 2) {
    KeyName key;
    if (!ParseKey(args[1], &key)) return UsageError("unknown root in '" + args[1] + "'");
    keys.push_back(key);
  } else {
    // Without a KEY the three roots are dumped in this order, and the first failure ends the
    // command.
    keys = {{HKEY_CURRENT_USER, "HKCU", ""},
            {HKEY_CLASSES_ROOT, "HKCR", ""},
            {HKEY_LOCAL_MACHINE, "HKLM", ""}};
  }
  if (!OpenDevice(args[0])) return 1;
  for (const auto& name : keys) {
    HKEY key = nullptr;
    LONG rc = OpenKey(name, &key);
    if (rc != ERROR_SUCCESS) return Failure(name.Full() + ": " + ErrorText(rc));
    rc = Dump(name, key);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return Failure(name.Full() + ": " + ErrorText(rc));
  }
  return 0;
}

int RunGet(const std::vector<std::string>& args) {
  if (args.size() < 2 || args.size() > 3) return UsageError("get takes ROOT KEY [VALUE]");
  KeyName name;
  if (!ParseKey(args[1], &name)) return UsageError("unknown root in '" + args[1] + "'");
  if (!OpenDevice(args[0])) return 1;
  HKEY key = nullptr;
  LONG rc = OpenKey(name, &key);
  if (rc != ERROR_SUCCESS) return Failure(name.Full() + ": " + ErrorText(rc));
  // Without VALUE the values of this key are listed as in a dump, but its subkeys are not.
  if (args.size() == 2) {
    std::vector<std::string> lines;
    rc = ListValues(key, &lines);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return Failure(name.Full() + ": " + ErrorText(rc));
    for (const auto& line : lines) std::printf("%s\n", line.c_str());
    return 0;
  }
  const std::u16string valueName = ToUtf16(args[2]);
  DWORD type = 0;
  DWORD size = 0;
  std::vector<BYTE> data;
  // With a null buffer this call only measures the value and reports whether it exists.
  rc = RegQueryValueExW(key, valueName.c_str(), nullptr, &type, nullptr, &size);
  while (rc == ERROR_SUCCESS) {
    data.resize(size + 1);  // never empty, so the buffer is not taken for a size query
    size = static_cast<DWORD>(data.size());
    rc = RegQueryValueExW(key, valueName.c_str(), nullptr, &type, data.data(), &size);
    if (rc != ERROR_MORE_DATA) break;
    // The value grew between the calls. The size now holds the new need, so the loop enlarges the
    // buffer and tries again.
    rc = ERROR_SUCCESS;
  }
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) {
    return Failure(name.Full() + " value '" + args[2] + "': " + ErrorText(rc));
  }
  // Drops the spare byte: a 4-byte REG_DWORD was read into 5 bytes, and FormatValue shows it as a
  // number only at exactly 4.
  data.resize(size);
  std::printf("%s\n", FormatValue(type, data, true).c_str());
  return 0;
}

// Base 0 lets the prefix choose the notation: 31, 0x1F and 037 all give 31. strtoull would skip
// leading blanks and wrap a negative number into a large positive one, so signs and blanks are
// refused first. Trailing characters and results above 0xFFFFFFFF are refused as well.
bool ParseDword(const std::string& text, DWORD* value) {
  if (text.empty() || text[0] == '-' || text[0] == '+' ||
      std::isspace(static_cast<unsigned char>(text[0]))) {
    return false;
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
  if (errno || *end || parsed > 0xFFFFFFFFull) return false;
  *value = static_cast<DWORD>(parsed);
  return true;
}

// Blanks may stand anywhere, so "0a ff" and "0aff" both give the bytes 0a and ff. Text without
// digits succeeds with no bytes. The output is touched only after all checks have passed.
bool ParseHex(const std::string& text, std::vector<BYTE>* bytes) {
  std::string digits;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    digits += c;
  }
  if (digits.size() % 2) return false;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    bytes->push_back(static_cast<BYTE>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return true;
}

int RunSet(const std::vector<std::string>& args) {
  if (args.size() != 5)
    return UsageError("set takes ROOT KEY VALUE and one of --sz, --dword, --binary");
  KeyName name;
  if (!ParseKey(args[1], &name)) return UsageError("unknown root in '" + args[1] + "'");
  const std::string& kind = args[3];
  const std::string& text = args[4];
  DWORD type = 0;
  std::vector<BYTE> data;
  if (kind == "--sz") {
    type = REG_SZ;
    const std::u16string wide = ToUtf16(text);
    // Stores UTF-16 units low byte first, as Texts reads them back: "A" becomes 41 00, followed by
    // the terminator's 00 00.
    for (char16_t unit : wide) {
      data.push_back(static_cast<BYTE>(unit & 0xFF));
      data.push_back(static_cast<BYTE>(unit >> 8));
    }
    data.insert(data.end(), {0, 0});  // the terminator is part of the value
  } else if (kind == "--dword") {
    DWORD value = 0;
    if (!ParseDword(text, &value)) return UsageError("'" + text + "' is not a 32-bit number");
    type = REG_DWORD;
    // Lowest byte first, matching FormatValue: 1000 is stored as e8 03 00 00.
    for (int shift = 0; shift < 32; shift += 8) data.push_back(static_cast<BYTE>(value >> shift));
  } else if (kind == "--binary") {
    if (!ParseHex(text, &data)) return UsageError("'" + text + "' is not hex bytes");
    type = REG_BINARY;
  } else {
    return UsageError("unknown value kind '" + kind + "'");
  }
  if (!OpenDevice(args[0])) return 1;
  HKEY key = nullptr;
  // Opens the key if it exists and otherwise creates it, so set also works on a path that is not
  // there yet.
  LONG rc = RegCreateKeyExW(name.root, ToUtf16(name.path).c_str(), 0, nullptr, 0, KEY_WRITE,
                            nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return Failure(name.Full() + ": " + ErrorText(rc));
  rc = RegSetValueExW(key, ToUtf16(args[2]).c_str(), 0, type, data.data(),
                      static_cast<DWORD>(data.size()));
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) {
    return Failure(name.Full() + " value '" + args[2] + "': " + ErrorText(rc));
  }
  return 0;
}

int Reg(const std::vector<std::string>& args) {
  if (args.size() < 2) return UsageError("a subcommand and ROOT are needed");
  // Dropping the subcommand makes ROOT the first argument, which is why the handlers find it at
  // args[0] and KEY at args[1].
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "get") return RunGet(rest);
  if (args[0] == "set") return RunSet(rest);
  if (args[0] == "dump") return RunDump(rest);
  return UsageError("unknown subcommand '" + args[0] + "'");
}

const CommandRegistration registration(Command{"reg", kUsage, Reg});

}  // namespace
}  // namespace cedevice
