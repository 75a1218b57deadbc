// The definitions of the netplay layer's fixed answers, expanded from the tables of netplay_answers.h by the files
// that define them. Included only by runtime/state's netplay sources.
#pragma once
#include "state/netplay.h"

#define PSX_NETPLAY_DEFINE_ZERO(ret, name, params, args) \
    ret name params { return 0; }
#define PSX_NETPLAY_DEFINE_MINUS_ONE(ret, name, params, args) \
    ret name params { return -1; }
#define PSX_NETPLAY_DEFINE_ONE(ret, name, params, args) \
    ret name params { return 1; }
#define PSX_NETPLAY_DEFINE_EMPTY_TEXT(name, params, args) \
    const char* name params { return ""; }
#define PSX_NETPLAY_DEFINE_NOTHING(name, params, args) \
    void name params {}
