// Switches that make the sample server fail on purpose, request by request.
//
// A rule names a method (or any), a path (exact, or a prefix ending in
// "*"; the query is not part of it) and how often it applies; the first
// rule that matches a request is used up by it. Rules in text form:
//
//   [METHOD] PATH ACTION [xCOUNT]
//
//   error:CODE[:STATUS]  answer <response error_code="CODE"/> (status 400)
//   status:STATUS        answer that status with an empty body
//   answer:STATUS:BODY   answer that status and body (%XX escapes decoded,
//                        so "answer:200:not%20xml" or a corrupt zip's bytes)
//   401                  answer 401 without a body
//   406[:CHALLENGE]      answer 406 with WWW-Authenticate (default
//                        `Basic realm="web password"`)
//   slow:MS              wait MS milliseconds, then answer as usual
//   drop:BYTES           answer as usual, but close after BYTES of the body
//   stall:BYTES          answer as usual, but send only BYTES of the body and
//                        then nothing more, holding the connection open
//   redirect:STATUS:URL  answer STATUS (a 3xx) with Location: URL
//   hang                 never answer; hold the connection open
//   close                close the connection without answering
//
// e.g. "PUT /users/* error:usr-2:422 x2", "GET /widgets.xml hang".
// slow, drop and stall answer as the server would (its state changes);
// the others answer in its place.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devserver/Http.h"

namespace devserver {

struct FaultAction {
  enum class Kind {
    kErrorCode,
    kStatus,
    kChallenge401,
    kChallenge406,
    kSlow,
    kDrop,
    kStall,
    kRedirect,
    kAnswer,
    kHang,
    kClose
  };
  Kind kind = Kind::kStatus;
  std::string errorCode;
  int status = 0;
  std::string challenge;  // WWW-Authenticate of a 406; Location of a redirect
  int delayMs = 0;
  std::size_t bytes = 0;  // of drop and stall
  std::string body;       // of an answer
  HeaderList headers;     // of an answer
};

struct FaultRule {
  std::string method;  // empty: any
  std::string path;
  int times = -1;  // -1: every time
  FaultAction action;

  // Parses the text form; nullopt when it is not one.
  static std::optional<FaultRule> Parse(const std::string& text);
};

class Faults {
 public:
  void Add(FaultRule rule);
  // Adds a rule in text form; false when it does not parse.
  bool Add(const std::string& text);
  void Clear();

  // Shorthands for the usual cases.
  void ErrorCode(const std::string& method, const std::string& path, const std::string& code,
                 int status = 400, int times = -1);
  void Status(const std::string& method, const std::string& path, int status, int times = -1);
  // Any answer: a body the clients must cope with, headers such as
  // Set-Cookie or ETag.
  void Answer(const std::string& method, const std::string& path, int status, std::string body,
              HeaderList headers = {}, int times = -1);

  // Uses up the first rule matching the request and returns its action.
  std::optional<FaultAction> Take(const std::string& method, const std::string& path);

 private:
  std::mutex mutex_;
  std::vector<FaultRule> rules_;
};

// The error answer the server sends for a code: <response error_code="..."/>.
HttpAnswer ErrorAnswer(const std::string& code, int status);

}  // namespace devserver
