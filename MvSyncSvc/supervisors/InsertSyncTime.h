// The date placeholder of a widget's start page: the first div of the body
// whose attribute mirevoReplacer is "update-date" gets the attributes
// mirevoDate and mirevoDate2, the high and low 32 bits of the current UTC
// file time, from which the page shows when the widget was last updated.
#pragma once

#include "ce/types.h"

// Stamps folder\index.html and rewrites it in the printer's layout: the
// document's first node, then the html element when that node is not the
// html element itself. The page is replaced as a whole (a temporary file
// copied over it), so a service ended meanwhile leaves the old page. A page
// that does not load, does not parse or has no html element with a body
// is left as it is. False when the page was not rewritten.
bool InsertSyncTime(const WCHAR* folder);
