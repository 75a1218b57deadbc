// BIOS backend registry and activation, and the two guest entry points forwarding to the active backend.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bios_hle.h"
#include "core/psx_memory.h"
#include "core_fakes.h"
#include "psx_bios_backend.h"
#include "psx_contract.h"

namespace {

// Log shared by the stub dispatch functions below. A test learns which backend ran, and with which
// arguments, by comparing these strings, so SetUp has to clear it before each test.
struct Calls {
    std::vector<std::string> log;
} g_calls;

// Addresses are logged through std::to_string, so they appear in decimal: 0xB0 is recorded as
// "builtin 176".
void builtin_dispatch(CPUState*, uint32_t t) { g_calls.log.push_back("builtin " + std::to_string(t)); }
void builtin_dispatch_call(CPUState*, uint32_t t, uint32_t r) {
    g_calls.log.push_back("builtin call " + std::to_string(t) + " " + std::to_string(r));
}
// The "other" prefix differs from "builtin", so a call routed to the wrong backend would show up
// in the log text.
void other_dispatch(CPUState*, uint32_t t) { g_calls.log.push_back("other " + std::to_string(t)); }
void other_dispatch_call(CPUState*, uint32_t t, uint32_t r) {
    g_calls.log.push_back("other call " + std::to_string(t) + " " + std::to_string(r));
}

const PsxBiosImage k_builtin_image = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0x9C1E9108, 0xC4DAEB88,
                                      "", "OPENBIOS", 1};
// Array lengths are not carried with the pointers. The backend initializers pass 2 for this table
// and 1 for k_patch by hand, so those counts must change along with the arrays.
const PsxBiosKernelBody k_bodies[] = {{0x540, 0x540, 0x600}, {0x600, 0x600, 0x700}};
const PsxBiosKernelPatchRange k_patch[] = {{0x800, 0x810}};

}  // namespace

// The built-in backend, as the generated BIOS module defines it.
extern "C" const PsxBiosBackend OpenBIOS_psx_bios_backend = {
    &k_builtin_image, builtin_dispatch, builtin_dispatch_call, k_bodies, 2, k_patch, 1, 0};

namespace {

class BiosBackend : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // Back to the seeded registry: the built-in backend alone.
        ASSERT_GE(psx_bios_registry_seeded_count(), 1);
        // Lowering the count is enough to drop entries added by an earlier test, because the
        // built-in backend stays in slot 0.
        psx_bios_registry_count = 1;
        psx_bios_active = nullptr;
        g_calls = {};
    }
    void TearDown() override {
        psx_bios_registry_count = 1;
        // The activation test makes a stack-allocated backend active, so the pointer must be
        // cleared before it can be used after that test returns.
        psx_bios_active = nullptr;
        CoreTest::TearDown();
    }
};

TEST_F(BiosBackend, BuiltInIsEntryZeroAndRegistrationIsIdempotentAndBounded) {
    EXPECT_EQ(psx_bios_registry[0], &OpenBIOS_psx_bios_backend);
    EXPECT_EQ(psx_bios_bundled(), &OpenBIOS_psx_bios_backend);
    EXPECT_EQ(psx_bios_has_selectable(), 0);
    EXPECT_EQ(psx_bios_register(&OpenBIOS_psx_bios_backend), 1) << "already registered";
    EXPECT_EQ(psx_bios_registry_seeded_count(), 1);

    // The registry hands back the same pointers it was given, as the lookups below show, so the
    // records and their name strings are static and outlive the test body.
    static PsxBiosImage images[8];
    static PsxBiosBackend backends[8];
    static std::string names[8];
    for (int i = 0; i < 8; i++) {
        names[i] = "RETAIL" + std::to_string(i);
        images[i] = PsxBiosImage{};
        images[i].name = names[i].c_str();
        backends[i] = PsxBiosBackend{&images[i], other_dispatch, other_dispatch_call, nullptr, 0, nullptr, 0, 0};
    }
    EXPECT_EQ(psx_bios_register(&backends[0]), 1);
    EXPECT_EQ(psx_bios_register(&backends[0]), 1);
    EXPECT_EQ(psx_bios_registry_seeded_count(), 2) << "the same backend twice is kept once";
    EXPECT_EQ(psx_bios_has_selectable(), 1);
    // Entries 1 to 6 join the built-in backend and RETAIL0, giving 1 + 1 + 6 = 8, which is the
    // capacity. That leaves backends[7] as the ninth.
    for (int i = 1; i < 7; i++) EXPECT_EQ(psx_bios_register(&backends[i]), 1) << i;
    EXPECT_EQ(psx_bios_registry_seeded_count(), 8);
    EXPECT_EQ(psx_bios_register(&backends[7]), 0) << "a ninth backend is refused";
    EXPECT_EQ(psx_bios_registry_seeded_count(), 8);
    EXPECT_EQ(psx_bios_register(&backends[3]), 1) << "a registered one is still accepted when full";

    // Value-initialized, so its image pointer is null. Registration refuses this just as it
    // refuses a null backend.
    PsxBiosBackend no_image{};
    EXPECT_EQ(psx_bios_register(nullptr), 0);
    EXPECT_EQ(psx_bios_register(&no_image), 0);

    EXPECT_EQ(psx_bios_find("RETAIL4"), &backends[4]);
    EXPECT_EQ(psx_bios_find("OPENBIOS"), &OpenBIOS_psx_bios_backend);
    // RETAIL7 was refused when the registry was full, so a lookup by its name must find nothing.
    EXPECT_EQ(psx_bios_find("RETAIL7"), nullptr);
    EXPECT_EQ(psx_bios_find(nullptr), nullptr);
    EXPECT_EQ(psx_bios_registry[0], &OpenBIOS_psx_bios_backend);
}

TEST_F(BiosBackend, ActivationCopiesTheImageAndTablesAndSwitchesHleOff) {
    PsxBiosImage image = k_builtin_image;
    image.name = "COPY";
    PsxBiosBackend b{&image, other_dispatch, other_dispatch_call, k_bodies, 2, k_patch, 1, 0};
    psx_bios_image.deliver_event_ret = 0xBFC0D000u;
    psx_bios_image.shell_entry_phys = 0x30000u;
    psx_bios_hle_configure(1, 1);
    // Confirms a hook is installed first; otherwise the null check after activation would pass
    // without proving anything.
    ASSERT_NE(g_psx_bios_hle_hook, nullptr);
    ASSERT_EQ(psx_bios_activate(&b), 1);
    EXPECT_EQ(psx_bios_active, &b);
    image.kernel_ram_end = 0x9999;  // a later change to the record does not reach the active copy
    EXPECT_EQ(psx_bios_image.kernel_ram_end, 0x4BA0u);
    EXPECT_STREQ(psx_bios_image.name, "COPY");
    EXPECT_EQ(psx_bios_image.crc32, 0x9C1E9108u);
    // The tables are compared by address: activation publishes the backend's own arrays, unlike
    // the image, which is copied by value. The arrays must therefore outlive the activation.
    EXPECT_EQ(psx_bios_kernel_bodies, k_bodies);
    EXPECT_EQ(psx_bios_kernel_body_count, 2u);
    EXPECT_EQ(psx_bios_kernel_patch_ranges, k_patch);
    EXPECT_EQ(psx_bios_kernel_patch_range_count, 1u);
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr) << "activation switches high-level emulation off";
    EXPECT_EQ(psx_bios_hle_enabled(), 0);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 0);
    // Sets boot skip to 1 with emulation off, a state that a successful activation would clear.
    // Finding it still 1 below shows that the refused calls changed nothing.
    psx_bios_hle_configure(0, 1);

    PsxBiosBackend no_image{};
    EXPECT_EQ(psx_bios_activate(nullptr), 0);
    EXPECT_EQ(psx_bios_activate(&no_image), 0);
    EXPECT_EQ(psx_bios_active, &b) << "a refused activation keeps the active backend";
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 1) << "and leaves high-level emulation as configured";
    // This fixture's own TearDown code resets only the registry count and active pointer, so the
    // emulation switches are turned off here.
    psx_bios_hle_configure(0, 0);
}

TEST_F(BiosBackend, EntryPointsForwardToTheActiveBackend) {
    psx_dispatch(&ctx, 0x10);  // none active: nothing runs
    psx_dispatch_call(&ctx, 0x10, 0x20);
    EXPECT_TRUE(g_calls.log.empty());
    ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
    psx_dispatch(&ctx, 0xB0);
    psx_dispatch_call(&ctx, 0xA0, 0x80001000);
    // Decimal forms of the arguments above: 0xB0 is 176, 0xA0 is 160 and 0x80001000 is 2147487744.
    // Comparing the whole vector also checks the order and that nothing extra ran.
    EXPECT_EQ(g_calls.log, (std::vector<std::string>{"builtin 176", "builtin call 160 2147487744"}));
}

}  // namespace
