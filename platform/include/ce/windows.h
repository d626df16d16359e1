// The usual set of the device's API, as the product's sources include it.
// Each area's header stands on its own too.
#pragma once

#include "ce/types.h"
#include "ce/winerror.h"
#include "ce/lasterror.h"
#include "ce/handleapi.h"

#if __has_include("ce/crt.h")
#include "ce/crt.h"
#endif
#if __has_include("ce/codepage.h")
#include "ce/codepage.h"
#endif
#if __has_include("ce/memory.h")
#include "ce/memory.h"
#endif
#if __has_include("ce/timeapi.h")
#include "ce/timeapi.h"
#endif
#if __has_include("ce/errormessage.h")
#include "ce/errormessage.h"
#endif
#if __has_include("ce/resources.h")
#include "ce/resources.h"
#endif
#if __has_include("ce/files.h")
#include "ce/files.h"
#endif
#if __has_include("ce/crtfile.h")
#include "ce/crtfile.h"
#endif
#if __has_include("ce/registry.h")
#include "ce/registry.h"
#endif
#if __has_include("ce/sysinfo.h")
#include "ce/sysinfo.h"
#endif
#if __has_include("ce/synch.h")
#include "ce/synch.h"
#endif
#if __has_include("ce/thread.h")
#include "ce/thread.h"
#endif
#if __has_include("ce/process.h")
#include "ce/process.h"
#endif
#if __has_include("ce/msgqueue.h")
#include "ce/msgqueue.h"
#endif
#if __has_include("ce/libloader.h")
#include "ce/libloader.h"
#endif
#if __has_include("ce/user.h")
#include "ce/user.h"
#endif
#if __has_include("ce/gdi.h")
#include "ce/gdi.h"
#endif
#if __has_include("ce/commctrl.h")
#include "ce/commctrl.h"
#endif
