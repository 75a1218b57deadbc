// cdrom_audio.exe end to end on the audio disc of tests/disc/disc_fixture.h: a bare-metal guest plays the CD-DA
// track through the SPU in report mode and reads the SPU's CD capture buffers back by DMA channel 4, then reads the
// data sectors of an XA stream by DMA channel 3 while the drive decodes the filtered XA channel into the SPU's CD
// input. The real bus, clock, interrupt controller, DMA controller, SPU and interpreter run it, on our own cue/bin,
// on the CHD Debian's chdman makes of it, and on the cue/bin chdman extracts again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <unistd.h>

#include "cdrom_audio.h"
#include "cdrom_spu/cdrom_internal.h"
#include "cdrom_spu/spu.h"
#include "cdrom_spu/spu_internal.h"
#include "core/psx_memory.h"
#include "disc/disc_fixture.h"
#include "guest_results.h"
#include "host/guest_session.h"
#include "platform/plat_process.h"
#include "support/guest_machine.h"
#include "support/test_tmp.h"

namespace fs = std::filesystem;
namespace ad = disc_fixture::audio_disc;

namespace {

uint32_t peek(uint32_t addr) {
  uint32_t v = 0xDEADDEADu;
  Tovrik::guest_session_peek(addr, &v);
  return v;
}

const uint8_t* ram(uint32_t addr) { return g_psx_ram + (addr & 0x1FFFFFu); }

bool chdman_present() { return ::access("/usr/bin/chdman", X_OK) == 0 || ::access("/usr/local/bin/chdman", X_OK) == 0; }

bool run_tool(const std::vector<std::string>& argv, std::string* log) {
  const PlatRunResult r = plat_run(argv, PlatSpawnOptions{}, [&](std::string_view l) { log->append(l).append("\n"); },
                                   nullptr, 60000);
  return r.exit_code == 0;
}

// The magnitude of the `hz` component of `x` (sampled at 44100 Hz) under a Hann window.
double tone_magnitude(const std::vector<double>& x, double hz) {
  double re = 0, im = 0;
  const size_t n = x.size();
  for (size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n - 1));
    const double a = 2 * M_PI * hz * double(i) / 44100.0;
    re += w * x[i] * std::cos(a);
    im -= w * x[i] * std::sin(a);
  }
  return std::hypot(re, im);
}

// The frequency of `x` from its rising zero crossings, interpolated between samples.
double crossing_frequency(const std::vector<double>& x) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    if (!(x[i - 1] < 0 && x[i] >= 0)) continue;
    const double t = double(i - 1) + (-x[i - 1]) / (x[i] - x[i - 1]);
    if (first < 0) first = t;
    last = t;
    crossings++;
  }
  return crossings > 1 ? (crossings - 1) * 44100.0 / (last - first) : 0;
}

void run_program_on(const fs::path& disc) {
  tovrik_boot_guest_machine();
  spu_init();
  cdrom_set_instant_rate(32);
  cdrom_set_game_speed(1);
  cdrom_init(disc.string().c_str());
  ASSERT_TRUE(cdrom_has_disc()) << disc;
  cdrom_notify_game_started();

  Tovrik::GuestSessionOptions options;
  options.title = Tovrik::GuestTitleMode::Off;
  options.max_cycles = 400000000ull;
  const Tovrik::GuestSessionResult r =
      Tovrik::guest_session_run(std::string(TOVRIK_GUEST_DIR) + "/cdrom_audio.exe", options);
  ASSERT_EQ(r.exit, Tovrik::GuestExit::Returned) << r.error << " after " << r.cycles << " cycles";
  ASSERT_EQ(peek(CDA_DONE), GUEST_DONE_MAGIC);
  EXPECT_EQ(peek(CDA_OTHER_IRQS), 0u) << "no error or stray interrupt";

  // Track 2: a report at each sector whose number within its second is a multiple of 10, then the data end.
  uint32_t want_reports = 0;
  for (uint32_t lba = ad::kTrack2Start; lba < ad::kTrack2Start + ad::kTrack2Sectors; ++lba)
    want_reports += (lba + 150) % 75 % 10 == 0;
  EXPECT_EQ(peek(CDA_REPORTS), want_reports);
  EXPECT_EQ(peek(CDA_DATA_END), 1u);
  EXPECT_EQ(ram(CDA_LAST_REPORT)[1], 0x02) << "track 2";

  // The capture buffers, oldest sample first from the capture position: one run of the track, left and right.
  const std::vector<uint8_t> pcm = disc_fixture::cdda_tone_sectors(ad::kTrack2Sectors, 1000.0, ad::kCddaAmplitude);
  auto track = [&](size_t frame, int side) {
    const uint8_t* p = &pcm[4 * frame + 2 * side];
    return int16_t(uint16_t(p[0] | p[1] << 8));
  };
  auto capture = [&](size_t i, int side) {
    const uint8_t* p = ram(CDA_CAPTURE) + 0x400 * side + (g_spu.capture_pos + 2 * i) % 0x400;
    return int16_t(uint16_t(p[0] | p[1] << 8));
  };
  const size_t frames = pcm.size() / 4;
  long found = -1;
  for (size_t k = 0; k + 512 <= frames && found < 0; ++k) {
    size_t i = 0;
    while (i < 512 && capture(i, 0) == track(k + i, 0) && capture(i, 1) == track(k + i, 1)) ++i;
    if (i == 512) found = long(k);
  }
  EXPECT_GE(found, 0) << "the 512 captured frames are no contiguous run of the track";

  // The XA stream: every data sector between the audio sectors, in order, by DMA.
  ASSERT_EQ(peek(CDA_DATA_COUNT), CDA_DATA_SECTORS);
  const std::vector<uint8_t> user = disc_fixture::iso_user_sectors(ad::kTrack1Sectors);
  uint32_t n = 0, ch0 = 0;
  for (uint32_t lba = ad::kXaFirstLba; lba <= uint32_t(cdrom_get_delivered_lba()); ++lba) {
    if (ad::xa_channel_at(lba) == 0) ch0++;
    if (ad::xa_channel_at(lba) >= 0 || n >= CDA_DATA_SECTORS) continue;
    EXPECT_EQ(std::memcmp(ram(CDA_DATA + 2048 * n), &user[size_t(lba) * 2048], 2048), 0) << "data sector " << lba;
    n++;
  }
  EXPECT_EQ(n, CDA_DATA_SECTORS);

  // The CD input: 2352 frames of each channel-0 sector, a 1 kHz tone without channel 1's 3 kHz.
  std::vector<uint8_t> in(spu_cd_snapshot_bytes());
  spu_cd_snapshot_write(in.data());
  const uint32_t held = uint32_t(in[0] | in[1] << 8 | in[2] << 16 | uint32_t(in[3]) << 24);
  EXPECT_GE(ch0, 10u);
  EXPECT_EQ(held, 2352u * ch0) << ch0 << " channel-0 sectors read";
  std::vector<double> left;
  for (uint32_t i = 2352; i < held; ++i) left.push_back(double(int16_t(uint16_t(in[4 + 4 * i] | in[5 + 4 * i] << 8))));
  ASSERT_GT(left.size(), 10000u);
  const double hz = crossing_frequency(left);
  EXPECT_NEAR(hz, 1000.0, 5.0);
  const double db = 20 * std::log10(tone_magnitude(left, 1000.0) / tone_magnitude(left, 3000.0));
  EXPECT_GE(db, 40.0) << "the 3 kHz bin";
}

}  // namespace

TEST(CdromAudioGuest, CdDaThroughTheSpuAndAnXaStreamBetweenDataSectors) {
  const fs::path dir = tovrik_test_dir();
  const fs::path cue = ad::write(dir);
  {
    SCOPED_TRACE("our cue/bin");
    run_program_on(cue);
  }
  if (!chdman_present()) GTEST_SKIP() << "chdman (Debian package mame-tools) is not installed";
  std::string log;
  ASSERT_TRUE(run_tool({"chdman", "createcd", "-i", cue.string(), "-o", (dir / "disc.chd").string()}, &log)) << log;
  ASSERT_TRUE(run_tool({"chdman", "extractcd", "-i", (dir / "disc.chd").string(), "-o", (dir / "theirs.cue").string(),
                        "-ob", (dir / "theirs.bin").string()},
                       &log))
      << log;
  {
    SCOPED_TRACE("the CHD chdman made of it");
    run_program_on(dir / "disc.chd");
  }
  {
    SCOPED_TRACE("the cue/bin chdman extracted from that");
    run_program_on(dir / "theirs.cue");
  }
}
