// The "pfx 1" chain parser and its loaders. A chain is never half parsed: every failure frees what was read and
// leaves one message, so the stages can keep running without the effect.
#include "present/post_chain.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <charconv>
#include <string>

namespace {

// Turns "pfx 1" text into a PostEffectChain that owns its shader bodies as heap strings.
// pfx_chain_load_file and pfx_chain_builtin fetch the text and choose a loader; pfx_chain_parse
// then walks the lines and calls that loader for each shader argument. A parse error goes through
// fail_chain, which releases the bodies and clears everything but the name, while the caller's
// buffer receives the message. The entry points overwrite the chain without freeing what it held,
// so a chain in use must pass through pfx_chain_free first.
void copy_cut(char* dst, size_t cap, const char* src) {
  std::snprintf(dst, cap, "%s", src ? src : "");
}

// One word of a line: skips spaces and tabs, then keeps at most `keep` characters of the word (the rest is
// consumed). A "#" ends the word and the line's words, so comments may stand anywhere.
struct Cursor {
  const char* p;
  const char* end;  // end of the line (the LF or the text's end)
};

// A "#" needs no space before it: "0.5#half" yields the word "0.5".
bool word_stop(char c) {
  return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#';
}

// `out` needs room for keep + 1 bytes, which is why callers pass their buffer size less one. An
// empty result means that the line has no more words.
void next_word(Cursor& c, char* out, size_t keep) {
  while (c.p < c.end && (*c.p == ' ' || *c.p == '\t' || *c.p == '\r')) ++c.p;
  size_t n = 0;
  while (c.p < c.end && !word_stop(*c.p)) {
    // An overlong word is cut but still consumed, so its tail is not taken for the next word. Pass
    // names and input sources are both cut to 31 characters, so a reference to a long name still
    // matches.
    if (n < keep) out[n++] = *c.p;
    ++c.p;
  }
  out[n] = '\0';
  if (c.p < c.end && *c.p == '#') c.p = c.end;  // the rest is comment
}

// Decimal text to float, independent of the C locale. `rest` is set when characters follow the number (or there
// is no number at all).
bool read_float(const char* s, float* out, bool* rest) {
  const char* b = s;
  // from_chars takes a leading minus but no plus, so the plus is skipped here.
  if (*b == '+') ++b;
  float v = 0;
  auto [ptr, ec] = std::from_chars(b, b + std::strlen(b), v);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value untouched on overflow; read it as the nearest infinity or zero.
    v = static_cast<float>(std::strtod(b, nullptr));
    // Out of range is accepted from here on: "1e40" becomes infinity, which the scale range test
    // rejects, and "1e-60" becomes 0.
    ec = std::errc();
  }
  if (ec != std::errc() || ptr == b) {
    *rest = true;
    return false;
  }
  *out = v;
  *rest = *ptr != '\0';
  return true;
}

// Goes over all slots and not just pass_count, so the unused ones must hold null; the memset at
// the start of a parse sees to that. Nulling each pointer makes a repeated call harmless.
void free_passes(PostEffectChain* chain) {
  for (int i = 0; i < kPfxMaxPasses; ++i) {
    std::free(chain->passes[i].shader);
    chain->passes[i].shader = nullptr;
  }
}

// Leaves the chain empty (name kept) and returns 0 so every error path can end with `return fail(...)`.
int fail_chain(PostEffectChain* chain) {
  // The bodies must go before the memset, which wipes the only pointers to them.
  free_passes(chain);
  char name[32];
  std::memcpy(name, chain->name, sizeof name);
  std::memset(chain, 0, sizeof *chain);
  std::memcpy(chain->name, name, sizeof name);
  return 0;
}

// The attribute stands on a separate declaration because GCC does not accept it in this place on a
// definition. It lets the compiler check the arguments against the format.
void fail_plain(char* msg, size_t msg_size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void fail_plain(char* msg, size_t msg_size, const char* fmt, ...) {
  if (!msg || msg_size == 0) return;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(msg, msg_size, fmt, ap);
  va_end(ap);
}

// Uses malloc because the chain releases its bodies with free. Null when memory runs out.
char* heap_copy(const char* s) {
  const size_t n = std::strlen(s);
  char* out = static_cast<char*>(std::malloc(n + 1));
  if (out) std::memcpy(out, s, n + 1);
  return out;
}

}  // namespace

// Formats in two steps so that the line number can go in front; the text itself is cut at 199
// characters, and then again by the caller's buffer.
void pfx_fail(char* msg, size_t msg_size, int line, const char* fmt, ...) {
  if (!msg || msg_size == 0) return;
  char body[200];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(body, sizeof body, fmt, ap);
  va_end(ap);
  std::snprintf(msg, msg_size, "line %d: %s", line, body);
}

// Returns 1 with a complete chain, or 0 with an empty one and a message. Null text is treated as
// empty and ends as "empty preset".
int pfx_chain_parse(const char* text, const char* name, PfxLoader loader, const char* base, PostEffectChain* chain,
                    char* msg, size_t msg_size) {
  if (!chain) return 0;
  // Must come before the first possible error, since fail_chain frees whatever the shader pointers
  // hold.
  std::memset(chain, 0, sizeof *chain);
  copy_cut(chain->name, sizeof chain->name, name);
  if (msg && msg_size) msg[0] = '\0';
  if (!loader) loader = pfx_builtin_only;
  if (!text) text = "";
  const char* p = text;
  const char* const text_end = text + std::strlen(text);
  int line = 0;
  bool header = false;
// Reports with the current line number and leaves pfx_chain_parse. The do/while makes it one
// statement, so it can follow an `if` without braces.
#define PFX_BAD(...)                        \
  do {                                      \
    pfx_fail(msg, msg_size, line, __VA_ARGS__); \
    return fail_chain(chain);               \
  } while (0)
  while (p < text_end) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(text_end - p)));
    if (!eol) eol = text_end;
    // Counted before blank lines are skipped, so messages give the line as an editor shows it.
    ++line;
    Cursor c{p, eol};
    p = eol < text_end ? eol + 1 : text_end;
    char dir[32];
    next_word(c, dir, 31);
    // Blank and comment lines may also stand before the "pfx 1" header.
    if (!dir[0]) continue;
    if (!header) {
      char ver[16];
      next_word(c, ver, 15);
      if (std::strcmp(dir, "pfx") != 0 || std::strcmp(ver, "1") != 0) PFX_BAD("expected 'pfx 1' first");
      header = true;
      continue;
    }
    if (std::strcmp(dir, "pass") == 0) {
      if (chain->pass_count >= kPfxMaxPasses) PFX_BAD("more than %d passes", kPfxMaxPasses);
      char pname[32];
      next_word(c, pname, 31);
      if (!pname[0]) PFX_BAD("pass needs a name");
      for (int i = 0; i < chain->pass_count; ++i)
        if (std::strcmp(chain->passes[i].name, pname) == 0) PFX_BAD("duplicate pass '%s'", pname);
      PostEffectPass& np = chain->passes[chain->pass_count++];
      // Zero is the default of the choice fields: rgba8, linear, run, replace. Only the scale
      // needs a value of its own.
      std::memset(&np, 0, sizeof np);
      std::memcpy(np.name, pname, sizeof np.name);
      np.scale = 1.0f;
      continue;
    }
    if (chain->pass_count == 0) PFX_BAD("'%s' outside a pass", dir);
    const int index = chain->pass_count - 1;
    PostEffectPass& pass = chain->passes[index];
    if (std::strcmp(dir, "shader") == 0) {
      char arg[512];
      next_word(c, arg, 511);
      if (!arg[0]) PFX_BAD("shader needs an argument");
      char lmsg[160] = "";
      char* body = loader(arg, base, lmsg, sizeof lmsg);
      // The loader's message is passed on with the line number added.
      if (!body) PFX_BAD("%s", lmsg[0] ? lmsg : "cannot load shader");
      // A second shader line in a pass replaces the first, whose body would otherwise leak.
      std::free(pass.shader);
      pass.shader = body;
    } else if (std::strcmp(dir, "input") == 0) {
      char sampler[32], src[32];
      next_word(c, sampler, 31);
      next_word(c, src, 31);
      if (!sampler[0] || !src[0]) PFX_BAD("input <sampler> <source>");
      if (pass.input_count >= kPfxMaxInputs) PFX_BAD("more than %d inputs", kPfxMaxInputs);
      int32_t code = 0;
      bool found = true;
      if (std::strcmp(src, "source") == 0) {
        code = PFX_SRC_SOURCE;
      } else if (std::strcmp(src, "source_down") == 0) {
        code = PFX_SRC_SOURCE_DOWN;
      } else if (std::strcmp(src, "mask") == 0) {
        code = PFX_SRC_MASK;
        // Set for the whole chain: postfx_present looks at this flag to decide whether to build
        // the mask before any pass runs.
        chain->needs_mask = 1;
      } else if (std::strcmp(src, "depth") == 0) {
        code = PFX_SRC_DEPTH;
        chain->needs_depth = 1;
      } else if (std::strcmp(src, "history") == 0) {
        code = PFX_SRC_HISTORY;
      } else if (std::strcmp(src, "previous") == 0) {
        if (index == 0) PFX_BAD("the first pass has no previous");
        // Resolved to a fixed index here, so pass 3 reading "previous" stores 2.
        code = index - 1;
      } else {
        found = false;
        // Searches earlier passes only, so a pass can read neither itself nor a later one. The
        // keywords are tested first, so a pass called "mask" cannot be reached by that name.
        for (int i = 0; i < index; ++i)
          if (std::strcmp(chain->passes[i].name, src) == 0) {
            code = i;
            found = true;
            break;
          }
      }
      if (!found)
        PFX_BAD("unknown input '%s' (source, mask, depth, history, previous or an earlier pass)", src);
      PostEffectInput& in = pass.inputs[pass.input_count++];
      std::memcpy(in.sampler, sampler, sizeof in.sampler);
      in.source = code;
    } else if (std::strcmp(dir, "scale") == 0) {
      char num[32];
      next_word(c, num, 31);
      float v = 0;
      bool rest = false;
      // Trailing characters are ignored here ("0.5x" is 0.5); a value that is no number fails the range test.
      if (!read_float(num, &v, &rest) || !(v > 0.0f) || v > 4.0f) PFX_BAD("scale must be in (0, 4]");
      // The test above is written as !(v > 0) so that NaN fails it too.
      pass.scale = v;
    } else if (std::strcmp(dir, "format") == 0 || std::strcmp(dir, "filter") == 0 ||
               std::strcmp(dir, "blend") == 0 || std::strcmp(dir, "generated") == 0) {
      // One row per two-way setting: word `a` stores 0 and word `b` stores 1 through the member
      // pointer. A missing word matches neither and gives the row's error.
      struct Choice {
        const char* dir;
        const char* a;
        const char* b;
        uint32_t PostEffectPass::*field;
        const char* err;
      };
      static const Choice kChoices[] = {
          {"format", "rgba8", "rgba16f", &PostEffectPass::format, "format must be rgba8 or rgba16f"},
          {"filter", "linear", "nearest", &PostEffectPass::filter, "filter must be linear or nearest"},
          {"blend", "replace", "screen", &PostEffectPass::blend, "blend must be replace or screen"},
          {"generated", "run", "reuse", &PostEffectPass::generated, "generated must be reuse or run"},
      };
      char val[16];
      next_word(c, val, 15);
      for (const Choice& ch : kChoices) {
        if (std::strcmp(dir, ch.dir) != 0) continue;
        if (std::strcmp(val, ch.a) == 0) {
          pass.*ch.field = 0;
        } else if (std::strcmp(val, ch.b) == 0) {
          pass.*ch.field = 1;
        } else {
          PFX_BAD("%s", ch.err);
        }
      }
    } else if (std::strcmp(dir, "uniform") == 0) {
      if (pass.uniform_count >= kPfxMaxUniforms) PFX_BAD("more than %d uniforms", kPfxMaxUniforms);
      char uname[32];
      next_word(c, uname, 31);
      if (!uname[0]) PFX_BAD("uniform needs a name");
      PostEffectUniform u{};
      std::memcpy(u.name, uname, sizeof u.name);
      // Reads up to four numbers, and how many are found fixes the GLSL type: "u_dir 1 0" has a
      // count of 2 and is declared as vec2. A fifth word is not looked at.
      for (int k = 0; k < 4; ++k) {
        char num[32];
        next_word(c, num, 31);
        if (!num[0]) break;
        bool rest = false;
        float v = 0;
        if (!read_float(num, &v, &rest) || rest) PFX_BAD("bad number '%s'", num);
        u.value[u.count++] = v;
      }
      if (u.count == 0) PFX_BAD("uniform '%s' needs 1..4 values", uname);
      pass.uniforms[pass.uniform_count++] = u;
    } else {
      PFX_BAD("unknown directive '%s'", dir);
    }
  }
  if (!header) PFX_BAD("empty preset");
  if (chain->pass_count == 0) PFX_BAD("no passes");
  // Checked after the loop because the shader line may stand anywhere within its pass. No single
  // line is at fault, so the message names the pass instead.
  for (int i = 0; i < chain->pass_count; ++i)
    if (!chain->passes[i].shader) {
      fail_plain(msg, msg_size, "pass '%s' has no shader", chain->passes[i].name);
      return fail_chain(chain);
    }
  // The last pass draws straight into the window, so it must have full size and must run on every
  // frame. Other settings in the text are overridden without an error.
  PostEffectPass& last = chain->passes[chain->pass_count - 1];
  last.scale = 1.0f;
  last.generated = 0;
  // Earlier passes draw into surfaces of their own, where there is no picture to blend with.
  for (int i = 0; i + 1 < chain->pass_count; ++i)
    if (chain->passes[i].blend == 1) {
      fail_plain(msg, msg_size, "pass '%s': only the last pass may blend", chain->passes[i].name);
      return fail_chain(chain);
    }
  return 1;
#undef PFX_BAD
}

// Returns the contents as heap text with a NUL added, to be released with free, or null with a
// message.
char* pfx_read_file(const char* path, char* msg, size_t msg_size) {
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) {
    fail_plain(msg, msg_size, "cannot open '%s'", path ? path : "");
    return nullptr;
  }
  // Read in pieces up to one byte past the limit, so pipes and files that grow while read are bounded too.
  std::string data;
  char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
    data.append(buf, got);
    // Stops at the first piece that passes the limit. A file of exactly 1048576 bytes is still
    // accepted.
    if (data.size() > kPfxMaxFile) break;
  }
  // Has to be asked before fclose, after which the stream may not be used.
  const bool err = std::ferror(f) != 0;
  std::fclose(f);
  if (data.size() > kPfxMaxFile) {
    fail_plain(msg, msg_size, "'%s' too large", path);
    return nullptr;
  }
  if (err) {
    fail_plain(msg, msg_size, "cannot open '%s'", path);
    return nullptr;
  }
  char* out = static_cast<char*>(std::malloc(data.size() + 1));
  if (!out) {
    fail_plain(msg, msg_size, "out of memory");
    return nullptr;
  }
  std::memcpy(out, data.data(), data.size());
  out[data.size()] = '\0';
  return out;
}

char* pfx_builtin_only(const char* arg, const char* /*base*/, char* msg, size_t msg_size) {
  // sizeof counts the terminating NUL, so sizeof kPrefix - 1 is the 8 characters compared and
  // skipped.
  static constexpr char kPrefix[] = "builtin:";
  if (!arg || std::strncmp(arg, kPrefix, sizeof kPrefix - 1) != 0) {
    fail_plain(msg, msg_size, "built-in presets take built-in shaders only: '%s'", arg ? arg : "");
    return nullptr;
  }
  const char* text = pfx_builtin_shader(arg + sizeof kPrefix - 1);
  if (!text) {
    fail_plain(msg, msg_size, "unknown built-in shader '%s'", arg + sizeof kPrefix - 1);
    return nullptr;
  }
  // The chain frees its bodies, so it must get a copy and not the static text.
  char* out = heap_copy(text);
  if (!out) fail_plain(msg, msg_size, "out of memory");
  return out;
}

char* pfx_file_loader(const char* arg, const char* base, char* msg, size_t msg_size) {
  if (!arg) arg = "";
  if (std::strncmp(arg, "builtin:", 8) == 0) return pfx_builtin_only(arg, base, msg, msg_size);
  // The argument is used as it stands when it is absolute or when the preset's path had no folder
  // part.
  if (!base || !base[0] || arg[0] == '/') return pfx_read_file(arg, msg, msg_size);
  char path[1024];
  // snprintf returns the length the full path would have, so 1024 or more means that it was cut.
  const int n = std::snprintf(path, sizeof path, "%s/%s", base, arg);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) {
    // A cut path could name another file; refuse it as unopenable.
    fail_plain(msg, msg_size, "cannot open '%s'", path);
    return nullptr;
  }
  return pfx_read_file(path, msg, msg_size);
}

int pfx_chain_load_file(const char* path, PostEffectChain* chain, char* msg, size_t msg_size) {
  if (!chain) return 0;
  // Done before reading, so that a file that cannot be opened also leaves an empty chain.
  std::memset(chain, 0, sizeof *chain);
  copy_cut(chain->name, sizeof chain->name, path);
  char* text = pfx_read_file(path, msg, msg_size);
  // A null path ends here too, before it could reach the std::string below.
  if (!text) return 0;
  std::string base = path;
  // Shader paths are relative to the preset: "fx/glow.pfx" gives the base "fx", and "glow.pfx"
  // gives an empty one.
  const size_t cut = base.find_last_of("/\\");
  base = cut == std::string::npos ? std::string() : base.substr(0, cut);
  const int ok = pfx_chain_parse(text, path, pfx_file_loader, base.c_str(), chain, msg, msg_size);
  // The parsed chain holds copies and loader results, no pointers into this text.
  std::free(text);
  return ok;
}

int pfx_chain_builtin(const char* preset, PostEffectChain* chain, char* msg, size_t msg_size) {
  if (!chain) return 0;
  const char* text = pfx_builtin_preset(preset);
  if (!text) {
    std::memset(chain, 0, sizeof *chain);
    fail_plain(msg, msg_size, "unknown preset '%s'", preset ? preset : "");
    return 0;
  }
  return pfx_chain_parse(text, preset, pfx_builtin_only, nullptr, chain, msg, msg_size);
}

// Sets the uniform in every pass that declares the name and returns how many did, 0 if none.
int pfx_chain_set_uniform(PostEffectChain* chain, const char* name, int count, const float* values) {
  if (!chain || !name) return 0;
  int changed = 0;
  const uint32_t n = count <= 0 ? 0u : static_cast<uint32_t>(count > 4 ? 4 : count);
  for (int i = 0; i < chain->pass_count; ++i) {
    PostEffectPass& pass = chain->passes[i];
    for (int u = 0; u < pass.uniform_count; ++u) {
      PostEffectUniform& un = pass.uniforms[u];
      if (std::strcmp(un.name, name) != 0) continue;
      // run_passes picks the upload call by this count, while the GLSL type was fixed when the
      // program was built, so the count should stay the one from the preset. With null `values`
      // the old numbers remain.
      un.count = n;
      for (uint32_t k = 0; k < n && values; ++k) un.value[k] = values[k];
      ++changed;
    }
  }
  return changed;
}

// The chain must have been zeroed or parsed before, since every shader slot is passed to free. The
// name and the needs flags are kept.
void pfx_chain_free(PostEffectChain* chain) {
  if (!chain) return;
  free_passes(chain);
  chain->pass_count = 0;
}
