// Disc identity: the track-table probe, then the content probe of a CHD or of the data file (descriptor search,
// boot serial scan, region, whole-image CRC-32), and the netplay disc rules. Any thread; each probe opens and
// closes its own readers, one at a time.
#include "disc/disc_identity.h"

#include "disc/cue_sheet.h"
#include "disc/disc_checksum.h"
#include "disc/disc_file.h"
#include "disc/iso_reader.h"
#include "disc/required_disc.h"
#include "platform/plat_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace TovrikV4 {
namespace {

constexpr uint32_t kUser = 2048;
constexpr uint32_t kRaw = 2352;
constexpr size_t kSystemCnfMaxBytes = 4096;
// 8192 sectors of 2048 bytes are 16 MiB, the same amount of memory as kFileScanBytes. In a raw
// image those 16 MiB span about 7133 sectors, because headers and error codes are scanned too.
constexpr uint32_t kChdScanSectors = 8192;
constexpr uint64_t kFileScanBytes = 16u << 20;
constexpr size_t kCrcChunkBytes = size_t(1) << 20;
// Sector 16's user data in a 2352-byte raw image (16 × 2352 + 24) and in a 2048-byte one.
constexpr uint64_t kRawPvdOffset = 37656, kCookedPvdOffset = 32768;

// Checks the ISO 9660 primary volume descriptor: type 1, the identifier CD001, version 1. Reads 7
// bytes of `s`.
bool is_pvd(const uint8_t* s) { return s[0] == 1 && std::memcmp(s + 1, "CD001", 5) == 0 && s[6] == 1; }

// The 32-byte volume identifier at offset 40, trailing spaces and tabs removed (NULs stay).
std::string volume_id_of(const uint8_t* pvd) {
  std::string v(reinterpret_cast<const char*>(pvd + 40), 32);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
  return v;
}

// Changes ASCII letters only, so the result does not depend on the host's locale.
std::string ascii_upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Byte-for-byte substring search; a needle with a byte above 0x7F never matches.
bool contains(const std::vector<uint8_t>& hay, const std::string& needle) {
  if (needle.empty()) return false;
  for (unsigned char c : needle)
    if (c > 0x7F) return false;
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                     [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }) != hay.end();
}

// Looks for the serial as given and as the boot file name spells it: SLUS-01234 is also tried as
// SLUS_012.34. The comparison with `boot_serial` catches names with other punctuation or letter
// case, which scan_boot_serial has already normalized.
bool serial_found(const std::vector<uint8_t>& scan, const std::string& expected, const std::string& boot_serial) {
  const std::string s = ascii_upper(expected);
  std::string f = s;
  if (s.size() == 10 && s[4] == '-') f = s.substr(0, 4) + "_" + s.substr(5, 3) + "." + s.substr(8, 2);
  return contains(scan, s) || contains(scan, f) || boot_serial == s;
}

// Fills the fields the netplay rules judge. When the mount fails, `toc_mounted` is not set, and
// the content probe still runs and may replace `error`.
void read_toc(const DiscPathResolution& res, DiscIdentity& id) {
  PS1::ISOReader r;
  if (!r.Open(plat_path_to_utf8(res.mount_path))) {
    id.error = "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).";
    return;
  }
  id.toc_mounted = true;
  uint8_t s[kUser];
  if (r.ReadSector(16, s) && is_pvd(s)) {
    // A serial found here comes from the file itself and takes precedence: serial_steps searches
    // the raw scan only while `boot_serial` is empty.
    std::vector<uint8_t> cnf(kSystemCnfMaxBytes);
    const uint64_t n = r.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size());
    id.boot_serial = scan_boot_serial(cnf.data(), size_t(n));
  }
  id.track_count = std::max<int32_t>(1, int32_t(r.TrackCount()));
  id.sector_count = r.GetSectorCount();
  id.toc_fingerprint = disc_toc_fingerprint(r);
  r.Close();
}

// Serial, match and region from a scan buffer the probe filled (`scanned` false when it could not). A serial whose
// prefix names no region leaves the licence text of the system area to name it.
void serial_steps(const std::vector<uint8_t>& scan, bool scanned, const std::string& expected, DiscIdentity& id) {
  if (scanned) {
    if (id.boot_serial.empty()) id.boot_serial = scan_boot_serial(scan.data(), scan.size());
    if (id.serial_expected) id.serial_matches = serial_found(scan, expected, id.boot_serial);
  }
  // The disc's own serial decides before the expected one, which is used only when none was found.
  // A boot serial with an unknown prefix therefore goes on to the licence text, not to `expected`.
  id.region = region_from_serial(!id.boot_serial.empty() ? id.boot_serial : expected);
  if (id.region.empty() && scanned) id.region = region_from_licence(scan.data(), scan.size());
}

// Works on decoded sectors, since the bytes of a CHD file are not those of the disc. The CRC runs
// over the 2352-byte raw sectors, the scan over 2048-byte user data.
void probe_chd(const DiscPathResolution& res, const std::string& expected, uint32_t expected_crc, bool compare,
               bool compute, DiscIdentity& id) {
  PS1::ISOReader r;
  if (!r.Open(plat_path_to_utf8(res.mount_path))) {
    id.error = "Could not open or decode the CHD disc image.";
    return;
  }
  id.readable = true;
  // Sized for raw sectors because the CRC loop reuses it. The volume identifier is copied out
  // before that loop overwrites the descriptor.
  uint8_t s[kRaw];
  id.is_ps1_disc = r.ReadSector(16, s) && is_pvd(s);
  if (!id.is_ps1_disc) {
    id.error = "No ISO9660 CD001 header was found in the CHD data track.";
    id.region = region_from_serial(expected);
    return;
  }
  id.volume_id = volume_id_of(s);
  const uint32_t n = std::min(r.GetSectorCount(), kChdScanSectors);
  std::vector<uint8_t> scan(size_t(n) * kUser);
  bool scanned = true;
  // Stops at the first unreadable sector. The partly filled buffer is then ignored by
  // serial_steps, but a requested CRC is still attempted.
  for (uint32_t lba = 0; lba < n && scanned; ++lba) scanned = r.ReadSector(lba, &scan[size_t(lba) * kUser]);
  if (!scanned) id.error = "The CHD header is present, but its data track could not be scanned.";
  serial_steps(scan, scanned, expected, id);
  if (!compute) return;
  uint32_t reg = 0xFFFFFFFFu;
  for (uint32_t lba = 0, end = r.GetSectorCount(); lba < end; ++lba) {
    // One missing sector makes the CRC meaningless, so the register is dropped and `crc32` is not
    // written.
    if (!r.ReadRawSector(lba, s)) {
      id.crc_computed = false;
      id.error = "The CHD opened, but a raw sector could not be decoded.";
      return;
    }
    reg = crc32_update(reg, s, kRaw);
  }
  // The register stays uninverted between sectors so that they chain; the single inversion belongs
  // here, after the last one.
  id.crc32 = ~reg;
  id.crc_computed = true;
  if (compare) id.crc_matches = id.crc32 == expected_crc;
}

void probe_file(const DiscPathResolution& res, const std::string& expected, uint32_t expected_crc, bool compare,
                bool compute, const NetplayDiscExpect* expect, DiscIdentity& id) {
  DiscFile f;
  if (!f.open(res.data_path)) {
    // The resolver's sentence is preferred because it can say why a cue or its track file was not
    // usable.
    id.error = !res.message.empty() ? res.message : "Could not open the disc image or its CUE-referenced BIN file.";
    if (expect)
      apply_netplay_disc_expect(id, *expect);
    else if (!id.toc_mounted)
      id.netplay_ok = false;
    return;
  }
  id.readable = true;
  // An unknown size (-1) counts as 0, so both descriptor checks below are skipped and the file is
  // reported as no PS1 disc.
  const long long size = std::max<long long>(0, f.size());
  uint8_t pvd[kUser];
  // 39704 is 37656 + 2048, the end of the descriptor in a raw image; 34816 below is 32768 + 2048
  // for the 2048-byte layout. Whichever check succeeds leaves its descriptor in `pvd` for the
  // volume identifier.
  if (size >= 39704 && f.read_at(kRawPvdOffset, pvd, kUser) == kUser && is_pvd(pvd)) id.is_ps1_disc = true;
  if (!id.is_ps1_disc && size >= 34816 && f.read_at(kCookedPvdOffset, pvd, kUser) == kUser && is_pvd(pvd))
    id.is_ps1_disc = true;
  if (!id.is_ps1_disc) {
    id.error = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
    id.region = region_from_serial(expected);
    if (expect) apply_netplay_disc_expect(id, *expect);
    return;
  }
  id.volume_id = volume_id_of(pvd);
  // Clamped to the image size, so a small image is scanned whole and a full read can be told from
  // a failed one by its length.
  std::vector<uint8_t> scan(size_t(std::min<uint64_t>(uint64_t(size), kFileScanBytes)));
  const bool scanned = f.read_at(0, scan.data(), scan.size()) == static_cast<long long>(scan.size());
  if (!scanned) id.error = "The ISO header is present, but the image could not be scanned.";
  serial_steps(scan, scanned, expected, id);
  if (compute) {
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[kCrcChunkBytes]);
    uint32_t reg = 0xFFFFFFFFu;
    uint64_t at = 0;
    // Runs until read_at returns 0, not up to `size`, so the CRC covers what the file really
    // delivers. `crc_computed` is set only on reaching that end.
    for (;;) {
      const long long got = f.read_at(at, chunk.get(), kCrcChunkBytes);
      if (got < 0) {
        // A CRC over part of the image would look like a real one that does not match.
        char text[160];
        std::snprintf(text, sizeof text,
                      "Reading the disc image failed at byte %llu, so its CRC-32 could not be computed.",
                      static_cast<unsigned long long>(at));
        id.error = text;
        break;
      }
      if (got == 0) {
        id.crc32 = ~reg;
        id.crc_computed = true;
        if (compare) id.crc_matches = id.crc32 == expected_crc;
        break;
      }
      reg = crc32_update(reg, chunk.get(), size_t(got));
      // Advances by the bytes received, so a short chunk neither skips nor repeats data.
      at += uint64_t(got);
    }
  }
  // The rules use only the track-table and mount fields, so they apply even when the scan or the
  // CRC failed.
  if (expect) apply_netplay_disc_expect(id, *expect);
}

}  // namespace

// Only the first four characters count, in any letter case: "sles-01234" gives PAL. A shorter
// serial or an unknown prefix gives an empty string, which serial_steps takes as the cue to try
// the licence text.
std::string region_from_serial(const std::string& serial) {
  if (serial.size() < 4) return {};
  const std::string p = ascii_upper(serial.substr(0, 4));
  static const struct {
    const char* prefix;
    const char* region;
  } kRegions[] = {
      {"SCUS", "NTSC-U"}, {"SLUS", "NTSC-U"}, {"LSP9", "NTSC-U"}, {"SCES", "PAL"},    {"SLES", "PAL"},
      {"SCED", "PAL"},    {"SLED", "PAL"},    {"SCPS", "NTSC-J"}, {"SLPS", "NTSC-J"}, {"SLPM", "NTSC-J"},
      {"SCPM", "NTSC-J"}, {"ESPM", "NTSC-J"},
  };
  for (const auto& r : kRegions)
    if (p == r.prefix) return r.region;
  return {};
}

std::string region_from_licence(const uint8_t* data, size_t size) {
  if (!data) return {};
  // The licence text lies in sector 4 of the system area: within the first 16 sectors in either sector size.
  static const char kLicensor[] = "Sony Computer Entertainment";
  // `len` leaves out the terminating NUL, which would otherwise have to match too. The search is
  // bounded to 37632 bytes, so the same words in game data further on cannot decide the region.
  const size_t n = std::min<size_t>(size, 16 * kRaw), len = sizeof kLicensor - 1;
  const uint8_t* end = data + n;
  const uint8_t* at = std::search(data, end, kLicensor, kLicensor + len);
  if (at == end) return {};
  std::string word;  // the letters after it, spaces dropped ("Amer  ica", "Euro pe", "Inc.")
  // Seven letters are enough for the longest word compared, "America". A full stop ends the word,
  // so "Inc." is compared as "Inc".
  for (const uint8_t* p = at + len; p < end && word.size() < 7; ++p) {
    if (*p == ' ') continue;
    if (!is_letter(char(*p))) break;
    word.push_back(char(*p));
  }
  if (word == "America") return "NTSC-U";
  if (word == "Europe") return "PAL";
  if (word == "Inc") return "NTSC-J";
  return {};
}

// Returns the first boot path that yields a serial, in the form AAAA-NNNNN. For
// "cdrom:\SLUS_012.34;1" the name is cut at the semicolon, reduced to SLUS01234 and returned as
// SLUS-01234.
std::string scan_boot_serial(const uint8_t* data, size_t size) {
  if (!data) return {};
  static const char kTag[] = "cdrom:";
  // Written as an addition because size - 6 would wrap around for buffers shorter than the tag.
  for (size_t p = 0; p + 6 < size; ++p) {  // at least one byte after the tag
    bool tag = true;
    for (size_t k = 0; k < 6 && tag; ++k) {
      char c = char(data[p + k]);
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      tag = c == kTag[k];
    }
    if (!tag) continue;
    size_t q = p + 6;
    while (q < size && (data[q] == '/' || data[q] == '\\')) ++q;
    std::string got;
    // The length cap keeps a tag followed by binary data from collecting a long run of bytes.
    for (; q < size && got.size() < 33; ++q) {
      const char c = char(data[q]);
      if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
      got.push_back(c);
    }
    // Drops folders, so only the file name is judged; otherwise a folder's letters would come
    // first and spoil the pattern.
    const size_t slash = got.find_last_of("/\\");
    if (slash != std::string::npos) got.erase(0, slash + 1);
    std::string an;
    for (char c : got)
      if (is_letter(c) || is_digit(c)) an.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
    // Needs four letters and then five digits; anything after them is cut off. A tag that fails
    // this, such as one naming PSX.EXE, does not end the scan, and the search goes on with the
    // next byte.
    if (an.size() > 8 && std::all_of(an.begin(), an.begin() + 4, is_letter) &&
        std::all_of(an.begin() + 4, an.begin() + 9, is_digit))
      return an.substr(0, 4) + "-" + an.substr(4, 5);
  }
  return {};
}

// Checks run from the most basic to the most specific and the first failure supplies the message.
// A `required_tracks` below 1 or an empty `required_disc_fp` turns that check off. Earlier
// verdicts are cleared first, so it can be applied again to the same identity.
void apply_netplay_disc_expect(DiscIdentity& id, const NetplayDiscExpect& e) {
  id.netplay_ok = true;
  id.netplay_message.clear();
  char text[160] = "";
  if (!id.toc_mounted) {
    std::snprintf(text, sizeof text, "Disc TOC could not be opened for netplay.");
  } else if (e.require_cue == 1 && !(id.mounted_via_cue && !id.fell_back_to_image)) {
    std::snprintf(text, sizeof text,
                  "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.");
  } else if (e.required_tracks >= 1 && id.track_count != e.required_tracks) {
    std::snprintf(text, sizeof text,
                  "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
                  int(id.track_count), int(e.required_tracks));
  } else if (e.check_leadout == 1 && id.sector_count != e.required_leadout_lba) {
    std::snprintf(text, sizeof text, "Disc lead-out LBA %u != required %u.", id.sector_count, e.required_leadout_lba);
  } else if (!e.required_disc_fp.empty() && e.required_disc_fp != id.toc_fingerprint) {
    std::snprintf(text, sizeof text, "Disc TOC fingerprint does not match this build's required dump.");
  } else {
    // Every requested check passed: `netplay_ok` stays true and the message empty.
    return;
  }
  id.netplay_ok = false;
  id.netplay_message = text;
}

DiscIdentity identify_disc(const fs::path& path, const std::string& expected_serial, uint32_t expected_crc,
                           bool compare_crc, bool compute_crc, const NetplayDiscExpect* expect) {
  DiscIdentity id;
  id.serial_expected = !expected_serial.empty();
  id.crc_check_requested = compare_crc;
  try {
    // Resolved once and handed to both probes, so the track table and the content describe the
    // same choice of files.
    const DiscPathResolution res = resolve_disc_path(path);
    id.mounted_via_cue = res.mounted_via_cue;
    id.fell_back_to_image = res.fell_back_to_image;
    id.substituted_owning_cue = res.substituted_owning_cue;
    // Must come before the content probe, which relies on `toc_mounted`, the track counts and any
    // boot serial found here.
    read_toc(res, id);
    if (path_has_extension_ci(res.mount_path, ".chd"))
      probe_chd(res, expected_serial, expected_crc, compare_crc, compute_crc, id);
    else
      probe_file(res, expected_serial, expected_crc, compare_crc, compute_crc, expect, id);
  } catch (const std::exception& e) {
    // Out of memory or a file-system error the probes do not expect: still an answer, never a throw.
    id.error = std::string("The disc image could not be probed: ") + e.what();
  }
  return id;
}

}  // namespace TovrikV4
