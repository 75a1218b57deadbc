// This program's answer to "is netplay active" (state/netplay_answers.h lets a program answer it itself): the
// menu host's and the pause loops' cases set it. Test thread only.
#pragma once

extern int g_test_netplay;
