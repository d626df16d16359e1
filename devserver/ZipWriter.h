// Zip archives of folders, built when the server starts.
#pragma once

#include <filesystem>
#include <string>

namespace devserver {

// The files under `folder` (subfolders included, names relative to it with
// "/" separators) as a zip archive in memory; empty with `error` set on
// failure.
std::string ZipFolder(const std::filesystem::path& folder, std::string* error);

}  // namespace devserver
