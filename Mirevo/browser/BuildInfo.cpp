/*
 * Gives the trace log and About dialog their version texts as C strings; the date and support
 * address can be preset by macros.
 */
#include "Mirevo/browser/BuildInfo.h"

#include "core/ProgramVersion.h"

#ifndef MV_BUILD_DATE
// Compile time of this file alone.
#define MV_BUILD_DATE __DATE__ " " __TIME__
#endif
#ifndef MV_SUPPORT_EMAIL
#define MV_SUPPORT_EMAIL "support@mirevo.example"
#endif

namespace build_info {

const char* BuildDate() { return MV_BUILD_DATE; }
const char* MajorVersion() { return kMirevoVersion.first; }
const char* BuildLabel() { return kMirevoVersion.second; }
int Revision() { return kMirevoVersion.build; }
const char* LastUpdated() { return "Apr 16 2009"; }
const char* SupportEmail() { return MV_SUPPORT_EMAIL; }

}  // namespace build_info
