// The block view's fold word: every writer of one of its switches marks the word, so the next view opened takes
// the switch's slow path (loads through ctx, or a block's rare start) while it is on and the plain one once off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "core/psx_devices.h"
#include "cpu/interp_api.h"
#include "cpu/lockstep_api.h"
#include "psx_helpers.h"
#include "psx_view_slow.h"

namespace {

// What a freshly opened view shows from outside: its RAM pointer withheld, so that loads must take
// another way, and its rare block start asked for.
struct Opened {
    bool loads_shut, block_rare;
};

Opened open_view() {
    PsxBlockView pv;
    psx_inl_view_open(&pv);
    return {pv.ram == nullptr, psx_inl_view_block_rare(&pv) != 0};
}

// Off removes the variable instead of writing 0. Neither way touches a switch until its init
// function reads the environment again.
void set_env(const char* name, int on) {
    if (on) setenv(name, "1", 1);
    else unsetenv(name);
}

TEST(ViewSlow, EveryWriterMarksItsSwitch) {
    struct Case {
        const char* name;
        std::function<void(int)> set;
        Opened on;
    } cases[] = {
        {"lockstep recording", [](int on) { on ? ls_shadow_record_begin() : ls_shadow_record_end(nullptr, nullptr); },
         {true, false}},
        {"lockstep replay",
         [](int on) {
             if (!on) {
                 ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
                 return;
             }
             // A replay needs a finished recording, so an empty one is made first. A failed ASSERT
             // here leaves only this lambda; the loop below still runs its checks.
             ASSERT_EQ(ls_shadow_record_begin(), 1);
             ls_shadow_record_end(nullptr, nullptr);
             ASSERT_EQ(ls_shadow_replay_begin(), 1);
         },
         {true, true}},
        {"cycle scale", [](int on) { psx_guest_cycle_scale_set(on ? 2 : 1); }, {false, true}},
        {"conservative stepping",
         [](int on) {
             set_env("PSX_EVENT_STEP_CONSERVATIVE", on);
             psx_event_step_conservative_env_init();
         },
         {false, true}},
        {"precise slice",
         [](int on) {
             set_env("PSX_PRECISE_SLICE", on);
             psx_precise_slice_init_from_env();
         },
         {false, true}},
    };
    ls_test_reset();
    psx_guest_cycle_scale_set(1);
    ASSERT_EQ(g_psx_view_slow, 0u);
    // Each case is switched off and checked for zero before the next begins, so a nonzero word
    // belongs to the case at hand alone.
    for (const Case& c : cases) {
        c.set(1);
        EXPECT_NE(g_psx_view_slow, 0u) << c.name;
        // The fold works the word out afresh from the switches; a writer that changed its switch
        // without marking would leave the stored word behind it.
        EXPECT_EQ(g_psx_view_slow, psx_view_slow_fold()) << c.name;
        const Opened on = open_view();
        EXPECT_EQ(on.loads_shut, c.on.loads_shut) << c.name;
        EXPECT_EQ(on.block_rare, c.on.block_rare) << c.name;
        c.set(0);
        EXPECT_EQ(g_psx_view_slow, 0u) << c.name;
        EXPECT_EQ(psx_view_slow_fold(), 0u) << c.name;
        const Opened off = open_view();
        EXPECT_FALSE(off.loads_shut || off.block_rare) << c.name;
    }
    ls_test_reset();
}

}  // namespace
