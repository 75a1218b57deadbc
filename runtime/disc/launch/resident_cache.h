// Resident pack cache files: the key, the folder and name, writing and publishing, reading back with every check,
// and pruning older files of a format. Called by the preparation (and the reader by the cache-file fuzzer). Main
// thread; several processes may share a folder (each writes its own temporary file, publishing is one move).
//
// File layout, little-endian, no padding between parts:
//   0 "PSXRES01" | 8 version 1 | 12 F | 16 D | 20 B | 24 key (32) | 56 S (u64)
//   64 F file records (lba, bytes, stored, stock, blob: u32 each)
//   then D derived records (file u32, id u32, tag 16, blob u32), B blob records (offset u64, size u32, 0 u32,
//   sha256 32), the SHA-256 of everything before it (32), and the S-byte data area with every blob at its offset.
#pragma once
#include "disc/launch/resident_model.h"

#include <filesystem>
#include <memory>
#include <string>

namespace TovrikV4::resident {

inline constexpr char kCacheMagic[8] = {'P', 'S', 'X', 'R', 'E', 'S', '0', '1'};
inline constexpr uint32_t kCacheVersion = 1;

// The bytes of a cache file for a pack of these counts: 96 + 20F + 28D + 48B + S, in 64 bits so that no count can
// wrap it.
uint64_t pack_file_bytes(uint64_t files, uint64_t derived, uint64_t blobs, uint64_t data_bytes);

// SHA-256 over "PSXRES01", the plan fingerprint, title, format, "<strict>/<max_file_bytes>" and every file's name,
// expected size and expected digest (empty when none), each followed by a zero byte. `spec` was checked.
ResidentDigest cache_key(const std::string& fingerprint, const PSXResidentSpec& spec);

// The cache folder for `title`: $PSX_RESIDENT_CACHE/<title>; else <game_cache_root>/seamless; else
// $XDG_CACHE_HOME/<title>/seamless, or $HOME/.cache/<title>/seamless. Empty variables do not count. Throws
// PackError("no cache directory") when none applies. The variables are read at every call.
std::filesystem::path cache_directory(const std::string& title, const std::filesystem::path& game_cache_root);

// <dir>/<format>-<first 16 key bytes as 32 lower-case hex digits>.pack
std::filesystem::path cache_file_path(const std::filesystem::path& dir, const std::string& format,
                                      const ResidentDigest& key);

// Writes `pack` as the cache file at `path` (its folder created first) through "<path>.<pid>.tmp", committed to
// disk and moved over `path`, then prunes with `keep`. Throws PackError with the reason: a pack whose file would
// pass 2 GiB (which no reader accepts) "cache file would be too large (N bytes)", the folder's creation error,
// "cannot write <tmp>", "cannot publish <path>" (the temporary file removed in both), or an error listing the
// folder while pruning (std::filesystem::filesystem_error).
void write_pack_file(const PSXResidentPack& pack, const std::filesystem::path& path, const ResidentDigest& key,
                     const std::string& format, uint32_t keep);

// The pack stored at `path` for `key` and `file_count` requested files (arena layout, index built), or null when
// the file is missing, unreadable or fails any check: size, magic, version, counts, key, exact length, table digest,
// record bounds and invariants, every blob's digest. Never throws except std::bad_alloc.
std::unique_ptr<PSXResidentPack> read_pack_file(const std::filesystem::path& path, const ResidentDigest& key,
                                                uint32_t file_count);

// Removes the cache files of `format` beside `path` ("<format>-*.pack", not `path` itself) beyond the `keep` most
// recently written. A folder that cannot be opened is left alone; failed removals are ignored; an error while
// listing an opened folder throws std::filesystem::filesystem_error.
void prune(const std::filesystem::path& path, const std::string& format, uint32_t keep);

}  // namespace TovrikV4::resident
