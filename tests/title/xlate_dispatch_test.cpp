// The dispatch hook on the real core's RAM: which registers hold messages, their replacement below the stack pointer
// (codes, byte order, terminators, control bytes, eligibility, the stack floor, two registers at once), the
// transcoder's decoding, the capture of Japanese text with its limit, and the in-place passes every 512th call.
#include <gtest/gtest.h>

#include <functional>

#include "title/text_xlate_state.h"
#include "xlate_fixture.h"

namespace {

using namespace xlate_test;

constexpr uint32_t kMsg = 0x80100000u;      // where the tests put a message
constexpr uint32_t kScratch = 0x801FF600u;  // (0x801FFF00 & ~7) - 0x900

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A table of one entry for `src` (its "term" when given).
std::string entry(const Bytes& src, const std::string& text, const char* term = nullptr) {
  std::string t = "[[entry]]\nsrc_hex = \"" + hex(src) + "\"\nen = " + nlohmann::json(text).dump() + "\n";
  if (term) t += std::string("term = \"") + term + "\"\n";
  return t;
}

const Bytes kJapanese = {0x82, 0xB1, 0x82, 0xF1, 0x82, 0xC9, 0x82, 0xBF, 0x82, 0xCD};  // five hiragana
// The same with a control byte 0x05 after the first character.
const Bytes kWith05 = {0x82, 0xB1, 0x05, 0x82, 0xF1, 0x82, 0xC9, 0x82, 0xBF, 0x82, 0xCD};

}  // namespace

TEST(XlateDispatch, AMessageIsReplacedBelowTheStackPointer) {
  ScopedEnv unset("PSX_LANG", std::nullopt);
  struct Case {
    const char* name;
    Bytes message;         // in RAM at kMsg, its terminator included
    std::string table;
    std::vector<std::string> env;  // NAME=value for the init
    Bytes expect;          // at kScratch; empty: nothing replaced
  };
  const Bytes ff_ended = cat({kJapanese, {0xFF, 0xFF}});
  const Bytes nul_ended = cat({kJapanese, {0}});
  const std::vector<Case> cases = {
      {"Hi! in full-width codes, high byte first", nul_ended, entry(kJapanese, "Hi!"), {},
       {0x82, 0x67, 0x82, 0x89, 0x81, 0x49, 0}},
      {"PSX_XLATE_LE=1 writes the low byte first", nul_ended, entry(kJapanese, "Hi!"), {"PSX_XLATE_LE=1"},
       {0x67, 0x82, 0x89, 0x82, 0x49, 0x81, 0}},
      {"a 0xFF 0xFF end is kept under nul", ff_ended, entry(kJapanese, "A", "nul"), {}, {0x82, 0x60, 0xFF, 0xFF}},
      {"and becomes one 0 byte under none", ff_ended, entry(kJapanese, "A", "none"), {}, {0x82, 0x60, 0}},
      {"FFFF ends a 0-ended message with 0xFF 0xFF", nul_ended, entry(kJapanese, "A", "FFFF"), {}, {0x82, 0x60, 0xFF, 0xFF}},
      {"Ffff is nul", ff_ended, entry(kJapanese, "A", "Ffff"), {}, {0x82, 0x60, 0xFF, 0xFF}},
      {"NONE is nul", nul_ended, entry(kJapanese, "A", "NONE"), {}, {0x82, 0x60, 0}},
      {"a line feed before 0xFF 0xFF is FE FF", ff_ended, entry(kJapanese, "a\nb"), {},
       {0x82, 0x81, 0xFE, 0xFF, 0x82, 0x82, 0xFF, 0xFF}},
      {"and dropped before a 0 byte", nul_ended, entry(kJapanese, "a\nb"), {}, {0x82, 0x81, 0x82, 0x82, 0}},
      {"carriage return and form feed", nul_ended, entry(kJapanese, "\r\f"), {}, {0x10, 0xFC, 0x30, 0xFC, 0}},
      {"full-width letters are the letters", nul_ended, entry(kJapanese, "\xEF\xBC\xA1\xEF\xBC\xA2"), {},
       {0x82, 0x60, 0x82, 0x61, 0}},
      {"each byte of four-byte UTF-8 decodes to a space", nul_ended, entry(kJapanese, "\xF0\x9F\x98\x80"), {},
       {0x81, 0x40, 0x81, 0x40, 0x81, 0x40, 0x81, 0x40, 0}},
      {"an ideographic space and punctuation", nul_ended, entry(kJapanese, "\xE3\x80\x80?#"), {},
       {0x81, 0x40, 0x81, 0x48, 0x81, 0x40, 0}},
      {"three letters with a 0 byte are a message", {'A', 'B', 'C', 0}, entry({'A', 'B', 'C'}, "x"), {},
       {0x82, 0x98, 0}},
      {"a byte 0x05 blocks a 0-ended message", cat({kWith05, {0}}), entry(kWith05, "x"), {}, {}},
      {"unless PSX_XLATE_ALLOW_NUL=1", cat({kWith05, {0}}), entry(kWith05, "x"), {"PSX_XLATE_ALLOW_NUL=1"},
       {0x82, 0x98, 0}},
      {"0x0A and 0x10 do not", cat({kJapanese, {0x0A, 0x10}, {0}}), entry(cat({kJapanese, {0x0A, 0x10}}), "x"), {},
       {0x82, 0x98, 0}},
      {"a 0xFF 0xFF-ended message may hold it", cat({kWith05, {0xFF, 0xFF}}), entry(kWith05, "x"), {},
       {0x82, 0x98, 0xFF, 0xFF}},
      {"of two entries for one source the later wins", nul_ended, entry(kJapanese, "A") + entry(kJapanese, "B"), {},
       {0x82, 0x61, 0}},
      {"no table entry, nothing written", nul_ended, entry({0x82, 0xA0, 0x82, 0xA2}, "x"), {}, {}},
      {"two characters are too few", {'A', 'B', 0}, entry({'A', 'B'}, "x"), {}, {}},
      {"a translation past 512 bytes is not written", nul_ended, entry(kJapanese, std::string(257, 'x')), {}, {}},
      {"only dropped line feeds leave nothing", nul_ended, entry(kJapanese, "\n\n"), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const char* name : {"PSX_XLATE_LE", "PSX_XLATE_ALLOW_NUL"}) env.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    for (const std::string& e : c.env)
      env.push_back(std::make_unique<ScopedEnv>(e.substr(0, e.find('=')).c_str(), e.substr(e.find('=') + 1)));
    Project p;
    p.table("t.toml", c.table);
    p.init();
    Guest g;
    g.put(kMsg, c.message);
    const uint64_t hits = stats()["hits"];
    g.dispatch(kMsg, 0x1F800000u);
    if (c.expect.empty()) {
      EXPECT_EQ(g.ctx.gpr[4], kMsg);
      EXPECT_EQ(g.at(kScratch, 8), Bytes(8, 0));
      EXPECT_EQ(stats()["hits"], hits);
      continue;
    }
    EXPECT_EQ(g.ctx.gpr[4], kScratch);
    EXPECT_EQ(g.at(kScratch, c.expect.size()), c.expect);
    EXPECT_EQ(g.at(kMsg, c.message.size()), c.message) << "the source stays";
    EXPECT_EQ(stats()["hits"], hits + 1);
    EXPECT_EQ(g.ctx.gpr[5], 0x1F800000u) << "a scratchpad address is never a message";
  }
}

TEST(XlateDispatch, WhereTheTextGoes) {
  ScopedEnv unset("PSX_LANG", std::nullopt);
  const Bytes other = {0x83, 0x41, 0x83, 0x43, 0x83, 0x45};
  Project p;
  p.table("t.toml", entry(kJapanese, "One") + entry(other, "Two"));
  p.init();
  Guest g;
  g.put(kMsg, cat({kJapanese, {0}}));
  g.put(kMsg + 0x100, cat({other, {0}}));

  // Both argument registers: each its own area, the first at the usual address.
  g.dispatch(kMsg, kMsg + 0x100);
  EXPECT_EQ(g.ctx.gpr[4], kScratch);
  EXPECT_EQ(g.ctx.gpr[5], kScratch - 0x210);
  EXPECT_EQ(g.at(kScratch, 7), (Bytes{0x82, 0x6E, 0x82, 0x8E, 0x82, 0x85, 0}));
  EXPECT_EQ(g.at(kScratch - 0x210, 7), (Bytes{0x82, 0x73, 0x82, 0x97, 0x82, 0x8F, 0}));

  // Text written by a replacement is not scanned again.
  g.dispatch(kScratch);
  EXPECT_EQ(g.ctx.gpr[4], kScratch);

  // A stack pointer below 0x80001000 writes nothing; the second area needs its own room above that floor.
  Guest low;
  low.put(kMsg, cat({kJapanese, {0}}));
  low.ctx.gpr[29] = 0x80000FF0u;
  low.dispatch(kMsg);
  EXPECT_EQ(low.ctx.gpr[4], kMsg);
  low.ctx.gpr[29] = 0x80001000u;
  low.put(kMsg + 0x100, cat({other, {0}}));
  low.dispatch(kMsg, kMsg + 0x100);
  EXPECT_NE(low.ctx.gpr[4], kMsg);
  EXPECT_EQ(low.ctx.gpr[5], kMsg + 0x100);
}

TEST(XlateDispatch, CaptureRecordsJapaneseTextUpToItsLimit) {
  ScopedEnv unset("PSX_LANG", std::nullopt);
  ScopedEnv capture("PSX_XLATE_CAPTURE", "1");
  Project p;
  p.table("t.toml", entry({'A', 'B', 'C'}, "x"));
  p.init();
  Guest g;
  const size_t before = stats()["distinct_captured"];
  g.put(kMsg, {'A', 'B', 'C', 0});
  g.dispatch(kMsg);
  EXPECT_EQ(g.ctx.gpr[4], kScratch) << "ABC is replaced";
  EXPECT_EQ(stats()["distinct_captured"], before) << "and never captured (too short, not Japanese)";

  // Strings of three character pairs, each after a 0 byte: 60000 are recorded, the next is not, a known one counts.
  size_t placed = 0;
  uint32_t at = 0x80020000u;
  for (uint32_t a = 0x9F; a <= 0xF1 && placed < 60001 - before; ++a)
    for (uint32_t b = 0x9F; b <= 0xF1 && placed < 60001 - before; ++b)
      for (uint32_t c = 0x40; c <= 0x96 && placed < 60001 - before; ++c, ++placed, at += 7) {
        g.put(at, {0x82, uint8_t(a), 0x82, uint8_t(b), 0x83, uint8_t(c), 0});
        g.dispatch(at);
      }
  ASSERT_EQ(placed, 60001 - before);
  auto all = [] {
    std::string buf(64 << 20, '\0');
    buf.resize(size_t(text_xlate_debug_json("all", buf.data(), int32_t(buf.size()))));
    return nlohmann::json::parse(buf, nullptr, false);
  };
  EXPECT_EQ(stats()["distinct_captured"], 60000);
  char last[16];
  std::snprintf(last, sizeof last, "%08x", at - 7);
  g.dispatch(0x80020000u);
  const nlohmann::json list = all();
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.size(), 60000u);
  const std::string first_hex = hex({0x82, 0x9F, 0x82, 0x9F, 0x83, 0x40});
  bool found = false;
  for (const auto& item : list) {
    EXPECT_NE(item["addr"], last) << "the 60001st string is not recorded";
    if (item["hex"] != first_hex) continue;
    found = true;
    EXPECT_EQ(item["count"], 2) << "a recorded string still counts";
    EXPECT_EQ(item["len"], 6);
    EXPECT_EQ(item["term"], "nul");
    EXPECT_EQ(item["addr"], "80020000");
    EXPECT_EQ(item["pc"], "80012340");
    EXPECT_EQ(item["ra"], "80011110");
    EXPECT_EQ(item["xl"], false);
  }
  EXPECT_TRUE(found);
}

TEST(XlateDispatch, InPlaceRecordsWaitForTheirSourceAndApplyOnEvery512thCall) {
  ScopedEnv unset("PSX_LANG", std::nullopt);
  const Bytes seven = {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x00};  // 7 bytes, the last one 0 inside the source
  const uint32_t msg_a = 0x80030000u, msg_b = 0x80030100u, label = 0x80030200u, sep = 0x80030300u;
  Project p;
  p.table("t.toml", "[[entry]]\nsrc_hex = \"" + hex(seven) + "\"\nen = \"Hello\"\nram_addr = " + std::to_string(msg_a) +
                        "\n[[entry]]\nsrc_hex = \"8140824f825033\"\nen = \"A\"\nram_addr = " + std::to_string(msg_b) +
                        "\n[[glyph_label]]\naddr = " + std::to_string(label) +
                        "\nsrc_hex = \"82a082a282a482a6\"\nwidth = 9\nen = \"OK\"\n[[msg_sep]]\naddr = " +
                        std::to_string(sep) + "\n");
  p.init();
  Guest g;
  auto calls = [&](int n) {
    for (int i = 0; i < n; ++i) g.dispatch(0);
  };
  // Counted from a pass: the hook's count lives as long as the process.
  calls(int((512 - stats()["calls"].get<uint64_t>() % 512) % 512));
  calls(1);  // call 0: nothing there yet
  nlohmann::json s = stats();
  EXPECT_EQ(s["msg_inplace_pending"], 2);
  EXPECT_EQ(s["glyph_pending"], 1);

  g.put(msg_a, cat({seven, {0x33}}));
  g.put(msg_b, {0x81, 0x40, 0x82, 0x4F, 0x82, 0x50, 0x33, 0x77});
  g.put(label, {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x82, 0xA6, 0x33, 0x33});
  g.put(sep, {0x40, 0x81});
  calls(511);  // calls 1..511
  EXPECT_EQ(g.at(msg_a, 8), cat({seven, {0x33}})) << "not before call 512";
  calls(1);  // call 512
  EXPECT_EQ(g.at(msg_a, 8), (Bytes{0x67, 0x82, 0x85, 0x82, 0x8C, 0x82, 0x00, 0x33}))
      << "five characters cut to the 7-byte source's 6, then the 0 byte";
  EXPECT_EQ(g.at(msg_b, 8), (Bytes{0x60, 0x82, 0x40, 0x81, 0x40, 0x81, 0x00, 0x77}))
      << "one character padded to 6 bytes of the 7, then the 0 byte";
  EXPECT_EQ(g.at(label, 10), (Bytes{0x6E, 0x82, 0x6A, 0x82, 0x40, 0x81, 0x40, 0x81, 0x33, 0x33}))
      << "width 9: two characters and two full-width spaces, 8 bytes";
  EXPECT_EQ(g.at(sep, 2), (Bytes{0xFF, 0xFF}));
  s = stats();
  EXPECT_EQ(s["msg_inplace_patched"], 2);
  EXPECT_EQ(s["msg_inplace_pending"], 0);
  EXPECT_EQ(s["glyph_patched"], 1);
  EXPECT_EQ(s["glyph_pending"], 0);
  const nlohmann::json labels = xlate_json("glyph");
  EXPECT_EQ(labels, nlohmann::json::parse(R"([{"addr":"80030200","width":9,"patched":true,"en":"OK"}])"));

  // Applied once: the title's own text put back stays until a reload resets the records.
  g.put(msg_a, cat({seven, {0x33}}));
  calls(512);
  EXPECT_EQ(g.at(msg_a, 8), cat({seven, {0x33}}));
  xlate_json("reload");
  calls(512);
  EXPECT_EQ(g.at(msg_a, 2), (Bytes{0x67, 0x82}));
}

// Records loaded while RAM had 8 MiB and run after it went back to 2: a span that now crosses the end of RAM would
// wrap to its start, so the passes leave it pending and write nothing, not even at the mirrored start.
TEST(XlateDispatch, InPlacePassesNeverWrapPastTheEndOfRam) {
  ScopedEnv unset("PSX_LANG", std::nullopt);
  const uint32_t near_end = 0x801FFFF8u;
  const Bytes src = {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x82, 0xA6, 0x82, 0xA8, 0x82, 0xAA};  // 12 bytes
  Project p;
  p.table("t.toml", "[[glyph_label]]\naddr = " + std::to_string(near_end) + "\nsrc_hex = \"" + hex(src) +
                        "\"\nwidth = 16\nen = \"OK\"\n[[entry]]\nsrc_hex = \"" + hex(src) + "\"\nen = \"Hi\"\nram_addr = " +
                        std::to_string(near_end) + "\n[[msg_sep]]\naddr = 0x801FFFFF\n");
  psx_mod_set_main_ram_8mb(1);
  psx_ram_apply_size_request();
  const std::string err = p.init();
  psx_ram_reset_size_request();
  EXPECT_EQ(err.find("refused"), std::string::npos) << "all inside 8 MiB: " << err;
  Guest g;  // back to 2 MiB
  ASSERT_EQ(memory_get_ram_bytes(), 2u << 20);
  // Where a wrapping read finds its bytes: the 8 before the end, the rest at the start of RAM.
  std::memcpy(g.ram + 0x1FFFF8, src.data(), 8);
  std::memcpy(g.ram, src.data() + 8, 4);
  g.ram[0x1FFFFF] = 0x40;  // with the start of RAM holding 0x81: a separator read across the end
  g.ram[0] = 0x81;
  const Bytes start = g.at(0x80000000u, 32), end = g.at(near_end, 8);
  for (int i = 0; i < 1024; ++i) g.dispatch(0);
  EXPECT_EQ(g.at(0x80000000u, 32), start) << "nothing written at the start of RAM";
  EXPECT_EQ(g.at(near_end, 8), end) << "nor before the end";
  const nlohmann::json s = stats();
  EXPECT_EQ(s["glyph_pending"], 1) << s.dump();
  EXPECT_EQ(s["msg_inplace_pending"], 1) << s.dump();
  EXPECT_EQ(s["glyph_patched"], 0);
}
