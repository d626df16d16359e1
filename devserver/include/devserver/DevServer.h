// The sample server: the product's server interface over a folder of
// sample content, with its state in memory and switches for failures.
//
// Tests start one in-process:
//
//   devserver::DevServer server({.contentDir = devserver::DefaultContentDir()});
//   ASSERT_TRUE(server.Start());
//   ... server.BaseUrl() is "http://127.0.0.1:<port>/" ...
//   server.Faults().Add("GET /widgets.xml error:wgt-5:404 x1");
//   server.State().FindAccount(1000)->subscriptions ...
//
// It listens on 127.0.0.1 only. Sessions: POST /sessions answers a cookie
// "_mirevo_session"; which requests must carry it is the session policy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "devserver/Faults.h"
#include "devserver/Http.h"
#include "devserver/ServerState.h"

namespace devserver {

enum class SessionPolicy {
  kNone,           // no request needs a session
  kLibraryClient,  // requests of the library's agent ("MIREVO") need one
  kAll,            // every request but the sign-in needs one
};

struct Options {
  std::filesystem::path contentDir;
  std::uint16_t port = 0;  // 0: any free port
  // Where the interface is mounted; requests are also served without it,
  // since some clients drop the base address's path.
  std::string basePath = "/";
  SessionPolicy sessions = SessionPolicy::kLibraryClient;
  // When set, the product's programs found there (a build's output folder)
  // are offered as a release of `releaseVersion`: one package, programs.zip,
  // named with its digest in the service's release list.
  std::filesystem::path releasePrograms{};
  std::string releaseVersion = ".95.19.10.5000";
};

// The content shipped with the sources (devserver/content).
std::filesystem::path DefaultContentDir();

class DevServer {
 public:
  explicit DevServer(Options options);
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // Loads the content (zipping the packages) and starts listening.
  bool Start(std::string* error = nullptr);
  void Stop();

  std::uint16_t Port() const;
  // "http://127.0.0.1:<port>" followed by the base path.
  std::string BaseUrl() const;

  devserver::Faults& Faults() { return faults_; }
  ServerState& State() { return state_; }
  void SetSessionPolicy(SessionPolicy policy);

  // Answers one request as the server would; the listener calls it.
  HttpAnswer Handle(const HttpRequest& request);

 private:
  class Impl;
  Options options_;
  devserver::Faults faults_;
  ServerState state_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace devserver
