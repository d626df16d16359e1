// String resources of the test programs.
#include "ce/resources.h"

static const ce::resources::StringEntry kTestStrings[] = {
    {100, u"Hello resource"},
    {350, u"An unknown error occured.  Please try again."},
};
CE_STRING_TABLE(kTestStrings);
