// The request layer encodes form values as the data model's form texts do.
#pragma once

#include "model/FormValue.h"
