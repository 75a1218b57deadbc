// A guest program reads FILE.BIN from the fixture disc as a title's loader would: its own interrupt handler, the
// drive's commands, one sector by DMA channel 3 and the next through the data register, then Pause. It runs as a
// guest session on the real clock, interrupt controller and DMA, once at real speed and once instant; afterwards the
// drive's diagnostics must hold what it asked and what it got.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom_spu/cdrom_internal.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "guest_results.h"
#include "host/guest_session.h"
#include "support/cdrom_disc.h"
#include "support/guest_machine.h"

namespace {

uint32_t result(uint32_t address) {
  uint32_t v = 0xDEADDEADu;
  Tovrik::guest_session_peek(address, &v);
  return v;
}

}  // namespace

TEST(CdromGuest, AProgramReadsAFileByDmaAndTheDataRegisterUnderItsOwnHandler) {
  const struct {
    const char* name;
    int32_t divisor;
  } cases[] = {{"divisor 1", 1}, {"divisor 0", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tovrik_boot_guest_machine();
    cdrom_set_instant_rate(32);
    tovrik_cdrom_mount_fixture(CdromFixture::Raw);
    cdrom_set_game_speed(c.divisor);
    cdrom_notify_game_started();
    const uint64_t fires0 = cdrom_get_dataready_fires();

    Tovrik::GuestSessionOptions options;
    options.title = Tovrik::GuestTitleMode::Off;
    options.max_cycles = 200000000;
    const Tovrik::GuestSessionResult r =
        Tovrik::guest_session_run(std::string(TOVRIK_GUEST_DIR) + "/cdrom_read.exe", options);
    ASSERT_EQ(r.exit, Tovrik::GuestExit::Returned) << r.error << " after " << r.cycles << " cycles";
    EXPECT_EQ(result(GUEST_CD_DONE), GUEST_DONE_MAGIC);

    EXPECT_EQ(result(GUEST_CD_COUNT(3)), 4u) << "INT3 of Setmode, Setloc, ReadN and Pause";
    EXPECT_EQ(result(GUEST_CD_COUNT(2)), 1u) << "Pause's INT2";
    EXPECT_GE(result(GUEST_CD_COUNT(1)), 2u) << "an INT1 per sector";
    EXPECT_EQ(result(GUEST_CD_COUNT(1)), cdrom_get_dataready_fires() - fires0) << "every INT1 raised was handled";
    EXPECT_EQ(result(GUEST_CD_COUNT(0)) + result(GUEST_CD_COUNT(4)) + result(GUEST_CD_COUNT(5)), 0u)
        << "no stray or error interrupt";
    EXPECT_EQ(g_cdrom.reading, 0) << "paused";

    const std::vector<uint8_t> disc = disc_fixture::iso_user_sectors(40);
    const uint8_t* file = disc.data() + disc_fixture::kFileBinLba * disc_fixture::kUser;
    const uint8_t* got = g_psx_ram + (GUEST_CD_DATA & 0x1FFFFFu);
    EXPECT_EQ(std::memcmp(got, file, disc_fixture::kFileBinSize), 0) << "RAM holds FILE.BIN";
    EXPECT_EQ(std::memcmp(got, file, 2 * disc_fixture::kUser), 0) << "and the rest of its two sectors";
  }
}

TEST(CdromGuest, TheDiagnosticsHoldWhatTheProgramAskedAndWhatItGot) {
  tovrik_boot_guest_machine();
  cdrom_set_instant_rate(32);
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);  // the reset clears the trace and both histories
  cdrom_set_game_speed(1);
  cdrom_notify_game_started();
  cdrom_timing_reset();
  Tovrik::GuestSessionOptions options;
  options.title = Tovrik::GuestTitleMode::Off;
  options.max_cycles = 200000000;
  const Tovrik::GuestSessionResult r =
      Tovrik::guest_session_run(std::string(TOVRIK_GUEST_DIR) + "/cdrom_read.exe", options);
  ASSERT_EQ(r.exit, Tovrik::GuestExit::Returned) << r.error;
  ASSERT_EQ(result(GUEST_CD_DONE), GUEST_DONE_MAGIC);

  // Its commands in order, with their parameters and first responses.
  const CdromCommandRecord* cmds = nullptr;
  const uint64_t nc = cdrom_debug_get_command_history(&cmds);
  std::vector<std::string> ran;
  for (uint64_t s = 0; s < nc; ++s) {
    const CdromCommandRecord& c = cmds[s % 8192];
    if (c.kind != 'C') continue;
    char line[96];
    int at = std::snprintf(line, sizeof line, "%02X(", c.command);
    for (int i = 0; i < c.param_count; ++i) at += std::snprintf(line + at, sizeof line - at, "%s%02X", i ? " " : "", c.params[i]);
    at += std::snprintf(line + at, sizeof line - at, ")->");
    for (int i = 0; i < c.response_count; ++i)
      at += std::snprintf(line + at, sizeof line - at, "%s%02X", i ? " " : "", c.response[i]);
    ran.push_back(line);
  }
  const std::vector<std::string> want = {"0E(80)->02", "02(00 02 21)->02", "06()->22", "09()->02"};
  EXPECT_EQ(ran, want);

  // The sectors it read, from LBA 21 on, with their first 128 bytes; the timing window counts each delivered one.
  const CdromSectorRecord* secs = nullptr;
  const uint64_t ns = cdrom_debug_get_sector_history(&secs);
  ASSERT_GE(ns, 2u);
  const std::vector<uint8_t> disc = disc_fixture::iso_user_sectors(40);
  uint64_t delivered = 0;
  for (uint64_t s = 0; s < ns; ++s) {
    const CdromSectorRecord& rec = secs[s];
    EXPECT_EQ(rec.lba, int32_t(21 + s));
    EXPECT_EQ(rec.captured, 128);
    EXPECT_EQ(std::memcmp(rec.bytes, disc.data() + size_t(rec.lba) * 2048, 128), 0) << "sector " << rec.lba;
    delivered += rec.delivered;
  }
  char json[2048];
  ASSERT_EQ(cdrom_timing_stats_json(json, sizeof json), 1);
  const std::string text = json;
  const size_t at = text.find("\"data_sectors\":");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(std::strtoull(text.c_str() + at + 15, nullptr, 10), delivered) << text;
  EXPECT_EQ(delivered, ns);
}
