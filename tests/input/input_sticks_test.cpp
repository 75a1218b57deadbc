// Stick conversion: centre, full scale, the radial dead zone and the anti-dead-zone floor.
#include <gtest/gtest.h>

#include "input/input_sticks.h"

namespace {

struct StickCase {
  const char* what;
  int16_t x, y;
  int deadzone, floor;
  uint8_t want_x, want_y;
};

TEST(InputSticks, ConvertsPositionsToDualShockBytes) {
  // The bytes agree with (value + 32768) / 256 rounded down: 4001 is lifted to about 8000, giving
  // 159, and -4001 gives 96. The dead zone uses the vector's length: 2900, 2900 is about 4101
  // long, inside 4200. A full diagonal is shortened to about 23170 per axis, giving 0xDA and 0x25.
  const StickCase cases[] = {
      {"rest is the centre", 0, 0, 0, 0, 128, 128},
      {"rest is the centre under any dead zone", 0, 0, 4000, 8000, 128, 128},
      {"full right", 32767, 0, 0, 0, 255, 128},
      {"full left", -32768, 0, 0, 0, 0, 128},
      {"full down", 0, 32767, 0, 0, 128, 255},
      {"just past the dead zone jumps to the floor", 4001, 0, 4000, 8000, 159, 128},
      {"the same to the left", -4001, 0, 4000, 8000, 96, 128},
      {"on the dead zone edge is the centre", 4000, 0, 4000, 8000, 128, 128},
      {"a diagonal inside the radial dead zone is the centre", 2900, 2900, 4200, 0, 128, 128},
      {"a full diagonal keeps its direction", 32767, -32767, 0, 0, 0xDA, 0x25},
      {"a negative dead zone counts as none", 16384, 0, -100, 0, 192, 128},
      {"a floor above range is limited", 100, 0, 0, 99999, 255, 128},
      {"dead zone 32767 is always the centre", 32767, 32767, 32767, 0, 128, 128},
      {"dead zone above range is always the centre", -32768, 0, 50000, 0, 128, 128},
  };
  for (const StickCase& c : cases) {
    // No case expects 1, so a call that leaves an output unwritten fails.
    uint8_t x = 1, y = 1;
    psx_stick_to_dualshock(c.x, c.y, c.deadzone, c.floor, &x, &y);
    EXPECT_EQ(x, c.want_x) << c.what;
    EXPECT_EQ(y, c.want_y) << c.what;
  }
}

}  // namespace
