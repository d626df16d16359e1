// A library with its own string table, and a string whose id the test
// program uses too.
#include "ce/resources.h"

static const ce::resources::StringEntry kStrings[] = {
    {1, u"Library one"},
    {300, u"Library 300"},
};
CE_STRING_TABLE(kStrings);

extern "C" HMODULE TestLibraryModule() { return CE_CURRENT_MODULE(); }
