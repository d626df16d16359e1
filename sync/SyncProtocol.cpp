/*
 * Builds the command text that MVSyncService writes to the service's queue, and turns words and
 * numbers found in messages back into values. The client passes in element texts that are null
 * when the element is absent, so each parser accepts null. Unusable text gives a fallback value or
 * false. No state is kept between calls, so their order is free.
 */
#include "sync/SyncProtocol.h"

#include <cctype>
#include <climits>
#include <cstring>

#include "core/TextHelpers.h"

namespace sync_protocol {

int CommandFromWord(const char* word) {
  if (word == nullptr) return 0;
  static constexpr struct {
    const char* word;
    Command command;
  } kCommands[] = {{kSyncWord, kSync},         {kIsSyncingWord, kIsSyncing},   {kStopWord, kStop},
                   {kRegQueueWord, kRegQueue}, {kCloseQueueWord, kCloseQueue}, {kExitWord, kExit}};
  for (const auto& entry : kCommands) {
    if (std::strcmp(word, entry.word) == 0) return entry.command;
  }
  return 0;
}

// A missing or unfamiliar status still reaches the listener, as kStatusUnknown.
LONG StatusFromWord(const char* word) {
  if (word == nullptr) return kStatusUnknown;
  static constexpr struct {
    const char* word;
    Status status;
  } kStatuses[] = {{kSyncingWord, kStatusSyncing},
                   {kSuccessWord, kStatusSuccess},
                   {kFailureWord, kStatusFailure},
                   {kCanceledWord, kStatusCanceled}};
  for (const auto& entry : kStatuses) {
    if (std::strcmp(word, entry.word) == 0) return entry.status;
  }
  return kStatusUnknown;
}

std::string BuildCommand(const char* word, DWORD objId, const char* replyQueue, DWORD clientId) {
  std::string text;
  // Object ids carry a 0x prefix and client ids do not: 26 goes out as 0x1a or as 1a. ParseObjId
  // and ParseClientId each expect their own form.
  FormatStringA(text, "<%s>%s<%s>0x%lx</%s><%s>%s</%s><%s>%lx</%s></%s>", kCommandElement, word,
                kObjIdElement, objId, kObjIdElement, kReplyQueueElement,
                replyQueue != nullptr ? replyQueue : "", kReplyQueueElement, kClientIdElement,
                clientId, kClientIdElement, kCommandElement);
  return text;
}

namespace {

bool ParseHex(const char* digits, DWORD* value) {
  const size_t count = std::strlen(digits);
  // A ninth digit would shift the top bits out of the DWORD. On failure *value stays untouched,
  // which keeps the 0xFFFFFFFF that ReadObjId presets.
  if (count == 0 || count > 8) return false;
  DWORD result = 0;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char c = static_cast<unsigned char>(digits[i]);
    if (!std::isxdigit(c)) return false;
    result =
        (result << 4) | static_cast<DWORD>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
  }
  *value = result;
  return true;
}

}  // namespace

bool ParseObjId(const char* text, DWORD* id) {
  // text[1] is read only after a '0', so an empty string is not overrun.
  if (text == nullptr || text[0] != '0' || text[1] != 'x') return false;
  return ParseHex(text + 2, id);
}

bool ParseClientId(const char* text, DWORD* id) { return text != nullptr && ParseHex(text, id); }

LONG ParseDecimal(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    // Further digits are skipped once the value passes 2147483648, so it cannot overflow, yet
    // -2147483648 stays exact. 99999999999 stops growing at 9999999999 and is clamped to INT_MAX
    // below.
    if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (*text - '0');
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<LONG>(value);
}

}  // namespace sync_protocol
