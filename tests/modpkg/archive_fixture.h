// Package archives for the archive tests: a small ZIP writer that can break any field (hostile archives), raw
// DEFLATE from zlib as the reference, a bit writer for hand-made streams, Debian's zip run on a folder, and
// folder comparisons.
#pragma once
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "disc/disc_checksum.h"
#include "platform/plat_file.h"
#include "platform/plat_process.h"

namespace modpkg_test {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Raw DEFLATE (windowBits -15) of `data` by zlib.
inline Bytes zlib_deflate(const Bytes& data, int level = Z_DEFAULT_COMPRESSION, int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  Bytes out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct ZipItem {
  ZipItem() = default;
  ZipItem(std::string n, Bytes d, uint16_t m = 8) : name(std::move(n)), data(std::move(d)), method(m) {}
  std::string name;
  Bytes data;
  uint16_t method = 8;  // 0 stored, 8 deflate (zlib), anything else written as given over `data`
  uint16_t flags = 0;
  uint16_t made_by = 0x031E;                  // Unix, 3.0
  uint32_t attributes = 0100644u << 16;       // regular file
  std::optional<uint32_t> crc, compressed, uncompressed, local_offset;  // overrides of the central directory
  std::optional<Bytes> payload;               // written in place of the encoded data
};

struct ZipOptions {
  std::string comment;
  std::optional<uint16_t> count;            // entry count of the end record
  std::optional<uint32_t> dir_offset;
  Bytes trailing;                           // bytes after the end record
};

inline void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

inline Bytes make_zip(const std::vector<ZipItem>& items, const ZipOptions& opt = {}) {
  Bytes out, central;
  for (const ZipItem& it : items) {
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const Bytes payload = it.payload ? *it.payload : it.method == 8 ? zlib_deflate(it.data) : it.data;
    const uint32_t crc = it.crc.value_or(crc32_compute(it.data.data(), it.data.size()));
    const uint32_t csize = it.compressed.value_or(static_cast<uint32_t>(payload.size()));
    const uint32_t usize = it.uncompressed.value_or(static_cast<uint32_t>(it.data.size()));
    put32(out, 0x04034B50);
    put16(out, 20);
    put16(out, it.flags);
    put16(out, it.method);
    put32(out, 0);
    put32(out, crc);
    put32(out, csize);
    put32(out, usize);
    put16(out, static_cast<uint32_t>(it.name.size()));
    put16(out, 0);
    out.insert(out.end(), it.name.begin(), it.name.end());
    out.insert(out.end(), payload.begin(), payload.end());
    put32(central, 0x02014B50);
    put16(central, it.made_by);
    put16(central, 20);
    put16(central, it.flags);
    put16(central, it.method);
    put32(central, 0);
    put32(central, crc);
    put32(central, csize);
    put32(central, usize);
    put16(central, static_cast<uint32_t>(it.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, it.attributes);
    put32(central, it.local_offset.value_or(offset));
    central.insert(central.end(), it.name.begin(), it.name.end());
  }
  const uint32_t dir_offset = opt.dir_offset.value_or(static_cast<uint32_t>(out.size()));
  const uint32_t dir_size = static_cast<uint32_t>(central.size());
  out.insert(out.end(), central.begin(), central.end());
  put32(out, 0x06054B50);
  put16(out, 0);
  put16(out, 0);
  const uint16_t count = opt.count.value_or(static_cast<uint16_t>(items.size()));
  put16(out, count);
  put16(out, count);
  put32(out, dir_size);
  put32(out, dir_offset);
  put16(out, static_cast<uint32_t>(opt.comment.size()));
  out.insert(out.end(), opt.comment.begin(), opt.comment.end());
  out.insert(out.end(), opt.trailing.begin(), opt.trailing.end());
  return out;
}

// Bits of a hand-made DEFLATE stream, least significant first; Huffman codes go in most significant bit first.
struct BitWriter {
  Bytes out;
  unsigned used = 0;  // bits used of the last byte
  void bits(uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      if (used == 0) out.push_back(0);
      out.back() |= static_cast<uint8_t>(((value >> i) & 1) << used);
      used = (used + 1) % 8;
    }
  }
  void code(uint32_t value, unsigned n) {
    for (unsigned i = n; i-- > 0;) bits((value >> i) & 1, 1);
  }
  void align() { used = 0; }
  void bytes(const Bytes& b) {
    align();
    out.insert(out.end(), b.begin(), b.end());
  }
  // The fixed literal/length code of `sym`.
  void fixed_literal(unsigned sym) {
    if (sym < 144) code(0x30 + sym, 8);
    else if (sym < 256) code(0x190 + sym - 144, 9);
    else if (sym < 280) code(sym - 256, 7);
    else code(0xC0 + sym - 280, 8);
  }
};

inline void write_bytes(const std::filesystem::path& p, const Bytes& b) {
  std::string err;
  std::filesystem::create_directories(p.parent_path());
  ASSERT_TRUE(plat_atomic_replace(p, b.data(), b.size(), &err)) << err;
}

inline Bytes read_bytes(const std::filesystem::path& p) {
  std::vector<uint8_t> out;
  std::string err;
  EXPECT_TRUE(plat_read_file(p, size_t{1} << 30, &out, &err)) << err;
  return out;
}

// Runs a program to its end in `cwd`; its exit code.
inline uint32_t run_in(const std::filesystem::path& cwd, const std::vector<std::string>& argv) {
  PlatSpawnOptions opt;
  opt.cwd = cwd;
  const PlatRunResult r = plat_run(argv, opt, nullptr, nullptr, 120000);
  EXPECT_EQ(r.error, "");
  return r.exit_code;
}

// Every regular file below `dir` (relative name -> bytes); links and other kinds recorded by a marker.
inline std::map<std::string, Bytes> folder_files(const std::filesystem::path& dir) {
  std::map<std::string, Bytes> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(dir).generic_string();
    if (it->is_symlink()) files[rel] = bytes_of("<link>");
    else if (it->is_regular_file()) files[rel] = read_bytes(it->path());
  }
  return files;
}

// A legacy package manifest of `id` and `version` with `tables` after its target.
inline std::string package_manifest(const std::string& id, const std::string& version,
                                    const std::string& tables = "") {
  return "format_version = 11\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
         "\"\n\n[[target]]\ngame_id = \"SLUS-00001\"\n" + tables;
}

// Zips the contents of `src` into `zip` with Debian's zip (`options` before the archive name, "-r" included when
// wanted, entries named relative to `src`); `names` default to ".".
inline void zip_folder(const std::filesystem::path& src, const std::filesystem::path& zip,
                       const std::vector<std::string>& options, const std::vector<std::string>& names = {"."}) {
  std::vector<std::string> argv = {"zip", "-q", "-X"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(std::filesystem::absolute(zip).string());
  argv.insert(argv.end(), names.begin(), names.end());
  ASSERT_EQ(run_in(src, argv), 0u) << "zip failed for " << zip;
}

}  // namespace modpkg_test
