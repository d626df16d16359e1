// Device paths of programs, for starting them and naming the running one.
#pragma once

#include <filesystem>
#include <string>

#include "ce/types.h"

namespace ce::kernel {

// Maps a device path to its host path. Returns ERROR_SUCCESS, or the error
// CreateProcessW reports. `devicePath` gets the path in its canonical form
// ("\" separators, one leading "\").
DWORD MapDevicePath(std::u16string_view path, std::filesystem::path& host,
                    std::u16string& devicePath);

// The device path of a host path under <root>/fs, or an empty text.
std::u16string CePathOfHost(const std::filesystem::path& host);

}  // namespace ce::kernel
