// Where the emulated device lives on the host.
//
// A device is one folder, named by CE_DEVICE_ROOT and inherited by every
// process started through the layer:
//   <root>/fs/      the device's file system ("\" of CE paths)
//   <root>/state/   the device's own state (profile, registry, keys, socket),
//                   never reachable through a CE path
#pragma once

#include <filesystem>
#include <string>

namespace ce::device {

// The device root from CE_DEVICE_ROOT. Empty when the variable is not set;
// layer calls that need a device then fail with ERROR_NOT_READY.
const std::filesystem::path& Root();
bool HasDevice();

std::filesystem::path FileSystemRoot();  // <root>/fs
std::filesystem::path StateDir();        // <root>/state
std::filesystem::path StatePath(const std::string& name);  // <root>/state/<name>

// Points this process (and the processes it starts) at another device.
// Tests use it to make a fresh device each.
void SetRoot(const std::filesystem::path& root);

}  // namespace ce::device
