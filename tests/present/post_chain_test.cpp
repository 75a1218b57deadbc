// The "pfx 1" chain format without GL: a table of texts with the exact message each must give, the limits, the
// loaders against real files in a scratch folder (size limit, bare and absolute shader names, over-long joined
// paths) and the built-in presets.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "present/post_chain.h"
#include "support/test_tmp.h"

namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string passes(int n) {
  std::string t;
  for (int i = 0; i < n; ++i) t += "pass p" + std::to_string(i) + "\n shader builtin:blur\n";
  return t;
}

// Parses on construction and owns the result. With the default null loader a chain can name
// built-in shaders only. The destructor also runs after a failed parse and after a test has freed
// the chain itself, so pfx_chain_free has to accept an already empty chain.
struct Parsed {
  PostEffectChain chain{};
  int ok = 0;
  char msg[256] = "";
  explicit Parsed(const std::string& text, PfxLoader loader = nullptr, const char* base = nullptr) {
    ok = pfx_chain_parse(text.c_str(), "test", loader, base, &chain, msg, sizeof msg);
  }
  ~Parsed() { pfx_chain_free(&chain); }
};

// The temporary stream is closed at the end of the statement, so the file is complete on return.
// Binary mode keeps the byte count exact, which the size limit test depends on.
void write_file(const std::filesystem::path& p, const std::string& data) {
  std::ofstream(p, std::ios::binary) << data;
}

TEST(PostChainParse, ErrorsCarryTheirLineAndLeaveTheChainEmpty) {
  const std::string h = "pfx 1\n";
  const std::string blur = "pass a\n shader builtin:blur\n";
  // Messages without a line number concern a pass as a whole, and depend on what follows it:
  // "blend screen" in pass a is only wrong because pass b comes after it. An input can name
  // earlier passes only, so a pass naming itself or a later one gets the same message as an
  // unknown name.
  struct Case {
    std::string text;
    const char* msg;
  } cases[] = {
      {"", "line 0: empty preset"},
      {"# one\n# two\n   # three\n", "line 3: empty preset"},
      {h, "line 1: no passes"},
      {"\n\npfx 1 # header\n", "line 3: no passes"},
      {"pfx 2\n" + blur, "line 1: expected 'pfx 1' first"},
      {"pfx 1.0\n" + blur, "line 1: expected 'pfx 1' first"},
      {"PFX 1\n" + blur, "line 1: expected 'pfx 1' first"},
      {"pass a\n", "line 1: expected 'pfx 1' first"},
      {h + passes(17), "line 34: more than 16 passes"},
      {h + blur + " input a source\n input b source\n input c source\n input d source\n input e source\n",
       "line 8: more than 4 inputs"},
      {h + blur + repeat(" uniform u 1\n", 9), "line 12: more than 8 uniforms"},
      {h + blur + " uniform u 0.5x\n", "line 4: bad number '0.5x'"},
      {h + blur + " uniform u abc\n", "line 4: bad number 'abc'"},
      {h + blur + " uniform u\n", "line 4: uniform 'u' needs 1..4 values"},
      {h + blur + " uniform\n", "line 4: uniform needs a name"},
      {h + "pass a\n input u_tex previous\n", "line 3: the first pass has no previous"},
      {h + blur + " input u_tex later\npass later\n", "line 4: unknown input 'later' (source, mask, depth, history, "
                                                      "previous or an earlier pass)"},
      {h + blur + " input u_tex a\n", "line 4: unknown input 'a' (source, mask, depth, history, previous or an "
                                      "earlier pass)"},
      {h + blur + " input u_tex\n", "line 4: input <sampler> <source>"},
      {h + blur + " scale 0\n", "line 4: scale must be in (0, 4]"},
      {h + blur + " scale 4.5\n", "line 4: scale must be in (0, 4]"},
      {h + blur + " scale\n", "line 4: scale must be in (0, 4]"},
      {h + blur + " scale nan\n", "line 4: scale must be in (0, 4]"},
      {h + blur + " format rgb8\n", "line 4: format must be rgba8 or rgba16f"},
      {h + blur + " filter Linear\n", "line 4: filter must be linear or nearest"},
      {h + blur + " blend add\n", "line 4: blend must be replace or screen"},
      {h + blur + " generated\n", "line 4: generated must be reuse or run"},
      {h + blur + " wobble 1\n", "line 4: unknown directive 'wobble'"},
      {h + " shader builtin:blur\n", "line 2: 'shader' outside a pass"},
      {h + "pass\n", "line 2: pass needs a name"},
      {h + blur + blur, "line 4: duplicate pass 'a'"},
      {h + "pass a\n shader\n", "line 3: shader needs an argument"},
      {h + "pass a\n shader blur.glsl\n", "line 3: built-in presets take built-in shaders only: 'blur.glsl'"},
      {h + "pass a\n shader builtin:sharpen\n", "line 3: unknown built-in shader 'sharpen'"},
      {h + "pass a\npass b\n shader builtin:blur\n", "pass 'a' has no shader"},
      {h + blur + " blend screen\npass b\n shader builtin:blur\n", "pass 'a': only the last pass may blend"},
  };
  for (const Case& c : cases) {
    Parsed p(c.text);
    EXPECT_EQ(p.ok, 0) << c.text;
    EXPECT_STREQ(p.msg, c.msg) << c.text;
    EXPECT_EQ(p.chain.pass_count, 0) << c.text;
    // Goes through every slot of the table, since pass_count is 0 by now. Many rows fail after a
    // pass has already received its shader, and that pointer must be gone as well.
    for (const PostEffectPass& pass : p.chain.passes) EXPECT_EQ(pass.shader, nullptr);
  }
}

TEST(PostChainParse, ReadsEveryDirectiveWithCommentsCrLfAndCutWords) {
  // 40 characters do not fit a pass name, which keeps 31 of them; the parse still succeeds and the
  // name is cut.
  const std::string long_name(40, 'n');
  Parsed p("\r\n# a chain\r\npfx 1\r\npass first # the first\r\n\tshader builtin:blur\r\n input u_tex source_down\r\n"
           " input u_m mask\r\n scale 0.5x\r\n format rgba16f\r\n filter nearest\r\n generated reuse\r\n"
           " uniform u_dir 1 2 3 4 5\r\n uniform u_dir -0.25\r\npass " + long_name + "\r\n shader builtin:fxaa\r\n"
           " input u_a first\r\n input u_b previous\r\n input u_c depth\r\n input u_d history\r\n scale 4\r\n"
           " blend screen\r\n generated reuse\r\n uniform u_k +1e-3 # trailing comment\r\n");
  ASSERT_EQ(p.ok, 1) << p.msg;
  EXPECT_STREQ(p.chain.name, "test");
  ASSERT_EQ(p.chain.pass_count, 2);
  // The flags describe the whole chain: the mask is read by the first pass and the depth by the
  // second.
  EXPECT_EQ(p.chain.needs_mask, 1);
  EXPECT_EQ(p.chain.needs_depth, 1);
  const PostEffectPass& a = p.chain.passes[0];
  EXPECT_STREQ(a.name, "first");
  EXPECT_STREQ(a.shader, pfx_builtin_shader("blur"));
  // The text says "0.5x". A scale tolerates the trailing x, while the same word as a uniform value
  // is an error in the table above.
  EXPECT_FLOAT_EQ(a.scale, 0.5f);
  // 1 stands for rgba16f here, and in the next lines for nearest and reuse, while blend 0 is
  // replace.
  EXPECT_EQ(a.format, 1u);
  EXPECT_EQ(a.filter, 1u);
  EXPECT_EQ(a.generated, 1u);
  EXPECT_EQ(a.blend, 0u);
  ASSERT_EQ(a.input_count, 2);
  EXPECT_STREQ(a.inputs[0].sampler, "u_tex");
  EXPECT_EQ(a.inputs[0].source, PFX_SRC_SOURCE_DOWN);
  EXPECT_EQ(a.inputs[1].source, PFX_SRC_MASK);
  ASSERT_EQ(a.uniform_count, 2);  // the same name twice is kept twice
  // Five values were written and the first four are kept, without an error.
  EXPECT_EQ(a.uniforms[0].count, 4u);
  EXPECT_FLOAT_EQ(a.uniforms[0].value[3], 4.0f);
  EXPECT_EQ(a.uniforms[1].count, 1u);
  EXPECT_FLOAT_EQ(a.uniforms[1].value[0], -0.25f);
  // Values beyond the count stay zero.
  EXPECT_FLOAT_EQ(a.uniforms[1].value[1], 0.0f);
  const PostEffectPass& b = p.chain.passes[1];
  EXPECT_EQ(std::string(b.name), std::string(31, 'n'));
  EXPECT_FLOAT_EQ(b.scale, 1.0f);  // the last pass is drawn at full size
  EXPECT_EQ(b.generated, 0u);      // and always runs
  EXPECT_EQ(b.blend, 1u);
  // "first" and "previous" both resolve to pass index 0, one by name and one by position. Sources
  // that are not passes have constants of their own.
  const int32_t sources[] = {0, 0, PFX_SRC_DEPTH, PFX_SRC_HISTORY};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b.inputs[i].source, sources[i]) << i;
  EXPECT_FLOAT_EQ(b.uniforms[0].value[0], 0.001f);
}

TEST(PostChainParse, SixteenPassesAndFullTablesFit) {
  // Sits exactly on the three limits that the error table passes by one. The inputs and uniforms
  // follow the last pass header, so p15 holds all of them.
  Parsed p("pfx 1\n" + passes(16) + repeat(" input s source\n", 4) + repeat(" uniform u 1\n", 8));
  ASSERT_EQ(p.ok, 1) << p.msg;
  EXPECT_EQ(p.chain.pass_count, 16);
  EXPECT_EQ(p.chain.passes[15].input_count, 4);
  EXPECT_EQ(p.chain.passes[15].uniform_count, 8);
  EXPECT_EQ(p.chain.needs_mask, 0);
}

TEST(PostChainParse, SetUniformEditsEveryMatchAndFreeEmpties) {
  Parsed p("pfx 1\npass a\n shader builtin:blur\n uniform u_dir 1 0\npass b\n shader builtin:blur\n"
           " uniform u_dir 0 1\n uniform u_k 3\n");
  ASSERT_EQ(p.ok, 1) << p.msg;
  const float v[5] = {7, 8, 9, 10, 11};
  // The count 6 is larger than both the 4 values a uniform holds and the 5 in `v`, so it has to be
  // cut to 4 before copying. The result 2 is the number of uniforms changed, one in each pass.
  EXPECT_EQ(pfx_chain_set_uniform(&p.chain, "u_dir", 6, v), 2);
  EXPECT_EQ(p.chain.passes[1].uniforms[0].count, 4u);
  EXPECT_FLOAT_EQ(p.chain.passes[1].uniforms[0].value[3], 10.0f);
  // A count of 0 needs no values, so null is accepted. The count changes but the old value 3 stays
  // in place.
  EXPECT_EQ(pfx_chain_set_uniform(&p.chain, "u_k", 0, nullptr), 1);
  EXPECT_EQ(p.chain.passes[1].uniforms[1].count, 0u);
  EXPECT_FLOAT_EQ(p.chain.passes[1].uniforms[1].value[0], 3.0f);
  EXPECT_EQ(pfx_chain_set_uniform(&p.chain, "u_none", 1, v), 0);
  pfx_chain_free(&p.chain);
  EXPECT_EQ(p.chain.pass_count, 0);
  EXPECT_EQ(p.chain.passes[0].shader, nullptr);
  // "u_dir" matched twice before; with no passes left there is nothing to match.
  EXPECT_EQ(pfx_chain_set_uniform(&p.chain, "u_dir", 1, v), 0);
  pfx_chain_free(nullptr);
}

TEST(PostChainPresets, BloomHasTheTabledPassesAndFxaaTheQualityUniform) {
  PostEffectChain c{};
  char msg[256] = "";
  ASSERT_EQ(pfx_chain_builtin("bloom", &c, msg, sizeof msg), 1) << msg;
  ASSERT_EQ(c.pass_count, 8);
  EXPECT_EQ(c.needs_mask, 1);
  EXPECT_EQ(c.needs_depth, 0);
  const char* names[] = {"bright", "h1", "v1", "h2", "v2", "h3", "v3", "composite"};
  // One pair of passes per blur step, first horizontal and then vertical, with offsets 1, 2 and 3.
  // Entry i - 1 belongs to pass i, because pass 0 is the bright pass.
  const float dirs[][2] = {{1, 0}, {0, 1}, {2, 0}, {0, 2}, {3, 0}, {0, 3}};
  for (int i = 0; i < 8; ++i) {
    const PostEffectPass& p = c.passes[i];
    EXPECT_STREQ(p.name, names[i]);
    const bool last = i == 7;
    // The first seven passes run at quarter scale in rgba16f and may be reused for generated
    // frames. The composite is full size, rgba8, blended with screen, and has reuse off.
    EXPECT_FLOAT_EQ(p.scale, last ? 1.0f : 0.25f) << i;
    EXPECT_EQ(p.format, last ? 0u : 1u) << i;
    EXPECT_EQ(p.generated, last ? 0u : 1u) << i;
    EXPECT_EQ(p.blend, last ? 1u : 0u) << i;
    EXPECT_EQ(p.filter, 0u);
    ASSERT_EQ(p.uniform_count, 1);
    if (i >= 1 && i <= 6) {
      EXPECT_STREQ(p.shader, pfx_builtin_shader("blur"));
      EXPECT_STREQ(p.uniforms[0].name, "u_dir");
      EXPECT_EQ(p.uniforms[0].count, 2u);
      EXPECT_FLOAT_EQ(p.uniforms[0].value[0], dirs[i - 1][0]);
      EXPECT_FLOAT_EQ(p.uniforms[0].value[1], dirs[i - 1][1]);
      ASSERT_EQ(p.input_count, 1);
      // A pass as source is its plain index: h1 reads 0, h2 reads 2, and the composite below reads
      // 6, the last blur.
      EXPECT_EQ(p.inputs[0].source, i - 1);
    }
  }
  EXPECT_STREQ(c.passes[0].shader, pfx_builtin_shader("bloom_bright"));
  EXPECT_EQ(c.passes[0].inputs[0].source, PFX_SRC_SOURCE_DOWN);
  EXPECT_EQ(c.passes[0].inputs[1].source, PFX_SRC_MASK);
  EXPECT_STREQ(c.passes[0].uniforms[0].name, "u_thr");
  EXPECT_FLOAT_EQ(c.passes[0].uniforms[0].value[0], 0.55f);
  EXPECT_STREQ(c.passes[7].shader, pfx_builtin_shader("bloom_composite"));
  EXPECT_STREQ(c.passes[7].inputs[0].sampler, "u_bloom");
  EXPECT_EQ(c.passes[7].inputs[0].source, 6);
  EXPECT_EQ(c.passes[7].inputs[1].source, PFX_SRC_MASK);
  EXPECT_STREQ(c.passes[7].uniforms[0].name, "u_strength");
  pfx_chain_free(&c);

  for (const char* preset : {"fxaa", "fxaa_hq"}) {
    ASSERT_EQ(pfx_chain_builtin(preset, &c, msg, sizeof msg), 1) << msg;
    ASSERT_EQ(c.pass_count, 1);
    EXPECT_STREQ(c.passes[0].shader, pfx_builtin_shader("fxaa"));
    EXPECT_STREQ(c.passes[0].uniforms[0].name, "u_quality");
    // Index 4 is the terminator in "fxaa", giving 0, and the underscore in "fxaa_hq", giving 1.
    EXPECT_FLOAT_EQ(c.passes[0].uniforms[0].value[0], preset[4] ? 1.0f : 0.0f);
    EXPECT_EQ(c.passes[0].inputs[0].source, PFX_SRC_SOURCE);
    pfx_chain_free(&c);
  }
  EXPECT_EQ(pfx_chain_builtin("sepia", &c, msg, sizeof msg), 0);
  EXPECT_STREQ(msg, "unknown preset 'sepia'");
  EXPECT_EQ(pfx_builtin_shader("nope"), nullptr);
}

TEST(PostChainFiles, ShadersComeFromTheChainFolderAndFilesAreBounded) {
  const auto dir = tovrik_test_dir();
  std::filesystem::create_directories(dir / "sub");
  write_file(dir / "sub/inv.glsl", "void main() { o = vec4(1.0) - texture(u_tex, v_uv); }\n");
  write_file(dir / "abs.glsl", "// absolute\n");
  const std::string abs = (dir / "abs.glsl").string();
  // Shows the three ways to name a shader. The bare name is looked up in sub, beside the chain
  // file, the absolute path is used as it stands, and the built-in one needs no file. abs.glsl
  // lies outside sub, so joining its path to the chain folder would not find it.
  write_file(dir / "sub/chain.pfx", "pfx 1\npass a\n shader inv.glsl\n input u_tex source\npass b\n shader " + abs +
                                         "\npass c\n shader builtin:fxaa\n");
  PostEffectChain c{};
  char msg[256] = "";
  ASSERT_EQ(pfx_chain_load_file((dir / "sub/chain.pfx").c_str(), &c, msg, sizeof msg), 1) << msg;
  EXPECT_STREQ(c.passes[0].shader, "void main() { o = vec4(1.0) - texture(u_tex, v_uv); }\n");
  EXPECT_STREQ(c.passes[1].shader, "// absolute\n");
  EXPECT_STREQ(c.passes[2].shader, pfx_builtin_shader("fxaa"));
  pfx_chain_free(&c);

  // A missing shader names the joined path; the chain file itself may sit behind a backslash folder.
  write_file(dir / "sub/missing.pfx", "pfx 1\npass a\n shader none.glsl\n");
  EXPECT_EQ(pfx_chain_load_file((dir / "sub/missing.pfx").c_str(), &c, msg, sizeof msg), 0);
  EXPECT_EQ(std::string(msg), std::string("line 3: cannot open '").append((dir / "sub/none.glsl").string()).append("'"));

  // Exactly 1 MiB loads (comment padding); one byte more is refused.
  std::string big = "pfx 1\npass a\n shader builtin:blur\n#";
  // The # before the padding makes it a comment, so the size can grow without changing what is
  // parsed. One byte is held back for the newline: if the text so far were 36 bytes, there would
  // be kPfxMaxFile - 37 x characters.
  big += std::string(kPfxMaxFile - big.size() - 1, 'x') + "\n";
  ASSERT_EQ(big.size(), kPfxMaxFile);
  write_file(dir / "big.pfx", big);
  EXPECT_EQ(pfx_chain_load_file((dir / "big.pfx").c_str(), &c, msg, sizeof msg), 1) << msg;
  pfx_chain_free(&c);
  write_file(dir / "big.pfx", big + "x");
  EXPECT_EQ(pfx_chain_load_file((dir / "big.pfx").c_str(), &c, msg, sizeof msg), 0);
  // A chain file that is too large or cannot be opened is reported without a line number, as no
  // line has been parsed yet. A shader that cannot be opened carries the line that names it.
  EXPECT_EQ(std::string(msg), std::string("'").append((dir / "big.pfx").string()).append("' too large"));
  EXPECT_EQ(pfx_chain_load_file((dir / "nothing.pfx").c_str(), &c, msg, sizeof msg), 0);
  EXPECT_EQ(std::string(msg), std::string("cannot open '").append((dir / "nothing.pfx").string()).append("'"));
  EXPECT_EQ(c.pass_count, 0);
}

TEST(PostChainFiles, BuiltinNeverTouchesDiskAndOverlongJoinedPathsFail) {
  // A folder that does not exist: builtin names must still load, a joined path too long for 1024 bytes must fail
  // rather than open its cut form (which here would be an existing file).
  const auto dir = tovrik_test_dir();
  char msg[160] = "";
  char* s = pfx_file_loader("builtin:blur", "/no/such/folder", msg, sizeof msg);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, pfx_builtin_shader("blur"));
  // The loader returns a heap copy, for built-in shaders too, and the caller frees it with free.
  std::free(s);
  const std::string base = dir.string();
  // A 1024-byte path holds 1023 characters, less the folder and the slash. With a folder of 23
  // characters 999 remain; `arg` is one longer, so the joined path has 1024 characters and no room
  // for its terminator.
  const size_t room = 1023 - base.size() - 1;  // characters of the argument that fit
  const std::string fits(room, 'f');
  write_file(dir / fits.substr(0, 200), "cut");  // the file a cut path would hit if names were that short
  const std::string arg = fits + "g";
  EXPECT_EQ(pfx_file_loader(arg.c_str(), base.c_str(), msg, sizeof msg), nullptr);
  // Only the start is compared, because `msg` has 160 bytes and cannot hold a path of this length.
  EXPECT_EQ(std::strncmp(msg, "cannot open '", 13), 0) << msg;
  // A built-in name is resolved without the folder, so a null base is fine and the message is
  // about the shader, not a path.
  EXPECT_EQ(pfx_file_loader("builtin:nope", nullptr, msg, sizeof msg), nullptr);
  EXPECT_STREQ(msg, "unknown built-in shader 'nope'");
}

}  // namespace
