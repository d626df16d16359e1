/*
 * Keeps a list of rules that make chosen requests get a fault in place of their normal answer. A
 * rule comes in as one line of text, which is parsed word by word, or as plain arguments to
 * ErrorCode, Status or Answer; both ways end in the same list. Take looks up a request in that
 * list, oldest rule first, and returns a copy of the matching action while counting down the
 * rule's uses. The mutex covers the list, so rules can be added or cleared while other threads
 * take from it.
 */
#include "devserver/Faults.h"

#include <charconv>
#include <sstream>

#include "FormBody.h"
#include "Xml.h"

namespace devserver {
namespace {

// The number must fill the whole text: from_chars has to succeed and stop exactly at the end, so
// "12a", "+5" and the empty text fail, while "-5" passes and is left to the caller to judge.
bool ParseNumber(const std::string& text, long long& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// Splits at the first colon, so the argument may hold more of them: "error:busy:409" gives the
// verb "error", then the code "busy" and the status 409.
std::optional<FaultAction> ParseAction(const std::string& text) {
  FaultAction action;
  const auto colon = text.find(':');
  const std::string verb = text.substr(0, colon);
  const std::string argument = colon == std::string::npos ? "" : text.substr(colon + 1);
  long long number = 0;
  if (verb == "error") {
    const auto second = argument.find(':');
    action.kind = FaultAction::Kind::kErrorCode;
    action.errorCode = argument.substr(0, second);
    // Stands when no second colon follows, as in "error:busy".
    action.status = 400;
    if (second != std::string::npos) {
      if (!ParseNumber(argument.substr(second + 1), number)) return std::nullopt;
      action.status = static_cast<int>(number);
    }
    if (action.errorCode.empty()) return std::nullopt;
  } else if (verb == "status") {
    if (!ParseNumber(argument, number)) return std::nullopt;
    action.kind = FaultAction::Kind::kStatus;
    action.status = static_cast<int>(number);
  } else if (verb == "answer") {
    const auto second = argument.find(':');
    // With no second colon, substr runs to the end, so "answer:204" is valid and leaves the body
    // as it was.
    if (!ParseNumber(argument.substr(0, second), number)) return std::nullopt;
    action.kind = FaultAction::Kind::kAnswer;
    action.status = static_cast<int>(number);
    // Rule text is split at blanks, so a blank in the body has to be written as an escape:
    // "answer:200:a%20b" yields "a b".
    if (second != std::string::npos) action.body = PercentDecode(argument.substr(second + 1));
  } else if (verb == "401") {
    action.kind = FaultAction::Kind::kChallenge401;
  } else if (verb == "406") {
    action.kind = FaultAction::Kind::kChallenge406;
    action.challenge = argument.empty() ? "Basic realm=\"web password\"" : argument;
  } else if (verb == "slow") {
    if (!ParseNumber(argument, number)) return std::nullopt;
    action.kind = FaultAction::Kind::kSlow;
    action.delayMs = static_cast<int>(number);
  } else if (verb == "drop" || verb == "stall") {
    // A negative count would turn into a huge value in the cast to size_t below.
    if (!ParseNumber(argument, number) || number < 0) return std::nullopt;
    action.kind = verb == "drop" ? FaultAction::Kind::kDrop : FaultAction::Kind::kStall;
    action.bytes = static_cast<std::size_t>(number);
  } else if (verb == "redirect") {
    const auto second = argument.find(':');
    if (second == std::string::npos || !ParseNumber(argument.substr(0, second), number) ||
        number < 300 || number > 399) {
      return std::nullopt;
    }
    action.kind = FaultAction::Kind::kRedirect;
    action.status = static_cast<int>(number);
    // The text after the status shares the field that "406" uses, and colons inside it survive
    // because the split was at the first one.
    action.challenge = argument.substr(second + 1);
    if (action.challenge.empty()) return std::nullopt;
  } else if (verb == "hang") {
    action.kind = FaultAction::Kind::kHang;
  } else if (verb == "close") {
    action.kind = FaultAction::Kind::kClose;
  } else {
    return std::nullopt;
  }
  return action;
}

bool PathMatches(const std::string& pattern, const std::string& path) {
  if (!pattern.empty() && pattern.back() == '*') {
    return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  }
  return pattern == path;
}

}  // namespace

std::optional<FaultRule> FaultRule::Parse(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  FaultRule rule;
  // The count is taken off first, so that the number of words left tells whether a method was
  // given: "GET /a status:503 x2" leaves three words, "/a status:503" has two.
  if (!words.empty() && words.back().size() > 1 && words.back()[0] == 'x') {
    long long count = 0;
    if (!ParseNumber(words.back().substr(1), count) || count < 1) return std::nullopt;
    rule.times = static_cast<int>(count);
    words.pop_back();
  }
  if (words.size() == 3) {
    rule.method = words[0];
    words.erase(words.begin());
  }
  if (words.size() != 2 || words[0].empty() || words[0][0] != '/') return std::nullopt;
  rule.path = words[0];
  auto action = ParseAction(words[1]);
  if (!action) return std::nullopt;
  rule.action = *action;
  return rule;
}

void Faults::Add(FaultRule rule) {
  std::lock_guard lock(mutex_);
  rules_.push_back(std::move(rule));
}

// Text that does not parse leaves the list as it was; the lock is taken in the other Add.
bool Faults::Add(const std::string& text) {
  auto rule = FaultRule::Parse(text);
  if (!rule) return false;
  Add(std::move(*rule));
  return true;
}

void Faults::Clear() {
  std::lock_guard lock(mutex_);
  rules_.clear();
}

void Faults::ErrorCode(const std::string& method, const std::string& path, const std::string& code,
                       int status, int times) {
  FaultRule rule{method, path, times, {}};
  rule.action.kind = FaultAction::Kind::kErrorCode;
  rule.action.errorCode = code;
  rule.action.status = status;
  Add(std::move(rule));
}

void Faults::Status(const std::string& method, const std::string& path, int status, int times) {
  FaultRule rule{method, path, times, {}};
  rule.action.kind = FaultAction::Kind::kStatus;
  rule.action.status = status;
  Add(std::move(rule));
}

void Faults::Answer(const std::string& method, const std::string& path, int status,
                    std::string body, HeaderList headers, int times) {
  FaultRule rule{method, path, times, {}};
  rule.action.kind = FaultAction::Kind::kAnswer;
  rule.action.status = status;
  rule.action.body = std::move(body);
  rule.action.headers = std::move(headers);
  Add(std::move(rule));
}

std::optional<FaultAction> Faults::Take(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    // An empty method in a rule matches any request method; otherwise the comparison is
    // case-sensitive.
    if (!it->method.empty() && it->method != method) continue;
    if (!PathMatches(it->path, path)) continue;
    // Copied first, because the erase below destroys the rule. A count of 2 goes to 1, then to 0
    // and the rule is gone, so a third request can reach a later rule; a count of zero or less is
    // never used up.
    FaultAction action = it->action;
    if (it->times > 0 && --it->times == 0) rules_.erase(it);
    return action;
  }
  return std::nullopt;
}

HttpAnswer ErrorAnswer(const std::string& code, int status) {
  HttpAnswer answer;
  answer.status = status;
  answer.body = "<response error_code=\"" + XmlEscape(code) + "\"/>";
  answer.Header("Content-Type", "application/xml");
  return answer;
}

}  // namespace devserver
