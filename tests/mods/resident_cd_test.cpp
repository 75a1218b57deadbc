// Resident CD reads through the plugin calls, on the real CD-ROM controller, bus and clock: a ReadN stream started
// through the registers is finished at once into guest RAM, or given its next sector; every refusal (the plugin
// call's own checks, the host-output scope, bytes that differ from the image) reaches no controller state and writes
// no RAM, and the drive keeps reading from the image.
#include <cstring>
#include <optional>
#include <vector>

#include "cdrom_spu/cdrom_test_util.h"
#include "mods/mod_hooks.h"
#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"

using namespace cdt;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kLba = 20, kCount = 3, kRamAt = 0x40000u;

// A double-speed ReadN stream at kLba in 2048-byte mode, its INT3 taken: quiet, its first sector not due.
void start_stream() {
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);
  exchange(0x0E, {0x80});
  setloc(kLba);
  command(0x06);
  ASSERT_EQ(wait_irq(), 3);
  response();
  ack();
}

// Host output: a host_output plugin's hook running under an own-view plan.
struct HostOutputScope {
  HostOutputScope() {
    TovrikV4::s_host_output_depth = 1;
    TovrikV4::runtime_mods().netplay_view_plan = true;
  }
  ~HostOutputScope() {
    TovrikV4::s_host_output_depth = 0;
    TovrikV4::runtime_mods().netplay_view_plan = false;
  }
};

}  // namespace

TEST(ModResidentCd, AWholeReadLandsInGuestRamAndTheDriveMovesPast) {
  start_stream();
  std::memset(g_psx_ram + kRamAt, 0xEE, kCount * 2048);
  const Bytes run = fixture_run(kLba, kCount);
  ASSERT_EQ(psx_mod_resident_cd_read(0x80000000u | kRamAt, run.data(), kLba, kCount), 1);
  EXPECT_EQ(std::memcmp(g_psx_ram + kRamAt, run.data(), run.size()), 0);
  EXPECT_EQ(g_cdrom.reading, 0);
  EXPECT_EQ(cdrom_msf_to_lba(g_cdrom.read_min, g_cdrom.read_sec, g_cdrom.read_sect), int32_t(kLba + kCount));
}

TEST(ModResidentCd, RefusalsChangeNothing) {
  const Bytes good = fixture_run(kLba, kCount);
  Bytes first = good, last = good;
  first[17] ^= 1;
  last[2 * 2048 + 2047] ^= 1;
  const struct {
    const char* why;
    uint32_t address;
    const Bytes* data;
    uint32_t count;
    bool host_output;
  } cases[] = {
      {"an address 2 past a multiple of 4", kRamAt + 2, &good, kCount, false},
      {"no sectors", kRamAt, &good, 0, false},
      {"2097152 sectors", kRamAt, &good, 2097152, false},
      {"no data", kRamAt, nullptr, kCount, false},
      {"inside host output", kRamAt, &good, kCount, true},
      {"the first sector differs in one byte", kRamAt, &first, kCount, false},
      {"the last sector differs in one byte", kRamAt, &last, kCount, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    start_stream();
    std::memset(g_psx_ram + kRamAt, 0xEE, kCount * 2048);
    const Bytes before = controller_state();
    {
      std::optional<HostOutputScope> scope;
      if (c.host_output) scope.emplace();
      EXPECT_EQ(psx_mod_resident_cd_read(c.address, c.data ? c.data->data() : nullptr, kLba, c.count), 0);
      if (c.host_output) {
        EXPECT_EQ(psx_mod_resident_cd_sector(kLba, good.data()), 0);
      }
    }
    EXPECT_EQ(controller_state(), before);
    EXPECT_EQ(g_psx_ram[kRamAt], 0xEE) << "no RAM written";
    // The drive goes on with the image: the first sector arrives as INT1.
    EXPECT_EQ(wait_irq(4 * kP2), 1);
    EXPECT_EQ(cdrom_get_delivered_lba(), int32_t(kLba));
  }
}

TEST(ModResidentCd, TheNextSectorIsFedEarly) {
  start_stream();
  EXPECT_EQ(psx_mod_resident_cd_sector(kLba, tovrik_cdrom_fixture_user(kLba + 1).data()), 0) << "another sector";
  EXPECT_EQ(psx_mod_resident_cd_sector(kLba, tovrik_cdrom_fixture_user(kLba).data()), 1);
  EXPECT_EQ(g_cdrom.irq_flag, 1) << "INT1 at once";
  EXPECT_EQ(cdrom_get_delivered_lba(), int32_t(kLba));
}
