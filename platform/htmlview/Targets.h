// The one spelling of a navigation target, and between targets and the
// host's file addresses (see ce/htmlview.h).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ce::htmlview {

// The canonical target of an address given to DTM_NAVIGATE or found in a
// page; empty for an empty address. Canonical targets map to themselves.
std::string CanonicalTarget(std::u16string_view address);
std::string CanonicalTarget(std::string_view utf8Address);

// For a "file://" target: the device path, %-decoded, without the query
// ("\Storage Card\a b.html"), and the query with its "?" ("" when none).
// False for targets of other schemes.
bool DevicePathOf(const std::string& target, std::u16string* path, std::string* query);

// The address an engine loads for a target: a device file becomes the host
// file's "file://" address (its query kept); others are loaded as they are.
std::string EngineAddressOf(const std::string& target);
// The target for an address the engine went to (a link in a page): a host
// file under the device's file system becomes its device target.
std::string TargetOfEngineAddress(const std::string& address);

}  // namespace ce::htmlview
