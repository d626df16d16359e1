// The manifest of a widget delivered file by file (GET /widgets/<n>.xml):
// root "widget", child "files", and one "file" per file with the child
// elements "source" (the file's full address) and "target" (its path
// relative to the widget folder).
#pragma once

#include <string>
#include <vector>

#include "model/FileEntry.h"

// Appends one entry (source, target, empty third text) per "file" that has
// both children, in document order. A file without either child is
// skipped, and so is one whose target would leave the widget folder (see
// IsWidgetRelativePath), with a log line. MVException 57 when the text is
// not XML, 58 when "widget" or its "files" is missing.
void ParseWidgetManifest(const char* text, std::vector<FileEntry>& entries);

// A path that stays inside the folder it is joined to: not empty, no drive
// or stream (":"), no leading separator, and no part that is empty, "." or
// "..". Either separator may be used.
bool IsWidgetRelativePath(const std::string& path);
