// Host-enhancement requests and their parsers, the debug server's bulk RAM write, persistent game options and the
// audio-sync switch, on the real guest RAM.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/psx_memory.h"
#include "mods/psx_host_enh.h"
#include "support/guest_machine.h"
#include "support/test_tmp.h"

namespace {

// Each test calls a C-style entry point and compares the answer, the guest RAM, the file bytes or
// the JSON text with literal values. The state behind these calls belongs to the process:
// requests, appliers, the environment variable, option slots and the pacing switch can outlive a
// test, so the tests set what they rely on before checking it. The option tests share one path:
// write a file or leave it out, configure slots, then look at the result through the store call,
// the debug JSON or a save. Files are read and written in binary mode so that saved text compares
// byte for byte.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
void write_file(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Returns the buffer as a C string, so the text ends at the first NUL. The size has to hold the
// JSON for a full table of 32 slots, which one test reads to its closing bracket.
std::string debug_json() {
  std::vector<char> buf(8192);
  game_options_debug_json(buf.data(), static_cast<int>(buf.size()));
  return buf.data();
}

TEST(HostEnh, ResetZeroesEveryFieldAndImageLeavesDitheringUnset) {
  psx_host_enh_request_crt(1, 1, 80);
  psx_host_enh_request_post(1, 1, 30, 1, "x.glsl");
  psx_host_enh_request_image_dithering(2);
  psx_host_enh_reset();
  PsxHostEnhRequests r;
  // The 0xAB fill shows that the getter writes every byte: a field it skipped would keep the
  // pattern and fail the memcmp with the zeroed record.
  std::memset(&r, 0xAB, sizeof r);
  psx_host_enh_requests(&r);
  PsxHostEnhRequests zero;
  std::memset(&zero, 0, sizeof zero);
  EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0) << "image_dithering and the shader path are zero too";
  psx_host_enh_requests(nullptr);

  psx_host_enh_request_image(1, 3, 2);
  psx_host_enh_requests(&r);
  EXPECT_EQ(r.image_requested, 1);
  EXPECT_EQ(r.image_texture_filter, 3);
  // An image request sets dithering to -1, which differs from the 0 that a reset leaves.
  EXPECT_EQ(r.image_dithering, -1);
  // The setter answers with its result and does not echo its argument: 7 gives -1, while 2 gives
  // 2.
  EXPECT_EQ(psx_host_enh_request_image_dithering(7), -1);
  EXPECT_EQ(psx_host_enh_request_image_dithering(2), 2);

  // A path of 5000 characters is cut to 4095 plus the terminator. A null path further down
  // replaces it with an empty string, so the long one does not linger.
  const std::string path(5000, 'p');
  psx_host_enh_request_post(0, 0, 25, 1, path.c_str());
  psx_host_enh_requests(&r);
  EXPECT_EQ(std::strlen(r.post_shader_path), 4095u);
  psx_host_enh_request_post(0, 0, 25, 0, nullptr);
  psx_host_enh_requests(&r);
  EXPECT_STREQ(r.post_shader_path, "");
  psx_host_enh_reset();
}

TEST(HostEnh, Parsers) {
  using Parser = int32_t (*)(const char*);
  struct Case {
    Parser parse;
    const char* text;
    int32_t want;
  };
  // Text a parser does not know gives that parser's fallback, such as -1 for a filter, 50 for
  // strength or 0 for a minimum resolution. Resolutions share one integer: a positive value is a
  // line count ("8k" is 4320), and a multiplier is stored as -(100 + factor), so "32x" is -132 and
  // "2X" is -102. Supersampling is in thousandths, so "1.5" is 1500; "4" is still accepted, but
  // "4.01" is not.
  const Case cases[] = {
      {psx_host_enh_parse_texture_filter, "xbr", 3},
      {psx_host_enh_parse_texture_filter, "Bilinear", -1},
      {psx_host_enh_parse_texture_filter, nullptr, -1},
      {psx_host_enh_parse_screen_kind, "trinitron", 3},
      {psx_host_enh_parse_tristate, "on", 1},
      {psx_host_enh_parse_tristate, "ON", -1},
      {psx_host_enh_parse_fmv_filter, "bicubic", 3},
      {psx_host_enh_parse_dithering, "fine", 2},
      {psx_host_enh_parse_post_aa, "fxaa_hq", 2},
      {psx_host_enh_parse_strength, "0", 50},
      {psx_host_enh_parse_strength, "101", 50},
      {psx_host_enh_parse_strength, "50%", 50},
      {psx_host_enh_parse_strength, "", 50},
      {psx_host_enh_parse_strength, nullptr, 50},
      {psx_host_enh_parse_strength, "100", 100},
      {psx_host_enh_parse_rewind_depth, "150", 150},
      {psx_host_enh_parse_rewind_depth, "120", 50},
      {psx_host_enh_parse_rewind_interval, "15", 15},
      {psx_host_enh_parse_rewind_interval, "30", 15},
      {psx_host_enh_parse_rewind_interval, "8", 8},
      {psx_host_enh_parse_internal_resolution, "", -104},
      {psx_host_enh_parse_internal_resolution, "4X", -104},
      {psx_host_enh_parse_internal_resolution, "8k", 4320},
      {psx_host_enh_parse_internal_resolution, "display", -1},
      {psx_host_enh_parse_internal_resolution, "default", 0},
      {psx_host_enh_parse_internal_resolution, "32x", -132},
      {psx_host_enh_parse_resolution_min, "1080P", 1080},
      {psx_host_enh_parse_resolution_min, "Auto", 0},
      {psx_host_enh_parse_resolution_min, "480", 480},
      {psx_host_enh_parse_resolution_min, "1", 0},
      {psx_host_enh_parse_resolution_min, "8640", 8640},
      {psx_host_enh_parse_resolution_min, "8641", 0},
      {psx_host_enh_parse_resolution_min, "720 ", 0},
      {psx_host_enh_parse_resolution_min, "2X", -102},
      {psx_host_enh_parse_supersample, "1.5", 1500},
      {psx_host_enh_parse_supersample, "4", 4000},
      {psx_host_enh_parse_supersample, "4.01", 0},
      {psx_host_enh_parse_supersample, "2x", 0},
      {psx_host_enh_parse_supersample, "default", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.parse(c.text), c.want) << (c.text ? c.text : "(null)");
}

// Counts calls across the process. The first call of count_apply returns 1, which sets it apart
// from refuse_apply, whose answer is 0.
int s_applied = 0;
int count_apply() { return ++s_applied; }
int refuse_apply() { return 0; }

TEST(HostEnh, AppliersAndRequestValues) {
  // With no applier set, both calls answer 0. Once refuse_apply is set, the look call answers 1
  // because an applier ran, while the resolution call follows the applier's answer: 0 from
  // refuse_apply, then 1 from count_apply.
  psx_host_enh_set_live_applier(nullptr);
  psx_host_enh_set_resolution_applier(nullptr);
  EXPECT_EQ(psx_host_enh_apply_live(), 0);
  EXPECT_EQ(psx_host_enh_apply_resolution_live(), 0);
  psx_host_enh_set_live_applier(refuse_apply);
  EXPECT_EQ(psx_host_enh_apply_live(), 1) << "the look applier's own answer does not matter";
  psx_host_enh_set_resolution_applier(refuse_apply);
  EXPECT_EQ(psx_host_enh_apply_resolution_live(), 0);
  psx_host_enh_set_resolution_applier(count_apply);
  EXPECT_EQ(psx_host_enh_apply_resolution_live(), 1);
  // The appliers are plain pointers that stay set after the test, so both are cleared here.
  psx_host_enh_set_live_applier(nullptr);
  psx_host_enh_set_resolution_applier(nullptr);

  psx_mod_internal_resolution_reset();
  EXPECT_EQ(psx_mod_set_internal_resolution(720), 1);
  EXPECT_EQ(psx_mod_set_internal_resolution(119), 0);
  EXPECT_EQ(psx_mod_internal_resolution_request(), 720) << "a refused value keeps the request";
  EXPECT_EQ(psx_mod_set_internal_resolution(8193), 0);
  EXPECT_EQ(psx_mod_set_internal_resolution(8192), 1);
  // Zero is an accepted value and not a refusal: the call returns 1 and the request drops from
  // 8192 to 0.
  EXPECT_EQ(psx_mod_set_internal_resolution(0), 1);
  EXPECT_EQ(psx_mod_internal_resolution_request(), 0);

  unsetenv("PSX_DEBUG_SERVER");
  // Any request here is kept as a flag, so 5 reads back as 1. The environment then takes
  // precedence: "0" hides the flag although it is still set.
  EXPECT_EQ(debug_server_request(5), 1);
  EXPECT_EQ(debug_server_requested(), 1);
  setenv("PSX_DEBUG_SERVER", "0", 1);
  EXPECT_EQ(debug_server_requested(), 0);
  setenv("PSX_DEBUG_SERVER", "yes", 1);
  EXPECT_EQ(debug_server_requested(), 1) << "only exactly 1 or 0 override the flag";
  // The flag is cleared first, so the 1 expected below can come only from the environment
  // variable.
  debug_server_request(0);
  setenv("PSX_DEBUG_SERVER", "1", 1);
  EXPECT_EQ(debug_server_requested(), 1);
  unsetenv("PSX_DEBUG_SERVER");
}

TEST(HostEnh, BulkWrite) {
  tovrik_boot_guest_machine();
  struct Case {
    const char* line;
    const char* error;
  };
  // 2147549184 is 0x80010000 in decimal, so the first two lines write the same two bytes, once
  // with a quoted hex address and once with a JSON number. 4294967296 is one more than 32 bits can
  // hold, and 0x800100000 has nine hex digits. In the last case the first byte would fit at
  // 0x801FFFFF but the second would not, so the whole write is refused.
  const Case cases[] = {
      {R"({"cmd":"write_bulk","addr":"0x80010000","hex":"0A0b"})", nullptr},
      {R"({"addr":2147549184, "hex" : "0A0b"})", nullptr},
      {R"({"addr":"0x1F800000","hex":"00"})", "write outside contiguous main RAM"},
      {R"({"addr":"0x80010000","hex":"0A0"})", "hex must contain 1 to 1024 complete bytes"},
      {R"({"addr":"0x80010000","hex":""})", "hex must contain 1 to 1024 complete bytes"},
      {R"({"addr":"0x80010000","hex":"zz"})", "bad hex"},
      {R"({"addr":"0x800100000","hex":"00"})", "bad addr"},
      {R"({"addr":"0x","hex":"00"})", "bad addr"},
      {R"({"addr":02147549184,"hex":"00"})", "bad addr"},
      {R"({"addr":4294967296,"hex":"00"})", "bad addr"},
      {R"({"addr":12x,"hex":"00"})", "bad addr"},
      {R"({"hex":"00"})", "missing or invalid addr"},
      {R"({"addr":x,"hex":"00"})", "missing or invalid addr"},
      {R"({"addr":"0x80010000","hex":"0\\0"})", "missing or invalid hex string"},
      {R"({"addr":"0x80010000","hex":"00)", "missing or invalid hex string"},
      {R"({"addr":"0x80010000"})", "missing or invalid hex string"},
      {R"({"addr":"0x801FFFFF","hex":"0000"})", "write outside contiguous main RAM"},
  };
  for (const Case& c : cases) {
    // Both bytes are seeded again for each case, so a value left by an earlier success cannot pass
    // for this one, and a refusal can be seen to leave RAM alone. Index 0x10000 is address
    // 0x80010000 without its segment bits.
    g_psx_ram[0x10000] = 0x55;
    g_psx_ram[0x10001] = 0x66;
    const char* got = debug_bulk_write(c.line);
    if (!c.error) {
      EXPECT_EQ(got, nullptr) << c.line;
      EXPECT_EQ(g_psx_ram[0x10000], 0x0A) << c.line;
      EXPECT_EQ(g_psx_ram[0x10001], 0x0B) << c.line;
    } else {
      EXPECT_STREQ(got ? got : "(null)", c.error) << c.line;
      EXPECT_EQ(g_psx_ram[0x10000], 0x55) << "nothing written: " << c.line;
    }
  }
  // A quoted address is read as hex even without the 0x prefix. One byte fits here, where the
  // two-byte write above was refused.
  EXPECT_EQ(debug_bulk_write(R"({"addr":"801FFFFF","hex":"77"})"), nullptr) << "the last byte of RAM";
  EXPECT_EQ(g_psx_ram[0x1FFFFF], 0x77);
}

// Boots the guest machine and picks the path of the options file, but does not create the file: a
// test writes it, or goes without to get the no-file case.
struct GameOptions : ::testing::Test {
  std::filesystem::path dir, file;
  void SetUp() override {
    tovrik_boot_guest_machine();
    dir = tovrik_test_dir();
    file = dir / "game.options";
  }
  // The vectors run in parallel, one entry per option, and the count comes from addrs alone, so
  // sizes, names and a non-null maxs must be at least as long. The vectors and the path string are
  // gone once the call returns.
  int configure(std::vector<uint32_t> addrs, std::vector<uint8_t> sizes, std::vector<const char*> names,
                const int32_t* maxs = nullptr) {
    return game_options_configure(file.string().c_str(), addrs.data(), sizes.data(), names.data(), nullptr, maxs,
                                  static_cast<int>(addrs.size()));
  }
};

TEST_F(GameOptions, LoadsValuesInTheirBaseAndRejectsANewerVersion) {
  // Numbers follow the C prefixes: 0x10 is 16 and 010 is octal, so 8. The comment, the blank line,
  // the line without "=" and the unconfigured name count neither as matched nor as rejected.
  write_file(file, "# comment\n\nvol=0x10\nspeed=010\nbad line\nother=5\n");
  const int32_t maxs[] = {100, 100};
  EXPECT_EQ(configure({0x80001000u, 0x80001004u}, {1, 1}, {"vol", "speed"}, maxs), 2);
  // With the top three bits masked, 0x00001000 and 0x80001000 are the same address, so the loaded
  // 16 replaces the stored 99. An address without a slot, as in the third call, gives back the
  // value passed in.
  EXPECT_EQ(psx_game_option_store(0x00001000u, 99), 16u) << "compared in the low 29 bits";
  EXPECT_EQ(psx_game_option_store(0x80001004u, 99), 8u);
  EXPECT_EQ(psx_game_option_store(0x80001008u, 99), 99u);
  EXPECT_NE(debug_json().find("\"matched\":2,\"rejected\":0,\"version_rejected\":0"), std::string::npos) << debug_json();

  // 200 is over the maximum of 100 and is rejected, while speed still matches: one bad value does
  // not drop the others.
  write_file(file, "vol=200\nspeed=3\n");
  configure({0x80001000u, 0x80001004u}, {1, 1}, {"vol", "speed"}, maxs);
  EXPECT_NE(debug_json().find("\"have_file\":1,\"fopen\":1,\"matched\":1,\"rejected\":1"), std::string::npos)
      << debug_json();

  // The version line rejects the whole file wherever it stands. Even with vol=7 ahead of it, the
  // store call must return 99 unchanged.
  for (const char* text : {"format_version=2\nvol=7\n", "vol=7\nformat_version=2\n"}) {
    write_file(file, text);
    configure({0x80001000u}, {1}, {"vol"});
    EXPECT_EQ(psx_game_option_store(0x80001000u, 99), 99u) << text;
    const std::string json = debug_json();
    EXPECT_NE(json.find("\"have_file\":0"), std::string::npos) << json;
    EXPECT_NE(json.find("\"version_rejected\":1"), std::string::npos) << json;
  }
}

TEST_F(GameOptions, FirstSlotAnswersAndOnlyThirtyTwoAreKept) {
  write_file(file, "a=1\nb=2\n");
  configure({0x80002000u, 0x80002000u}, {1, 1}, {"a", "b"});
  EXPECT_EQ(psx_game_option_store(0x80002000u, 9), 1u);

  // Names o0 to o39 are offered and 32 are kept, so o31 is the last one listed. The strings in
  // names own the text that ptrs points to, so names must not be resized or changed after the
  // pointers are taken.
  std::vector<uint32_t> addrs(40);
  std::vector<uint8_t> sizes(40, 1);
  std::vector<std::string> names(40);
  std::vector<const char*> ptrs(40);
  for (int i = 0; i < 40; ++i) {
    addrs[i] = 0x80003000u + static_cast<uint32_t>(i);
    names[i] = "o" + std::to_string(i);
    ptrs[i] = names[i].c_str();
  }
  EXPECT_EQ(configure(addrs, sizes, ptrs), 32);
  const std::string json = debug_json();
  EXPECT_EQ(json.rfind("{\"count\":32,", 0), 0u) << json;
  EXPECT_NE(json.find("\"name\":\"o31\""), std::string::npos);
  EXPECT_EQ(json.find("\"name\":\"o32\""), std::string::npos);
  EXPECT_EQ(json.substr(json.size() - 2), "]}");
  // A null path configures nothing and also drops the 32 slots set up before it.
  EXPECT_EQ(game_options_configure(nullptr, addrs.data(), sizes.data(), ptrs.data(), nullptr, nullptr, 4), 0);
  EXPECT_EQ(debug_json().rfind("{\"count\":0,", 0), 0u);
}

TEST_F(GameOptions, SavesTheExactTextAndSkipsAnAllZeroFirstRun) {
  configure({0x80004000u, 0x80004002u}, {2, 1}, {"pair", "one"});
  game_options_save_now();
  EXPECT_FALSE(std::filesystem::exists(file)) << "all zero and no file loaded";

  // The two bytes form a little-endian value: 0x34 then 0x12 is 0x1234, saved as decimal 4660. One
  // nonzero option is enough to write the file, and the zero option is then written as well.
  g_psx_ram[0x4000] = 0x34;
  g_psx_ram[0x4001] = 0x12;
  game_options_save_now();
  EXPECT_EQ(read_file(file),
            "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\npair=4660\none=0\n");
  g_psx_ram[0x4000] = g_psx_ram[0x4001] = 0;
}

// A file size limit below the new text: the write fails, and the previous file stays byte for byte.
TEST_F(GameOptions, AFailedSaveKeepsThePreviousFile) {
  const std::string previous = "keep=1\n";
  write_file(file, previous);
  configure({0x80005000u}, {1}, {std::string(31, 'n').c_str()});
  g_psx_ram[0x5000] = 200;
  // The size limit is set in a child process because it would otherwise apply to every later file
  // this test program writes.
  const pid_t pid = fork();
  if (pid == 0) {
    // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write call fails instead and the save code handles the error.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{16, 16};
    setrlimit(RLIMIT_FSIZE, &lim);
    game_options_save_now();
    // _exit skips the exit handlers and the flushing of output buffers copied from the parent,
    // which would otherwise print buffered text twice.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(read_file(file), previous);
  g_psx_ram[0x5000] = 0;
}

TEST(AudioSync, TargetAndSwitches) {
  psx_audio_sync_set_enabled(0);
  EXPECT_EQ(psx_audio_sync_target(90), 90) << "pacing off";
  for (int ms : {20, 25, 180}) EXPECT_EQ(psx_audio_sync_set_target(ms), 1) << ms;
  // 19 and 185 lie just outside the accepted 20 and 180, and 22 is refused although it is inside
  // that range.
  for (int ms : {19, 22, 185}) EXPECT_EQ(psx_audio_sync_set_target(ms), 0) << ms;
  // The accepted 180 is held while pacing is off, but the caller's own 90 is still returned.
  // Turning pacing on brings out the 180.
  EXPECT_EQ(psx_audio_sync_target(90), 90);
  psx_audio_sync_set_enabled(1);
  EXPECT_EQ(psx_audio_sync_target(90), 180);
  EXPECT_EQ(psx_audio_sync_set_diagnostics(1), 1);
  EXPECT_EQ(psx_audio_sync_diagnostics(), 1);
  // Turning pacing off clears the diagnostics switch and the stored target, so after turning it on
  // again the answer is 70, neither the earlier 180 nor the caller's 90.
  psx_audio_sync_set_enabled(0);
  EXPECT_EQ(psx_audio_sync_diagnostics(), 0);
  psx_audio_sync_set_enabled(1);
  EXPECT_EQ(psx_audio_sync_target(90), 70) << "turning pacing off reset the target";
  EXPECT_EQ(psx_audio_sync_diagnostics(), 0);
  psx_audio_sync_set_enabled(0);
}

}  // namespace
