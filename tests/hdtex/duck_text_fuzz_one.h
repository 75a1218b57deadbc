// One fuzz case for the texture packs' text parsers: the bytes as config.yaml text applied to a fresh
// DuckStation-style pack, as a Beetle-style Hashes.ini, and split at line feeds into names for the replacement-name
// parser and the Beetle-style key parser. Every accepted name must be a valid key that writes back to a name that
// parses to the same key. Shared by the bounded mutation test and the libFuzzer target in tests/fuzz.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hdtex/duckstation_texture_pack_internal.h"
#include "hdtex/hd_texture_pack_internal.h"

// `scratch` is a folder the case may write its Hashes.ini into (and look for alias targets below).
inline void duck_text_fuzz_one(const uint8_t* data, size_t size, const std::string& scratch) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  DuckTexturePack pack;
  pack.replacements_dir = scratch;
  duckpack::read_config_text(&pack, text);
  if (pack.notes.size() > 2047 + 2 + 4200) std::abort();
  if (pack.names.size() != pack.entries.size()) std::abort();
  for (const duckpack::Entry& e : pack.entries)
    if (!duck_texture_key_valid(&e.key)) std::abort();
  if (pack.rect_hash_capacity > 4096 || pack.snapshot_budget > (64ull << 20)) std::abort();

  const std::string ini = scratch + "/Hashes.ini";
  if (std::FILE* f = std::fopen(ini.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    for (const auto& kv : hdtex::hashes_ini_read(ini))
      if (kv.second.empty()) std::abort();
  }

  for (size_t start = 0; start <= text.size();) {
    size_t lf = text.find('\n', start);
    if (lf == std::string::npos) lf = text.size();
    const std::string name = text.substr(start, lf - start);
    start = lf + 1;
    DuckTextureKey key;
    if (duck_texture_parse_name(name.c_str(), &key)) {
      if (std::strlen(name.c_str()) > 192 || !duck_texture_key_valid(&key)) std::abort();
      char buf[192];
      DuckTextureKey back;
      if (!duck_texture_format_name(&key, buf, sizeof(buf)) || !duck_texture_parse_name(buf, &back) ||
          std::memcmp(&back, &key, sizeof(key)) != 0)
        std::abort();
    }
    uint32_t hash, clut;
    if (hdtex::parse_key_text(name, &hash, &clut) && name.size() > 17) std::abort();
  }
}
