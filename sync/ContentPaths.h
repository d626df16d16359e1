// Checks on names that come from the server and become paths on the device:
// widget and category ids, manifest targets, the names of a device file
// list, and the landing folders and image names of the ad index. A name
// that fails is refused where it is read, so that nothing the server sends
// reaches a file outside the folder it belongs to.
#pragma once

#include "ce/types.h"

// A relative path below its folder: not empty, no leading separator, no
// drive or scheme (":"), and no "." or ".." part.
bool IsConfinedPath(const WCHAR* path);

// An id that names folders, files and locks: plain decimal without a leading
// zero, from 1 to the largest object number (0x7FFFF).
bool IsPlainDecimalId(const WCHAR* id);
