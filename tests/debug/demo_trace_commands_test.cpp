// The guest code trace commands over TCP against the demo running in tovrik-game (headless, its debug server on a
// free port): every command once, each reply joined across its lines parsing as JSON with its keys in the order
// the command defines, the function-entry trace over one of the demo's per-frame calls, and the guest's console
// bytes, BIOS image and call backend as the child itself reports them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "debug/game_child.h"

using ojson = nlohmann::ordered_json;

namespace {

// Always eight digits, upper case, with the 0x prefix: 0x1000 becomes "0x00001000". The tests
// compare these strings with reply fields as text, so the padding and the letter case have to
// match what the server prints.
std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

// Walks the object in the order its keys arrived. That works only because ojson keeps insertion
// order; the plain json type sorts its keys and would hide a reply whose order had changed. A null
// value gives an empty list.
std::vector<std::string> keys_of(const ojson& j) {
  std::vector<std::string> k;
  for (auto it = j.begin(); it != j.end(); ++it) k.push_back(it.key());
  return k;
}

// Splits at whitespace, so "id ok count targets" gives four words. A key list spread over several
// adjacent literals needs a space at each seam, or the two keys there join into one and the
// comparison fails.
std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> v;
  for (std::string w; in >> w;) v.push_back(w);
  return v;
}

// One request line and the top-level keys its reply must carry, in order and separated by spaces
// for words().
struct Case {
  const char* request;
  const char* keys;
};

// Turns two hex digits at a time into one byte: "746F" gives "to". A single digit left at the end
// is dropped, and a pair that does not start with a hex digit makes std::stoi throw, which fails
// the test.
std::string unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += char(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

}  // namespace

// One child serves the whole test, so each section starts from the server state the section before
// it left. Moving a section means checking which targets, rings and switches it expects to find
// set or clear.
TEST(DebugDemoChild, GuestTraceCommandsAnswerFromTheRunningDemo) {
  const auto syms = demo_symbols();
  ASSERT_TRUE(syms.count("demo_gpu_draw")) << "the demo's symbols";
  // The demo sends its ordering table through this function once a frame, in every scene.
  const uint32_t f = syms.at("demo_gpu_draw").addr;
  // The same spelling serves as the request's argument and as the value expected back in "target",
  // so both go through hex8.
  const std::string F = hex8(f);
  GameChild c = GameChild::demo();
  ASSERT_TRUE(c.wait_for("tty: demo: card", 60000)) << c.output.substr(0, 3000);

  // Every command once, with the keys of its reply in their order.
  const Case cases[] = {
      {"{\"cmd\":\"fntrace_armed\"}", "id ok count targets"},
      {"{\"cmd\":\"fntrace_clear\"}", "id ok"},
      {"{\"cmd\":\"fntrace_arm_clear\"}", "id ok"},
      {"{\"cmd\":\"fntrace_dump\",\"count\":1}",
       "id ok total available seq_lo seq_hi target_lo target_hi armed entries emitted"},
      {"{\"cmd\":\"unknown_dispatch_log\"}", "id ok total unique summary"},
      {"{\"cmd\":\"unknown_dispatch_log\",\"tail\":4}", "id ok total unique tail entries"},
      {"{\"cmd\":\"bioscall_dump\"}", "id ok total unique counts"},
      {"{\"cmd\":\"bioscall_dump\",\"tail\":4}", "id ok total tail entries"},
      {"{\"cmd\":\"guest_tty_dump\",\"tail\":1}", "id ok total tail hex"},
      {"{\"cmd\":\"bios_info\"}",
       "id ok image_id sha256 crc32 size bundled kbless_ram_lo kbless_ram_hi kbless_rom_off shell_entry_phys "
       "deliver_event_ret image_wordsum loaded_wordsum match"},
      {"{\"cmd\":\"hle_dump\"}", "id ok backend boot_skip boot_turbo_active total"},
      {"{\"cmd\":\"hle_dump\",\"tail\":3}", "id ok total start entries truncated"},
      {"{\"cmd\":\"dispatch_stats\"}", "id ok static_hits miss_total miss_unique segment_miss_total segment_miss_unique"},
      {"{\"cmd\":\"segment_misses\"}", "id ok total unique summary"},
      {"{\"cmd\":\"segment_misses\",\"tail\":5}", "id ok total unique tail entries"},
      {"{\"cmd\":\"dispatch_check\",\"addr\":\"0x80010000\"}", "id ok addr found total"},
      {"{\"cmd\":\"dispatch_tail\"}", "id ok total count addrs"},
      {"{\"cmd\":\"card_mgr_trace\"}", "id ok total oldest entries"},
      {"{\"cmd\":\"card_mgr_clear\"}", "id ok"},
      {"{\"cmd\":\"fn_filter\",\"lo\":\"80010000\",\"hi\":\"80012000\"}", "id ok lo hi active"},
      {"{\"cmd\":\"fn_disable\"}", "id ok active"},
      {"{\"cmd\":\"fn_clear\"}", "id ok"},
      {"{\"cmd\":\"fn_stats\"}",
       "id ok entry_total exit_total stack_top unmatched_returns stack_overflows tail_calls entry_capacity "
       "exit_capacity filter_lo filter_hi active direct_seen direct_no_cpu direct_filtered"},
      {"{\"cmd\":\"fn_entry_dump\"}", "id ok total oldest seq_lo seq_hi entries emitted"},
      {"{\"cmd\":\"fn_entry_tail\"}", "id ok total entries emitted"},
      {"{\"cmd\":\"fn_exit_dump\"}", "id ok total oldest seq_lo seq_hi entries emitted"},
      {"{\"cmd\":\"dirty_insn_gate\"}", "id ok gate_lo gate_hi"},
      {"{\"cmd\":\"insn_freeze\"}", "id ok freeze_addr nth"},
      {"{\"cmd\":\"insn_freeze_status\"}", "id ok freeze_addr nth count frozen insn_log_seq"},
      {"{\"cmd\":\"insn_freeze_target\"}", "id ok freeze_on_target"},
      {"{\"cmd\":\"s3_smear_watch\"}",
       "id ok armed lo hi excl valid pc insn s3_old s3_new call_target frame"},
      {"{\"cmd\":\"callret_watch\"}", "id ok armed lo hi total entries"},
      {"{\"cmd\":\"insn_freeze_snapshot\"}", "id ok valid pc insn tcb target regs"},
      {"{\"cmd\":\"ra_load_watch\"}", "id ok watch valid load_pc insn before_ra src_addr regs"},
  };
  // The requests run in table order on the same child, and only key names and order are compared,
  // because the values depend on how far the demo has come. The order matters for what is left
  // behind: fn_filter is followed by fn_disable, so no filter stays on for the checks below.
  for (const Case& k : cases) EXPECT_EQ(keys_of(c.ask(k.request)), words(k.keys)) << k.request;

  // The function-entry trace over F.
  EXPECT_EQ(c.ask("{\"cmd\":\"fntrace_arm\"}")["error"], "missing target");
  // The table above ended its trace requests with nothing armed, so this target is the first entry
  // and the count is 1.
  ojson armed = c.ask("{\"cmd\":\"fntrace_arm\",\"target\":\"" + F + "\"}");
  EXPECT_EQ(armed["target"], F);
  EXPECT_EQ(armed["armed"], 1);
  EXPECT_EQ(c.ask("{\"cmd\":\"fntrace_arm\",\"target\":\"" + F + "\"}")["armed"], 1) << "armed twice: one entry";
  EXPECT_EQ(c.ask("{\"cmd\":\"fntrace_armed\"}")["targets"], ojson::array({F}));
  // With only F armed and F called once a frame, twenty records take about twenty frames, hence
  // the polling. A dump without seq_lo lists the newest record first.
  ojson newest = c.ask_until("{\"cmd\":\"fntrace_dump\",\"count\":20}",
                             [](const ojson& j) { return j.value("emitted", 0) >= 20; });
  ASSERT_EQ(newest["entries"].size(), 20u);
  // Starts at the largest value so that the first record passes; after that each number must be
  // strictly below the one before, which also rules out duplicates.
  uint64_t last = UINT64_MAX;
  for (const auto& e : newest["entries"]) {
    EXPECT_EQ(e["target"], F);
    EXPECT_LT(e["seq"].get<uint64_t>(), last) << "newest first";
    last = e["seq"];
  }
  // Giving seq_lo turns the listing round: it begins at the oldest record in range and rises. The
  // twenty entries are already there, since the wait above saw that many. The first entry is
  // compared with the seq_lo of the reply, not with the 0 that was asked for.
  ojson oldest = c.ask("{\"cmd\":\"fntrace_dump\",\"seq_lo\":0,\"count\":20}");
  ASSERT_EQ(oldest["entries"].size(), 20u);
  EXPECT_EQ(oldest["entries"][0]["seq"], oldest["seq_lo"]);
  uint32_t frame = 0;
  for (size_t i = 0; i < 20; ++i) {
    const auto& e = oldest["entries"][i];
    // Sequence numbers must rise by exactly one, so a record missing from the middle of the
    // listing shows here. The first entry has no predecessor and is skipped.
    if (i) EXPECT_EQ(e["seq"], oldest["entries"][i - 1]["seq"].get<uint64_t>() + 1) << "oldest first";
    // Equal frames are allowed, falling ones are not; the first comparison is with 0 and holds for
    // any record.
    EXPECT_GE(e["frame"].get<uint32_t>(), frame);
    frame = e["frame"];
  }
  const uint32_t first_frame = oldest["entries"][0]["frame"];
  // Asks for the newest record alone until it comes from a later frame than the oldest one. The
  // emptiness test comes first because entry 0 may only be read when there is one.
  ojson later = c.ask_until("{\"cmd\":\"fntrace_dump\",\"count\":1}", [&](const ojson& j) {
    return !j["entries"].empty() && j["entries"][0]["frame"].get<uint32_t>() > first_frame;
  });
  EXPECT_GT(later["entries"][0]["frame"].get<uint32_t>(), first_frame) << "the frame rises to the newest record";

  // 0xFFFFFFFF stands for every target. The count stays 1 although F was armed before it.
  EXPECT_EQ(c.ask("{\"cmd\":\"fntrace_arm\",\"target\":\"0xFFFFFFFF\"}")["armed"], 1) << "all targets, one listed";
  // F is only one call a frame among many, so a single record with another target is enough to
  // show that the wildcard took effect.
  ojson all = c.ask_until("{\"cmd\":\"fntrace_dump\",\"count\":4096}", [&](const ojson& j) {
    for (const auto& e : j["entries"])
      if (e["target"] != F) return true;
    return false;
  });
  // Scans the returned reply again, so the check rests on its records and not on how the wait
  // ended.
  bool other = false;
  for (const auto& e : all["entries"]) other |= e["target"] != F;
  EXPECT_TRUE(other) << "every call is traced";
  // Target 0 empties the table instead of adding an entry, and its reply carries neither "target"
  // nor "armed". The raw text is compared so that an extra field would show.
  EXPECT_EQ(c.send("{\"cmd\":\"fntrace_arm\",\"id\":5,\"target\":0}"), "{\"id\":5,\"ok\":true}\n");
  EXPECT_EQ(c.ask("{\"cmd\":\"fntrace_armed\"}")["targets"], ojson::array());
  // Starts from the table just emptied and sends 33 different word addresses, 0x80100004 to
  // 0x80100084. The table holds 32, so the last one must leave the count unchanged.
  for (uint32_t k = 1; k <= 33; ++k) c.ask("{\"cmd\":\"fntrace_arm\",\"target\":\"" + hex8(0x80100000u + 4 * k) + "\"}");
  EXPECT_EQ(c.ask("{\"cmd\":\"fntrace_armed\"}")["count"], 32);
  // Disarming comes before clearing: a target still armed could record a new call between the
  // clear and the dump, and the total would no longer be 0.
  c.ask("{\"cmd\":\"fntrace_arm_clear\"}");
  c.ask("{\"cmd\":\"fntrace_clear\"}");
  ojson cleared = c.ask("{\"cmd\":\"fntrace_dump\"}");
  EXPECT_EQ(cleared["total"], 0);
  EXPECT_TRUE(cleared["entries"].empty());

  EXPECT_GT(c.ask("{\"cmd\":\"dispatch_stats\"}")["static_hits"].get<uint64_t>(), 0u);
  ojson bios = c.ask("{\"cmd\":\"bios_info\"}");
  EXPECT_EQ(bios["bundled"], 1);
  EXPECT_EQ(bios["match"], 1);
  // Either backend is accepted, as the choice belongs to the program under test; what must agree
  // is the name in the reply and the name the child printed after "bios_backend=".
  const std::string backend = c.ask("{\"cmd\":\"hle_dump\"}")["backend"];
  EXPECT_TRUE(backend == "LLE (recompiled BIOS)" || backend == "HLE (LLE fallback)") << backend;
  EXPECT_NE(c.output.find("bios_backend=" + backend), std::string::npos) << "the backend the child announced";

  // The picture path: the demo's 320x240 display and draw area, its polygon opcodes, the GTE registers.
  ojson gpu = c.ask("{\"cmd\":\"gpu_state\"}");
  EXPECT_EQ(keys_of(gpu), words("id ok display_x display_y width height screen_offset_y depth depth24 disabled "
                                "h_display v_display hres1 hres2 gpustat gp0_writes gp0_nop gp0_fill gp0_draw gp0_env "
                                "gp0_copy draw_area draw_offset vertical_split ws"));
  EXPECT_EQ(gpu["width"], 320);
  EXPECT_EQ(gpu["height"], 240);
  EXPECT_EQ(gpu["draw_area"].size(), 4u);
  // The entries at 0 and 2 are the left and right edges. The right edge is inclusive, so an area
  // 320 pixels wide spans 0 to 319, a difference of 319.
  EXPECT_LE(gpu["draw_area"][2].get<int>() - gpu["draw_area"][0].get<int>(), 319);
  ojson ops = c.ask("{\"cmd\":\"gpu_opcodes\"}")["opcodes"];
  int polygons = 0;
  // The keys are opcodes written in hex, and 0x20 to 0x3F are the GP0 polygon commands. Their
  // counts are added up because the check does not depend on which kinds of polygon a scene uses.
  for (auto it = ops.begin(); it != ops.end(); ++it)
    if (std::stoi(it.key(), nullptr, 16) >= 0x20 && std::stoi(it.key(), nullptr, 16) < 0x40) polygons += it.value().get<int>();
  EXPECT_GT(polygons, 0) << ops.dump();
  ojson gte = c.ask("{\"cmd\":\"gte_state\"}");
  EXPECT_GT(gte["gte_exec"].get<uint64_t>(), 0u) << "the demo projects its cube every frame";
  EXPECT_EQ(gte["gte_ctrl"].size(), 32u);
  EXPECT_EQ(gte["gte_data"].size(), 32u);
  ojson ring = c.ask("{\"cmd\":\"gpu_ring_stats\"}");
  EXPECT_EQ(ring["total"], 0);
  EXPECT_EQ(ring["capacity"], 0);
  EXPECT_EQ(ring["max_words"], 12);
  // The native-wide switch goes through the front end's setter; the census of 60 frames of the demo's drawing.
  const int nw = c.ask("{\"cmd\":\"ws_nw\"}")["native_wide"];
  EXPECT_EQ(c.ask("{\"cmd\":\"ws_nw\",\"on\":" + std::to_string(1 - nw) + "}")["native_wide"], 1 - nw);
  EXPECT_EQ(c.ask("{\"cmd\":\"ws_nw\",\"on\":" + std::to_string(nw) + "}")["native_wide"], nw);
  EXPECT_EQ(c.ask("{\"cmd\":\"ws_census\",\"action\":\"on\"}")["on"], 1);
  // Counts from the frame shown after the census went on: with 500 here the wait ends at 560 or
  // later. A reply without "frame" reads as 0 and keeps the wait going.
  const int from = c.ask("{\"cmd\":\"frame\"}")["frame"];
  c.ask_until("{\"cmd\":\"frame\"}", [&](const ojson& j) { return j.value("frame", 0) >= from + 60; });
  EXPECT_EQ(c.ask("{\"cmd\":\"ws_census\",\"action\":\"off\"}")["on"], 0);
  // The census is already off, so no row is added between the count in the reply and the file it
  // describes. The bounds cover every frame number a 32-bit int can hold, and the relative path
  // lands in the child's own folder.
  ojson census = c.ask("{\"cmd\":\"ws_census\",\"start\":0,\"end\":2147483647,\"out\":\"c.csv\"}");
  EXPECT_EQ(census["path"], "c.csv");
  EXPECT_GT(census["rows"].get<int>(), 0) << census.dump();
  EXPECT_GT(census["seq"].get<uint64_t>(), 0u);
  std::ifstream csv(c.dir / "c.csv");
  std::string header;
  std::getline(csv, header);
  EXPECT_EQ(header, "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged");
  // The header was taken off by the getline above, so this counts data rows only and must equal
  // "rows" exactly.
  int lines = 0;
  for (std::string l; std::getline(csv, l);) ++lines;
  EXPECT_EQ(lines, census["rows"].get<int>());
  EXPECT_EQ(c.ask("{\"cmd\":\"ws_census\",\"start\":0,\"end\":2147483647,\"out\":\"../c.csv\"}")["error"],
            "path outside the working folder (--debug-any-path allows it)");
  for (const std::string& req : picture_path_requests()) EXPECT_EQ(c.ask(req)["ok"], true) << req;
  for (const char* cmd : {"capture_quads", "get_quads"})
    EXPECT_EQ(c.ask(std::string("{\"cmd\":\"") + cmd + "\"}")["ok"], true) << cmd;
  c.ask("{\"cmd\":\"pgxp_store_ring\"}");
  c.ask("{\"cmd\":\"ws_aspect_cone_site\",\"address\":\"0x80010000\"}");

  // The console bytes are the child's "tty: " lines so far, each with its line feed.
  ojson tty = c.ask("{\"cmd\":\"guest_tty_dump\"}");
  // Waits for a byte the demo is not expected to print, purely to keep reading the child's output
  // for up to 300 ms. Lines for bytes already in the dump may still be in the pipe. The comparison
  // holds as long as the demo prints nothing new between the dump and the end of this wait.
  c.wait_for("\x01", 300);
  std::string expect;
  for (size_t at = c.output.find("tty: "); at != std::string::npos; at = c.output.find("tty: ", at)) {
    // "tty: " counts only at the start of a line; inside one it is ordinary text. Stepping over
    // its five characters is what moves the search on, as it would otherwise find the same place
    // for ever.
    if (at && c.output[at - 1] != '\n') {
      at += 5;
      continue;
    }
    const size_t end = c.output.find('\n', at);
    // For "tty: demo: card" at position 0 the line feed is at 15, so the 10 characters from 5 on,
    // "demo: card", are kept and the line feed is put back.
    expect += c.output.substr(at + 5, end - at - 5) + "\n";
    at = end;
  }
  EXPECT_EQ(unhex(tty["hex"]), expect);
  // Equal totals also mean that the dump still held everything printed since the start, with
  // nothing dropped from its front.
  EXPECT_EQ(tty["total"], expect.size());
  // A tail of 0 is a real request for no bytes, unlike a missing tail, which returned them all.
  // The total must still count everything.
  ojson none = c.ask("{\"cmd\":\"guest_tty_dump\",\"tail\":0}");
  EXPECT_EQ(none["hex"], "");
  EXPECT_EQ(none["tail"], 0);
  EXPECT_EQ(none["total"], tty["total"]);
}

namespace {

// Builds a request for the commands that take a lo and hi pair. Both are sent as given, with their
// segment bits; turning them into physical addresses is left to the server, which the callers
// check in the reply.
std::string range_req(const char* cmd, uint32_t lo, uint32_t hi) {
  return std::string("{\"cmd\":\"") + cmd + "\",\"lo\":\"" + hex8(lo) + "\",\"hi\":\"" + hex8(hi) + "\"}";
}

}  // namespace

// Runs the same program twice with the same arguments, first without the debug server to measure
// its memory, then with it for the commands. The memory checks at the start and the end only mean
// something while the two runs stay alike.
TEST(DebugDemoChild, WatchAndInterpreterCommandsAnswerFromTheInterpretedDemo) {
  const auto syms = demo_symbols();
  // The text: from its lowest code symbol to the first data symbol above it.
  uint32_t text_lo = 0xFFFFFFFFu, text_hi = 0xFFFFFFFFu;
  // The mask drops the segment bits, so 0x80010000 and 0x00010000 count as the same place. This
  // pass has to finish before the next, which looks only at symbols above the final text_lo.
  for (const auto& [name, sym] : syms)
    if (sym.type == 'T' || sym.type == 't') text_lo = std::min(text_lo, sym.addr & 0x1FFFFFFFu);
  for (const auto& [name, sym] : syms)
    if (sym.type != 'T' && sym.type != 't' && (sym.addr & 0x1FFFFFFFu) > text_lo)
      text_hi = std::min(text_hi, sym.addr & 0x1FFFFFFFu);
  // Without any code symbol both bounds would still be 0xFFFFFFFF, and this stops the test before
  // the range is used.
  ASSERT_LT(text_lo, text_hi);

  // The kernel's own boot of the demo disc with everything of the demo interpreted (the game session has no
  // --interpret), running until the test ends it, its cards in the case's folder. First the same run without the
  // debug server: the resident size the server's rings must not add to.
  const std::string cards = (tovrik_test_dir() / "cards").string();
  // The first element is the program itself. The measuring run takes the list whole, while
  // GameChild below gets it without that element.
  const std::vector<std::string> args{TOVRIK_GAME, "--disc", TOVRIK_DEMO_CUE, "--kernel", "--interpret",
                                      "--max-cycles", "0", "--memcard-dir", cards};
  long plain_rss = 0;
  {
    PlatSpawnOptions opt;
    opt.cwd = std::filesystem::path(cards).parent_path();
    // SDL's offscreen and dummy drivers let the child run on a machine without a display or a
    // sound device.
    opt.env_set = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
    std::string err, out;
    PlatProcess* p = plat_process_start(args, opt, &err);
    ASSERT_NE(p, nullptr) << err;
    char buf[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (out.find("tty: demo: card") == std::string::npos && std::chrono::steady_clock::now() < end) {
      // Each read waits at most 100 ms, so the deadline is looked at regularly. Zero ends the
      // loop, and a negative result only means another turn.
      const int n = plat_process_read(p, buf, sizeof buf, 100);
      if (n == 0) break;
      if (n > 0) out.append(buf, size_t(n));
    }
    // Has to be read while the process is alive, and at the same printed line at which the second
    // run is measured, so that both sizes belong to the same stage of the boot.
    plain_rss = game_child_rss_kib(plat_process_pid(p));
    // The first run is killed and waited for before the second starts, since both use the same
    // cards folder.
    plat_process_kill(p);
    plat_process_wait(p, 10000);
    plat_process_free(p);
  }
  GameChild c(std::vector<std::string>(args.begin() + 1, args.end()));
  ASSERT_TRUE(c.wait_for("tty: demo: card", 60000)) << c.output.substr(0, 3000);
  // A baseline of 0 would make the differences below say nothing.
  ASSERT_GT(plain_rss, 0);
  const long rss_start = c.rss_kib();
  // What the server may add: its own rings within 8 MiB, and the CD-ROM trace's register records, which only a run
  // with the server fills (it switches them on as it starts): 65536 records of 64 bytes.
  constexpr long kServerKib = 8192 + 65536 * 64 / 1024;
#if !defined(__SANITIZE_ADDRESS__)  // resident sizes under AddressSanitizer: see the end of this test
  // The limit comes to 8192 + 4096 = 12288 KiB, and it applies in both directions.
  EXPECT_LT(std::labs(rss_start - plain_rss), kServerKib) << plain_rss << " -> " << rss_start << " KiB";
#else
  (void)rss_start;
#endif

  // Write-trace ranges: the 22 defaults, then up to 64.
  ojson ranges = c.ask("{\"cmd\":\"wtrace_ranges\"}");
  ASSERT_EQ(ranges["count"], 22);
  EXPECT_EQ(ranges["ranges"][0].dump(), "{\"slot\":0,\"lo\":\"0x00079EB0\",\"hi\":\"0x00079EC0\"}");
  // 42 more ranges fill the table from 22 to 64. Arming and adding take turns to show that both
  // append: k = 0 goes to slot 22 and k = 41 to slot 63. The address sent as 0x80100000 comes back
  // as 0x00100000.
  for (int k = 0; k < 42; ++k) {
    ojson r = c.ask(range_req(k % 2 ? "wtrace_add" : "wtrace_arm", 0x80100000u + 16 * k, 0x80100008u + 16 * k));
    EXPECT_EQ(r["slot"], 22 + k);
    EXPECT_EQ(r["lo"], hex8(0x00100000u + 16 * k)) << "physical";
  }
  // Kept for two checks: the refused requests must leave the table equal to it, and after a
  // removal the entries are compared with it one place further on.
  const ojson full = c.ask("{\"cmd\":\"wtrace_ranges\"}");
  EXPECT_EQ(c.ask(range_req("wtrace_arm", 0x80200000u, 0x80200010u))["error"], "max ranges reached");
  EXPECT_EQ(c.ask(range_req("wtrace_add", 0x80200000u, 0x80200010u))["error"], "max ranges reached");
  EXPECT_EQ(c.ask("{\"cmd\":\"wtrace_ranges\"}"), full) << "table unchanged";
  // Has no lo, yet the answer is about the full table: room is checked before the arguments. The
  // same mistake with room to spare gives "missing lo" further down.
  EXPECT_EQ(c.ask("{\"cmd\":\"wtrace_arm\",\"hi\":\"1\"}")["error"], "max ranges reached");
  EXPECT_EQ(c.ask("{\"cmd\":\"wtrace_disarm\",\"slot\":64}")["error"], "invalid slot");
  EXPECT_EQ(c.ask("{\"cmd\":\"wtrace_disarm\",\"slot\":0}")["ok"], true);
  ojson moved = c.ask("{\"cmd\":\"wtrace_ranges\"}");
  ASSERT_EQ(moved["count"], 63);
  // Removing slot 0 closes the gap, so new slot i holds what was in slot i + 1. Slot numbers
  // remembered from before a removal no longer fit.
  for (int i = 0; i < 63; ++i) {
    EXPECT_EQ(moved["ranges"][i]["slot"], i);
    EXPECT_EQ(moved["ranges"][i]["lo"], full["ranges"][i + 1]["lo"]) << "moved down one slot";
  }
  EXPECT_EQ(c.ask("{\"cmd\":\"wtrace_del\",\"slot\":63}")["error"], "invalid slot") << "slot = count";
  EXPECT_EQ(c.ask("{\"cmd\":\"wtrace_arm\"}")["error"], "missing lo");
  EXPECT_EQ(c.ask("{\"cmd\":\"wtrace_arm\",\"lo\":\"1\"}")["error"], "missing hi");
  // This command replaces the whole table. With lo equal to hi the range is empty, so nothing is
  // left in it; the next request, with a real range, leaves exactly one entry.
  EXPECT_EQ(c.ask("{\"cmd\":\"wtrace_range\",\"lo\":\"80010000\",\"hi\":\"80010000\"}")["lo"], "0x00010000");
  EXPECT_EQ(c.ask("{\"cmd\":\"wtrace_ranges\"}")["count"], 0);
  c.ask("{\"cmd\":\"wtrace_range\",\"lo\":\"80010000\",\"hi\":\"80010100\"}");
  EXPECT_EQ(c.ask("{\"cmd\":\"wtrace_stats\"}")["ranges"], 1);
  c.ask("{\"cmd\":\"wtrace_disarm_all\"}");
  EXPECT_EQ(c.ask("{\"cmd\":\"wtrace_ranges\"}")["count"], 0);

  // Watchpoints: eight slots.
  for (int k = 0; k < 8; ++k)
    EXPECT_EQ(c.ask("{\"cmd\":\"watch\",\"addr\":\"" + hex8(0x80010000u + k) + "\"}")["slot"], k);
  EXPECT_EQ(c.ask("{\"cmd\":\"watch\",\"addr\":\"80010100\"}")["error"], "all watchpoint slots full (max 8)");
  // 0x80010003 was given slot 3 by the loop above. Unlike the write-trace table, this one does not
  // close up: the next watch takes slot 3 and not slot 7.
  EXPECT_EQ(c.ask("{\"cmd\":\"unwatch\",\"addr\":\"80010003\"}")["ok"], true);
  EXPECT_EQ(c.ask("{\"cmd\":\"watch\",\"addr\":\"80010100\"}")["slot"], 3) << "the freed slot";
  EXPECT_EQ(c.ask("{\"cmd\":\"watch\"}")["error"], "missing addr");
  EXPECT_EQ(c.ask("{\"cmd\":\"unwatch\"}")["error"], "missing addr");
  EXPECT_EQ(c.ask("{\"cmd\":\"unwatch\",\"addr\":\"80777777\"}")["error"], "watchpoint not found");

  // CD-ROM sector timing by LBA.
  ojson lba16 = c.ask("{\"cmd\":\"cdrom_timing_dump\",\"tail\":4096,\"lba_lo\":16,\"lba_hi\":16}");
  EXPECT_FALSE(lba16["entries"].empty()) << "the demo reads its volume descriptor";
  for (const auto& e : lba16["entries"]) EXPECT_EQ(e["lba"], 16);
  EXPECT_EQ(keys_of(lba16["entries"][0]),
            words("seq lba frame due buffer irq_arm intc data dma pended lost irq_armed intc_seen"));

  // Cycle watch and probes.
  ojson cw = c.ask("{\"cmd\":\"cyc_watch\",\"pc\":\"0x80010000\"}");
  EXPECT_EQ(keys_of(cw), words("id ok anchor anchor_phys end end_phys region max_hits"));
  EXPECT_EQ(cw["anchor_phys"], "0x00010000");
  EXPECT_EQ(cw["end"], "0x00000000");
  EXPECT_EQ(cw["region"], 0);
  EXPECT_EQ(cw["max_hits"], 16);
  // Uses send for the raw text because the layout is under test: everything from the first line
  // feed on must be just the closing brackets, so no hit has been listed.
  const std::string dump = c.send("{\"cmd\":\"cyc_watch_dump\",\"id\":4}");
  EXPECT_EQ(dump.substr(dump.find('\n')), "\n]}\n") << dump;
  // The hit limit is clamped rather than refused: 5000 becomes 1024, and 0 becomes 1.
  EXPECT_EQ(c.ask("{\"cmd\":\"cyc_watch\",\"pc\":\"80010000\",\"n\":5000}")["max_hits"], 1024);
  EXPECT_EQ(c.ask("{\"cmd\":\"cyc_watch\",\"pc\":\"80010000\",\"n\":0}")["max_hits"], 1);
  EXPECT_EQ(c.ask("{\"cmd\":\"cyc_watch\"}")["error"], "cyc_watch requires pc");
  EXPECT_EQ(c.ask("{\"cmd\":\"cyc_watch\",\"pc\":\"80010000\",\"end\":\"80010100\"}")["region"], 1);
  c.ask("{\"cmd\":\"cyc_watch_clear\"}");
  EXPECT_EQ(c.ask("{\"cmd\":\"cyc_watch_dump\"}")["armed"], 0);
  ojson probe = c.ask("{\"cmd\":\"pc_probe_arm\",\"qvx_intro\":7}");
  EXPECT_EQ(probe["n_pcs"], 9);
  EXPECT_EQ(probe["qvx_intro"], 7);
  EXPECT_EQ(c.ask("{\"cmd\":\"pc_probe_dump\"}")["slots"].size(), 9u);
  EXPECT_EQ(c.ask("{\"cmd\":\"pc_probe_arm\"}")["error"], "pc_probe_arm needs pcs=... and/or qvx_intro=1..5");
  // The refused arm request above did not leave the earlier probe in place: nothing is armed and
  // its nine slots are gone.
  ojson none = c.ask("{\"cmd\":\"pc_probe_dump\"}");
  EXPECT_EQ(none["armed"], 0);
  EXPECT_TRUE(none["slots"].empty());
  EXPECT_EQ(c.ask("{\"cmd\":\"pc_probe_arm\",\"pcs\":\"0x80010000,0x80010010\"}")["n_pcs"], 2);
  c.ask("{\"cmd\":\"pc_probe_clear\"}");
  // Two ranges are there from the start, so these six take slots 2 to 7 and fill the table of
  // eight; the next one is refused.
  for (int k = 0; k < 6; ++k) EXPECT_EQ(c.ask(range_req("rtrace_arm", 0x1F801100u + 16 * k, 0x1F801104u + 16 * k))["slot"], 2 + k);
  EXPECT_EQ(c.ask(range_req("rtrace_arm", 0x1F801200u, 0x1F801204u))["error"], "max ranges reached");
  EXPECT_EQ(c.ask("{\"cmd\":\"rtrace_ranges\"}")["ranges"].size(), 8u);
  EXPECT_EQ(c.ask("{\"cmd\":\"rtrace_stats\"}")["ranges"], 8);
  EXPECT_EQ(c.send("{\"cmd\":\"mmio_dump\",\"id\":6,\"count\":1}"),
            "{\"id\":6,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n");
  EXPECT_EQ(c.ask("{\"cmd\":\"rtrace_dump\"}")["emitted"], 0);
  EXPECT_EQ(c.ask("{\"cmd\":\"gp1_dump\",\"count\":600000}")["emitted"], 0);

  // The dirty-RAM interpreter's statistics over the demo's own text, every instruction of which it runs: millions
  // within seconds (a compiled title would leave it a few hundred thousand, its boot's).
  ojson st = c.ask_until("{\"cmd\":\"dirty_ram_stats\"}",
                         [](const ojson& j) { return j.value("insns_run", uint64_t(0)) > 10000000u; }, 1200);
  EXPECT_GT(st["insns_run"].get<uint64_t>(), 10000000u);
  ASSERT_FALSE(st["per_pc"].empty());
  // Every listed address is masked like the symbols and must lie in the half-open range from
  // text_lo to text_hi, the latter being the first data symbol and so outside the text.
  for (const auto& e : st["per_pc"]) {
    const uint32_t pc = uint32_t(std::stoul(e["pc"].get<std::string>(), nullptr, 16)) & 0x1FFFFFFFu;
    EXPECT_TRUE(pc >= text_lo && pc < text_hi) << e.dump();
  }
  for (const char* list : {"dirty_bitmap_words", "text_modified_bitmap_words", "text_diverged_bitmap_words"})
    EXPECT_EQ(st[list].size(), 16u) << list;
  const int matches = st["per_pc_matching"];
  // The demo keeps running and more addresses may match by now, so the skip goes 1000 beyond the
  // earlier count. The server reports the number really skipped: with 300 matches before and 310
  // now, a skip of 1300 comes back as 310.
  ojson skipped = c.ask("{\"cmd\":\"dirty_ram_stats\",\"skip\":" + std::to_string(matches + 1000) + "}");
  EXPECT_TRUE(skipped["per_pc"].empty());
  EXPECT_GE(skipped["per_pc_skipped"].get<int>(), matches);
  EXPECT_EQ(skipped["per_pc_skipped"], skipped["per_pc_matching"]);
  ojson b = c.ask("{\"cmd\":\"dirty_block_dump_file\",\"path\":\"b.json\"}");
  // An empty log still writes a file, and that file is a valid empty JSON array.
  EXPECT_EQ(b["entries"], 0);
  std::ifstream bf(c.dir / "b.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(bf), {}), "[]\n");
  // A missing folder is an error and is not created on the way.
  EXPECT_EQ(c.ask("{\"cmd\":\"dirty_insn_dump_file\",\"path\":\"no/such/i.json\"}")["error"], "open failed");
  EXPECT_FALSE(std::filesystem::exists(c.dir / "no"));
  EXPECT_EQ(c.ask("{\"cmd\":\"dirty_insn_dump_file\",\"path\":\"../i.json\"}")["error"],
            "path outside the working folder (--debug-any-path allows it)");
  // The refusal must come before the file is opened, so nothing may appear one level up.
  EXPECT_FALSE(std::filesystem::exists(c.dir.parent_path() / "i.json"));
  EXPECT_EQ(c.ask("{\"cmd\":\"dirty_insn_dump_file\"}")["file"], "dirty_insn_log.json");

  // The trace rings without a recorder: zeros with their capacities, and every other command once.
  ojson ws = c.ask("{\"cmd\":\"wtrace_stats\"}");
  EXPECT_EQ(keys_of(ws), words("id ok total capacity oldest_seq newest_seq ranges"));
  EXPECT_EQ(ws["capacity"], 262144);
  EXPECT_EQ(ws["total"], 0);
  ojson wa = c.ask("{\"cmd\":\"wtrace_all_stats\"}");
  EXPECT_EQ(wa["capacity"], 4194304);
  EXPECT_EQ(wa["total"], 0);
  const Case cases[] = {
      {"{\"cmd\":\"wtrace_dump\"}", "id ok total available pc_lo pc_hi entries emitted"},
      {"{\"cmd\":\"wtrace_boot_dump\"}", "id ok total stored entries emitted"},
      {"{\"cmd\":\"wtrace_boot_summary\"}", "id ok total stored distinct overflow entries"},
      {"{\"cmd\":\"wtrace_boot_stats\"}", "id ok total stored capacity newest_seq ranges full env_ranges env_error"},
      {"{\"cmd\":\"wtrace_all_dump\"}", "id ok total available entries emitted"},
      {"{\"cmd\":\"wtrace_trans_dump\"}", "id ok total available entries emitted"},
      {"{\"cmd\":\"wtrace_trans_stats\"}", "id ok total capacity oldest_seq newest_seq ranges env_ranges env_error"},
      {"{\"cmd\":\"call_focus_dump\"}", "id ok total available oldest seq_lo seq_hi entries emitted"},
      {"{\"cmd\":\"call_focus_stats\"}", "id ok total capacity oldest_seq newest_seq"},
      {"{\"cmd\":\"pc_probe_dump\"}", "id ok armed n_pcs sample_max samples_n slots samples"},
      {"{\"cmd\":\"rtrace_ranges\"}", "id ok count ranges"},
      {"{\"cmd\":\"dirty_ram_unsupported\"}",
       "id ok aborts midblock entry entry_ra entry_sp entry_insns last_pc last_insn reason"},
      {"{\"cmd\":\"dirty_block_log\"}", "id ok total available target_lo target_hi entries emitted"},
      {"{\"cmd\":\"dirty_flow_log\"}", "id ok total available target_lo target_hi entries emitted"},
      {"{\"cmd\":\"dirty_insn_log\"}", "id ok total available pc_lo pc_hi changed_only entries emitted"},
  };
  for (const Case& k : cases) EXPECT_EQ(keys_of(c.ask(k.request)), words(k.keys)) << k.request;
  EXPECT_EQ(keys_of(st).front(), "id");

  // Every reset and clear once: their pages go back rather than being written.
  const long rss_before = c.rss_kib();
  // Zeroing a ring by writing to it would make all its pages resident. The wtrace_all ring alone
  // has 4194304 entries: even at 4 bytes each that is 16 MiB, more than the 12 MiB allowed.
  for (const char* cmd : {"wtrace_reset", "wtrace_clear", "wtrace_boot_reset", "wtrace_all_reset",
                          "wtrace_trans_reset", "call_focus_reset", "cyc_watch_clear", "pc_probe_clear",
                          "mmio_clear", "rtrace_clear", "wtrace_disarm_all"})
    EXPECT_EQ(c.ask(std::string("{\"cmd\":\"") + cmd + "\"}")["ok"], true) << cmd;
  const long rss_after = c.rss_kib();
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's shadow memory and quarantine make the two programs' resident sizes incomparable.
  (void)rss_before, (void)rss_after, (void)plain_rss, (void)kServerKib;
#else
  // Both sizes are compared with the run without the server and not with each other, so growth
  // that was already there before the clears is caught as well.
  EXPECT_LT(std::labs(rss_before - plain_rss), kServerKib) << plain_rss << " -> " << rss_before << " KiB";
  EXPECT_LT(std::labs(rss_after - plain_rss), kServerKib) << plain_rss << " -> " << rss_after << " KiB";
#endif
}
