// The title path's kept answers against the switches of the CPU and core: each writer, flipping its switch while
// a directly called body runs, sends that body's return to the dispatcher loop.
#include "core/bios_hle.h"
#include "core/idle_skip.h"
#include "cpu/lockstep_api.h"
#include "cpu/title_call_fixture.h"

namespace {

using namespace title_call;

TEST_F(TitleCall, ASwitchFlippedWhileTheCalleeRunsSendsItsReturnToTheLoop) {
  const uint32_t saved_deliver = psx_bios_image.deliver_event_ret;
  const TitleCall::Flip cases[] = {
      {"the function lockstep's window", [] { ls_func_set_window(0x80000000u, 0x80100000u); },
       [] { ls_func_set_window(0, 0); }},
      {"an interpreted span over the return block", [] { dirty_ram_span_set(kBack & 0x1FFFFFFFu, kBack + 8); },
       [] { dirty_ram_span_set(0, 0); }},
      {"the VSync query routine moved to the return block", [] { psx_vsync_query_hle_configure(kBack, 0, 0, 0, 0); },
       [] { psx_vsync_query_hle_configure(0, 0, 0, 0, 0); }},
      {"the BIOS HLE hook", [] { psx_bios_hle_configure(1, 0); }, [] { psx_bios_hle_configure(0, 0); }},
      {"the return block's code changed", [] { psx_write_word(kBack, 0x24420063u); }, [] {}},
      {"the title's start mark awaited", [] { fntrace_set_game_range(0x80060000u, 0, 0); },
       [] { fntrace_set_game_range(0, 0, 0); }},
      {"a bail set", [] { g_psx_call_bail = 1; }, [] { g_psx_call_bail = 0; }},
  };
  // An event return to deliver to: the HLE hook installs.
  check_flips(cases, [] { psx_bios_image.deliver_event_ret = 0x80001234u; });
  psx_bios_image.deliver_event_ret = saved_deliver;
}

}  // namespace
