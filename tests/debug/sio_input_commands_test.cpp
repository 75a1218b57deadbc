// The serial port, card and pad commands: refused requests leave the state as it was, pad overrides and routes as
// the host frame's getters deliver them frame by frame, the fixed answers of the traces without a recorder, and
// against the running demo: pressing its pad, its card's slot and image, and the byte trace of its exchanges.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/psx_memory.h"
#include "debug/debug_ask.h"
#include "debug/debug_client.h"
#include "debug/debug_hooks.h"
#include "debug/debug_internal.h"
#include "debug/game_child.h"

using ojson = nlohmann::ordered_json;
// Sends command lines to a test server in this process and checks the result in the JSON replies
// and in the hook globals and getters behind them. Those globals, the frame counter declared here
// and the guest RAM outlive a single test, so the input tests begin with fresh() and the event
// block test zeroes the two words it planted. The last test instead starts the demo as a child
// process, whose state it sees only through replies and printed output.
extern "C" uint64_t s_frame_count;

namespace {

ojson ask(const std::string& line) { return debug_ask(line); }
// A reply without an error key gives "<ok>", so a request that was wrongly accepted shows up as a
// plain text mismatch.
std::string err(const std::string& line) {
  const ojson j = ask(line);
  return j.value("error", std::string("<ok>"));
}
// The hook state the input commands may change, as one comparable text.
std::string input_state() {
  // An appended step shows through the route count; the contents of the steps and the axis values
  // are not part of the text.
  return std::to_string(s_input_override) + "," + std::to_string(s_input_frames) + "," +
         std::to_string(s_input_override_p2) + "," + std::to_string(s_input_frames_p2) + "," +
         std::to_string(s_pad_type_override) + "," + std::to_string(s_pad_connected_override[0]) + "," +
         std::to_string(s_pad_connected_override[1]) + "," + std::to_string(s_input_route_count) + "," +
         std::to_string(s_input_route_active) + "," + std::to_string(s_host_layer) + "," +
         std::to_string(s_axis_override);
}
// An override and a route are separate state, so it takes two commands to drop both. Without this,
// a route or press left by an earlier test would feed the getters here.
void fresh() {
  debug_test_server();
  ask("{\"cmd\":\"clear_input\"}");
  ask("{\"cmd\":\"input_route_clear\"}");
}

}  // namespace

TEST(DebugInputCommands, RefusalsChangeNothing) {
  fresh();
  // A value other than -1 (no override) is put in place first, so a refused request that cleared
  // or replaced the override would be noticed.
  ask("{\"cmd\":\"set_input\",\"buttons\":\"FFFE\"}");
  // Several rows pair a valid buttons word with a bad second key. They pass only if the whole
  // request is checked before anything is stored. A negative buttons value counts as missing, and
  // 65536 is the first value that no longer fits 16 bits.
  struct Case {
    const char* request;
    const char* error;
  } cases[] = {
      {"{\"cmd\":\"set_input\",\"buttons\":\"FFBF\",\"connected\":2}", "connected must be -1 (automatic), 0, or 1"},
      {"{\"cmd\":\"set_input\"}", "missing buttons"},
      {"{\"cmd\":\"set_input\",\"buttons\":\"FFBF\",\"pad_type\":3}", "pad_type must be -1 (automatic), 0, 1, or 2"},
      {"{\"cmd\":\"press\",\"buttons\":-1}", "missing buttons"},
      {"{\"cmd\":\"press\",\"buttons\":65471,\"connected\":5}", "connected must be -1 (automatic), 0, or 1"},
      {"{\"cmd\":\"input_route_append\",\"frames\":0,\"buttons\":65535}", "frames must be positive"},
      {"{\"cmd\":\"input_route_append\",\"frames\":1,\"buttons\":65536}", "buttons must be a 16-bit pad word"},
      {"{\"cmd\":\"input_route_start\"}", "input route is empty"},
  };
  for (const Case& c : cases) {
    // Taken anew for each row, so a failure points at the request that caused it and not at an
    // earlier one.
    const std::string before = input_state();
    EXPECT_EQ(err(c.request), c.error) << c.request;
    EXPECT_EQ(input_state(), before) << c.request;
  }
  // The route is filled directly in its array, without kInputRouteSteps append requests. The count
  // set after the loop is what makes it full.
  for (int i = 0; i < kInputRouteSteps; ++i) s_input_route[i] = DebugRouteStep{1, 0xFFFF};
  s_input_route_count = kInputRouteSteps;
  EXPECT_EQ(err("{\"cmd\":\"input_route_append\",\"frames\":1,\"buttons\":1}"), "input route is full");
  // One step must remain, or the starts below would be refused for an empty route before their
  // port and after_load keys were looked at.
  s_input_route_count = 1;
  const std::string before = input_state();
  EXPECT_EQ(err("{\"cmd\":\"input_route_start\",\"port\":3}"), "port must be 1 or 2");
  EXPECT_EQ(err("{\"cmd\":\"input_route_start\",\"after_load\":1,\"at_frame\":100}"),
            "after_load must be 0 or 1 and cannot combine with at_frame");
  EXPECT_EQ(err("{\"cmd\":\"input_route_start\",\"after_load\":2}"),
            "after_load must be 0 or 1 and cannot combine with at_frame");
  EXPECT_EQ(input_state(), before);
  EXPECT_EQ(s_input_override, 0xFFFE) << "the earlier override survives every refusal";
}

// Each call of the override getter stands for one frame and uses up one frame of a press or route
// step, so the number and order of the calls here are part of the test.
TEST(DebugInputCommands, DeliveryFrameByFrame) {
  fresh();
  // 65471 is 0xFFBF. The pad word is active low, so this is one button down, and 0xFFFF is none.
  ask("{\"cmd\":\"press\",\"buttons\":65471}");
  EXPECT_EQ(debug_server_get_input_override(), 65471);
  EXPECT_EQ(debug_server_get_input_override(), 65471);
  EXPECT_EQ(debug_server_get_input_override(), -1) << "a press lasts 2 frames by default";
  // With frames 0 the press does not run out: five calls are more than the default of 2 would
  // serve. The word is also given as hex text here, where the press before used a number.
  ask("{\"cmd\":\"press\",\"buttons\":\"0xFFBF\",\"frames\":0}");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(debug_server_get_input_override(), 0xFFBF);
  ask("{\"cmd\":\"set_input\",\"buttons\":\"0xFFBF\",\"lx\":300,\"ly\":-5}");
  uint32_t axes = 0;
  ASSERT_TRUE(debug_server_get_axis_override(&axes));
  // The low byte holds lx and the next one ly. 300 is clamped to 255 (0xFF), while a negative
  // value is not clamped to 0 but gives the centre, 128 (0x80), hence 0x80FF.
  EXPECT_EQ(axes & 0xFFFF, 0x80FFu) << "lx 300 gives 255, ly -5 gives 128";
  const ojson st = ask("{\"cmd\":\"pad_status\"}");
  EXPECT_EQ(st["override"], 0xFFBF);
  EXPECT_EQ(st["slot0"].size(), 7u);

  // A port-1 route keeps running when port 2 is cleared.
  ask("{\"cmd\":\"set_input\",\"buttons\":\"FFFD\",\"port\":2}");
  // The three steps should deliver 1, 1, 2, 3 over four frames.
  ask("{\"cmd\":\"input_route_append\",\"frames\":2,\"buttons\":1}");
  ask("{\"cmd\":\"input_route_append\",\"frames\":1,\"buttons\":2}");
  ask("{\"cmd\":\"input_route_append\",\"frames\":1,\"buttons\":3}");
  ask("{\"cmd\":\"input_route_start\"}");
  EXPECT_EQ(debug_server_get_input_override(), 1);
  // Sent between the two frames of the first step. If it restarted the route, the value 1 would
  // come twice more instead of once, and if it stopped the route, the next call would not give 1.
  ask("{\"cmd\":\"clear_input\",\"port\":2}");
  EXPECT_EQ(debug_server_get_input_override_port2(), -1);
  EXPECT_EQ(debug_server_get_input_override(), 1);
  EXPECT_EQ(debug_server_get_input_override(), 2);
  EXPECT_EQ(debug_server_get_input_override(), 3);
  // The route ends with the delivery of its last frame; no further getter call is needed to make
  // it inactive.
  EXPECT_EQ(ask("{\"cmd\":\"input_route_status\"}")["active"], false);

  // after_load waits for the load, then steps from 0.
  ask("{\"cmd\":\"input_route_start\",\"after_load\":1}");
  // Nothing was appended since the route ran out, so a finished route keeps its steps and can be
  // started again.
  EXPECT_EQ(debug_server_get_input_override(), -1) << "waiting; starting cleared the port's override";
  debug_server_note_savestate_loaded();
  EXPECT_EQ(debug_server_get_input_override(), 1);
  // Frame 100 has already passed at frame 150, so the reply moves the start to the current frame.
  s_frame_count = 150;
  EXPECT_EQ(ask("{\"cmd\":\"input_route_start\",\"at_frame\":100}")["start_frame"], 150);
  s_frame_count = 0;
  ask("{\"cmd\":\"clear_input\"}");
  EXPECT_EQ(debug_server_get_input_override(), -1);
  EXPECT_EQ(ask("{\"cmd\":\"pad_status\"}")["override"], -1);
  // Without a layer, a request with no buttons is refused as "missing buttons"; for the host layer
  // it is accepted and means nothing pressed, 0xFFFF.
  const ojson host = ask("{\"cmd\":\"set_input\",\"layer\":\"host\"}");
  EXPECT_EQ(host["ok"], true);
  uint16_t hb = 0;
  ASSERT_TRUE(debug_server_get_host_pad(&hb, nullptr, nullptr, nullptr));
  EXPECT_EQ(hb, 0xFFFF);
  ask("{\"cmd\":\"clear_input\"}");
}

TEST(DebugSioCommands, FixedAnswersAndErrors) {
  debug_test_server();
  EXPECT_EQ(err("{\"cmd\":\"sio_trace_window\"}"), "missing seq");
  EXPECT_EQ(err("{\"cmd\":\"sio_pc_window\"}"), "missing byte_seq");
  EXPECT_EQ(err("{\"cmd\":\"sio_ctrl_reg_window\"}"), "missing byte_seq");
  EXPECT_EQ(err("{\"cmd\":\"sio_irq_window\"}"), "missing byte_seq");
  // The values lie just outside the two valid slots, 0 and 1.
  for (const char* bad : {"\"slot\":2", "\"slot\":-1"})
    EXPECT_EQ(err(std::string("{\"cmd\":\"card_buffer_dump\",") + bad + "}"), "bad slot") << bad;
  // A card image has 128 KiB, 131072 bytes, so 131073 lies beyond its end.
  for (const char* bad : {"\"offset\":131073", "\"offset\":-1"})
    EXPECT_EQ(err(std::string("{\"cmd\":\"card_buffer_dump\",") + bad + "}"), "bad offset") << bad;
  EXPECT_EQ(err("{\"cmd\":\"card_buffer_dump\",\"len\":0}"), "bad len");
  // The raw text is needed here, because parsing the reply would lose the line breaks that are
  // being counted.
  const std::string audit = debug_test_server().request("{\"cmd\":\"sio_arm_audit\"}");
  EXPECT_EQ(audit.substr(audit.size() - 2), "\n\n") << "ends with an empty line";
  EXPECT_EQ(std::count(audit.begin(), audit.end(), '\n'), 8) << "seven lines and the empty one: " << audit;
  EXPECT_EQ(ask("{\"cmd\":\"sio_arm_audit\"}")["by_device"].size(), 3u);
  const ojson b = ask("{\"cmd\":\"sio_burst_stats\"}");
  EXPECT_EQ(b["calls"], 0);
  EXPECT_EQ(b["last_break_reason"], "n/a");
  // A count of 0 is taken literally here, while sio_trace raises it to one entry, as the demo test
  // below shows.
  EXPECT_EQ(ask("{\"cmd\":\"card_handoff\",\"count\":0}")["count"], 0);
  EXPECT_EQ(ask("{\"cmd\":\"evcb_walk_stats\"}")["ring_cap"], 4096);
  // These only have to answer with a JSON object. An error reply is an object too, so the loop
  // does not prove success.
  for (const char* c : {"chain_trace", "sio_pc_trace", "sio_ctrl_reg_trace", "sio_ctrl_reg_clear", "imask_trace",
                        "sio_irq_dump", "evcb_walk_dump", "sio_state", "mc_status"})
    EXPECT_TRUE(ask(std::string("{\"cmd\":\"") + c + "\"}").is_object()) << c;
}

TEST(DebugSioCommands, EventBlockSnapshotReadsWhatFits) {
  debug_test_server();
  // Copies the host's byte order into guest RAM, which is right on a little-endian host.
  auto put = [](uint32_t off, uint32_t v) { std::memcpy(g_psx_ram + off, &v, 4); };
  put(0x120, 0x80001000u);
  // The word at 0x120 is the table's address and the one at 0x124 its length in bytes. A block
  // takes 28 bytes, so 27 hold none.
  put(0x124, 27);
  EXPECT_EQ(ask("{\"cmd\":\"evcb_snapshot\"}")["snapshot"]["entries"].size(), 0u) << "below one block";
  const uint32_t base = g_psx_ram_size - 28 * 2;  // room for two blocks only
  put(0x120, 0x80000000u | base);
  // The length claims five blocks, but only 56 bytes of RAM are left after base. The listing still
  // has five entries, and those past the end of RAM read as zero, which the class of entry 4
  // shows.
  put(0x124, 28 * 5);
  put(base, 0xF0000009u);
  const ojson s = ask("{\"cmd\":\"evcb_snapshot\"}");
  ASSERT_EQ(s["snapshot"]["entries"].size(), 5u);
  EXPECT_EQ(s["snapshot"]["entry_count"], 5);
  EXPECT_EQ(s["snapshot"]["entries"][0]["class"], "0xF0000009");
  EXPECT_EQ(s["snapshot"]["entries"][4]["class"], "0x00000000");
  // Other tests in this process share the guest RAM, so the table is taken away again.
  put(0x120, 0);
  put(0x124, 0);
}

TEST(DebugSioCommands, DemoPadCardAndByteTrace) {
  GameChild c = GameChild::demo();
  // The checks below need a demo that has got as far as its card, so the test stops here if that
  // line does not come within 60 seconds.
  ASSERT_TRUE(c.wait_for("demo: card", 60000)) << c.output.substr(0, 3000);
  EXPECT_EQ(c.ask("{\"cmd\":\"set_input\",\"buttons\":\"FFBF\"}")["ok"], true);
  // On failure the last 2000 characters are printed; the size test keeps the subtraction from
  // wrapping when the output is shorter.
  EXPECT_TRUE(c.wait_for("demo: pad 0xFFBF", 20000)) << c.output.substr(c.output.size() > 2000 ? c.output.size() - 2000 : 0);
  EXPECT_EQ(c.ask("{\"cmd\":\"pad_status\"}")["override"], 65471);
  EXPECT_EQ(c.ask("{\"cmd\":\"clear_input\"}")["ok"], true);
  EXPECT_TRUE(c.wait_for("demo: pad 0xFFFF", 20000));
  EXPECT_EQ(c.ask("{\"cmd\":\"pad_status\"}")["override"], -1);

  const ojson mc = c.ask("{\"cmd\":\"mc_status\"}");
  EXPECT_EQ(mc["slot0"]["present"], true);
  EXPECT_FALSE(mc["slot0"]["path"].get<std::string>().empty());
  EXPECT_EQ(mc["slot0"]["magic"], "MC");
  EXPECT_EQ(mc["slot0"]["magic_hex"], "4D43");
  EXPECT_EQ(mc["slot0"]["flush_result"], 0);
  EXPECT_EQ(c.ask("{\"cmd\":\"card_buffer_dump\",\"slot\":0,\"len\":2}")["hex"], "4d43");
  // Only 131072 - 131000 = 72 bytes remain, so the length is cut to the end of the card and not
  // refused.
  EXPECT_EQ(c.ask("{\"cmd\":\"card_buffer_dump\",\"offset\":131000,\"len\":256}")["len"], 72);
  // Whether a second card is present depends on the setup, so the error is checked only when the
  // slot is empty.
  if (!mc["slot1"]["present"])
    EXPECT_EQ(c.ask("{\"cmd\":\"card_buffer_dump\",\"slot\":1}")["error"], "slot empty or read failed");

  const ojson t = c.ask("{\"cmd\":\"sio_trace\",\"count\":16}");
  EXPECT_EQ(t["entries"].size(), 16u);
  // Taken from the same reply as the entries, because the running demo keeps adding exchanges. The
  // entries run from oldest to newest, so the last has number total - 1.
  const uint32_t total = t["total"];
  EXPECT_EQ(t["entries"][15]["seq"], total - 1);
  EXPECT_EQ(c.ask("{\"cmd\":\"sio_trace\",\"count\":0}")["entries"].size(), 1u);
  // Entry 0 and the three after it make four; nothing can come before entry 0.
  const ojson w = c.ask("{\"cmd\":\"sio_trace_window\",\"seq\":0,\"after\":3}");
  EXPECT_EQ(w["emitted"], 4);
  const ojson irq = c.ask("{\"cmd\":\"sio_irq_dump\",\"count\":32,\"src\":1}");
  // The loop also passes when no card interrupt is listed.
  for (const auto& e : irq["entries"]) EXPECT_EQ(e["src"], "card");
  EXPECT_EQ(irq["emitted"], irq["entries"].size());
  c.ask("{\"cmd\":\"sio_irq_window\",\"byte_seq\":10}");
  c.ask("{\"cmd\":\"imask_trace\",\"count\":8}");
  c.ask("{\"cmd\":\"sio_state\"}");
  c.ask("{\"cmd\":\"card_handoff\"}");
  const ojson pace = c.ask("{\"cmd\":\"pace_state\"}");
  EXPECT_EQ(pace["sio_model"], "cycle_paced");
  EXPECT_EQ(pace["sio_quantum_cycles"], 64);
  const ojson ev = c.ask("{\"cmd\":\"evcb_snapshot\"}");
  const ojson base = c.ask("{\"cmd\":\"read_ram\",\"addr\":\"0x80000120\",\"len\":8}");
  // The two words at 0x120, little-endian, from the hex of read_ram.
  const std::string hx = base["hex"];
  ASSERT_EQ(hx.size(), 16u);
  // The offset counts hex digits, two to a byte, so word(0) is the address and word(8) the length.
  // Going from the last byte to the first puts the high byte on top: "20010080" gives 0x80000120.
  auto word = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint32_t(std::stoul(hx.substr(at + 2 * size_t(i), 2), nullptr, 16));
    return v;
  };
  char want[16];
  std::snprintf(want, sizeof want, "0x%08X", word(0));
  EXPECT_EQ(ev["snapshot"]["evcb_base"], want);
  // The snapshot lists at most 32 blocks: a length of 448 gives 16, and 1000 would give 35 and is
  // held to 32.
  EXPECT_EQ(ev["snapshot"]["entry_count"], std::min<uint32_t>(word(8) / 28, 32));
}
