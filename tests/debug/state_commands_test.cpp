// The savestate, overlay, turbo, run-control and dirty-break commands through the in-process server: the request
// checks of a save or load in their order, the save-state menu's picture written as a PNG that decodes to the
// menu's own pixels (and no file while no overlay shows), the turbo keys, the four removed commands' fixed texts,
// and one arming of the dirty break with a hit made through the runtime's hook.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "debug/debug_ask.h"
#include "debug/debug_hooks.h"
#include "debug/debug_internal.h"
#include "debug/debug_text.h"
#include "present/gl/png_read.h"
#include "psx_contract.h"
#include "state/rewind.h"
#include "state/savestate_menu.h"

using ojson = nlohmann::ordered_json;

namespace {

// Sends state commands and compares the replies with what the process itself holds: the menu's
// pixels, the turbo flag and the dirty break's capture. These live in globals that last across
// tests, so a test puts back the menu, switch or frame counter it changed. Pictures are written
// relative to the working directory, and old copies are deleted first so that a file found there
// must come from this run. The check for a file follows links, so a link whose target is absent
// counts as no file.
bool exists(const char* path) { return ::access(path, F_OK) == 0; }

}  // namespace

TEST(DebugStateCommands, SavestateChecksItsKeysInOrderAndReportsARefusal) {
  DebugTestServer& s = debug_test_server();
  // Slots run from 0 to 11, so 12 is the first one refused. The raw text also fixes the order of
  // the keys.
  EXPECT_EQ(s.request("{\"cmd\":\"savestate\",\"id\":4,\"slot\":12,\"op\":\"save\"}"),
            "{\"id\":4,\"ok\":false,\"error\":\"slot 12 out of range (0..11)\"}\n");
  struct Case {
    const char* name;
    const char* keys;
    const char* error;
  };
  // Where a row has two things wrong, the expected text shows which check comes first: slot 12
  // without an op gets the range error. A negative or non-numeric slot counts as missing, and op
  // is compared with its case.
  const Case cases[] = {
      {"no slot", "\"op\":\"save\"", "missing slot"},
      {"negative slot", "\"slot\":-1,\"op\":\"save\"", "missing slot"},
      {"slot not numeric", "\"slot\":\"x\",\"op\":\"save\"", "missing slot"},
      {"slot checked before op", "\"slot\":12", "slot 12 out of range (0..11)"},
      {"no op", "\"slot\":0", "missing op"},
      {"op is exact", "\"slot\":0,\"op\":\"Save\"", "op must be save|load"},
      {"op longer than its key", "\"slot\":0,\"op\":\"saveeeeeeeeeeeeeeeeeeeeee\"", "op must be save|load"},
      // The test server never configured the savestate folder: the subsystem refuses every request.
      {"refused save", "\"slot\":0,\"op\":\"save\"",
       "savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)"},
      {"refused load", "\"slot\":11,\"op\":\"load\"",
       "savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_of(std::string("{\"cmd\":\"savestate\",") + c.keys + "}"), c.error) << c.name;
  const ojson st = debug_ask("{\"cmd\":\"savestate_status\",\"id\":2}");
  EXPECT_EQ(keys_of(st), "id ok generation pending last_ok last_op last_slot polls wait");
  EXPECT_EQ(st["pending"], 0) << "a refused request queues nothing";
}

TEST(DebugStateCommands, OverlayImageWritesTheOpenMenusPixels) {
  DebugTestServer& s = debug_test_server();
  // The menu is closed first, because both requests below must be refused for that reason.
  psx_savestate_menu_reset_for_test();
  std::remove("ov_menu.png");
  EXPECT_EQ(error_of("{\"cmd\":\"overlay_image\",\"panel\":\"save_states\",\"path\":\"ov_menu.png\"}"),
            "overlay is not open");
  EXPECT_FALSE(exists("ov_menu.png")) << "no file while the menu is closed";
  EXPECT_EQ(error_of("{\"cmd\":\"overlay_image\",\"panel\":\"rewind\",\"path\":\"ov_menu.png\"}"),
            "overlay is not open");

  // Opens the menu on slot 2, the slot the status reports next. The picture checks make no sense
  // without an open menu, hence the hard stop.
  ASSERT_EQ(psx_savestate_menu_set_state(1, 2), 2);
  const ojson st = debug_ask("{\"cmd\":\"overlay_status\",\"id\":3}");
  EXPECT_EQ(st.dump(),
            "{\"id\":3,\"ok\":true,\"save_menu_open\":true,\"save_slot\":2,\"save_unavailable\":false,"
            "\"rewind_open\":false,\"rewind_blocked\":false}");
  EXPECT_EQ(s.request("{\"cmd\":\"overlay_image\",\"id\":6,\"panel\":\"save_states\",\"path\":\"ov_menu.png\"}"),
            "{\"id\":6,\"ok\":true,\"width\":640,\"height\":480}\n");
  const uint32_t* px = nullptr;
  int32_t w = 0, h = 0;
  // The menu is asked for its pixels directly, after the command has written them. Nothing may
  // change the menu between the two, or the pictures would differ.
  ASSERT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 1);
  int pw = 0, ph = 0;
  const std::vector<uint8_t> rgb = pres::decode_png("ov_menu.png", &pw, &ph);
  ASSERT_EQ(pw, w);
  ASSERT_EQ(ph, h);
  // The loop below indexes three bytes per pixel, so the size must be right before it runs: 640 *
  // 480 * 3 = 921600.
  ASSERT_EQ(rgb.size(), size_t(w) * size_t(h) * 3);
  size_t differ = 0, first = 0;
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
    // A pixel word has red in bits 16 to 23, green in 8 to 15 and blue in the lowest byte. The top
    // byte is left out, as the decoded picture has no fourth channel: 0x80112233 is expected as
    // 11, 22, 33.
    const uint8_t want[3] = {uint8_t(px[i] >> 16), uint8_t(px[i] >> 8), uint8_t(px[i])};
    // The old value of differ decides: at the first mismatch it is 0 and first takes i, later it
    // is not 0 and first stays.
    if (rgb[i * 3] != want[0] || rgb[i * 3 + 1] != want[1] || rgb[i * 3 + 2] != want[2]) first = differ++ ? first : i;
  }
  EXPECT_EQ(differ, 0u) << "first differing pixel " << first;

  // A link at the path would carry the picture to wherever it points, out of the rule's reach.
  std::remove("ov_link.png");
  // The target is relative to the link's own folder, so it names a file in the parent folder.
  ASSERT_EQ(::symlink("../ov_linked.png", "ov_link.png"), 0);
  struct Case {
    const char* name;
    const char* keys;
    const char* error;
  };
  // The menu is still open here, so these requests get as far as the panel and path checks. A
  // missing folder inside the working directory passes the path rule and fails only when the file
  // is written.
  const Case cases[] = {
      {"no path", "\"panel\":\"save_states\"", "panel and path required"},
      {"no panel", "\"path\":\"ov_x.png\"", "panel and path required"},
      {"unknown panel", "\"panel\":\"menu\",\"path\":\"ov_x.png\"", "panel must be save_states or rewind"},
      {"parent component", "\"panel\":\"save_states\",\"path\":\"../ov_x.png\"", kDebugPathOutside},
      {"missing folder", "\"panel\":\"save_states\",\"path\":\"ov_nope/ov_x.png\"", "overlay PNG write failed"},
      {"link at the path", "\"panel\":\"save_states\",\"path\":\"ov_link.png\"", kDebugPathOutside},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_of(std::string("{\"cmd\":\"overlay_image\",") + c.keys + "}"), c.error) << c.name;
  // Looked for in the parent folder, because an error reply alone would not show that nothing was
  // written.
  EXPECT_FALSE(exists("../ov_x.png"));
  EXPECT_FALSE(exists("../ov_linked.png")) << "nothing written through the link";
  std::remove("ov_link.png");
  std::remove("../ov_linked.png");
  // A name longer than the key holds is refused, not cut into the name of another file.
  std::string dots;
  // "./" stays in the same folder, so it lengthens the path without changing which file is meant.
  // 509 of them are 1018 characters.
  for (int i = 0; i < 509; ++i) dots += "./";
  std::remove("ov_cu");
  // 1018 + 10 = 1028 characters. Cut to 1023, the path would keep only 5 characters of the name.
  const std::string longer = dots + "ov_cut.png";  // its first 1023 characters name "ov_cu"
  EXPECT_EQ(error_of("{\"cmd\":\"overlay_image\",\"panel\":\"save_states\",\"path\":\"" + longer + "\"}"),
            "overlay PNG write failed");
  EXPECT_FALSE(exists("ov_cu"));
  // 1018 + 5 = 1023 characters, so the longest accepted path and the shorter name are tested by
  // one request.
  EXPECT_EQ(debug_ask("{\"cmd\":\"overlay_image\",\"panel\":\"save_states\",\"path\":\"" + dots +
                      "ov_cu\"}")["ok"],
            true)
      << "1023 characters are taken";
  std::remove("ov_cu");
  // Closes the menu, which would otherwise stay open for the tests that follow.
  psx_savestate_menu_set_state(0, 0);
  std::remove("ov_menu.png");
}

TEST(DebugStateCommands, RewindAndSnapshotStatusKeepTheirShape) {
  DebugTestServer& s = debug_test_server();
  const std::string r = s.request("{\"cmd\":\"rewind_status\",\"id\":8}");
  // The substr below subtracts 2 from the size, which would wrap on a shorter reply.
  ASSERT_GE(r.size(), 2u);
  EXPECT_EQ(r.substr(r.size() - 2), "\n\n") << "the reply ends with an empty line";
  EXPECT_EQ(keys_of(debug_ask("{\"cmd\":\"rewind_status\"}")), "id ok enabled open title_blocked snaps");
  const ojson snap = debug_ask("{\"cmd\":\"snapshot_status\"}");
  EXPECT_EQ(keys_of(snap), "id ok callback_active host_call_depth site pc safe");
  // The values depend on the state of the process, so only their type is fixed: true or false, not
  // 1 or 0.
  EXPECT_TRUE(snap["safe"].is_boolean()) << snap.dump();
  EXPECT_TRUE(snap["callback_active"].is_boolean()) << snap.dump();
}

TEST(DebugStateCommands, TurboTakesEnabledThenOn) {
  struct Case {
    const char* name;
    const char* keys;
    int enabled;  // -1: refused
  };
  // A 0 counts as given and does not fall back to on; a negative or non-numeric enabled does. With
  // enabled -1 and on 1 the result is 1, and with both negative the request is refused. Any
  // non-zero value is stored as 1.
  const Case cases[] = {
      {"enabled", "\"enabled\":1", 1},
      {"zero turns it off", "\"enabled\":0", 0},
      {"negative enabled falls back to on", "\"enabled\":-1,\"on\":1", 1},
      {"any non-zero value", "\"on\":7", 1},
      {"not numeric falls back to on", "\"enabled\":\"x\",\"on\":0", 0},
      {"neither key", "", -1},
      {"both negative", "\"enabled\":-1,\"on\":-2", -1},
  };
  for (const Case& c : cases) {
    // The comma is added only when the row has keys, since the empty row would otherwise make
    // invalid JSON.
    const ojson j = debug_ask(std::string("{\"cmd\":\"turbo\",\"id\":1") + (c.keys[0] ? "," : "") + c.keys + "}");
    if (c.enabled < 0) {
      EXPECT_EQ(j["error"], "missing enabled") << c.name;
      continue;
    }
    EXPECT_EQ(j.dump(), "{\"id\":1,\"ok\":true,\"enabled\":" + std::to_string(c.enabled) + "}") << c.name;
    // The reply could merely repeat the request, so the state is also read by a second command and
    // by the getter.
    EXPECT_EQ(debug_ask("{\"cmd\":\"turbo_state\"}")["enabled"], c.enabled) << c.name;
    EXPECT_EQ(debug_server_turbo_enabled(), c.enabled) << c.name;
  }
  // Set directly, so that turbo is off for later tests whatever the last row left.
  s_turbo_enabled = 0;
}

TEST(DebugStateCommands, RemovedRunControlAnswersItsFixedText) {
  DebugTestServer& s = debug_test_server();
  struct Case {
    const char* cmd;
    const char* error;
  };
  const Case cases[] = {
      {"pause",
       "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) instead of "
       "synthesizing a snapshot"},
      {"continue", "continue is removed (pause is removed; nothing to resume)"},
      {"step", "step is removed; query a ring buffer over the window of interest instead of advancing N frames "
               "synchronously"},
      {"run_to_frame",
       "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer instead"},
  };
  // The frames key is sent along to show that it changes nothing in the answer, which carries only
  // the id and the text.
  for (const Case& c : cases)
    EXPECT_EQ(s.request(std::string("{\"cmd\":\"") + c.cmd + "\",\"id\":9,\"frames\":3}"),
              std::string("{\"id\":9,\"ok\":false,\"error\":\"") + c.error + "\"}\n")
        << c.cmd;
}

TEST(DebugStateCommands, DirtyBreakKeepsItsHitAfterClear) {
  DebugTestServer& s = debug_test_server();
  struct Case {
    const char* name;
    const char* keys;
    const char* error;
  };
  // Addresses are read as hex with or without the 0x prefix. The end must lie above the start, so
  // equal ends are refused too.
  const Case refused[] = {
      {"no lo", "\"hi\":\"0x80100000\"", "missing lo"},
      {"no hi", "\"lo\":\"0x80100000\"", "missing hi"},
      {"empty range", "\"lo\":\"0x80100000\",\"hi\":\"0x80100000\"", "invalid range"},
      {"reversed range", "\"lo\":\"80100004\",\"hi\":\"80100000\"", "invalid range"},
  };
  for (const Case& c : refused)
    EXPECT_EQ(error_of(std::string("{\"cmd\":\"dirty_break_range\",") + c.keys + "}"), c.error) << c.name;

  // The hit count goes on for the life of the process, so the test compares with the value found
  // here and not with 0.
  const uint32_t hits = s_dirty_break_hits;
  EXPECT_EQ(s.request("{\"cmd\":\"dirty_break_range\",\"id\":2,\"lo\":\"80100000\",\"hi\":\"0x80100100\"}"),
            "{\"id\":2,\"ok\":true,\"active\":true,\"lo\":\"0x80100000\",\"hi\":\"0x80100100\"}\n");
  // Registers 4 to 7 are a0 to a3, 29 is sp and 31 is ra. Each gets a different value, so a mix-up
  // between them would show in the state reply.
  CPUState ctx{};
  ctx.gpr[4] = 0x44;
  ctx.gpr[5] = 0x55;
  ctx.gpr[6] = 0x66;
  ctx.gpr[7] = 0x77;
  ctx.gpr[29] = 0x801FFF00u;
  ctx.gpr[31] = 0x80012345u;
  // The frame number is captured with the hit, so it must be set before the hook is called.
  s_frame_count = 77;
  // The hook runs on the guest thread; the pump is stopped so that no command runs beside it.
  s.pumping.store(false);
  s.settle();
  EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80100100u, &ctx), 0) << "the range is half-open";
  // The miss just before did not use up the arming. This address lies inside the range and takes
  // the one hit, so the next one, also inside, is not counted.
  EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80100040u, &ctx), 1);
  EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80100044u, &ctx), 0) << "one hit per arming";
  s.pumping.store(true);
  EXPECT_EQ(s.request("{\"cmd\":\"dirty_break_clear\",\"id\":3}"), "{\"id\":3,\"ok\":true}\n");
  const ojson st = debug_ask("{\"cmd\":\"dirty_break_state\",\"id\":4}");
  // After the clear only active has gone to false: the range, the count and the registers of the
  // hit can still be read. The target is the first address that hit, 0x80100040, and not the later
  // one.
  EXPECT_EQ(st.dump(),
            "{\"id\":4,\"ok\":true,\"active\":false,\"lo\":\"0x80100000\",\"hi\":\"0x80100100\",\"hits\":" +
                std::to_string(hits + 1) +
                ",\"target\":\"0x80100040\",\"ra\":\"0x80012345\",\"a0\":\"0x00000044\",\"a1\":\"0x00000055\","
                "\"a2\":\"0x00000066\",\"a3\":\"0x00000077\",\"sp\":\"0x801FFF00\",\"frame\":77,\"paused\":false}");
  // A new arming clears the capture and keeps the count.
  debug_ask("{\"cmd\":\"dirty_break_range\",\"lo\":\"0x80100000\",\"hi\":\"0x80100100\"}");
  const ojson again = debug_ask("{\"cmd\":\"dirty_break_state\"}");
  EXPECT_EQ(again["active"], true);
  EXPECT_EQ(again["hits"], hits + 1);
  EXPECT_EQ(again["target"], "0x00000000");
  // Disarms the break again, so that later code running in this range makes no hit.
  debug_ask("{\"cmd\":\"dirty_break_clear\"}");
  s_frame_count = 0;
}
