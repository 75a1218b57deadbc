// What the host front end puts into the game record for this title's launcher, for the views' tests and their test
// host. Test code only.
#pragma once
#include "recomp_launcher.h"

namespace views_test {

// This title's host shortcuts: four actions, fast-forward in tenths from 1.0x to 5.0x.
inline void offer_this_titles_shortcuts(RecompLauncherCGameInfo& info) {
  static const char* const kShortcuts[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};
  info.assist_offered = 1;
  info.assist_labels = kShortcuts;
  info.assist_count = 4;
  info.ff_speed_min = 10;
  info.ff_speed_max = 50;
  info.ff_speed_unit = 10;
}

}  // namespace views_test
