// Disc data a plugin appends from its activation callback, read back through the real disc reader: extents behind a
// raw MODE2 image built here, appended CD audio tracks in the audio view, and the limits of both.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "disc/disc_fixture.h"
#include "disc/iso_flat.h"
#include "mods/mod_disc_files.h"
#include "mods/mod_hooks.h"
#include "mods/mod_plan_apply.h"
#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"
#include "plugin_plan.h"
#include "resolve_fixture.h"
#include "support/test_tmp.h"

// Each test drives appends the way a plugin does, from inside an activation. The test fills
// g_request and calls mod_runtime_activate_plugins; append_on_activation then makes the calls and
// stores their results back in g_request, where the test checks them. What was appended is read
// back through an iso_open handle or the mod_runtime_ queries. The fixture sets up an 80-sector
// image and a small in-memory resource named "data" beforehand. Request, plan and runtime state
// are global, so SetUp and TearDown reset them around each case.
extern "C" void mod_runtime_activate_plugins(void);

using TovrikV4::ModResolution;
using TovrikV4::runtime_mods;
using resolve_test::write_bytes;
namespace df = disc_fixture;

namespace {

// SetUp builds the image with exactly this many sectors, so the first appended sector gets LBA 80.
constexpr uint32_t kDiscSectors = 80;
// A raw MODE2 sector without its 12 sync and 4 header bytes: 2352 - 16 = 2336. The resource holds
// extent sectors in this form.
constexpr uint32_t kExtentBytes = 2336;

// What the activation callback asks and gets; set by each test before activation.
struct Request {
  uint64_t offset = 0;
  uint32_t sectors = 0;
  // At most 2, the size of results and lbas, which the callback indexes without a check.
  int times = 1;
  // -1 tells a call that was not made from one refused with 0.
  int results[2] = {-1, -1};
  uint32_t lbas[2] = {};
  // One entry more than the 98 audio tracks the runtime accepts, so that a test can ask for too
  // many in one call.
  PsxModCddaTrackSource tracks[99] = {};
  uint32_t track_count = 0;
  int track_result = -1;
  uint32_t starts[99] = {}, lengths[99] = {};
  uint32_t more_sectors = 0;  // a second extent call of this many sectors, when not 0
  int more_result = -1;
  std::function<void()> then;  // runs last
} g_request;

// Extents go first, then tracks, then `then`, which sees the lists as the earlier calls left them.
// Only `times` controls the first loop, so a request with nothing but tracks also makes one extent
// call of 0 sectors, which is refused and changes nothing.
void append_on_activation() {
  for (int k = 0; k < g_request.times; ++k)
    g_request.results[k] =
        psx_mod_append_disc_extent("data", g_request.offset, g_request.sectors, &g_request.lbas[k]);
  if (g_request.more_sectors) {
    uint32_t lba = 0;
    g_request.more_result = psx_mod_append_disc_extent("data", 0, g_request.more_sectors, &lba);
  }
  if (g_request.track_count)
    g_request.track_result =
        psx_mod_append_cdda_tracks(g_request.tracks, g_request.track_count, g_request.starts, g_request.lengths);
  if (g_request.then) g_request.then();
}

struct DiscExtents : ::testing::Test {
  std::filesystem::path bin;
  // Shared with the plan's resource, so bytes changed here are what the next activation checks.
  std::shared_ptr<std::vector<uint8_t>> data = std::make_shared<std::vector<uint8_t>>();
  void SetUp() override {
    // The initializer of a local static runs once, so the callback is registered once per process
    // although SetUp runs for every test.
    static const bool registered = psx_mod_register_activation_plugin("ext.plugin", append_on_activation) == 1;
    ASSERT_TRUE(registered);
    const auto dir = tovrik_test_dir();
    bin = dir / "extents.bin";
    write_bytes(bin, df::raw_sectors(df::iso_user_sectors(kDiscSectors), 0, 2));
    // Four extent sectors: subheader copies equal, payload numbered by sector.
    data->assign(size_t(4) * kExtentBytes + 2352 * 3, 0);
    for (uint32_t s = 0; s < 4; ++s) {
      uint8_t* p = data->data() + size_t(s) * kExtentBytes;
      // Bytes 0-3 and 4-7 are the two subheader copies; an extent whose copies differ is refused.
      p[2] = p[6] = 0x08;
      // Sector 1 begins its payload with 31 + 8 = 39 where sector 0 has 8, so a read from the
      // wrong sector shows.
      for (uint32_t i = 8; i < kExtentBytes; ++i) p[i] = uint8_t(s * 31 + i);
    }
    g_request = Request{};
    TovrikV4::RuntimeMods& m = mods_test::plan_with_plugin("ext.plugin", "ext.package");
    ModResolution::Resource r;
    r.package = "ext.package";
    r.feature = "main";
    // The name that extent calls and track records pass to reach these bytes.
    r.id = "data";
    r.path = bin;
    r.data = data;
    m.plan.resources = {r};
    m.source_disc_path = bin;
    mod_runtime_enable_disc_patches();
  }
  void TearDown() override {
    TovrikV4::RuntimeMods& m = runtime_mods();
    // The plan is emptied before the activation, so no plugin is left to run a `then` whose
    // captured locals ended with the test body.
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
  // Both calls take the resource from offset 0, so the same two sectors land at 80-81 and again at
  // 82-83.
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
  // LBA 81 is the second sector of the first extent: sync, header and mode are generated, and the
  // other 2336 bytes come from resource sector 1.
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
  // A user read skips the 8 subheader bytes. LBA 83 is the second sector of the second extent,
  // hence resource sector 1 again.
  ASSERT_EQ(iso_read_sector(h, int32_t(kDiscSectors + 3), user, sizeof user), 1);
  EXPECT_EQ(std::memcmp(user, data->data() + kExtentBytes + 8, 2048), 0) << "both extents take the same sectors";
  iso_close(h);

  runtime_mods().disc_patches_enabled = false;
  EXPECT_EQ(mod_runtime_disc_extent_start(), 0u) << "nothing before disc patches are enabled";
  EXPECT_EQ(mod_runtime_disc_sector_count(kDiscSectors), kDiscSectors);
}

TEST_F(DiscExtents, BadExtentsAreRefused) {
  // The resource has 4 * 2336 + 3 * 2352 = 16400 bytes. From offset 2336 that leaves 14064, room
  // for 6 sectors (14016), so the first case asks for just one too many.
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
    // Turns the second copy's 0x08 into 0x09 while byte 2 keeps 0x08. It sits in the last of the
    // three sectors, so checking only the first would miss it.
    if (c.corrupt) (*data)[2 * kExtentBytes + 6] ^= 1;
    mod_runtime_activate_plugins();
    // The same XOR restores the byte for the cases that follow.
    if (c.corrupt) (*data)[2 * kExtentBytes + 6] ^= 1;
    EXPECT_EQ(g_request.results[0], 0) << c.why;
    EXPECT_EQ(g_request.lbas[0], 0u) << c.why;
    EXPECT_TRUE(runtime_mods().disc_extents.empty()) << c.why;
  }
  // Starts at 9 to show that a refused call writes 0 instead of leaving the value alone.
  uint32_t lba = 9;
  EXPECT_EQ(psx_mod_append_disc_extent("data", 0, 1, &lba), 0) << "outside activation";
  EXPECT_EQ(lba, 0u);
}

TEST_F(DiscExtents, AudioTracksMakeTheirOwnView) {
  g_request.track_count = 3;
  // The PCM lies behind the four extent sectors, one sector of 2352 bytes for each track.
  for (uint32_t k = 0; k < 3; ++k) g_request.tracks[k] = {"data", 4 * kExtentBytes + 2352 * k, 1, 0};
  mod_runtime_activate_plugins();
  ASSERT_EQ(g_request.track_result, 1);
  EXPECT_EQ(g_request.starts[0], 150u);
  EXPECT_EQ(g_request.starts[2], 152u);
  EXPECT_EQ(g_request.lengths[1], 1u);
  void* h = iso_open(bin.string().c_str());
  ASSERT_NE(h, nullptr);
  // The data track counts as track 1, so the three appended ones are tracks 2 to 4.
  EXPECT_EQ(iso_cdda_track_count(h), 4);
  EXPECT_EQ(mod_runtime_cdda_track_start(2), 150u);
  EXPECT_EQ(mod_runtime_cdda_track_start(1), 0u);
  EXPECT_EQ(mod_runtime_cdda_track_start(0), 153u) << "the end of track 4";
  iso_close(h);

  // A record that fails leaves nothing of the call behind.
  g_request = Request{};
  g_request.track_count = 2;
  // Valid by itself, so the failure of the second record has to undo this one too.
  g_request.tracks[0] = {"data", 0, 1, 0};
  g_request.tracks[1] = {"data", 0, 100000, 0};  // longer than the resource
  mod_runtime_activate_plugins();
  EXPECT_EQ(g_request.track_result, 0);
  EXPECT_EQ(g_request.starts[0], 0u);
  EXPECT_TRUE(runtime_mods().audio_tracks.empty());
}

namespace {

// A raw disc of `sectors` sectors whose first 30 hold the ISO9660 track and the rest a hole of the file.
void write_sparse_disc(const std::filesystem::path& p, uint32_t sectors) {
  write_bytes(p, df::raw_sectors(df::iso_user_sectors(30), 0, 2));
  // For 449848 sectors the file grows to 1058042496 bytes, with zeros behind the written start.
  std::filesystem::resize_file(p, uint64_t(sectors) * 2352);
}

// A cue sheet: the 30-sector data track, then one audio file per entry of `audio` (its sector count, its pregap),
// each file sparse behind its first sector.
std::filesystem::path write_audio_cue(const std::filesystem::path& dir, const std::vector<std::pair<uint32_t, uint32_t>>& audio) {
  write_bytes(dir / "data.bin", df::raw_sectors(df::iso_user_sectors(30), 0, 2));
  std::string cue = "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
  for (size_t k = 0; k < audio.size(); ++k) {
    // The first entry is track 2, in a2.bin, because the data track is number 1.
    const std::string name = "a" + std::to_string(k + 2) + ".bin";
    write_bytes(dir / name, df::audio_sectors(1, uint32_t(k)));
    std::filesystem::resize_file(dir / name, uint64_t(audio[k].first) * 2352);
    char track[160];
    std::snprintf(track, sizeof track, "FILE \"%s\" BINARY\n  TRACK %02zu AUDIO\n", name.c_str(), k + 2);
    cue += track;
    if (audio[k].second) {
      // The pregap goes into the frame field alone, so it must stay below 75. It is part of the
      // file's sector count: 25 sectors with a pregap of 10 leave 15 from INDEX 01.
      std::snprintf(track, sizeof track, "    INDEX 00 00:00:00\n    INDEX 01 00:00:%02u\n", audio[k].second);
      cue += track;
    } else {
      cue += "    INDEX 01 00:00:00\n";
    }
  }
  const std::filesystem::path path = dir / "disc.cue";
  write_bytes(path, std::vector<uint8_t>(cue.begin(), cue.end()));
  return path;
}

// A record that copies a track of the source disc carries no resource, offset or length; the
// length comes from the disc's layout.
PsxModCddaTrackSource copied(uint32_t track) { return {nullptr, 0, 0, track}; }
PsxModCddaTrackSource pcm_track() { return {"data", 4 * kExtentBytes, 1, 0}; }

}  // namespace

TEST_F(DiscExtents, ExtentsEndByLba449850) {
  // 449850 + 150 = 450000 would be 100:00:00, which no longer fits the header's two minute digits,
  // so an extent may end there but not pass it.
  const uint32_t s = 449850 - 2;
  write_sparse_disc(bin, s);
  g_request.sectors = 2;
  g_request.more_sectors = 1;
  int replaced = -1;
  // Runs after both extent calls, when the range is already full, so even the one sector for a
  // 1-byte file finds no room.
  g_request.then = [&] {
    const uint8_t byte = 1;
    uint32_t lba = 0;
    replaced = psx_mod_replace_disc_file("SYSTEM.CNF", &byte, 1, &lba);
  };
  mod_runtime_activate_plugins();
  EXPECT_EQ(g_request.results[0], 1) << "ends exactly at 449850";
  EXPECT_EQ(g_request.lbas[0], s);
  EXPECT_EQ(g_request.more_result, 0) << "one past";
  EXPECT_EQ(replaced, 0) << "a replacement past it too";
  EXPECT_EQ(mod_runtime_disc_sector_count(s), 449850u);
  void* h = iso_open(bin.string().c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(iso_sector_count(h), 449850u);
  uint8_t raw[2352];
  ASSERT_EQ(iso_read_raw_sector(h, 449849, raw, sizeof raw), 1);
  EXPECT_EQ(raw[12], 0x99) << "449849 + 150 = 99:59:74";
  EXPECT_EQ(raw[13], 0x59);
  EXPECT_EQ(raw[14], 0x74);
  iso_close(h);
}

TEST_F(DiscExtents, AnExtentAtLba4350HasTheHeaderOfMinuteOne) {
  // The sector before, 4349, has the address 00:59:74, so frames carry into seconds and seconds
  // into minutes exactly here.
  write_sparse_disc(bin, 4350);
  g_request.sectors = 1;
  mod_runtime_activate_plugins();
  ASSERT_EQ(g_request.lbas[0], 4350u);
  uint8_t raw[2352];
  ASSERT_EQ(mod_runtime_read_disc_extent(4350, 1, raw, sizeof raw), 1);
  EXPECT_EQ(raw[12], 0x01) << "4350 + 150 = 01:00:00";
  EXPECT_EQ(raw[13], 0x00);
  EXPECT_EQ(raw[14], 0x00);
  EXPECT_EQ(raw[15], 2);
  EXPECT_EQ(mod_runtime_read_disc_extent(4350, 1, raw, 2351), 0) << "a raw buffer shorter than 2352";
}

TEST_F(DiscExtents, TracksOf1000SectorsFollowEachOther) {
  // Set before activation, since the track numbers in the copied records refer to the disc at this
  // path.
  runtime_mods().source_disc_path = write_audio_cue(bin.parent_path(), {{1000, 0}, {1000, 0}});
  g_request.track_count = 2;
  g_request.tracks[0] = copied(2);
  g_request.tracks[1] = copied(3);
  mod_runtime_activate_plugins();
  ASSERT_EQ(g_request.track_result, 1);
  EXPECT_EQ(g_request.starts[0], 150u);
  EXPECT_EQ(g_request.starts[1], 1150u);
  EXPECT_EQ(mod_runtime_cdda_track_start(3), 1150u);
  EXPECT_EQ(mod_runtime_cdda_track_start(0), 2150u);
}

TEST_F(DiscExtents, CopiedAudioTracksRunToTheNextPregapOrTheDiscsEnd) {
  // Tracks 2-5 at 30, 50, 80 (pregap of 10, start 90) and 105; the disc ends at 117.
  runtime_mods().source_disc_path = write_audio_cue(bin.parent_path(), {{20, 0}, {30, 0}, {25, 10}, {12, 0}});
  g_request.track_count = 3;
  // The view follows the order of the records, not the disc's: disc track 5 comes second, at 150 +
  // 30 = 180.
  g_request.tracks[0] = copied(3);
  g_request.tracks[1] = copied(5);
  g_request.tracks[2] = copied(4);
  mod_runtime_activate_plugins();
  ASSERT_EQ(g_request.track_result, 1);
  EXPECT_EQ(g_request.lengths[0], 30u) << "to the pregap of track 4";
  EXPECT_EQ(g_request.lengths[1], 12u) << "the last track to the disc's end";
  EXPECT_EQ(g_request.lengths[2], 15u) << "from its INDEX 01";
  EXPECT_EQ(g_request.starts[1], 180u);
  uint8_t buf[2352];
  int32_t source = -1;
  // 2 marks a sector to be taken from the source disc, with its LBA in `source`. 153 is 3 sectors
  // into the copy of track 3, which starts at 50, so 53.
  EXPECT_EQ(mod_runtime_read_cdda_sector(153, buf, sizeof buf, &source), 2);
  EXPECT_EQ(source, 53);
  EXPECT_EQ(mod_runtime_read_cdda_sector(182, buf, sizeof buf, &source), 2);
  EXPECT_EQ(source, 107);
  // 180 + 12 = 192 is the first sector of the copied track 4. It maps to INDEX 01 at 90, not to
  // the pregap at 80.
  EXPECT_EQ(mod_runtime_read_cdda_sector(192, buf, sizeof buf, &source), 2);
  EXPECT_EQ(source, 90);
  EXPECT_EQ(mod_runtime_read_cdda_sector(207, buf, sizeof buf, &source), 0) << "past the view";

  // In turn: the data track, a track the disc lacks, a record with neither resource nor track, and
  // a source track combined with an offset or with a resource. The good record in front has to be
  // dropped each time.
  for (const PsxModCddaTrackSource& bad : {copied(1), copied(6), copied(0), PsxModCddaTrackSource{nullptr, 1, 0, 2},
                                           PsxModCddaTrackSource{"data", 0, 1, 2}}) {
    g_request = Request{};
    g_request.track_count = 2;
    g_request.tracks[0] = copied(2);
    g_request.tracks[1] = bad;
    mod_runtime_activate_plugins();
    EXPECT_EQ(g_request.track_result, 0) << bad.source_track;
    EXPECT_TRUE(runtime_mods().audio_tracks.empty()) << bad.source_track;
  }
}

TEST_F(DiscExtents, AudioTracksEndByLba449849) {
  // Track 2 runs 449699 sectors: copied at 150 it ends exactly at 449849.
  runtime_mods().source_disc_path = write_audio_cue(bin.parent_path(), {{449699, 0}});
  g_request.track_count = 1;
  // This single sector moves the next start from 150 to 151, which makes the copy of track 2 end
  // one sector too late.
  g_request.tracks[0] = pcm_track();
  int copy_after_pcm = -1;
  g_request.then = [&] {
    const PsxModCddaTrackSource track = copied(2);
    uint32_t start = 9, length = 9;
    copy_after_pcm = psx_mod_append_cdda_tracks(&track, 1, &start, &length);
    EXPECT_EQ(start | length, 0u);
  };
  mod_runtime_activate_plugins();
  ASSERT_EQ(g_request.track_result, 1);
  EXPECT_EQ(copy_after_pcm, 0) << "151 + 449699 passes 449849";
  EXPECT_EQ(runtime_mods().audio_tracks.size(), 1u) << "the failed call left the list as it was";

  g_request = Request{};
  g_request.track_count = 1;
  g_request.tracks[0] = copied(2);
  mod_runtime_activate_plugins();
  ASSERT_EQ(g_request.track_result, 1);
  EXPECT_EQ(mod_runtime_cdda_track_start(0), 449849u);
}

TEST_F(DiscExtents, AtMost98AudioTracks) {
  // Each record is valid alone, so the count is the only reason for the refusal.
  for (uint32_t k = 0; k < 99; ++k) g_request.tracks[k] = pcm_track();
  g_request.track_count = 99;
  mod_runtime_activate_plugins();
  EXPECT_EQ(g_request.track_result, 0) << "99 in one call";
  EXPECT_TRUE(runtime_mods().audio_tracks.empty());

  g_request = Request{};
  for (uint32_t k = 0; k < 99; ++k) g_request.tracks[k] = pcm_track();
  g_request.track_count = 97;
  int results[3] = {-1, -1, -1};
  size_t sizes[3] = {};
  g_request.then = [&] {
    uint32_t starts[2], lengths[2];
    const PsxModCddaTrackSource two[2] = {pcm_track(), pcm_track()};
    // Refused as a whole, although the first of the two would still have fitted.
    results[0] = psx_mod_append_cdda_tracks(two, 2, starts, lengths);
    sizes[0] = runtime_mods().audio_tracks.size();
    results[1] = psx_mod_append_cdda_tracks(two, 1, starts, lengths);
    sizes[1] = runtime_mods().audio_tracks.size();
    results[2] = psx_mod_append_cdda_tracks(two, 1, starts, lengths);
    sizes[2] = runtime_mods().audio_tracks.size();
  };
  mod_runtime_activate_plugins();
  EXPECT_EQ(g_request.track_result, 1);
  EXPECT_EQ(results[0], 0) << "97 + 2 passes 98";
  EXPECT_EQ(sizes[0], 97u);
  EXPECT_EQ(results[1], 1) << "the 98th";
  EXPECT_EQ(results[2], 0) << "a 99th";
  EXPECT_EQ(sizes[2], 98u);
  EXPECT_EQ(mod_runtime_cdda_track_count(), 99) << "the data track and 98 audio tracks";
  // Track 2 starts at 150 and each track takes one sector, so track 99 starts 97 sectors later.
  EXPECT_EQ(mod_runtime_cdda_track_start(99), 150u + 97u);
}

namespace {
int g_many_appended = 0;
const uint8_t kReplacement[2500] = {7, 7, 7};  // not the 3000 bytes of the disc's file
// Each accepted call adds 1, so a complete run gives 98 + 1 = 99.
void append_many() {
  uint32_t lba = 0;
  for (int k = 0; k < 98; ++k) g_many_appended += psx_mod_append_disc_extent("data", 0, 1, &lba);
  g_many_appended += psx_mod_replace_disc_file("DATA/FILE.BIN", kReplacement, sizeof kReplacement, &lba);
}
}  // namespace

// The resident pack reads the disc on a thread of its own while activation may append.
TEST_F(DiscExtents, ReadsWhileActivationAppendsNeverTorn) {
  static const bool registered = psx_mod_register_activation_plugin("ext.many", append_many) == 1;
  ASSERT_TRUE(registered);
  // The plan's id selects the callback, so the next activations run append_many instead of the
  // fixture's.
  runtime_mods().plan.plugins[0].id = "ext.many";
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> served{0};
  std::atomic<uint64_t> file_reads{0};
  std::thread reader([&] {
    uint8_t raw[2352];
    std::vector<uint8_t> file(4096);
    TovrikV4::ModDiscReadSession session;
    while (!stop.load()) {
      // The count and the reads are separate calls, and an activation can rebuild the list between
      // them. A read may therefore find its sector gone, so its result is only counted.
      const uint32_t count = mod_runtime_disc_sector_count(kDiscSectors);
      for (uint32_t lba = kDiscSectors; lba < count; ++lba)
        served += uint64_t(mod_runtime_read_disc_extent(lba, 1, raw, sizeof raw));
      // The file as the effective view shows it: the disc's or the replacement, never a mix.
      uint32_t n = 0;
      if (psx_mod_read_disc_file("DATA/FILE.BIN", file.data(), uint32_t(file.size()), &n)) {
        ++file_reads;
        EXPECT_TRUE(n == df::kFileBinSize || n == sizeof kReplacement) << n;
        if (n == sizeof kReplacement) {
          EXPECT_EQ(file[0], 7);
        }
      }
    }
  });
  // At least 8 activations, and on until the reader has read the file a few times meanwhile.
  for (int round = 0; round < 8 || (file_reads.load() < 3 && round < 100000); ++round) {
    g_many_appended = 0;
    mod_runtime_activate_plugins();
    EXPECT_EQ(g_many_appended, 99);
  }
  // The reader uses this function's locals by reference, so it has to be joined before they end.
  stop = true;
  reader.join();
  EXPECT_GT(file_reads.load(), 0u);
  // 98 one-sector extents plus two sectors for the 2500-byte replacement, from the last round
  // alone: activations start over and do not add up.
  EXPECT_EQ(mod_runtime_disc_sector_count(kDiscSectors), kDiscSectors + 98 + 2);
}
