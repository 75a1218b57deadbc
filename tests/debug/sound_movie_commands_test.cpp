// The SPU, audio, MDEC and movie commands over the real server against the real devices: the 24 voices with a
// keyed-on voice and its event, sound RAM at its end, the event reset, the "err" failures of the audio family, the
// empty MDEC listing and the movie report's keys and escaping.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "cdrom_spu/spu.h"
#include "debug/debug_ask.h"
#include "debug/debug_client.h"

using ojson = nlohmann::ordered_json;

namespace {
// Sets up a sound voice by register writes and reads the result back through commands, then asks
// the movie and MDEC commands for their state while nothing is playing. Replies go through ask()
// where single values matter, and through the raw request where the exact bytes, key order or
// closing empty line matter. The JSON type keeps keys in the order sent, which the checks on first
// and last keys depend on. The devices are shared by the process, so the voice test initialises
// the SPU and empties the event list before it starts.
ojson ask(const std::string& line) { return debug_ask(line); }
}  // namespace

TEST(DebugSoundCommands, VoicesEventsAndRam) {
  debug_test_server();
  spu_init();
  // Without this, an event from earlier would be first in the list and the KEYON check on entry 0
  // would fail.
  ask("{\"cmd\":\"spu_events_reset\"}");
  spu_write(0x1F801C04u, 0x1000);  // voice 0 pitch
  // The register counts in units of 8 bytes: 0x200 * 8 = 0x1000.
  spu_write(0x1F801C06u, 0x0200);  // start address 0x1000
  // Pitch, start address and the enable bit are set before the key-on, so the voice starts with
  // them and the event records this pitch.
  spu_write(0x1F801DAAu, 0x8000);  // SPU on
  spu_write(0x1F801D88u, 0x0001);  // key on voice 0
  // Brings the SPU up to date with the writes before the commands look at it.
  spu_catch_up();
  ojson v = ask("{\"cmd\":\"spu_voices\"}");
  ASSERT_EQ(v["voices"].size(), 24u);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(v["voices"][i]["v"], i);
  EXPECT_EQ(v["voices"][0]["pitch"], "0x1000");
  EXPECT_EQ(v["voices"][0]["start"], "0x01000");
  ojson e = ask("{\"cmd\":\"spu_events\"}");
  // Only the first event is fixed; further ones may follow it.
  ASSERT_GE(e["events"].size(), 1u);
  EXPECT_EQ(e["events"][0]["kind"], "KEYON");
  EXPECT_EQ(e["events"][0]["pitch"], "0x1000");
  EXPECT_EQ(debug_test_server().request("{\"cmd\":\"spu_events_reset\",\"id\":2}"), "{\"id\":2,\"ok\":true}\n\n");
  // The reset sets the running total back to 0 as well as emptying the list.
  EXPECT_EQ(ask("{\"cmd\":\"spu_events\"}")["total"], 0);

  // Sound RAM ends at 0x80000, so only 8 of the 16 bytes asked for exist, and they make 16 hex
  // digits.
  ojson end = ask("{\"cmd\":\"spu_ram\",\"addr\":\"0x7FFF8\",\"len\":16}");
  EXPECT_EQ(end["len"], 8);
  EXPECT_EQ(end["hex"].get<std::string>().size(), 16u);
  // 524288 is 0x80000, the first address past the end. The answer is an empty read and not an
  // error.
  ojson past = ask("{\"cmd\":\"spu_ram\",\"addr\":524288}");
  EXPECT_EQ(past["len"], 0);
  EXPECT_EQ(past["hex"], "");
  ojson st = ask("{\"cmd\":\"spu_status\"}");
  EXPECT_EQ(st.begin().key(), "id");
  EXPECT_EQ((--st.end()).key(), "sweep_main");
  EXPECT_EQ(st.size(), 31u);
}

TEST(DebugSoundCommands, AudioFamilyAnswersWithErr) {
  DebugTestServer& s = debug_test_server();
  EXPECT_EQ(s.request("{\"cmd\":\"audio_wav\",\"id\":3}"), "{\"id\":3,\"ok\":false,\"err\":\"missing path\"}\n");
  // One text covers a bad tap, a bad path and an empty ring, so the reply does not tell which of
  // them it was.
  EXPECT_EQ(s.request("{\"cmd\":\"audio_wav\",\"id\":3,\"path\":\"a.wav\",\"tap\":1,\"start\":\"0x10\"}"),
            "{\"id\":3,\"ok\":false,\"err\":\"dump failed (bad tap/path or empty ring)\"}\n");
  ojson a = ask("{\"cmd\":\"audio_stats\"}");
  ASSERT_EQ(a["taps"].size(), 3u);
  EXPECT_EQ(a["taps"][2]["name"], "host");
  EXPECT_TRUE(a["out"].contains("correction"));
  // A count of 0 may still return one event, and none if nothing was recorded.
  EXPECT_LE(ask("{\"cmd\":\"audio_events\",\"count\":0}")["events"].size(), 1u);
}

TEST(DebugMovieCommands, MdecAndFmvState) {
  DebugTestServer& s = debug_test_server();
  EXPECT_EQ(s.request("{\"cmd\":\"mdec_trace\",\"id\":9}"),
            "{\"id\":9,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],\"emitted\":0}\n");
  // The requested range 0 to 100 is not echoed: with nothing recorded, both ends come back as 0.
  // One bound is sent as text and the other as a number.
  EXPECT_EQ(s.request("{\"cmd\":\"mdec_trace\",\"id\":9,\"seq_hi\":\"100\",\"seq_lo\":0}"),
            "{\"id\":9,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],\"emitted\":0}\n");
  EXPECT_EQ(s.request("{\"cmd\":\"mdec_trace_clear\",\"id\":9}"), "{\"id\":9,\"ok\":true}\n");
  ojson m = ask("{\"cmd\":\"mdec_state\"}");
  EXPECT_EQ(m.size(), 24u);
  EXPECT_EQ((--m.end()).key(), "trace_total");
  ojson f = ask("{\"cmd\":\"fmv_state\"}");
  std::vector<std::string> keys;
  for (auto it = f.begin(); it != f.end(); ++it) keys.push_back(it.key());
  // Comparing the whole list catches a key that is missing, renamed, added or moved.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "ok", "config_path", "auto_skip_fmv", "fmv_skip_no_xa_hold",
                                            "fmv_skip_total_table", "fmv_skip_movie_id", "mdec_decode_count",
                                            "mdec_decode_macroblocks", "mdec_dma_out_words", "xa_stream_active",
                                            "cd_dataready_fires", "cd_irq_delivered", "pad1"}));
  EXPECT_EQ(f["config_path"], "(null)");  // no front end in this program: no configuration
}
