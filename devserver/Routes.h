// The server interface, request by request. Each router answers the
// requests it knows and returns nullopt for the others.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Content.h"
#include "devserver/Http.h"
#include "devserver/ServerState.h"

namespace devserver {

struct RouteContext {
  const HttpRequest& request;
  std::string path;                   // the path with the mount point taken off
  std::vector<std::string> segments;  // its parts between "/"
  std::string origin;                 // "http://host:port" as the client addressed us
  std::string mountedBase;            // origin and mount point, ending in "/"
  const Content& content;
  ServerState& state;
};

std::optional<HttpAnswer> RouteAccounts(const RouteContext& context);
std::optional<HttpAnswer> RouteContent(const RouteContext& context);

// A 200 answer with a body and its type.
HttpAnswer Answer(std::string body, const char* contentType);

// A decimal id with no sign, prefix or leading zero; nullopt otherwise.
std::optional<unsigned> ParseId(const std::string& text);

}  // namespace devserver
