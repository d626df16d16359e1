/*
 * Sets up the chrome, then any display, once per process.
 */
#include "shell/Shell.h"

#include <mutex>

#include "shell/Chrome.h"

namespace ce::shell {

void Start() {
  static std::once_flag once;
  std::call_once(once, [] {
    InstallChrome();
    StartDisplayIfAsked();
  });
}

}  // namespace ce::shell
