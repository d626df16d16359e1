// What the request layer writes to the trace log never carries a secret:
// passwords in form bodies, cookies and credentials in header blocks, and
// the user information of an address are shown as asterisks.
#pragma once

#include <string>

#include "ce/types.h"

constexpr const WCHAR* kMaskedSecret = u"********";

// A form text (name=value pairs joined by "&") with the values of the
// fields password and user[password] masked.
std::u16string MaskFormSecrets(const WCHAR* form);

// A block of header lines (CR LF or LF separated) with the values of
// Cookie, Set-Cookie, Authorization and Proxy-Authorization masked.
std::u16string MaskHeaderSecrets(const WCHAR* headers);

// An address with the password of its user information masked
// ("http://ann:********@host/").
std::u16string MaskUrlCredentials(const WCHAR* url);
