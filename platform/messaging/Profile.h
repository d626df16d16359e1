// The message stores and injected failures the device profile describes
// (its [mail] section, see ce/cemapi.h).
#pragma once

#include <string>
#include <vector>

#include "ce/types.h"

namespace ce::messaging {

struct Store {
  std::u16string transport;
  std::u16string display;
  bool failOpen = false;
  bool failProps = false;
  bool hasTransport = true;
};

std::vector<Store> Stores();

// The HRESULT a key of [mail] holds (0 when unset).
HRESULT InjectedResult(const char* key);

}  // namespace ce::messaging
