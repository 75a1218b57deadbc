// Post-effect chains: the "pfx 1" text format, its loaders and the built-in presets and shaders. A chain is plain
// data; nothing here touches GL, so the parser can take a player's file (outside input) and be fuzzed on its own.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kPfxMaxPasses = 16;
constexpr int kPfxMaxInputs = 4;
constexpr int kPfxMaxUniforms = 8;
constexpr size_t kPfxMaxFile = 1048576;

// Input source codes; 0..15 name the output of that earlier pass.
enum PostEffectInputSource : int32_t {
  PFX_SRC_SOURCE = -1,
  PFX_SRC_MASK = -2,
  PFX_SRC_SOURCE_DOWN = -3,
  PFX_SRC_DEPTH = -4,
  PFX_SRC_HISTORY = -5,
};

struct PostEffectInput {
  char sampler[32];
  int32_t source;
};

struct PostEffectUniform {
  char name[32];
  uint32_t count;  // 1..4: float, vec2, vec3, vec4
  float value[4];
};

struct PostEffectPass {
  char name[32];
  char* shader;     // heap, owned; freed by pfx_chain_free
  float scale;      // (0, 4]; 1.0 on the last pass
  uint32_t format;  // 0 rgba8, 1 rgba16f
  uint32_t filter;  // 0 linear, 1 nearest
  uint32_t generated;  // 0 run, 1 reuse; 0 on the last pass
  uint32_t blend;      // 0 replace, 1 screen (last pass only)
  int32_t input_count;
  int32_t uniform_count;
  PostEffectInput inputs[kPfxMaxInputs];
  PostEffectUniform uniforms[kPfxMaxUniforms];
};

struct PostEffectChain {
  char name[32];
  int32_t pass_count;
  int32_t needs_mask;
  int32_t needs_depth;
  PostEffectPass passes[kPfxMaxPasses];
};

// Turns a `shader` argument into heap text, or null with a message (the parser gives it 160 bytes).
using PfxLoader = char* (*)(const char* arg, const char* base, char* msg, size_t msg_size);

int pfx_chain_parse(const char* text, const char* name, PfxLoader loader, const char* base, PostEffectChain* chain,
                    char* msg, size_t msg_size);
void pfx_fail(char* msg, size_t msg_size, int line, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
int pfx_chain_builtin(const char* preset, PostEffectChain* chain, char* msg, size_t msg_size);
int pfx_chain_load_file(const char* path, PostEffectChain* chain, char* msg, size_t msg_size);
char* pfx_read_file(const char* path, char* msg, size_t msg_size);
char* pfx_file_loader(const char* arg, const char* base, char* msg, size_t msg_size);
char* pfx_builtin_only(const char* arg, const char* base, char* msg, size_t msg_size);
const char* pfx_builtin_shader(const char* name);
const char* pfx_builtin_preset(const char* name);
int pfx_chain_set_uniform(PostEffectChain* chain, const char* name, int count, const float* values);
void pfx_chain_free(PostEffectChain* chain);
