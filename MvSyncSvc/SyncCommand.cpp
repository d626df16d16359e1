#include "MvSyncSvc/SyncCommand.h"

#include <tinyxml.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/XmlUtils.h"

namespace {

bool IsHexRun(const std::string& text, size_t from, size_t to, size_t most) {
  if (to <= from || to - from > most) return false;
  for (size_t i = from; i < to; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

DWORD ReadHex(const char* text, const char* format) {
  unsigned int value = 0;
  if (text == nullptr || std::sscanf(text, format, &value) != 1) return 0;
  return value;
}

}  // namespace

bool SyncCommand::IsReplyQueueName(const std::string& name) {
  const size_t prefix = std::strlen(kReplyQueuePrefix);
  if (name.compare(0, prefix, kReplyQueuePrefix) != 0) return false;
  const size_t dash = name.find('-', prefix);
  if (dash == std::string::npos) return false;
  return IsHexRun(name, prefix, dash, 8) && IsHexRun(name, dash + 1, name.size(), 16);
}

SyncCommand::Parse SyncCommand::Read(const std::string& text) {
  *this = SyncCommand();
  TiXmlDocument document;
  document.Parse(text.c_str());
  TiXmlNode* node = document.FirstChild("cmd");
  if (node == nullptr || node->ToElement() == nullptr) return Parse::kMalformed;
  if (const char* name = GetElementText(node)) word = name;
  objectId = ReadHex(GetChildText(node, "objid"), "0x%x");
  clientId = ReadHex(GetChildText(node, "clientid"), "%x");
  const char* queue = GetChildText(node, "rspqueue");
  if (queue == nullptr || !IsReplyQueueName(queue)) return Parse::kBadReplyQueue;
  for (const char* c = queue; *c != '\0'; ++c) {
    replyQueue.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
  }
  return Parse::kOk;
}

SyncCommand::Number SyncCommand::GetNumber() const {
  static const struct {
    const char* word;
    Number number;
  } kCommands[] = {{"Sync", kSync},         {"IsSyncing", kIsSyncing},   {"Stop", kStop},
                   {"RegQueue", kRegQueue}, {"CloseQueue", kCloseQueue}, {"Exit", kExit}};
  for (const auto& command : kCommands) {
    if (word == command.word) return command.number;
  }
  return kUnknown;
}
