// The sample server over the shipped content, asked directly (no sockets)
// unless a test needs the wire.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "devserver/DevServer.h"

namespace devtest {

class ServerFixture : public ::testing::Test {
 protected:
  // Runs before each test. If the start fails, the ASSERT reports the server's own error text and
  // GoogleTest skips the test body.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
  }

  devserver::HttpAnswer Ask(const std::string& method, const std::string& target,
                            const std::string& body = "", devserver::HeaderList headers = {}) {
    devserver::HttpRequest request;
    request.method = method;
    request.target = target;
    // The target is cut at the first "?": "/ads.zip?user_id=1000" gives the path "/ads.zip" and
    // the query "user_id=1000". Without a "?" the path is the whole target and the query is empty.
    const auto question = target.find('?');
    request.path = target.substr(0, question);
    request.query = question == std::string::npos ? "" : target.substr(question + 1);
    request.version = "HTTP/1.0";
    request.headers = std::move(headers);
    // Host goes in after the caller's headers. Tests that compare absolute addresses rely on this
    // value.
    request.headers.emplace_back("Host", "127.0.0.1:9000");
    request.body = body;
    return server_.Handle(request);
  }

  // Returns the text between the prefix and the next quote, or an empty text when the body does
  // not begin with the error element.
  static std::string ErrorCode(const devserver::HttpAnswer& answer) {
    const std::string prefix = "<response error_code=\"";
    if (answer.body.rfind(prefix, 0) != 0) return "";
    return answer.body.substr(prefix.size(), answer.body.find('"', prefix.size()) - prefix.size());
  }

  // Names are compared with their case, and the first match counts. A missing header and an empty
  // one both give an empty text.
  static std::string Header(const devserver::HttpAnswer& answer, const std::string& name) {
    for (const auto& [key, value] : answer.headers) {
      if (key == name) return value;
    }
    return "";
  }

  devserver::DevServer server_{
      {.contentDir = devserver::DefaultContentDir(), .sessions = devserver::SessionPolicy::kNone}};
};

}  // namespace devtest
