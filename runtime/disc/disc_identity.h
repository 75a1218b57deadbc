// Disc identity: what one disc image is (readable, PS1 data disc, volume id, boot serial and region, optionally its
// whole-image CRC-32), how it mounts (through which cue, how many tracks, up to which lead-out), its TOC
// fingerprint, and whether it meets a netplay disc requirement. Read by the host front end at start-up, the
// launcher's disc verdict and the launch-time disc check, and the regional hand-off. Any thread: each call opens
// its own readers and closes them before it returns; the image is never changed.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace TovrikV4 {

// The disc part of the title's netplay settings (the [netplay] keys of game.toml).
struct NetplayDiscExpect {
  int32_t require_cue = 0;            // 1: mounted through a usable cue sheet (require_cue)
  int32_t required_tracks = 0;        // below 1: any track count (required_tracks)
  int32_t check_leadout = 0;          // 1: the lead-out must equal required_leadout_lba
  uint32_t required_leadout_lba = 0;  // (required_leadout_lba)
  std::string required_disc_fp;       // empty: any TOC fingerprint (required_disc_fp)
};

struct DiscIdentity {
  bool readable = false;      // the image (the CHD, or the data file) could be opened for the content probe
  bool is_ps1_disc = false;   // a primary volume descriptor (type 1, "CD001", version 1) is at sector 16
  std::string volume_id;      // trailing spaces and tabs removed
  std::string boot_serial;    // ABCD-12345, or empty
  std::string region;         // "NTSC-U", "PAL", "NTSC-J" or empty
  bool serial_expected = false;
  bool serial_matches = false;
  bool crc_computed = false;  // crc32 holds a complete whole-image CRC-32
  uint32_t crc32 = 0;
  bool crc_check_requested = false;
  bool crc_matches = false;
  bool mounted_via_cue = false;         // from the disc path resolution
  bool fell_back_to_image = false;      // from the disc path resolution
  bool substituted_owning_cue = false;  // from the disc path resolution
  bool toc_mounted = false;             // the resolved image mounted for the track table
  int32_t track_count = 0;              // at least 1 when toc_mounted
  uint32_t sector_count = 0;            // lead-out LBA of the mounted image
  std::string toc_fingerprint;          // 64 lower-case hex digits (required_disc.h)
  bool netplay_ok = true;               // the netplay requirement is met (true when none was tested)
  std::string netplay_message;          // why netplay_ok is false
  std::string error;                    // the last problem, one sentence for the player; empty when none
};

// Probes the image at `path` (resolved with resolve_disc_path first). `expected_serial` (any case; empty: none) is
// looked for in the boot serial and the first 16 MiB of data (also in its boot file form ABCD_123.45).
// `compare_crc` is recorded in crc_check_requested; the whole image's CRC-32 is computed only with `compute_crc`
// (the data file of a cue; 2352-byte raw sectors of a CHD) and compared with `expected_crc` only with both.
// `expect` (may be null) is applied to images other than CHDs. Never throws; what went wrong is in `error`.
DiscIdentity identify_disc(const std::filesystem::path& path, const std::string& expected_serial,
                           uint32_t expected_crc, bool compare_crc, bool compute_crc,
                           const NetplayDiscExpect* expect);

// Sets netplay_ok and netplay_message from the first rule of `expect` the identity breaks: the TOC did not
// mount, the cue rule, the track count, the lead-out, the TOC fingerprint.
void apply_netplay_disc_expect(DiscIdentity& identity, const NetplayDiscExpect& expect);

// The region a boot serial's prefix names ("SLES" -> "PAL"); empty for fewer than 4 characters or an unknown one.
std::string region_from_serial(const std::string& serial);
// The region the licence text of a disc's system area names ("NTSC-U" for America, "PAL" for Europe, "NTSC-J" for
// Inc.), looked for in the first 16 sectors of `data` (raw 2352-byte or 2048-byte sectors); empty when there is none.
std::string region_from_licence(const uint8_t* data, size_t size);
// The boot serial of the first "cdrom:" boot path (any case) in `data` that names an ABCD12345-style file, as
// "ABCD-12345"; empty when none does.
std::string scan_boot_serial(const uint8_t* data, size_t size);

}  // namespace TovrikV4
