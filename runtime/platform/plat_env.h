// Switches read from the process environment, in the forms the runtime's variables take. Each caller reads its
// variable once and keeps the decision. Any thread (the environment is not changed while the runtime runs).
#pragma once
#include <stdlib.h>

// On unless the value begins with "0": unset and empty are on.
static inline int plat_env_on_unless_zero(const char* name) {
    const char* e = getenv(name);
    return !(e && e[0] == '0');
}

// On only when the value begins with "1": unset, empty and anything else are off.
static inline int plat_env_on_when_one(const char* name) {
    const char* e = getenv(name);
    return e && e[0] == '1';
}

// On when the value is set, not empty and does not begin with "0".
static inline int plat_env_set_not_zero(const char* name) {
    const char* e = getenv(name);
    return e && e[0] && e[0] != '0';
}
