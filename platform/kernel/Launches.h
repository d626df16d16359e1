// The launch registrations the device server records (CeRunAppAtTime,
// CeRunAppAtEvent), for tests and the device tool.
#pragma once

#include <string>
#include <vector>

#include "ce/types.h"

namespace ce::kernel {

struct LaunchRegistration {
  bool atTime = false;  // else at an event
  std::u16string application;
  SYSTEMTIME time{};  // when atTime
  LONG event = 0;     // when at an event
};

// In registration order. False with the last error set when the server
// cannot be asked.
bool ListLaunchRegistrations(std::vector<LaunchRegistration>& out);

}  // namespace ce::kernel
