// The product server's address, from which every request of the service
// starts: its scheme, user information, host and port come from the one
// setting BaseURLWidgets; each request sets its own path.
#pragma once

#include "MvSyncSvc/http/URL.h"

URL MakeServerURL();
