// One fuzz case for the boot-state check and the quiet loader, on a machine set up once: the check must reach the
// same verdict with and without a reason buffer, and a refused load must leave the machine's raw image byte-equal.
// An accepted load is undone by loading the baseline image again. Shared by the bounded mutation test and the
// libFuzzer target in state_fuzz/. Returns the loader's result; a broken promise aborts.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "state_machine.h"

namespace st {

struct FuzzMachine {
    uint8_t* baseline = nullptr;
    size_t baseline_len = 0;
    uint8_t* before = nullptr;
    size_t before_cap = 0, before_len = 0;
    uint8_t* after = nullptr;
    size_t after_cap = 0, after_len = 0;
};

inline FuzzMachine& fuzz_machine() {
    static FuzzMachine m;
    if (!m.baseline) {
        boot_machine();
        make_busy();
        size_t cap = 0;
        if (!boot_state_capture_raw(&g_ctx, kBios, kEntry, &m.baseline, &cap, &m.baseline_len)) std::abort();
    }
    return m;
}

[[noreturn]] inline void fuzz_fail(const char* what) {
    std::fprintf(stderr, "state fuzz: %s\n", what);
    std::abort();
}

inline int state_fuzz_one(const uint8_t* data, size_t size) {
    FuzzMachine& m = fuzz_machine();
    char reason[256];
    const int with = boot_state_check_buffer(data, size, kBios, kEntry, reason, sizeof reason);
    if (with != boot_state_check_buffer(data, size, kBios, kEntry, nullptr, 0))
        fuzz_fail("the check's verdict depends on the reason buffer");
    if (!boot_state_capture_raw(&g_ctx, kBios, kEntry, &m.before, &m.before_cap, &m.before_len))
        fuzz_fail("no raw image before the load");
    const int loaded = boot_state_load_buffer_quiet(data, size, kBios, kEntry, &g_ctx);
    if (loaded) {
        if (!with) fuzz_fail("an image the check refuses was loaded");
        if (!boot_state_load_buffer_quiet(m.baseline, m.baseline_len, kBios, kEntry, &g_ctx))
            fuzz_fail("the baseline no longer loads");
        return 1;
    }
    if (!boot_state_capture_raw(&g_ctx, kBios, kEntry, &m.after, &m.after_cap, &m.after_len))
        fuzz_fail("no raw image after the load");
    if (m.after_len != m.before_len || std::memcmp(m.before, m.after, m.before_len) != 0)
        fuzz_fail("a refused load changed the machine");
    return 0;
}

}  // namespace st
