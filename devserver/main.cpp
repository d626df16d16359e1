// mvdevserver: the sample server as a program.
//
//   mvdevserver [--port N] [--content DIR] [--base-path /PATH/]
//               [--sessions none|library|all] [--fault "RULE"]...
//               [--release-programs FOLDER [--release-version VERSION]]
//
// Listens on 127.0.0.1 (port 9000 unless told; 0 picks a free one), prints
// its address on the first line, and serves until SIGINT or SIGTERM. Fault
// rules are those of devserver/Faults.h; a running server also takes them
// at POST /_dev/faults, one per line. --release-programs offers the
// product's programs built into FOLDER as a new release (by default
// .95.19.10.5000), for a system update that really replaces them.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "devserver/DevServer.h"

int main(int argc, char** argv) {
  devserver::Options options;
  options.port = 9000;
  options.contentDir = devserver::DefaultContentDir();
  std::vector<std::string> faults;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--port" && hasValue) {
      options.port = static_cast<std::uint16_t>(std::atoi(argv[++i]));
    } else if (arg == "--content" && hasValue) {
      options.contentDir = argv[++i];
    } else if (arg == "--base-path" && hasValue) {
      options.basePath = argv[++i];
    } else if (arg == "--sessions" && hasValue) {
      const std::string policy = argv[++i];
      if (policy == "none")
        options.sessions = devserver::SessionPolicy::kNone;
      else if (policy == "library")
        options.sessions = devserver::SessionPolicy::kLibraryClient;
      else if (policy == "all")
        options.sessions = devserver::SessionPolicy::kAll;
      else {
        std::fprintf(stderr, "mvdevserver: --sessions takes none, library or all\n");
        return 2;
      }
    } else if (arg == "--release-programs" && hasValue) {
      options.releasePrograms = argv[++i];
    } else if (arg == "--release-version" && hasValue) {
      options.releaseVersion = argv[++i];
    } else if (arg == "--fault" && hasValue) {
      faults.push_back(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: mvdevserver [--port N] [--content DIR] [--base-path /PATH/]\n"
                   "                   [--sessions none|library|all] [--fault \"RULE\"]...\n"
                   "                   [--release-programs FOLDER [--release-version VERSION]]\n");
      return 2;
    }
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the server's threads inherit the mask

  devserver::DevServer server(options);
  for (const std::string& fault : faults) {
    if (!server.Faults().Add(fault)) {
      std::fprintf(stderr, "mvdevserver: fault rule not understood: %s\n", fault.c_str());
      return 2;
    }
  }
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "mvdevserver: %s\n", error.c_str());
    return 1;
  }
  std::printf("mvdevserver listening on %s\n", server.BaseUrl().c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  server.Stop();
  return 0;
}
