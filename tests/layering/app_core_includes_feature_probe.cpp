// Core, the bottom of the app, reaching into a feature: must not compile.
#include "app/core/pe_analytics.h"
#include "app/dance/dance_model.h"
