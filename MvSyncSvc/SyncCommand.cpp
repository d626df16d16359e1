#include "MvSyncSvc/SyncCommand.h"

#include <tinyxml.h>

#include <cctype>
#include <cstring>

#include "core/TextHelpers.h"
#include "core/XmlUtils.h"
#include "sync/SyncProtocol.h"

namespace {

bool IsHexRun(const std::string& text, size_t from, size_t to, size_t most) {
  if (to <= from || to - from > most) return false;
  for (size_t i = from; i < to; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// The element's text as it stands in the message: the bytes from the end of
// the start tag to the next tag. The XML reader drops the blanks around an
// element's text, so " Exit" would read as a command word otherwise.
std::string RawText(const std::string& text, const char* element) {
  const std::string start = std::string("<") + element + ">";
  const size_t at = text.find(start);
  if (at == std::string::npos) return std::string();
  const size_t from = at + start.size();
  const size_t end = text.find('<', from);
  return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

}  // namespace

bool SyncCommand::IsReplyQueueName(const std::string& name) {
  std::string start;
  WideToNarrow(start, sync_protocol::kReplyQueuePrefix);
  const size_t prefix = start.size();
  if (name.compare(0, prefix, start) != 0) return false;
  const size_t dash = name.find('-', prefix);
  if (dash == std::string::npos) return false;
  return IsHexRun(name, prefix, dash, 8) && IsHexRun(name, dash + 1, name.size(), 16);
}

SyncCommand::Parse SyncCommand::Read(const std::string& text) {
  *this = SyncCommand();
  TiXmlDocument document;
  document.Parse(text.c_str());
  TiXmlNode* node = document.FirstChild(sync_protocol::kCommandElement);
  if (node == nullptr || node->ToElement() == nullptr) return Parse::kMalformed;
  // Command words are exact: whatever the reader made of the text, the word
  // is the bytes the sender wrote.
  if (GetElementText(node) != nullptr) word = RawText(text, sync_protocol::kCommandElement);
  // Unreadable ids read as 0.
  sync_protocol::ParseObjId(GetChildText(node, sync_protocol::kObjIdElement), &objectId);
  sync_protocol::ParseClientId(GetChildText(node, sync_protocol::kClientIdElement), &clientId);
  const char* queue = GetChildText(node, sync_protocol::kReplyQueueElement);
  if (queue == nullptr || !IsReplyQueueName(queue)) return Parse::kBadReplyQueue;
  for (const char* c = queue; *c != '\0'; ++c) {
    replyQueue.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
  }
  return Parse::kOk;
}

int SyncCommand::GetNumber() const { return sync_protocol::CommandFromWord(word.c_str()); }
