// Disc data a plugin appends from its activation callback, read back through the real disc reader: extents behind a
// raw MODE2 image built here, appended CD audio tracks in the audio view, and the limits of both.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "disc/disc_fixture.h"
#include "disc/disc_neighbours.h"
#include "disc/iso_flat.h"
#include "mods/mod_hooks.h"
#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"
#include "resolve_fixture.h"
#include "support/test_tmp.h"

extern "C" void mod_runtime_activate_plugins(void);

using TovrikV4::ModResolution;
using TovrikV4::runtime_mods;
using resolve_test::write_bytes;
namespace df = disc_fixture;

namespace {

constexpr uint32_t kDiscSectors = 80;
constexpr uint32_t kExtentBytes = 2336;

// What the activation callback asks and gets; set by each test before activation.
struct Request {
  uint64_t offset = 0;
  uint32_t sectors = 0;
  int times = 1;
  int results[2] = {-1, -1};
  uint32_t lbas[2] = {};
  PsxModCddaTrackSource tracks[3] = {};
  uint32_t track_count = 0;
  int track_result = -1;
  uint32_t starts[3] = {}, lengths[3] = {};
} g_request;

void append_on_activation() {
  for (int k = 0; k < g_request.times; ++k)
    g_request.results[k] =
        psx_mod_append_disc_extent("data", g_request.offset, g_request.sectors, &g_request.lbas[k]);
  if (g_request.track_count)
    g_request.track_result =
        psx_mod_append_cdda_tracks(g_request.tracks, g_request.track_count, g_request.starts, g_request.lengths);
}

struct DiscExtents : ::testing::Test {
  std::filesystem::path bin;
  std::shared_ptr<std::vector<uint8_t>> data = std::make_shared<std::vector<uint8_t>>();
  void SetUp() override {
    static const bool registered = psx_mod_register_activation_plugin("ext.plugin", append_on_activation) == 1;
    ASSERT_TRUE(registered);
    const auto dir = tovrik_test_dir();
    bin = dir / "extents.bin";
    write_bytes(bin, df::raw_sectors(df::iso_user_sectors(kDiscSectors), 0, 2));
    // Four extent sectors: subheader copies equal, payload numbered by sector.
    data->assign(size_t(4) * kExtentBytes + 2352 * 3, 0);
    for (uint32_t s = 0; s < 4; ++s) {
      uint8_t* p = data->data() + size_t(s) * kExtentBytes;
      p[2] = p[6] = 0x08;
      for (uint32_t i = 8; i < kExtentBytes; ++i) p[i] = uint8_t(s * 31 + i);
    }
    g_request = Request{};
    TovrikV4::RuntimeMods& m = runtime_mods();
    m.initialized = true;
    m.plan = ModResolution{};
    m.plan.ok = true;
    ModResolution::Plugin p;
    p.id = "ext.plugin";
    p.package = "ext.package";
    p.feature = "main";
    m.plan.plugins = {p};
    ModResolution::Resource r;
    r.package = "ext.package";
    r.feature = "main";
    r.id = "data";
    r.path = bin;
    r.data = data;
    m.plan.resources = {r};
    m.source_disc_path = bin;
    m.disc_patches_enabled = true;
  }
  void TearDown() override {
    TovrikV4::RuntimeMods& m = runtime_mods();
    m.plan = ModResolution{};
    mod_runtime_activate_plugins();
    m.initialized = false;
    m.disc_patches_enabled = false;
    m.source_disc_path.clear();
    m.disc_extents.clear();
    m.audio_tracks.clear();
    m.extent_base = 0;
  }
};

}  // namespace

TEST_F(DiscExtents, ExtentsFollowTheDiscAndReadAsMode2Sectors) {
  g_request.sectors = 2;
  g_request.times = 2;
  mod_runtime_activate_plugins();
  ASSERT_EQ(g_request.results[0], 1);
  ASSERT_EQ(g_request.results[1], 1);
  EXPECT_EQ(g_request.lbas[0], kDiscSectors);
  EXPECT_EQ(g_request.lbas[1], kDiscSectors + 2) << "the second starts where the first ends";
  EXPECT_EQ(runtime_mods().extent_base, kDiscSectors);

  void* h = iso_open(bin.string().c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(iso_sector_count(h), kDiscSectors + 4);
  EXPECT_EQ(iso_track_count(h), 2);
  EXPECT_EQ(iso_track_start_lba(h, 2), kDiscSectors);
  uint8_t raw[2352];
  ASSERT_EQ(iso_read_raw_sector(h, int32_t(kDiscSectors + 1), raw, sizeof raw), 1);
  const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  EXPECT_EQ(std::memcmp(raw, sync, 12), 0);
  // LBA 81 + 150 = 231 = 00:03:06.
  EXPECT_EQ(raw[12], 0x00);
  EXPECT_EQ(raw[13], 0x03);
  EXPECT_EQ(raw[14], 0x06);
  EXPECT_EQ(raw[15], 2);
  EXPECT_EQ(std::memcmp(raw + 16, data->data() + kExtentBytes, kExtentBytes), 0);
  uint8_t user[2048];
  ASSERT_EQ(iso_read_sector(h, int32_t(kDiscSectors + 3), user, sizeof user), 1);
  EXPECT_EQ(std::memcmp(user, data->data() + kExtentBytes + 8, 2048), 0) << "both extents take the same sectors";
  iso_close(h);

  runtime_mods().disc_patches_enabled = false;
  EXPECT_EQ(mod_runtime_disc_extent_start(), 0u) << "nothing before disc patches are enabled";
  EXPECT_EQ(mod_runtime_disc_sector_count(kDiscSectors), kDiscSectors);
}

TEST_F(DiscExtents, BadExtentsAreRefused) {
  struct Case {
    const char* why;
    uint64_t offset;
    uint32_t sectors;
    bool corrupt;
  } cases[] = {
      {"longer than the resource", kExtentBytes, 7, false},
      {"offset past the resource", 1u << 30, 1, false},
      {"differing subheader copies", 0, 3, true},
      {"no sectors", 0, 0, false},
  };
  for (const Case& c : cases) {
    g_request = Request{};
    g_request.offset = c.offset;
    g_request.sectors = c.sectors;
    if (c.corrupt) (*data)[2 * kExtentBytes + 6] ^= 1;
    mod_runtime_activate_plugins();
    if (c.corrupt) (*data)[2 * kExtentBytes + 6] ^= 1;
    EXPECT_EQ(g_request.results[0], 0) << c.why;
    EXPECT_EQ(g_request.lbas[0], 0u) << c.why;
    EXPECT_TRUE(runtime_mods().disc_extents.empty()) << c.why;
  }
  uint32_t lba = 9;
  EXPECT_EQ(psx_mod_append_disc_extent("data", 0, 1, &lba), 0) << "outside activation";
  EXPECT_EQ(lba, 0u);
}

TEST_F(DiscExtents, AudioTracksMakeTheirOwnView) {
  g_request.track_count = 3;
  for (uint32_t k = 0; k < 3; ++k) g_request.tracks[k] = {"data", 4 * kExtentBytes + 2352 * k, 1, 0};
  mod_runtime_activate_plugins();
  ASSERT_EQ(g_request.track_result, 1);
  EXPECT_EQ(g_request.starts[0], 150u);
  EXPECT_EQ(g_request.starts[2], 152u);
  EXPECT_EQ(g_request.lengths[1], 1u);
  void* h = iso_open(bin.string().c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(iso_cdda_track_count(h), 4);
  EXPECT_EQ(mod_runtime_cdda_track_start(2), 150u);
  EXPECT_EQ(mod_runtime_cdda_track_start(1), 0u);
  EXPECT_EQ(mod_runtime_cdda_track_start(0), 153u) << "the end of track 4";
  iso_close(h);

  // A record that fails leaves nothing of the call behind.
  g_request = Request{};
  g_request.track_count = 2;
  g_request.tracks[0] = {"data", 0, 1, 0};
  g_request.tracks[1] = {"data", 0, 100000, 0};  // longer than the resource
  mod_runtime_activate_plugins();
  EXPECT_EQ(g_request.track_result, 0);
  EXPECT_EQ(g_request.starts[0], 0u);
  EXPECT_TRUE(runtime_mods().audio_tracks.empty());
}

namespace {
int g_many_appended = 0;
void append_many() {
  uint32_t lba = 0;
  for (int k = 0; k < 98; ++k) g_many_appended += psx_mod_append_disc_extent("data", 0, 1, &lba);
}
}  // namespace

// The resident pack reads the disc on a thread of its own while activation may append.
TEST_F(DiscExtents, ReadsWhileActivationAppendsNeverTorn) {
  static const bool registered = psx_mod_register_activation_plugin("ext.many", append_many) == 1;
  ASSERT_TRUE(registered);
  runtime_mods().plan.plugins[0].id = "ext.many";
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> served{0};
  std::thread reader([&] {
    uint8_t raw[2352];
    while (!stop.load()) {
      const uint32_t count = mod_runtime_disc_sector_count(kDiscSectors);
      for (uint32_t lba = kDiscSectors; lba < count; ++lba)
        served += uint64_t(mod_runtime_read_disc_extent(lba, 1, raw, sizeof raw));
    }
  });
  for (int round = 0; round < 8; ++round) {
    g_many_appended = 0;
    mod_runtime_activate_plugins();
    EXPECT_EQ(g_many_appended, 98);
  }
  stop = true;
  reader.join();
  EXPECT_EQ(mod_runtime_disc_sector_count(kDiscSectors), kDiscSectors + 98);
}
