// Form bodies of the supervisors' requests: each value percent-encoded
// where it would otherwise change how the body splits into fields, so that
// a password or address holding "&", "=", "+" or "%" arrives as typed;
// values without such characters go out byte for byte.
#pragma once

#include <string>

#include "core/CeString.h"

// "name=" and the encoded value, as 8-bit text.
std::string FormField(const char* name, const CeString& value);
