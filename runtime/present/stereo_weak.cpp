// Stand-in for the diagnostics' stereo shed policy until that issue provides it (then this file goes): no pair is
// ever shed, no streak runs, and no average or age is known. Weak definitions. Guest thread.
#include "core/defaults/tovrik_default.h"
#include "present/stereo.h"

extern "C" {
TOVRIK_DEFAULT void stereo_shed_policy_reset(void) {}
TOVRIK_DEFAULT void stereo_shed_policy_set_budget(double) {}
TOVRIK_DEFAULT int stereo_shed_policy_should_shed(uint64_t) { return 0; }
TOVRIK_DEFAULT void stereo_shed_policy_note_pair(double, uint64_t, int) {}
TOVRIK_DEFAULT uint64_t stereo_shed_policy_streak_sheds(void) { return 0; }
TOVRIK_DEFAULT uint32_t stereo_shed_policy_streak_ms(uint64_t) { return 0; }
TOVRIK_DEFAULT int stereo_shed_policy_shedding(void) { return 0; }
TOVRIK_DEFAULT double stereo_shed_policy_avg_ms(void) { return 0; }
TOVRIK_DEFAULT uint64_t stereo_shed_policy_pair_age_ms(uint64_t) { return 0; }
}
