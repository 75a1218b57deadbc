// The renderer, render-pass, OpenXR and renderer-ring commands against the demo running on the OpenGL renderer
// (tovrik-game with its debug server, SDL's offscreen driver): every command once, each reply joined across its
// lines parsing as one object with its keys in the command's order; the rings' newest record; the OpenXR layer's
// replies from a fresh start through enable, recenter and hands.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "game_child.h"

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;
using Keys = std::vector<std::string>;

// The order is that of the reply's text, since ordered_json keeps members as they were parsed; a
// sorting JSON type would make the order checks meaningless.
Keys keys_of(const Json& j) {
  Keys k;
  for (const auto& kv : j.items()) k.push_back(kv.key());
  return k;
}

// The demo on the OpenGL renderer, run from a copy of the program outside the build tree (the program writes its
// key bindings beside itself and takes the first game.toml above its folder).
GameChild gl_demo(const fs::path& dir) {
  // The child gets this folder as its last argument, with the program at the top and the BIOS
  // image in a bios folder beside it.
  fs::create_directories(dir / "bios");
  fs::copy_file(TOVRIK_GAME, dir / "tovrik-game", fs::copy_options::overwrite_existing);
  fs::copy_file(TOVRIK_BIOS_ROM, dir / "bios" / "openbios.bin", fs::copy_options::overwrite_existing);
  return GameChild((dir / "tovrik-game").string(),
                   {"--game", TOVRIK_DEMO_TOML, "--disc", TOVRIK_DEMO_CUE, "--renderer", "opengl"},
                   {"PSX_NO_LAUNCHER=1", "PSX_RENDER_THREAD=0"}, dir);
}

// Key lists shared by the commands that answer with a single switch or mode.
const Keys kSwitchOn{"id", "ok", "on"}, kSwitchMode{"id", "ok", "mode"};

// The child is declared after its folder, so it is destroyed first and its files are not taken
// away under it. One child serves all the requests, so a command that changed the renderer's state
// would be felt by those after it.
TEST(DebugRendererChild, EveryCommandAnswersInItsKeyOrder) {
  const OutsideDir outside("tovrik-debug-renderer");
  ASSERT_FALSE(outside.path.empty());
  GameChild g = gl_demo(outside.path);
  ASSERT_TRUE(g.wait_listening()) << g.output;
  // The demo has presented a few frames on both rings before the listing.
  g.ask_until("{\"cmd\":\"gl_present_ring\",\"n\":1}", [](const Json& j) { return j.value("total", 0) >= 3; });

  // Commands whose whole reply the command formats: every key, in order.
  const struct {
    const char* request;
    // The complete key list in reply order; a missing, extra or moved key fails the comparison.
    Keys keys;
  } fixed[] = {
      {"{\"cmd\":\"hd_uploads\",\"x\":5}", {"id", "ok", "count", "uploads"}},
      {"{\"cmd\":\"gl_coh_ring\",\"n\":3}", {"id", "ok", "total", "events"}},
      {"{\"cmd\":\"gl_present_ring\",\"n\":2}", {"id", "ok", "total", "now_ms", "events"}},
      {"{\"cmd\":\"present_ring\",\"n\":2}", {"id", "ok", "total", "events"}},
      {"{\"cmd\":\"batch_sites\"}", {"id", "ok", "tex", "flat"}},
      {"{\"cmd\":\"frame_trace\"}",
       {"id", "ok", "enabled", "capacity", "count", "dropped", "missing", "format", "max", "trace"}},
      {"{\"cmd\":\"stereo_stats\"}",
       {"id", "ok", "attempts", "pairs", "refused", "failed", "shed", "status", "last_pair_id", "last_guest_cycle",
        "eye_cycles", "eye_hashes", "eye_view", "last_eye", "last_failure", "last_failed_attempt", "last_failed_eye",
        "last_failed_reason", "retained_pair_id", "shedding", "shed_streak", "shed_streak_ms", "shed_streak_max",
        "stale_frames", "budget_resets", "budget_ms", "budget_source", "checkpoint_saves", "checkpoint_reuses",
        "checkpoint_ram_bytes", "last_pair_age_ms", "last_pair_ms", "avg_pair_ms", "published", "captures"}},
      {"{\"cmd\":\"post_aa\",\"mode\":-1}", {"id", "ok", "mode", "passes", "gpu_us"}},
      {"{\"cmd\":\"fmv_chroma\"}", {"id", "ok", "on", "frames"}},
      {"{\"cmd\":\"texture_lod\"}", {"id", "ok", "mode", "aniso"}},
      {"{\"cmd\":\"accurate_blending\"}", kSwitchOn},
      {"{\"cmd\":\"texture_filter\"}", kSwitchMode},
      {"{\"cmd\":\"bloom\"}",
       {"id", "ok", "strength", "threshold", "passes", "timed", "us_mean", "gen_timed", "gen_us_mean", "reused"}},
      {"{\"cmd\":\"dithering\"}", kSwitchMode},
      {"{\"cmd\":\"gl_ws_ablate\"}", kSwitchMode},
      {"{\"cmd\":\"gl_interp\"}",
       {"id", "ok", "enabled", "suspended", "history", "host_hz", "target_hz", "swaps", "source", "flip_period",
        "captures", "duplicates"}},
      {"{\"cmd\":\"render_pass_refuse\",\"on\":0}", {"id", "ok", "on", "status"}},
      {"{\"cmd\":\"gl_wide_fast\"}", kSwitchOn},
      {"{\"cmd\":\"gl_texwin_batch\"}", kSwitchOn},
      {"{\"cmd\":\"gl_fbo_peek\",\"w\":4}", {"id", "ok", "x", "y", "w", "h", "gpu_dirty", "pending", "pack", "hex"}},
      {"{\"cmd\":\"gl_vram_diff\"}", {"id", "ok", "mismatches", "bbox", "gpu_dirty", "samples_xy_fbo_cpu"}},
      {"{\"cmd\":\"openxr_views\"}",
       {"id", "ok", "predicted_time", "submitted_pair_id", "submitted_guest_cycle", "submitted_predicted_time",
        "eyes"}},
      {"{\"cmd\":\"openxr_input\"}",
       {"id", "ok", "sequence", "synthetic", "focused", "active", "stick", "trigger", "squeeze", "trigger_active",
        "squeeze_active", "buttons", "buttons_active", "p1_source"}},
      {"{\"cmd\":\"openxr_hands\"}",
       {"id", "ok", "sequence", "synthetic", "focused", "origin_valid", "predicted_time", "age_ms",
        "origin_position_m", "origin_orientation_xyzw", "pose"}},
  };
  // The checks here do not stop the loop, so one failing command still lets the rest be asked. The
  // default in value() turns a reply without "ok" into a failed check, and the dump is cut to 300
  // characters because some replies are long.
  for (const auto& c : fixed) {
    const Json r = g.ask(c.request);
    EXPECT_EQ(r.value("ok", false), true) << c.request << " -> " << r.dump().substr(0, 300);
    EXPECT_EQ(keys_of(r), c.keys) << c.request;
  }
  // Reports another part writes after "id" and "ok".
  const struct {
    const char* request;
    // The third key of the reply, the first one after "id" and "ok". Only this key is checked, so
    // the report's writer can change what follows without touching this table.
    const char* first;
  } reports[] = {{"{\"cmd\":\"render_thread\"}", "active"},
                 {"{\"cmd\":\"frame_gen\"}", "enabled"},
                 {"{\"cmd\":\"fmv_hd\"}", "init"},
                 {"{\"cmd\":\"post_shader\"}", "loaded"},
                 {"{\"cmd\":\"render_pass_stats\"}", "plans"},
                 {"{\"cmd\":\"openxr_stats\"}", "compiled"},
                 {"{\"cmd\":\"openxr_control\",\"enable\":-1}", "compiled"}};
  for (const auto& c : reports) {
    const Json r = g.ask(c.request);
    // Stepping two members past the beginning needs at least three of them, so a shorter reply
    // ends the test here instead of reading past its end.
    ASSERT_GE(r.size(), 3u) << c.request;
    EXPECT_EQ(r.value("ok", false), true) << c.request;
    EXPECT_EQ(std::next(r.begin(), 2).key(), c.first) << c.request;
  }
  // back() is the value of the last member, which is the closing counter only because the reply's
  // order is kept.
  EXPECT_EQ(g.ask("{\"cmd\":\"openxr_stats\"}").back(), 0) << "surface_failures closes the statistics";
  EXPECT_EQ(g.ask("{\"cmd\":\"frame_perf\"}")["error"],
            "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)")
      << "no GPU timing samples are kept";
  // Both dump commands are asked without a path, so they answer with the error and arm no dump in
  // the running demo.
  EXPECT_EQ(g.ask("{\"cmd\":\"stereo_dump\"}")["error"], "missing path");
  EXPECT_EQ(g.ask("{\"cmd\":\"render_pass_dump\"}")["error"], "missing path");
  // This command sends no reply at all, so the raw text is compared with an empty string instead
  // of being parsed as JSON.
  EXPECT_EQ(g.send("{\"cmd\":\"synth_recurse\"}"), "");

  // The views reply is four lines that read as one object; the two eyes in order.
  const std::string views = g.send("{\"cmd\":\"openxr_views\"}");
  // The raw text is needed for this count, since the parsed object no longer shows where its lines
  // were broken.
  EXPECT_EQ(std::count(views.begin(), views.end(), '\n'), 4) << views;
  const Json v = GameChild::parse_joined(views);
  ASSERT_EQ(v["eyes"].size(), 2u);
  EXPECT_EQ(v["eyes"][1]["eye"], 1);
  // The parentheses around the list keep the macro from taking the commas between its braces as
  // separators of its own arguments.
  EXPECT_EQ(keys_of(v["eyes"][0]), (Keys{"eye", "position_m", "orientation_xyzw", "fov_lrud", "rotation_q12",
                                         "translation", "projection_q16"}));
}

// The order of the requests matters: the layer is read untouched first, then a refused enable
// changes its stage, and the later replies build on that stage.
TEST(DebugRendererChild, RingsListTheNewestRecordAndOpenXrFollowsItsLayer) {
  const OutsideDir outside("tovrik-debug-rings");
  ASSERT_FALSE(outside.path.empty());
  GameChild g = gl_demo(outside.path);
  ASSERT_TRUE(g.wait_listening()) << g.output;

  // A fresh layer: every number 0, stage "off", texts empty.
  const Json fresh = g.ask("{\"cmd\":\"openxr_stats\",\"id\":9}");
  // Only numbers directly in the reply are compared; nested objects and lists are passed over.
  for (const auto& kv : fresh.items()) {
    // The id echoes the 9 of the request, so it would fail the zero check.
    if (kv.key() == "id" || kv.key() == "ok") continue;
    if (kv.value().is_number()) EXPECT_EQ(kv.value(), 0) << kv.key();
  }
  EXPECT_EQ(fresh["stage"], "off");
  EXPECT_EQ(fresh["runtime"], "");
  EXPECT_EQ(fresh["last_failure"], "");

  // The refusal leaves a trace: the stage read as "off" before it and reads "not_compiled" after
  // it.
  EXPECT_EQ(g.ask("{\"cmd\":\"openxr_control\",\"enable\":1}")["error"],
            "OpenXR enable refused (not compiled or rendering)");
  EXPECT_EQ(g.ask("{\"cmd\":\"openxr_stats\"}")["stage"], "not_compiled");
  EXPECT_EQ(g.ask("{\"cmd\":\"openxr_control\",\"enable\":0}")["stage"], "not_compiled") << "disabling succeeds";
  // The number is read before the recenter so that the step it causes can be measured, whatever
  // value the counter has reached.
  const uint64_t seq = g.ask("{\"cmd\":\"openxr_hands\"}")["sequence"].get<uint64_t>();
  // An enable of -1 asks for no change, so the recenter goes through without the refusal that 1
  // met above.
  EXPECT_EQ(g.ask("{\"cmd\":\"openxr_control\",\"recenter\":1,\"enable\":-1}")["stage"], "not_compiled");
  const Json hands = g.ask("{\"cmd\":\"openxr_hands\"}");
  // The counter moves by one in all, so the recenter is a single step and reading the hands adds
  // none.
  EXPECT_EQ(hands["sequence"], seq + 1);
  // The age is the largest 32-bit unsigned value, not 0, so a reader must not take it for a real
  // number of milliseconds.
  EXPECT_EQ(hands["age_ms"], 4294967295u);
  ASSERT_EQ(hands["pose"].size(), 2u);
  EXPECT_EQ(hands["pose"][1].size(), 2u);

  for (const char* cmd : {"present_ring", "gl_present_ring"}) {
    const std::string base = std::string("{\"cmd\":\"") + cmd + "\"";
    // Waiting for five records makes sure that the listing of three further down can be filled.
    g.ask_until(base + ",\"n\":1}", [](const Json& j) { return j.value("total", 0) >= 5; });
    // 0 and -4 are treated like 1: the reply holds one record, the newest.
    for (const char* n : {"0", "1", "-4"}) {
      const Json r = g.ask(base + ",\"n\":" + n + "}");
      ASSERT_EQ(r["events"].size(), 1u) << cmd << " n " << n << ": " << r.dump().substr(0, 300);
      // Records are numbered from 0, so with a total of 5 the newest is number 4. Both numbers
      // come from one reply, because the demo goes on presenting between requests.
      EXPECT_EQ(r["events"][0][0].get<uint64_t>() + 1, r["total"].get<uint64_t>()) << cmd << " n " << n;
    }
    const Json three = g.ask(base + ",\"n\":3}");
    ASSERT_EQ(three["events"].size(), 3u) << cmd;
    // Three neighbouring records, for example 2, 3 and 4 of a total of 5: the last number is the
    // first plus 2.
    EXPECT_EQ(three["events"][2][0].get<uint64_t>(), three["events"][0][0].get<uint64_t>() + 2) << "oldest first";
  }
  const Json sw = g.ask("{\"cmd\":\"present_ring\",\"n\":1}")["events"][0];
  // A record is a plain list without keys, so its length and the place of each value are what
  // readers depend on; the path name stands third.
  EXPECT_EQ(sw.size(), 14u) << "thirteen numbers and the path name";
  EXPECT_TRUE(sw[2].is_string());
  const Json gl = g.ask("{\"cmd\":\"gl_present_ring\",\"n\":1}");
  // The reply's clock reading can't be earlier than the record's own time, its fourth value. That
  // holds only while both are taken from the same clock.
  EXPECT_GE(gl["now_ms"].get<uint64_t>(), gl["events"][0][3].get<uint64_t>()) << "SDL's clock of the records";
  EXPECT_EQ(gl["events"][0][2], "vram");
}

}  // namespace
