// Start-up and release of the application's resources.
#pragma once

#include "core/result.h"

// Releases every resource before an application update: thread manager,
// cash-register link, templates, pin pad, configuration, language, journal
// and finally the log; answers the last close's result.
ResultCode zel_init_free_all_resources();
