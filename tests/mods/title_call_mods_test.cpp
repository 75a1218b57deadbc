// The title path's kept answers against the mod runtime's switches: a replacement or an override installed while a
// directly called body runs sends that body's return to the dispatcher loop.
#include "cpu/title_call_fixture.h"
#include "mods/psx_mod_plugin.h"

namespace {

using namespace title_call;

int takes_nothing(CPUState*, uint32_t) { return 0; }
int body_untouched(CPUState*) { return 0; }

TEST_F(TitleCall, AModSwitchFlippedWhileTheCalleeRunsSendsItsReturnToTheLoop) {
  const TitleCall::Flip cases[] = {
      {"a function replacement set elsewhere", [] { psx_mod_set_function_replacement(0x80070000u, takes_nothing); },
       [] { psx_mod_clear_function_replacements(); }},
      {"an override installed elsewhere",
       [] {
         func_override_add_package("elsewhere", 0x80070000u, body_untouched, nullptr, 0, 0);
         func_override_install();
       },
       [] { func_override_reset_package_armed(); }},
  };
  check_flips(cases);
  EXPECT_EQ(g_psx_func_override_hook, nullptr) << "the override went with its package";
}

}  // namespace
