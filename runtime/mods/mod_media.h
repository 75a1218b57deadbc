// Donor media: the loader that reads a resource the player supplies (a plain file, an N64 ROM, a data disc, or a
// Mode 2 disc whose XA sectors must survive), checks it against the size and SHA-256 its package declares and hands
// out the normalised bytes; and ModMode2Disc, which finds and reads ISO9660 files inside a loaded Mode 2 image for
// plugins. Called by the package manager's resolution and by plugins; any thread (each call opens its own reader).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace PS1 {
class ISOReader;
}

namespace TovrikV4 {

// Loaded media: immutable once handed out, shared by the plan and every plugin that holds it.
using ModMediaBytes = std::shared_ptr<const std::vector<uint8_t>>;

// Largest declared sizes: 450000 sectors of 2336 bytes for "psx-mode2", 512 MiB for every other format.
constexpr uint64_t kModMode2MaxBytes = 1051200000ull;
constexpr uint64_t kModMediaMaxBytes = 536870912ull;

// Loads the player's file at `path` (UTF-8) as `format`: "file" (the bytes), "n64-rom" (normalised to big-endian
// order), "psx-disc" (2048 bytes of user data per sector of the data track) or "psx-mode2" (bytes 16-2351 of each
// raw sector of the data track). The data track ends at track 2's pregap when the image has two or more tracks.
// The result must have `declared_size` bytes and the SHA-256 `declared_sha256` (64 lower-case hex digits).
// `out` is set to an empty vector (never null) and `*error` cleared on entry. True with the bytes in `out`; false
// with `out` empty and `*error` (when given) one short message ("invalid donor size or SHA-256", "donor SHA-256
// does not match", ...; the text of any other error met while reading).
bool load_mod_media(const std::string& path, const std::string& format, uint64_t declared_size,
                    const std::string& declared_sha256, ModMediaBytes& out, std::string* error = nullptr);

// The 2048-byte user data of donor sector `lba`: from a raw sector of mode 1 (byte 16) or mode 2 (byte 24), else
// the cooked sector. Throws std::runtime_error("donor volume contains a non-data sector") for a raw sector of
// another mode and ("cannot read donor volume sector") when neither read works.
void read_disc_sector(const PS1::ISOReader& reader, uint32_t lba, uint8_t* out2048);

// A view of a loaded "psx-mode2" image (2336 bytes per sector: 8-byte subheader, then user data). Does not own the
// bytes, which must outlive it.
struct ModMode2Disc {
  const uint8_t* data = nullptr;
  uint64_t size = 0;

  // Finds the file `path` ('/' or '\' between components, empty components skipped, letter case ignored, "." and
  // ".." refused). True with its first sector and size in bytes; false (both 0) when the image, a directory on the
  // way or the file's extent is malformed or the file is missing. Form 2 directory sectors are refused.
  bool find(const std::string& path, uint32_t& start_lba, uint32_t& size_bytes) const;
  // The whole file (at most 16 MiB) from Form 1 sectors. False with `out` empty otherwise.
  bool read(const std::string& path, std::vector<uint8_t>& out) const;
};

}  // namespace TovrikV4
