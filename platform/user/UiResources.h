// Looking up the program's user-interface resources by type and name.
#pragma once

#include <span>
#include <vector>

#include "ce/types.h"
#include "ce/user.h"

namespace ce::user {

inline const WCHAR* const kImageType = u"IMAGE";
inline const WCHAR* const kBitmapType = MAKEINTRESOURCEW(2);

// The bytes of a resource, or empty when the program has none by that name.
// A null instance means the program itself.
std::span<const BYTE> FindUiResource(HINSTANCE instance, LPCWSTR type, LPCWSTR name);

}  // namespace ce::user
