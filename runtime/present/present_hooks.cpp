// Presentation's hook tables (present/present_hooks.h), empty until the floors above fill them in.
#include "present/present_hooks.h"

extern "C" {
PresentHostHooks g_present_host_hooks = {};
PresentModHooks g_present_mod_hooks = {};
PresentReports g_present_reports = {};
}
