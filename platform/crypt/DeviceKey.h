// The device's data-protection key, <root>/state/device.key: 32 random
// bytes, mode 0600, made on first use.
#pragma once

#include <array>
#include <cstdint>

#include "ce/types.h"

namespace ce::crypt {

using DeviceKey = std::array<std::uint8_t, 32>;

// Reads the key, creating it first when the file is missing. Concurrent
// first uses agree on one key: the file appears whole or not at all, and
// only the first to publish it wins. Returns ERROR_SUCCESS or the error.
DWORD LoadDeviceKey(DeviceKey* key);

}  // namespace ce::crypt
