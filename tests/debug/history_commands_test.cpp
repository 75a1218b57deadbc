// The frame history commands through the in-process server: an empty history as the running system has it, with
// every range check; then forty frames recorded here through the real recorder, with the CPU and a RAM window
// changing each frame, read back in full, in short, as a time series and byte by byte from the window; a slot
// overwritten by another frame, a failed check, and the history not yet allocated.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "debug/debug_ask.h"
#include "debug/debug_frames.h"
#include "debug/debug_internal.h"
#include "psx_contract.h"

using ojson = nlohmann::ordered_json;

namespace {

// Gives "0x" and eight upper-case digits, zero-padded, the form in which get_frame prints
// registers: 39 * 0x100 + 4 becomes "0x00002704". Ten characters and the terminator fit the
// 16-byte buffer.
std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

constexpr uint32_t kWindow = 0x80010000u;
// The newest frame is kFrames - 1 = 39 = 0x27, and that number is written out in the replies
// expected below, so a change here means changing those literals too.
constexpr int kFrames = 40;

// Wraps at 256. The next byte differs by 3 and the next frame by 1, so a read from the
// neighbouring offset or frame shows up. Frame 12, byte 127: 381 + 12 = 393, stored as 137.
uint8_t window_byte(int frame, int k) { return uint8_t(k * 3 + frame); }
// The frame number sits above the low byte and the register number in it: frame 39, register 31
// gives 0x271F.
uint32_t gpr_of(int frame, int r) { return uint32_t(frame) * 0x100u + uint32_t(r); }

// Records frames 0 to kFrames - 1 from a fresh history, with slot 0 on the window; the pump is stopped meanwhile,
// as the recorder runs on the guest thread.
void record_frames(DebugTestServer& s) {
  // An ASSERT in a helper leaves the helper, not the test that called it. If this one fails,
  // nothing is recorded and the pump keeps running.
  ASSERT_EQ(debug_ask("{\"cmd\":\"set_snapshot\",\"slot\":0,\"addr\":\"0x80010000\"}")["ok"], true);
  // The flag is cleared first and settled second; the counters and guest state are touched after
  // that.
  s.pumping.store(false);
  s.settle();
  // With both counters at zero the recorded frames are numbered from 0, so a frame's number is
  // also its slot index, which the edits of slots 7 and 9 rely on.
  s_frame_count = 0;
  s_history_count = 0;
  for (int f = 0; f < kFrames; ++f) {
    // Register 0 is filled as well, though a MIPS CPU reads it as zero: the record is expected to
    // hold what the array holds, 0x2700 for frame 39.
    for (int r = 0; r < 32; ++r) s.cpu.gpr[r] = gpr_of(f, r);
    // Coprocessor register 12 is the status register. A fixed high bit plus the frame number gives
    // 0x40000027 for frame 39.
    s.cpu.cop0[12] = 0x40000000u | uint32_t(f);
    i_stat = uint32_t(f) & 0x7FFu;
    // 0x10000 is the offset in RAM of guest address 0x80010000, and 128 bytes fill the whole
    // window.
    for (int k = 0; k < 128; ++k) g_psx_ram[0x10000 + k] = window_byte(f, k);
    // Comes last in the loop body, as the record takes the state as it stands now. The loop does
    // not advance the frame number itself; the numbers 0 to 39 come from this call.
    debug_server_record_frame();
  }
  // Cleared before the pump runs again, so that no interrupt bits of the last frame stay behind.
  i_stat = 0;
  s.pumping.store(true);
}

}  // namespace

TEST(DebugHistoryCommands, AnEmptyHistoryAnswersEveryCheck) {
  DebugTestServer& s = debug_test_server();
  s_history_count = 0;
  // Compares the raw line, so key order, spacing and the closing newline count too.
  EXPECT_EQ(s.request("{\"cmd\":\"history\",\"id\":1}"), "{\"id\":1,\"ok\":true,\"count\":0,\"oldest\":0,\"newest\":0}\n");
  struct Case {
    const char* name;
    const char* request;
    const char* reply;  // the whole reply, or the error text when it has no brace
  };
  // A missing number and a negative one get the same error. A reversed range is no error but an
  // empty list, while an unrecorded frame is an error for get_frame and a placeholder in the two
  // range commands.
  const Case cases[] = {
      {"get_frame not recorded", "{\"cmd\":\"get_frame\",\"frame\":0}", "frame not in buffer"},
      {"get_frame without frame", "{\"cmd\":\"get_frame\"}", "missing frame"},
      {"get_frame negative", "{\"cmd\":\"get_frame\",\"frame\":-3}", "missing frame"},
      {"frame_range empty", "{\"cmd\":\"frame_range\",\"id\":2,\"start\":5,\"end\":7}",
       "{\"id\":2,\"ok\":true,\"frames\":[{\"frame\":5,\"available\":false},{\"frame\":6,\"available\":false},"
       "{\"frame\":7,\"available\":false}]}"},
      {"frame_range reversed", "{\"cmd\":\"frame_range\",\"id\":2,\"start\":7,\"end\":5}",
       "{\"id\":2,\"ok\":true,\"frames\":[]}"},
      {"frame_range 200 frames", "{\"cmd\":\"frame_range\",\"start\":0,\"end\":199}", "max 200 frames per request"},
      {"frame_range without start", "{\"cmd\":\"frame_range\",\"end\":3}", "missing start/end"},
      {"frame_range negative end", "{\"cmd\":\"frame_range\",\"start\":0,\"end\":-1}", "missing start/end"},
      {"timeseries empty", "{\"cmd\":\"frame_timeseries\",\"id\":3,\"start\":5,\"end\":7}",
       "{\"id\":3,\"ok\":true,\"ts\":[null,null,null]}"},
      {"timeseries start defaults to 0", "{\"cmd\":\"frame_timeseries\",\"id\":3,\"end\":1}",
       "{\"id\":3,\"ok\":true,\"ts\":[null,null]}"},
      {"timeseries without end", "{\"cmd\":\"frame_timeseries\",\"start\":1}", "missing start/end"},
      {"timeseries 200 frames", "{\"cmd\":\"frame_timeseries\",\"start\":10,\"end\":209}",
       "max 200 frames per request"},
      {"read_frame_ram without frame", "{\"cmd\":\"read_frame_ram\",\"addr\":\"0x80010000\"}", "missing frame"},
      {"read_frame_ram without addr", "{\"cmd\":\"read_frame_ram\",\"frame\":0}", "missing addr"},
      {"read_frame_ram not recorded", "{\"cmd\":\"read_frame_ram\",\"frame\":0,\"addr\":\"0x80010000\"}",
       "frame not in buffer"},
      {"first_failure", "{\"cmd\":\"first_failure\",\"id\":4}",
       "{\"id\":4,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}"},
  };
  for (const Case& c : cases) {
    // The first character picks the comparison: a brace means the raw line with its newline,
    // anything else the error text alone, which is why those requests need no id.
    if (c.reply[0] == '{')
      EXPECT_EQ(s.request(c.request), std::string(c.reply) + "\n") << c.name;
    else
      EXPECT_EQ(error_of(c.request), c.reply) << c.name;
  }
  // Both ends count: 0 to 198 is 199 frames. The table's 0 to 199 and 10 to 209 both span one more
  // and are refused, so the span decides and not the end.
  const ojson most = debug_ask("{\"cmd\":\"frame_range\",\"start\":0,\"end\":198}");
  EXPECT_EQ(most["frames"].size(), 199u) << "199 frames are accepted";
  const ojson series = debug_ask("{\"cmd\":\"frame_timeseries\",\"start\":0,\"end\":198}");
  EXPECT_EQ(series["ts"].size(), 199u);
}

// The steps share one recorded history and their order matters: the plain reads come first, then
// records 7 and 9 are altered in place, then the history pointer itself is taken away.
TEST(DebugHistoryCommands, RecordedFramesReadBackAsTheyWere) {
  DebugTestServer& s = debug_test_server();
  record_frames(s);
  EXPECT_EQ(debug_ask("{\"cmd\":\"history\"}").dump(),
            "{\"id\":0,\"ok\":true,\"count\":40,\"oldest\":0,\"newest\":39}");

  const ojson f = debug_ask("{\"cmd\":\"get_frame\",\"id\":5,\"frame\":39}");
  // The joined key names pin the order of the fields as well as their presence.
  EXPECT_EQ(keys_of(f),
            "id ok frame verify_pass diff_count cop0_sr cop0_cause cop0_epc i_stat i_mask display pad_buttons sio_stat "
            "sio_ctrl dispatch_count total_dispatches last_func gpr");
  EXPECT_EQ(f["frame"], 39);
  EXPECT_EQ(f["cop0_sr"], "0x40000027");
  EXPECT_EQ(f["i_stat"], "0x00000027");
  EXPECT_EQ(f["last_func"], "(no tracking)");
  EXPECT_EQ(keys_of(f["display"]), "x y w h disabled");
  ASSERT_EQ(f["gpr"].size(), 32u);
  for (int r = 0; r < 32; ++r) EXPECT_EQ(f["gpr"][r], hex8(gpr_of(39, r))) << "gpr " << r;
  EXPECT_EQ(error_of("{\"cmd\":\"get_frame\",\"frame\":40}"), "frame not in buffer");

  // The range runs one frame past the newest, so a reply mixes recorded frames with a placeholder
  // and is still a success.
  const ojson range = debug_ask("{\"cmd\":\"frame_range\",\"start\":38,\"end\":40}");
  // The recording loop sets no pad state, so the pad text is copied from the reply itself: its
  // place and its being a string are checked, its value is not. A verify of -1 is what the
  // recorder leaves here; 0 is the failed check made further down.
  EXPECT_EQ(range["frames"].dump(),
            "[{\"frame\":38,\"verify\":-1,\"sr\":\"0x40000026\",\"i_stat\":\"0x00000026\",\"pad\":\"" +
                range["frames"][0]["pad"].get<std::string>() +
                "\"},{\"frame\":39,\"verify\":-1,\"sr\":\"0x40000027\",\"i_stat\":\"0x00000027\",\"pad\":\"" +
                range["frames"][1]["pad"].get<std::string>() + "\"},{\"frame\":40,\"available\":false}]");
  // The compact form has shorter keys and puts null where frame_range puts an object with
  // "available" false.
  const ojson ts = debug_ask("{\"cmd\":\"frame_timeseries\",\"start\":39,\"end\":40}");
  ASSERT_EQ(ts["ts"].size(), 2u);
  EXPECT_EQ(keys_of(ts["ts"][0]), "f v sr ist imk pad dc");
  EXPECT_EQ(ts["ts"][0]["f"], 39);
  EXPECT_EQ(ts["ts"][0]["ist"], "0x00000027");
  EXPECT_TRUE(ts["ts"][1].is_null());

  // Bytes of frame 12 from its window: one byte for a length below 2, the whole window at most.
  struct Case {
    const char* name;
    const char* keys;
    // Distance of the first expected byte from the window's start; not used in refused rows.
    uint32_t offset;
    int len;  // 0: refused
  };
  // The length is cut to 128 before the bounds are checked, or 500 bytes from the start would be
  // refused. After that the whole read must lie inside: 0x7C + 4 = 128 fits, 0x7D + 4 = 129 does
  // not, and 0x8000FFFF is refused although its second byte is in the window.
  const Case reads[] = {
      {"default length", "\"addr\":\"0x80010005\"", 5, 1},
      {"length 0 reads one byte", "\"addr\":\"0x80010005\",\"len\":0", 5, 1},
      {"length above the window", "\"addr\":\"0x80010000\",\"len\":500", 0, 128},
      {"the window's last bytes", "\"addr\":\"0x8001007C\",\"len\":4", 0x7C, 4},
      {"past the window's end", "\"addr\":\"0x8001007D\",\"len\":4", 0, 0},
      {"below the window", "\"addr\":\"0x8000FFFF\",\"len\":2", 0, 0},
      {"another address", "\"addr\":\"0x80020000\"", 0, 0},
  };
  for (const Case& c : reads) {
    const ojson j = debug_ask(std::string("{\"cmd\":\"read_frame_ram\",\"frame\":12,") + c.keys + "}");
    if (!c.len) {
      EXPECT_EQ(j["error"], "address not in any snapshot region for this frame") << c.name;
      continue;
    }
    // Two lower-case digits a byte with no separator. Offset 5 of frame 12 is 15 + 12 = 27, so
    // "1b".
    std::string want;
    for (int k = 0; k < c.len; ++k) {
      char b[3];
      std::snprintf(b, sizeof b, "%02x", window_byte(12, int(c.offset) + k));
      want += b;
    }
    EXPECT_EQ(keys_of(j), "id ok frame addr len hex") << c.name;
    // The reply carries the length really read, not the one asked for: 1 for 0, 128 for 500.
    EXPECT_EQ(j["len"], c.len) << c.name;
    EXPECT_EQ(j["hex"], want) << c.name;
  }

  // A failed check, then a slot that holds another frame than the one asked.
  EXPECT_EQ(debug_ask("{\"cmd\":\"first_failure\"}")["frame"], -1);
  // Two failed records, so that the lower frame is seen to win now and the second one is found
  // once slot 7 no longer counts.
  s_frame_history[7].verify = 0;
  s_frame_history[7].diff_count = 3;
  s_frame_history[9].verify = 0;
  EXPECT_EQ(debug_ask("{\"cmd\":\"first_failure\",\"id\":6}").dump(),
            "{\"id\":6,\"ok\":true,\"frame\":7,\"diff_count\":3}");
  // Just the frame number changes. The record still says failed, so its being passed over below
  // comes from the mismatch alone.
  s_frame_history[7].frame = 36007;
  EXPECT_EQ(error_of("{\"cmd\":\"get_frame\",\"frame\":7}"), "frame record mismatch");
  EXPECT_EQ(debug_ask("{\"cmd\":\"frame_range\",\"start\":7,\"end\":7}")["frames"][0]["available"], false);
  EXPECT_TRUE(debug_ask("{\"cmd\":\"frame_timeseries\",\"start\":7,\"end\":7}")["ts"][0].is_null());
  EXPECT_EQ(debug_ask("{\"cmd\":\"first_failure\"}")["frame"], 9) << "only records of their own frame count";
  EXPECT_EQ(debug_ask("{\"cmd\":\"read_frame_ram\",\"frame\":7,\"addr\":\"0x80010000\"}")["ok"], true)
      << "the byte read does not compare the frame";

  // The pointer is kept and put back right after the one request that needs it null. The check
  // between is an EXPECT, which does not leave the test, so the restore is reached.
  DebugFrameRecord* history = s_frame_history;
  s_frame_history = nullptr;
  EXPECT_EQ(error_of("{\"cmd\":\"read_frame_ram\",\"frame\":7,\"addr\":\"0x80010000\"}"), "ring buffer not allocated");
  s_frame_history = history;
  // Leaves an empty history to tests that use the same server afterwards.
  s_frame_count = 0;
  s_history_count = 0;
}

TEST(DebugHistoryCommands, SnapshotWindowsAreSetAndListed) {
  struct Case {
    const char* name;
    const char* keys;
    const char* error;
  };
  const Case refused[] = {
      {"slot 4", "\"slot\":4,\"addr\":\"0x80010000\"", "invalid slot (0-3)"},
      {"negative slot", "\"slot\":-1,\"addr\":\"0x80010000\"", "invalid slot (0-3)"},
      {"no slot", "\"addr\":\"0x80010000\"", "invalid slot (0-3)"},
      {"no addr", "\"slot\":1", "missing addr"},
  };
  for (const Case& c : refused)
    EXPECT_EQ(error_of(std::string("{\"cmd\":\"set_snapshot\",") + c.keys + "}"), c.error) << c.name;
  // The address is read as hex without a prefix too, and comes back in the full 0x form.
  EXPECT_EQ(debug_ask("{\"cmd\":\"set_snapshot\",\"id\":3,\"slot\":2,\"addr\":\"801FFF80\"}").dump(),
            "{\"id\":3,\"ok\":true,\"slot\":2,\"addr\":\"0x801FFF80\"}");
  // Slot 1 is set and then given address 0, so the inactive entry below shows a window being
  // switched off, not one that was never set.
  ASSERT_EQ(debug_ask("{\"cmd\":\"set_snapshot\",\"slot\":1,\"addr\":\"0x80001000\"}")["ok"], true);
  ASSERT_EQ(debug_ask("{\"cmd\":\"set_snapshot\",\"slot\":1,\"addr\":\"0\"}")["ok"], true);
  const ojson j = debug_ask("{\"cmd\":\"get_snapshots\",\"id\":4}");
  ASSERT_EQ(j["snapshots"].size(), 4u) << j.dump();
  EXPECT_EQ(j["snapshots"][1].dump(), "{\"slot\":1,\"addr\":\"0x00000000\",\"active\":0}");
  EXPECT_EQ(j["snapshots"][2].dump(), "{\"slot\":2,\"addr\":\"0x801FFF80\",\"active\":1}");
  // Switches the four windows off again, as the slots outlast the test.
  for (int k = 0; k < 4; ++k) debug_ask("{\"cmd\":\"set_snapshot\",\"slot\":" + std::to_string(k) + ",\"addr\":\"0\"}");
}
