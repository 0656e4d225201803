#pragma once

// The link statistics and tone-map tasks of the device operations. The data collection
// requests link statistics and tone maps only where the tasks library provides them;
// without them its snapshots hold the identities, rates and key states alone.
#if __has_include("tasks/CThunderLinkStatistics.h") && __has_include(                                        \
                                                           "tasks/CThunderGetTxToneMaps.h") &&               \
                                                           __has_include("tasks/CThunderGetRxToneMaps.h")
#include "tasks/CThunderGetRxToneMaps.h"
#include "tasks/CThunderGetTxToneMaps.h"
#include "tasks/CThunderLinkStatistics.h"
#define VX_REPORT_DIAGNOSTIC_TASKS 1
#else
#define VX_REPORT_DIAGNOSTIC_TASKS 0
#endif
