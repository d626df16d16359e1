// Where the emulated device lives on the host.
//
// A device is one folder, named by CE_DEVICE_ROOT and inherited by every
// process started through the layer:
//   <root>/fs/      the device's file system ("\" of CE paths)
//   <root>/state/   the device's own state (profile, registry, keys, socket),
//                   never reachable through a CE path
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace ce::device {

// The device root from CE_DEVICE_ROOT. Empty when the variable is not set;
// layer calls that need a device then fail with ERROR_NOT_READY.
const std::filesystem::path& Root();
bool HasDevice();

std::filesystem::path FileSystemRoot();                    // <root>/fs
std::filesystem::path StateDir();                          // <root>/state
std::filesystem::path StatePath(const std::string& name);  // <root>/state/<name>

// Points this process (and the processes it starts) at another device.
// Tests use it to make a fresh device each.
void SetRoot(const std::filesystem::path& root);

// Changes with every SetRoot, also to the same folder (a device made again
// there): what a process keeps of a device is valid while this stays.
std::uint64_t RootEpoch();

// This process's id, kept across calls (and renewed in a forked child), so
// that asking whether a forked child inherited something costs nothing.
pid_t CurrentProcessId();

}  // namespace ce::device
