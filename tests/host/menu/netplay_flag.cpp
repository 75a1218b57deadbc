// This program's netplay answer (netplay_flag.h).
#include "host/menu/netplay_flag.h"

int g_test_netplay = 0;

extern "C" int psx_netplay_active(void) { return g_test_netplay; }
