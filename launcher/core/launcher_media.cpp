// The chosen medium: loading it (size text, the cartridge digests and verdict, or the disc verdict of the runtime),
// the headline and report the game panel shows, the disc set with its per-disc paths, and filling missing discs
// from the name of one that exists. UI thread.
//
// Index: loading | cartridge identification | headline and report | disc set | autofill
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher_model.h"
#include "launcher_util.h"
#include "recompui_digest.h"

using namespace launcher_core;

namespace {

// The identity a disc takes when nothing could judge it: the runtime boots whatever it is given.
constexpr char kAssumedSerial[] = "UNKN-00000";

const char* noun_of(const LauncherModel* m) { return empty(m->media_noun) ? "ROM" : m->media_noun; }

// Copies a text field of a record the runtime filled, never reading past the field even when it is unterminated.
template <size_t N, size_t M>
void copy_field(char (&dst)[N], const char (&src)[M]) {
  // The smaller array sets the limit, less one byte for the terminator: a 64-byte source and a
  // 32-byte target copy at most 31 bytes.
  const size_t n = strnlen(src, std::min(N, M) - 1);
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// Writes two digits per byte, high half first, then a terminator, so `out` must hold 2 * n + 1
// characters: 65 for a SHA-256. The byte 0xA7 becomes "a7".
void hex_lower(const uint8_t* bytes, size_t n, char* out) {
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 15];
  }
  out[2 * n] = '\0';
}

bool hex_equal_ci(const char* a, const char* b) { return lps_streq_ci(a, b) == 1; }

void clear_disc_verdict(LauncherModel* m) {
  m->disc_serial[0] = m->disc_region[0] = m->disc_detail[0] = m->disc_message[0] = '\0';
  m->disc_header_ok = m->disc_verdict = m->disc_track_count = m->disc_content_ok = m->disc_handoff = 0;
}

void take_disc_verdict(LauncherModel* m, const RecompLauncherCDiscVerify& v) {
  if (v.regional_handoff) {
    m->regional_handoff = 1;
    m->disc_handoff = 1;
    m->launch_action = 2;
  }
  copy_field(m->disc_serial, v.serial);
  copy_field(m->disc_region, v.region);
  m->disc_header_ok = v.identified;
  m->disc_verdict = v.verdict;
  m->disc_track_count = v.verdict_detail;
  m->disc_content_ok = v.image_valid;
  copy_field(m->disc_detail, v.detail_text);
  copy_field(m->disc_message, v.message);
}

// Asks the runtime's disc_verify first, then the profile's identify_fallback, and takes the
// verdict of the first that returns nonzero. If neither does, a loaded disc gets the assumed
// identity. m->profile must not be null; launcher_model_set_rom calls this after checking it.
void judge_disc(LauncherModel* m) {
  clear_disc_verdict(m);
  RecompLauncherCDiscVerify v;
  if (m->disc_verify && m->rom_loaded) {
    std::memset(&v, 0, sizeof v);
    if (m->disc_verify(m->rom_path, &v)) {
      take_disc_verdict(m, v);
      return;
    }
  }
  if (m->profile->identify_fallback && m->rom_loaded) {
    // The record is cleared again so that fields written by a disc_verify that returned 0 cannot
    // show up in the fallback's verdict.
    std::memset(&v, 0, sizeof v);
    if (m->profile->identify_fallback(m->rom_path, &v)) {
      take_disc_verdict(m, v);
      return;
    }
  }
  if (!m->rom_loaded) return;
  // No judge answered: the disc still counts as identified, with the region taken from
  // title_detail when there is one. The detail and message texts stay empty from the clearing
  // above.
  copy_text(m->disc_serial, kAssumedSerial);
  copy_text(m->disc_region, empty(m->title_detail) ? "NTSC-U" : m->title_detail);
  m->disc_header_ok = 1;
  m->disc_verdict = 1;
}

// The file name without its last extension (a leading dot is no extension), lower-cased, at most 127 bytes.
std::string stem_key(const char* path) {
  std::string name = file_name_part(path);
  // Dropping the extension lets two files of one dump match: "Game.CUE" and "game.bin" both give
  // "game". Just the last extension goes, so "Game.v2.cue" gives "game.v2".
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  if (name.size() > 127) name.resize(127);
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// Keeps the selected disc in step with the medium. A path that belongs to the set moves the
// selection to that entry; a loaded path that matches none is stored as the selected entry's own
// path. A null or empty path leaves a valid selection alone.
void match_disc_set(LauncherModel* m, const char* path) {
  if (!m->discs || m->disc_count < 1) {
    m->disc_selected = -1;
    return;
  }
  if (m->disc_selected < 0 || m->disc_selected >= m->disc_count) m->disc_selected = 0;
  if (!empty(path)) {
    int match = -1;
    const std::string key = stem_key(path);
    // The lowest matching index wins, either by the identical path or by the same file name
    // without directory and extension. Entries without a path are kept out of the name comparison.
    for (int i = 0; i < m->disc_count && match < 0; ++i) {
      const char* disc = launcher_model_disc_path(m, i);
      if (std::strcmp(disc, path) == 0 || (disc[0] && stem_key(disc) == key)) match = i;
    }
    if (match >= 0)
      m->disc_selected = match;
    else if (m->rom_loaded)
      copy_text(m->disc_user_path[m->disc_selected], path);
  }
  // Taken after the selection is final, so the settings carry the number of the disc that is now
  // selected and not its index.
  m->settings.disc_number = launcher_model_disc_number(m, m->disc_selected);
}

}  // namespace

// ---- Loading -----------------------------------------------------------------------------------------------------

extern "C" void launcher_model_set_rom(LauncherModel* m, const char* path) {
  if (!m) return;
  // While the disc is locked, just a reload of the very same path gets through; another path or
  // null changes nothing.
  if (m->disc_locked && (!path || std::strcmp(path, m->rom_path) != 0)) return;
  const std::string chosen = or_empty(path);  // `path` may point into the model
  // The medium in use stays and the player is told.
  if (refuse_long_path(chosen.c_str(), sizeof m->rom_path - 1, "medium", m->job_detail, sizeof m->job_detail)) return;
  m->job_detail[0] = '\0';
  // rom_loaded says that a path was chosen, not that the file can be read. For a cartridge,
  // rom_status tells the difference further down.
  m->rom_loaded = chosen.empty() ? 0 : 1;
  copy_text(m->rom_path, chosen.c_str());
  // The results of the previous medium are wiped before the new file is opened, so a failure below
  // cannot leave old digests, matches or a patched path beside the new name.
  m->rom_sha1[0] = '\0';
  m->patched_rom_path[0] = m->patched_rom_sha1[0] = '\0';
  copy_text(m->rom_file_name, m->rom_loaded ? file_name_part(m->rom_path) : "(none)");
  m->rom_size_text[0] = '\0';
  m->crc_matches = m->sha256_matches = m->sha1_matches = 0;
  m->rom_status = LAUNCHER_ROM_NONE;
  m->rom_sha256[0] = m->rom_crc32[0] = m->rom_identified_as[0] = m->rom_note[0] = '\0';

  const bool disc = m->profile && m->profile->disc_media;
  if (m->rom_loaded) {
    const int fd = ::open(m->rom_path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    // A directory can be opened read-only too, so it is ruled out here and reported as a file that
    // could not be opened.
    const bool opened = fd >= 0 && ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    // Sizes are signed 32-bit byte counts: an image of 2 GiB or more has no size and counts as empty.
    const long size = opened && st.st_size <= INT32_MAX ? long(st.st_size) : 0;
    if (size > 0) {
      // 1048576 bytes make a MB and 131072 bytes a Mbit, so 4194304 bytes read "4.00 MB (32
      // Mbit)". The Mbit figure is an integer division and drops the remainder.
      std::snprintf(m->rom_size_text, sizeof m->rom_size_text, "%.2f MB (%ld Mbit)", double(size) / 1048576.0,
                    size / 131072);
      // A cartridge is read whole into memory for its digests. A disc is not read here; judge_disc
      // works from its path.
      if (!disc) {
        uint8_t* data = static_cast<uint8_t*>(std::malloc(size_t(size)));
        size_t got = 0;
        // One read may return less than was asked, so the loop continues until the size is
        // reached. An error or an early end of file stops it, and the short count then marks the
        // file unreadable.
        while (data && got < size_t(size)) {
          const ssize_t r = ::read(fd, data + got, size_t(size) - got);
          if (r <= 0) break;
          got += size_t(r);
        }
        if (data && got == size_t(size)) {
          lm_identify_rom(m, data, got);
        } else {
          m->rom_status = LAUNCHER_ROM_UNREADABLE;
          copy_text(m->rom_note, "This file could not be read.");
        }
        std::free(data);
      }
    }
    if (fd >= 0) ::close(fd);
    // lm_identify_rom sets some other status in each of its branches, so a status still at NONE
    // means that the size stayed 0 and nothing was read.
    if (!disc && m->rom_status == LAUNCHER_ROM_NONE) {
      m->rom_status = LAUNCHER_ROM_UNREADABLE;
      copy_text(m->rom_note,
                opened ? "This file is empty." : "This file could not be opened. It may have been moved or deleted.");
    }
  }
  if (!m->rom_size_text[0]) copy_text(m->rom_size_text, "--");

  // This runs before the disc is judged and passes null when nothing is loaded, which checks the
  // selected index without matching or storing a path.
  match_disc_set(m, m->rom_loaded ? m->rom_path : nullptr);
  if (disc) judge_disc(m);

  // The patch offer depends on the CRC32 match in particular; a match by SHA-256 or SHA-1 alone
  // does not raise it. A disc cannot raise it either, since its crc_matches stays 0.
  m->msu1_patch_pending = m->msu1_offered && !empty(m->msu1_patch_path) && m->rom_loaded && m->crc_matches &&
                                  !m->msu1_offer_handled
                              ? 1
                              : 0;
  if (m->bios_selectable && m->bios_check) launcher_model_refresh_bios_status(m);
}

extern "C" const char* launcher_model_rom_path(const LauncherModel* m) { return m ? m->rom_path : ""; }

extern "C" const char* launcher_model_effective_rom_path(const LauncherModel* m) {
  if (!m) return "";
  // Prefers the patched copy. launcher_model_set_rom clears that path when it accepts a medium, so
  // a patched copy of an earlier medium is not returned.
  return m->patched_rom_path[0] ? m->patched_rom_path : m->rom_path;
}

extern "C" int launcher_model_rom_verified(const LauncherModel* m) {
  return m && m->rom_loaded && m->rom_status == LAUNCHER_ROM_VERIFIED ? 1 : 0;
}

// Tells whether a file could be verified at all. A known dump that is not accepted does not count,
// because it can merely name a wrong file.
extern "C" int launcher_model_rom_has_fingerprint(const LauncherModel* m) {
  if (!m) return 0;
  if (m->has_built_from_crc32 || m->built_from_sha256_count || m->built_from_sha1_count) return 1;
  for (int i = 0; i < m->known_dump_count; ++i)
    if (m->known_dumps[i].accepted) return 1;
  return 0;
}

// ---- Cartridge identification ------------------------------------------------------------------------------------

namespace {

// The archive a file is instead of a medium, by its signature; null when none.
const char* archive_kind(const uint8_t* d, size_t n) {
  // The three ZIP signatures cover an ordinary archive (bytes 3, 4), an empty one (5, 6) and a
  // spanned one (7, 8).
  if (n >= 4 && d[0] == 'P' && d[1] == 'K' &&
      ((d[2] == 3 && d[3] == 4) || (d[2] == 5 && d[3] == 6) || (d[2] == 7 && d[3] == 8)))
    return "ZIP";
  static const uint8_t k7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
  static const uint8_t kRar[6] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07};
  if (n >= 6 && std::memcmp(d, k7z, 6) == 0) return "7-Zip";
  if (n >= 6 && std::memcmp(d, kRar, 6) == 0) return "RAR";
  if (n >= 2 && d[0] == 0x1F && d[1] == 0x8B) return "gzip";
  return nullptr;
}

// Each digest the record gives must agree, and those it leaves out are not tested. A record
// without digests matches nothing; otherwise it would match whatever file was loaded.
bool dump_matches(const RecompLauncherCKnownDump& d, const char* sha256, const char* sha1, const char* crc) {
  const bool any = !empty(d.sha256) || !empty(d.sha1) || !empty(d.crc32);
  if (!any) return false;
  if (!empty(d.sha256) && !hex_equal_ci(d.sha256, sha256)) return false;
  if (!empty(d.sha1) && !hex_equal_ci(d.sha1, sha1)) return false;
  if (!empty(d.crc32) && !hex_equal_ci(d.crc32, crc)) return false;
  return true;
}

}  // namespace

extern "C" void lm_identify_rom(LauncherModel* m, const uint8_t* data, size_t size) {
  if (!m) return;
  // Copier headers: 512 bytes in front of a size that is otherwise whole kilobytes; the 16-byte iNES header.
  size_t skip = size % 1024 == 512 ? 512 : 0;
  // The iNES test comes second and overrides the copier guess. A 524800-byte file is 512 * 1024 +
  // 512, so 512 bytes are skipped; a 40976-byte iNES file leaves remainder 16, so just its 16-byte
  // header is.
  if (size > 16 && data && std::memcmp(data, "NES\x1A", 4) == 0) skip = 16;
  if (skip > size) skip = 0;
  // The digests cover the body without its header, so a dump gives the same values with or without
  // one. The archive test and describe_unknown further down still get the file from its first
  // byte.
  const uint8_t* body = data ? data + skip : nullptr;
  const size_t body_size = size - skip;

  uint8_t sha256[32], sha1[20];
  const uint32_t crc = recompui_crc32_compute(body, body_size);
  recompui_sha256_compute(body, body_size, sha256);
  recompui_sha1_compute(body, body_size, sha1);
  hex_lower(sha256, 32, m->rom_sha256);
  std::snprintf(m->rom_crc32, sizeof m->rom_crc32, "%08X", crc);
  recompui_sha1_hex(sha1, m->rom_sha1);

  // The separate flag is needed because 0 is a possible CRC32 and cannot stand for "none given".
  m->crc_matches = m->has_built_from_crc32 && m->built_from_crc32 == crc ? 1 : 0;
  m->sha256_matches = 0;
  for (size_t i = 0; i < m->built_from_sha256_count && !m->sha256_matches; ++i)
    m->sha256_matches = std::memcmp(m->built_from_sha256[i], sha256, 32) == 0 ? 1 : 0;
  m->sha1_matches = 0;
  for (size_t i = 0; i < m->built_from_sha1_count && !m->sha1_matches; ++i)
    m->sha1_matches = hex_equal_ci(m->built_from_sha1[i], m->rom_sha1) ? 1 : 0;

  const RecompLauncherCKnownDump* chosen = nullptr;
  bool any_accepted = false;
  for (int i = 0; i < m->known_dump_count; ++i) {
    const RecompLauncherCKnownDump& d = m->known_dumps[i];
    any_accepted = any_accepted || d.accepted;
    if (!dump_matches(d, m->rom_sha256, m->rom_sha1, m->rom_crc32)) continue;
    // The first matching record is kept unless a later one is accepted and it is not. A file
    // listed both as a rejected and as an accepted dump therefore verifies, whatever the order.
    if (!chosen || (d.accepted && !chosen->accepted)) chosen = &d;
  }
  if (chosen) copy_text(m->rom_identified_as, or_empty(chosen->name));

  // Within a kind, one matching entry is enough, but each kind that was given must match. With a
  // CRC32 and two SHA-256 values, the file needs that CRC32 and either of the two.
  const bool crc_given = m->has_built_from_crc32, sha256_given = m->built_from_sha256_count > 0,
             sha1_given = m->built_from_sha1_count > 0;
  const bool fingerprinted = crc_given || sha256_given || sha1_given;
  const bool passes = fingerprinted && (!crc_given || m->crc_matches) && (!sha256_given || m->sha256_matches) &&
                      (!sha1_given || m->sha1_matches);
  const char* title = empty(m->title) ? "This game" : m->title;
  const char* noun = noun_of(m);
  char need[640];
  const char* kind = nullptr;

  // Either proof is enough: the build's own fingerprints or an accepted known dump. No note is
  // written for a verified file.
  if (passes || (chosen && chosen->accepted)) {
    m->rom_status = LAUNCHER_ROM_VERIFIED;
  } else if (!chosen && (kind = archive_kind(data, size)) != nullptr) {
    // The signature is looked at just when no known dump matched, so a listed dump is not called
    // an archive for its first bytes.
    m->rom_status = LAUNCHER_ROM_ARCHIVE;
    std::snprintf(m->rom_note, sizeof m->rom_note,
                  "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.", kind,
                  noun, noun);
  } else if (!fingerprinted && !any_accepted) {
    // Nothing says what the right file would be, so no note is written. A file that matched a
    // record which is not accepted also ends here, and its name remains in rom_identified_as.
    m->rom_status = LAUNCHER_ROM_UNVERIFIED;
  } else if (!chosen) {
    m->rom_status = LAUNCHER_ROM_UNKNOWN;
    lm_rom_requirement(m, need);
    char name[256] = {};
    // The last byte is set to zero before the text is tested, so a callback that filled the whole
    // array still leaves a terminated string. An empty name falls through to the general wording.
    if (m->describe_unknown && m->describe_unknown(m->describe_unknown_user, data, size, name, sizeof name) &&
        (name[sizeof name - 1] = '\0', name[0]))
      std::snprintf(m->rom_note, sizeof m->rom_note, "This file matches no known dump. %s %s needs %s.", name, title,
                    need);
    else
      std::snprintf(m->rom_note, sizeof m->rom_note,
                    "This file matches no known dump: it may be another revision or region, a hack, a translation "
                    "or a bad dump. %s needs %s.",
                    title, need);
  } else {
    // The file is a known dump that is not accepted, while an accepted dump or a fingerprint says
    // what is needed. The note names both, then adds the record's own remark.
    m->rom_status = LAUNCHER_ROM_WRONG;
    lm_rom_requirement(m, need);
    std::snprintf(m->rom_note, sizeof m->rom_note, "This is %s. %s needs %s.",
                  empty(chosen->name) ? "a different ROM" : chosen->name, title, need);
    if (!empty(chosen->note)) lm_appendf(m->rom_note, sizeof m->rom_note, " %s", chosen->note);
  }
  if ((m->rom_status == LAUNCHER_ROM_WRONG || m->rom_status == LAUNCHER_ROM_UNKNOWN) && !empty(m->identify_note))
    lm_appendf(m->rom_note, sizeof m->rom_note, " %s", m->identify_note);
}

extern "C" void lm_rom_requirement(const LauncherModel* m, char* buf) {
  if (!buf) return;
  // The function receives no size, so `buf` must have at least 640 bytes, as the `need` arrays of
  // its callers do.
  constexpr size_t kCap = 640;
  buf[0] = '\0';
  if (!m) return;
  bool first = true;
  // Lists the accepted dumps joined by " or ", each with the strongest digest it has: SHA-256
  // before SHA-1 before CRC32.
  for (int i = 0; i < m->known_dump_count; ++i) {
    const RecompLauncherCKnownDump& d = m->known_dumps[i];
    if (!d.accepted) continue;
    if (!first) lm_appendf(buf, kCap, " or ");
    first = false;
    lm_appendf(buf, kCap, "%s", empty(d.name) ? "the supported ROM" : d.name);
    if (!empty(d.sha256))
      lm_appendf(buf, kCap, " (SHA-256 %s)", d.sha256);
    else if (!empty(d.sha1))
      lm_appendf(buf, kCap, " (SHA-1 %s)", d.sha1);
    else if (!empty(d.crc32))
      lm_appendf(buf, kCap, " (CRC32 %s)", d.crc32);
  }
  // The build's fingerprints are used just when no dump is accepted, and then with the first value
  // of the strongest kind. With neither, the text stays empty and the report leaves out its
  // "Required" line.
  if (!first) return;
  if (m->built_from_sha256_count) {
    char hex[65];
    hex_lower(m->built_from_sha256[0], 32, hex);
    std::snprintf(buf, kCap, "the ROM it was built from (SHA-256 %s)", hex);
  } else if (m->built_from_sha1_count) {
    std::snprintf(buf, kCap, "the ROM it was built from (SHA-1 %s)", or_empty(m->built_from_sha1[0]));
  } else if (m->has_built_from_crc32) {
    std::snprintf(buf, kCap, "the ROM it was built from (CRC32 %08X)", m->built_from_crc32);
  }
}

extern "C" int lm_appendf(char* buf, size_t size, const char* fmt, ...) {
  if (!buf || size == 0) return 0;
  // The new text starts at the existing terminator, so the buffer must already hold a terminated
  // string; callers starting afresh set its first byte to zero.
  const size_t len = std::strlen(buf);
  // A full buffer is left as it is. Otherwise vsnprintf cuts the text to the space left and
  // terminates it, so a chain of appends cannot overrun.
  if (len + 1 >= size) return int(len);
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf + len, size - len, fmt, ap);
  va_end(ap);
  return n;
}

// ---- Headline and report -----------------------------------------------------------------------------------------

extern "C" int launcher_model_rom_headline(const LauncherModel* m, char* buf, size_t size) {
  // rom_status is the index into this table, so the entries must keep the numeric order of the
  // LAUNCHER_ROM_ values. Each format takes exactly one string, the noun.
  static const char* const kHeadlines[7] = {"%s not recognized", "%s verified",      "%s not verified",
                                            "Wrong %s",          "%s not recognized", "Archive, not a %s",
                                            "%s unreadable"};
  if (!buf || size == 0) return 0;
  buf[0] = '\0';
  if (!m) return 0;
  // A status outside the table is treated as 0, which keeps the lookup within its seven entries.
  const int status = m->rom_status >= 0 && m->rom_status <= 6 ? m->rom_status : 0;
  const char* fmt = !m->rom_loaded && status == 0 ? "No %s loaded" : kHeadlines[status];
  return std::snprintf(buf, size, fmt, noun_of(m));
}

extern "C" int launcher_model_rom_report(const LauncherModel* m, char* buf, size_t size) {
  if (!buf || size == 0) return 0;
  buf[0] = '\0';
  if (!m) return 0;
  char headline[160];
  launcher_model_rom_headline(m, headline, sizeof headline);
  lm_appendf(buf, size, "%s: %s\n", or_empty(m->title), headline);
  lm_appendf(buf, size, "File: %s\n", m->rom_path[0] ? m->rom_path : "(none)");
  // lm_identify_rom fills the three digests together and loading clears them together, so the
  // SHA-256 stands for all of them.
  if (m->rom_sha256[0]) {
    lm_appendf(buf, size, "SHA-256: %s\n", m->rom_sha256);
    lm_appendf(buf, size, "SHA-1: %s\n", m->rom_sha1);
    lm_appendf(buf, size, "CRC32: %s\n", m->rom_crc32);
  }
  if (m->rom_identified_as[0]) lm_appendf(buf, size, "Identified as: %s\n", m->rom_identified_as);
  char need[640];
  lm_rom_requirement(m, need);
  if (need[0]) lm_appendf(buf, size, "Required: %s\n", need);
  if (m->rom_note[0]) lm_appendf(buf, size, "%s\n", m->rom_note);
  // Measured at the end because the appends may have been cut: the result is the length actually
  // in the buffer.
  return int(std::strlen(buf));
}

// ---- Disc set ----------------------------------------------------------------------------------------------------

extern "C" int launcher_model_disc_count(const LauncherModel* m) { return m && m->discs ? m->disc_count : 0; }

extern "C" int launcher_model_disc_selected(const LauncherModel* m) {
  if (!m || !m->discs || m->disc_count < 1) return -1;
  // The clamp keeps the answer within the set even when disc_selected is out of range; -1 is kept
  // for "no set".
  return std::clamp(m->disc_selected, 0, m->disc_count - 1);
}

extern "C" int launcher_model_disc_number(const LauncherModel* m, int i) {
  if (!m || !m->discs || i < 0 || i >= m->disc_count) return 0;
  // A disc without a number of its own takes its position counted from 1: index 0 is disc 1.
  return m->discs[i].number > 0 ? m->discs[i].number : i + 1;
}

extern "C" const char* launcher_model_disc_label(LauncherModel* m, int i) {
  if (!m || !m->discs || i < 0 || i >= m->disc_count) return "";
  if (!empty(m->discs[i].label)) return m->discs[i].label;
  // The made-up label is stored per disc inside the model, so the returned pointer stays good
  // while labels of other discs are fetched.
  std::snprintf(m->disc_label_text[i], sizeof m->disc_label_text[i], "Disc %d", launcher_model_disc_number(m, i));
  return m->disc_label_text[i];
}

extern "C" const char* launcher_model_disc_path(const LauncherModel* m, int i) {
  if (!m || !m->discs || i < 0 || i >= m->disc_count) return "";
  // The player's own path takes precedence; clearing it brings back the path that came with the
  // set.
  if (m->disc_user_path[i][0]) return m->disc_user_path[i];
  return or_empty(m->discs[i].path);
}

extern "C" void launcher_model_select_disc(LauncherModel* m, int i) {
  if (!m || !m->discs || i < 0 || i >= m->disc_count || i == m->disc_selected) return;
  m->disc_selected = i;
  // A disc without a path yields an empty string, which unloads the medium while the selection
  // stays on that disc.
  const std::string path = launcher_model_disc_path(m, i);
  launcher_model_set_rom(m, path.c_str());
}

extern "C" void launcher_model_set_disc_path(LauncherModel* m, int i, const char* path) {
  if (!m || !m->discs || i < 0 || i >= m->disc_count) return;
  copy_text(m->disc_user_path[i], path);
  if (i == m->disc_selected) {
    // The path is read back instead of using the argument, so clearing the selected disc's path
    // loads the one that came with the set.
    const std::string reload = launcher_model_disc_path(m, i);
    launcher_model_set_rom(m, reload.c_str());
  }
}

extern "C" const char* launcher_model_disc_suggested_name(const LauncherModel* m, int i) {
  if (!m || !m->discs || i < 0 || i >= m->disc_count) return "";
  return file_name_part(m->discs[i].path);
}

extern "C" int launcher_model_disc_ready(const LauncherModel* m, int i) {
  if (!m || !m->discs || i < 0 || i >= m->disc_count) return 0;
  return file_opens(launcher_model_disc_path(m, i)) ? 1 : 0;
}

// Nothing is cached: each call probes the discs' files again, so a file that appears or goes away
// is noticed.
extern "C" int launcher_model_discs_ready_count(const LauncherModel* m) {
  int n = 0;
  for (int i = 0; i < launcher_model_disc_count(m); ++i) n += launcher_model_disc_ready(m, i);
  return n;
}

// ---- Autofill ----------------------------------------------------------------------------------------------------

namespace {

// `path` with every "<word><sep><from>" (word in any case, the number exactly and not followed by a digit)
// replaced by the word as written, the separator and `to`; how many were replaced goes to `count`.
std::string replace_disc_number(const std::string& path, const char* word, const char* sep, int from, int to,
                                int* count) {
  const std::string number = std::to_string(from), target = std::to_string(to);
  const size_t wl = std::strlen(word), sl = std::strlen(sep);
  std::string out;
  *count = 0;
  size_t i = 0;
  while (i < path.size()) {
    // For the word "disc", a space and the number 1, a hit spans 4 + 1 + 1 = 6 characters. "/Disc
    // 1/Game (Disc 1).cue" turned from 1 to 2 becomes "/Disc 2/Game (Disc 2).cue" with a count of
    // 2.
    const size_t end = i + wl + sl + number.size();
    bool hit = end <= path.size() && lps_streq_ci(path.substr(i, wl).c_str(), word) &&
               path.compare(i + wl, sl, sep) == 0 && path.compare(i + wl + sl, number.size(), number) == 0 &&
               (end == path.size() || !std::isdigit(static_cast<unsigned char>(path[end])));
    if (hit) {
      out.append(path, i, wl + sl);
      out += target;
      // Continuing behind the old number means that the inserted one is not scanned again.
      i = end;
      ++*count;
    } else {
      out += path[i++];
    }
  }
  return out;
}

}  // namespace

extern "C" int launcher_model_autofill_sibling_discs(LauncherModel* m) {
  const int n = launcher_model_disc_count(m);
  if (n < 2) return 0;
  int anchor = -1;
  // The first disc whose file opens becomes the pattern from which the other paths are derived.
  for (int i = 0; i < n && anchor < 0; ++i)
    if (launcher_model_disc_path(m, i)[0] && launcher_model_disc_ready(m, i)) anchor = i;
  if (anchor < 0) return 0;
  // A copy, because launcher_model_set_disc_path below writes into the model's path buffers while
  // this pattern is still in use.
  const std::string base = launcher_model_disc_path(m, anchor);
  const int from = launcher_model_disc_number(m, anchor);
  int filled = 0;
  for (int i = 0; i < n; ++i) {
    const int to = launcher_model_disc_number(m, i);
    // Discs that already open keep their paths. One with the anchor's number is passed over, since
    // the replacement would give back the anchor's own path.
    if (i == anchor || to == from || launcher_model_disc_ready(m, i)) continue;
    bool done = false;
    // The spellings are tried in the order "disc 1", "disc1", "cd 1", "cd1", and the first whose
    // file opens is taken. One attempt replaces a single spelling, so a path that mixes two of
    // them is changed in one at a time.
    for (const char* word : {"disc", "cd"}) {
      for (const char* sep : {" ", ""}) {
        if (done) break;
        int count = 0;
        const std::string candidate = replace_disc_number(base, word, sep, from, to, &count);
        // Without the count test, a name that holds no disc number would come back unchanged, open
        // as the anchor's file and be stored for a different disc.
        if (count > 0 && candidate.size() <= 511 && file_opens(candidate.c_str())) {
          // When the filled disc is the selected one, this call also loads it as the medium.
          launcher_model_set_disc_path(m, i, candidate.c_str());
          ++filled;
          done = true;
        }
      }
    }
  }
  return filled;
}
