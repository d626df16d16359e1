/*
 * Runs a local HTTP server that answers from the sample content and can be made to fail on demand.
 * Start loads the content, adds any program release, copies the accounts into the shared state and
 * opens the port last, so requests find everything in place. Handle strips the mount path, sends
 * control requests aside, applies a fault if one matches, checks the session, tries the account
 * routes before the content routes and records the outcome. The session policy can change while
 * requests run and has its own mutex.
 */
#include "devserver/DevServer.h"

#include <sstream>

#include "Content.h"
#include "FormBody.h"
#include "HttpServer.h"
#include "Routes.h"

namespace devserver {
namespace {

constexpr char kLibraryAgent[] = "MIREVO";
constexpr char kSessionCookie[] = "_mirevo_session";

// "/x/" for "x", "/x", "x/"; "/" for nothing.
std::string NormalizeBase(std::string base) {
  // The first step guarantees a character for back() to look at. An empty base becomes "/" and the
  // second step then adds nothing.
  if (base.empty() || base.front() != '/') base.insert(0, "/");
  if (base.back() != '/') base += '/';
  return base;
}

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> segments;
  // Starting at 1 skips the leading slash. "/widgets/7.xml" gives "widgets" and "7.xml", while a
  // trailing slash adds an empty last segment: "/a/" gives "a" and "". Routes that compare the
  // number of segments depend on this.
  std::size_t begin = 1;
  while (begin <= path.size()) {
    const auto slash = path.find('/', begin);
    segments.push_back(
        path.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin));
    if (slash == std::string::npos) break;
    begin = slash + 1;
  }
  return segments;
}

HttpAnswer Text(std::string body, int status = 200) {
  HttpAnswer answer;
  answer.status = status;
  answer.body = std::move(body);
  answer.Header("Content-Type", "text/plain");
  return answer;
}

// Builds the answers for faults that replace normal handling. Slow, drop and stall are not among
// them; Handle applies those to an answer made in the usual way.
HttpAnswer FromFault(const FaultAction& action) {
  HttpAnswer answer;
  switch (action.kind) {
    case FaultAction::Kind::kErrorCode:
      return ErrorAnswer(action.errorCode, action.status);
    case FaultAction::Kind::kStatus:
      answer.status = action.status;
      break;
    case FaultAction::Kind::kChallenge401:
      answer.status = 401;
      break;
    case FaultAction::Kind::kChallenge406:
      answer.status = 406;
      answer.Header("WWW-Authenticate", action.challenge);
      break;
    case FaultAction::Kind::kAnswer:
      answer.status = action.status;
      answer.body = action.body;
      answer.headers = action.headers;
      break;
    case FaultAction::Kind::kRedirect:
      answer.status = action.status;
      // For redirects the challenge field holds the target address.
      answer.Header("Location", action.challenge);
      break;
    case FaultAction::Kind::kHang:
      // Hanging and closing are only flagged here for the HTTP server to act on, and Handle
      // records such requests with status 0.
      answer.hang = true;
      break;
    case FaultAction::Kind::kClose:
      answer.closeWithoutAnswer = true;
      break;
    default:
      break;
  }
  return answer;
}

}  // namespace

std::filesystem::path DefaultContentDir() { return MV_DEVSERVER_CONTENT_DIR; }

// The content is filled before the port opens, and basePath is set in the constructor, so requests
// read both without a lock. The sessions field is the one that changes later, and policyMutex
// guards it.
class DevServer::Impl {
 public:
  Content content;
  HttpServer http;
  std::string basePath;
  std::mutex policyMutex;
  SessionPolicy sessions;
};

DevServer::DevServer(Options options)
    : options_(std::move(options)), impl_(std::make_unique<Impl>()) {
  impl_->basePath = NormalizeBase(options_.basePath);
  impl_->sessions = options_.sessions;
}

// Requests are handled through a lambda that holds this, so the server is stopped before any
// member is destroyed.
DevServer::~DevServer() { Stop(); }

bool DevServer::Start(std::string* error) {
  if (!impl_->content.Load(options_.contentDir, error)) return false;
  // An empty releasePrograms means that the release list stays as the content folder has it.
  if (!options_.releasePrograms.empty() &&
      !impl_->content.AddProgramRelease(options_.releasePrograms, options_.releaseVersion, error)) {
    return false;
  }
  for (const Account& account : impl_->content.InitialAccounts()) state_.AddAccount(account);
  return impl_->http.Start(
      options_.port, [this](const HttpRequest& request) { return Handle(request); }, error);
}

void DevServer::Stop() { impl_->http.Stop(); }

std::uint16_t DevServer::Port() const { return impl_->http.Port(); }

// Uses the port the HTTP server reports, not the one in the options, and ends with a slash because
// basePath does.
std::string DevServer::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(Port()) + impl_->basePath;
}

// Takes effect for requests that have not yet copied the policy; those past that point finish
// under the old one.
void DevServer::SetSessionPolicy(SessionPolicy policy) {
  std::lock_guard lock(impl_->policyMutex);
  impl_->sessions = policy;
}

namespace {

std::string DumpRequests(const std::vector<RecordedRequest>& requests) {
  std::ostringstream out;
  for (const RecordedRequest& request : requests) {
    // A ">" line opens each request and a "<" line closes it with its status, where 0 means that
    // no answer was sent.
    out << "> " << request.method << ' ' << request.target << ' ' << request.version << '\n';
    for (const auto& [name, value] : request.headers) out << name << ": " << value << '\n';
    out << '\n' << request.body << "\n< " << request.status << "\n\n";
  }
  return out.str();
}

std::string DumpAccounts(const std::vector<Account>& accounts) {
  std::ostringstream out;
  for (const Account& account : accounts) {
    out << "user " << account.userId << " profile " << account.profileId << " email "
        << account.email << (account.registered ? " registered" : "")
        << (account.fallback ? " fallback" : "") << "\n  subscriptions:";
    for (const Subscription& subscription : account.subscriptions) {
      out << ' ' << subscription.widgetId;
    }
    out << "\n  categories:";
    for (const std::string& id : account.categoryOrder) out << ' ' << id;
    out << '\n';
  }
  return out.str();
}

}  // namespace

// Control requests under /_dev/ for tests that run the server as a program.
static HttpAnswer Control(DevServer& server, const HttpRequest& request, const std::string& path) {
  if (path == "/_dev/faults" && request.method == "POST") {
    std::istringstream lines(request.body);
    std::string refused;
    // Each line is one fault. Good lines are added even if others are refused, so after a 400 only
    // the lines it lists need to be sent again.
    for (std::string line; std::getline(lines, line);) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      if (!server.Faults().Add(line)) refused += line + "\n";
    }
    return refused.empty() ? Text("OK") : Text("not understood:\n" + refused, 400);
  }
  if (path == "/_dev/faults/clear" && request.method == "POST") {
    server.Faults().Clear();
    return Text("OK");
  }
  if (path == "/_dev/requests" && request.method == "GET") {
    return Text(DumpRequests(server.State().Requests()));
  }
  if (path == "/_dev/requests/clear" && request.method == "POST") {
    server.State().ClearRequests();
    return Text("OK");
  }
  if (path == "/_dev/accounts" && request.method == "GET") {
    return Text(DumpAccounts(server.State().Accounts()));
  }
  if (path == "/_dev/sessions" && request.method == "POST") {
    // The policy is read from the query string; the request body is ignored.
    const std::string policy = FormBody(request.query).GetOr("policy");
    if (policy == "none")
      server.SetSessionPolicy(SessionPolicy::kNone);
    else if (policy == "library")
      server.SetSessionPolicy(SessionPolicy::kLibraryClient);
    else if (policy == "all")
      server.SetSessionPolicy(SessionPolicy::kAll);
    else
      return Text("policy=none|library|all", 400);
    return Text("OK");
  }
  // A known control path with the wrong method ends up here as well.
  return Text("unknown control request", 404);
}

HttpAnswer DevServer::Handle(const HttpRequest& request) {
  std::string path = request.path;
  const std::string& base = impl_->basePath;
  // Cutting one character short of the base keeps the leading slash: with base "/mv/",
  // "/mv/ads.zip" becomes "/ads.zip". Paths without the base go on unchanged.
  if (base != "/" && path.starts_with(base)) path = path.substr(base.size() - 1);
  // Control requests leave before the fault lookup, the session check and the log, so they use up
  // no fault and do not appear among the recorded requests.
  if (path.starts_with("/_dev/")) return Control(*this, request, path);

  HttpAnswer answer;
  const auto fault = faults_.Take(request.method, path);
  // Slow, drop and stall need a normal answer to act on. Any other fault replaces the answer and
  // skips the session check and the routes.
  const bool failsOutright = fault && fault->kind != FaultAction::Kind::kSlow &&
                             fault->kind != FaultAction::Kind::kDrop &&
                             fault->kind != FaultAction::Kind::kStall;
  if (failsOutright) {
    answer = FromFault(*fault);
  } else {
    SessionPolicy policy;
    {
      std::lock_guard lock(impl_->policyMutex);
      policy = impl_->sessions;
    }
    const std::string* agent = request.Header("User-Agent");
    // POST /sessions is exempt under every policy, since a client without a session could
    // otherwise never get one. For kLibraryClient the whole User-Agent must equal the library's
    // name.
    const bool needsSession =
        !(request.method == "POST" && path == "/sessions") &&
        (policy == SessionPolicy::kAll ||
         (policy == SessionPolicy::kLibraryClient && agent && *agent == kLibraryAgent));
    const std::string* cookies = request.Header("Cookie");
    if (needsSession && !state_.SessionUser(cookies ? CookieValue(*cookies, kSessionCookie) : "")) {
      answer.status = 401;
    } else {
      const std::string* host = request.Header("Host");
      // Using the Host header makes addresses in the answers point to the name the client used;
      // without one, the loopback address stands in.
      const std::string origin =
          "http://" + (host && !host->empty() ? *host : "127.0.0.1:" + std::to_string(Port()));
      const RouteContext context{request,       path,           SplitPath(path), origin,
                                 origin + base, impl_->content, state_};
      auto routed = RouteAccounts(context);
      if (!routed) routed = RouteContent(context);
      answer = routed ? std::move(*routed) : ErrorAnswer("not-found", 404);
    }
    // These also apply to a 401 or 404 made above, not just to successful answers.
    if (fault && fault->kind == FaultAction::Kind::kSlow) answer.delayMs = fault->delayMs;
    if (fault && fault->kind == FaultAction::Kind::kDrop) answer.dropAfter = fault->bytes;
    if (fault && fault->kind == FaultAction::Kind::kStall) answer.stallAfter = fault->bytes;
  }

  // The request is recorded before the answer is returned, so a client that has its answer will
  // already find the request in the log.
  state_.Change([&](ServerState::Data& data) {
    const bool answered = !answer.hang && !answer.closeWithoutAnswer;
    data.requests.push_back({request.method, request.target, request.version, request.headers,
                             request.body, answered ? answer.status : 0, request.connection});
    return 0;
  });
  return answer;
}

}  // namespace devserver
