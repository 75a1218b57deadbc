// The player's post-effect chain text ("pfx 1"): parsed once with the built-in loader (presets' rules) and once with
// a loader that accepts any shader name without touching the disk, so the walk reaches every directive. A chain is
// either whole (every pass has a shader, the last is full size and runs) or empty, with one terminated message.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "present/post_chain.h"

namespace {

char* any_shader(const char* arg, const char*, char* msg, size_t size) {
  if (std::strcmp(arg, "fail") == 0) {
    std::snprintf(msg, size, "cannot open '%s'", arg);
    return nullptr;
  }
  char* out = static_cast<char*>(std::malloc(std::strlen(arg) + 1));
  if (out) std::strcpy(out, arg);
  return out;
}

void check(const PostEffectChain& c, int ok, const char* msg, size_t size) {
  if (std::memchr(msg, '\0', size) == nullptr) std::abort();
  if (!ok) {
    if (c.pass_count != 0 || msg[0] == '\0') std::abort();
    for (const PostEffectPass& p : c.passes)
      if (p.shader) std::abort();
    return;
  }
  if (c.pass_count < 1 || c.pass_count > kPfxMaxPasses) std::abort();
  for (int i = 0; i < c.pass_count; ++i) {
    const PostEffectPass& p = c.passes[i];
    if (!p.shader || !(p.scale > 0.0f) || p.scale > 4.0f) std::abort();
    if (p.input_count < 0 || p.input_count > kPfxMaxInputs || p.uniform_count < 0 ||
        p.uniform_count > kPfxMaxUniforms)
      std::abort();
    for (int k = 0; k < p.input_count; ++k)
      if (p.inputs[k].source < PFX_SRC_HISTORY || p.inputs[k].source >= i) std::abort();
    if (p.blend && i + 1 != c.pass_count) std::abort();
  }
  const PostEffectPass& last = c.passes[c.pass_count - 1];
  if (last.scale != 1.0f || last.generated != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (PfxLoader loader : {static_cast<PfxLoader>(nullptr), &any_shader}) {
    PostEffectChain chain{};
    char msg[96];
    std::memset(msg, 'x', sizeof msg);
    const int ok = pfx_chain_parse(text.c_str(), "fuzz", loader, "/nonexistent", &chain, msg, sizeof msg);
    check(chain, ok, msg, sizeof msg);
    pfx_chain_free(&chain);
  }
  return 0;
}
