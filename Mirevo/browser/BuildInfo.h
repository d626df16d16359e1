// What the build stamps into the program: the texts the trace log shows at
// start and at every navigation, and the About dialog's version lines.
#pragma once

namespace build_info {

// Date and time of the build, e.g. "Mon Apr 13 10:59:27 2009".
const char* BuildDate();
// The major version text (".95"), the build label ("19.09") and the
// revision number (4975).
const char* MajorVersion();
const char* BuildLabel();
int Revision();
// The date the About dialog gives as the last update, e.g. "Apr 16 2009".
const char* LastUpdated();
// The address the crash message asks the user to write to.
const char* SupportEmail();

}  // namespace build_info
