// The three forms of environment switch: which values turn each one on.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/plat_env.h"

TEST(PlatformEnv, SwitchFormsReadTheFirstCharacter) {
    constexpr const char* kVar = "TOVRIK_TEST_ENV_SWITCH";
    struct Case {
        const char* value;  // nullptr: unset
        int on_unless_zero, on_when_one, set_not_zero;
    };
    // Only the first character counts: "0x1" acts like "0" and "10" like "1", while " 0" starts
    // with a blank and is neither. An empty value gives the same answers as an unset variable.
    const Case cases[] = {
        {nullptr, 1, 0, 0}, {"", 1, 0, 0}, {"0", 0, 0, 0}, {"00", 0, 0, 0}, {"0x1", 0, 0, 0},
        {"1", 1, 1, 1},     {"10", 1, 1, 1}, {"2", 1, 0, 1},  {"yes", 1, 0, 1}, {" 0", 1, 0, 1},
    };
    for (const Case& c : cases) {
        // The last argument of setenv makes it overwrite the value left by the row before.
        if (c.value)
            setenv(kVar, c.value, 1);
        else
            unsetenv(kVar);
        const char* shown = c.value ? c.value : "(unset)";
        EXPECT_EQ(plat_env_on_unless_zero(kVar), c.on_unless_zero) << shown;
        EXPECT_EQ(plat_env_on_when_one(kVar), c.on_when_one) << shown;
        EXPECT_EQ(plat_env_set_not_zero(kVar), c.set_not_zero) << shown;
    }
    unsetenv(kVar);
}
