// Required-disc checks: the "tovrik-toc-v1" TOC fingerprint, the content digest of an image, and the check of an
// image against the title's pinned digests and fingerprints. Any thread; the pin lists are function-local statics.
#include "disc/required_disc.h"

#include "disc/cue_sheet.h"
#include "disc/disc_checksum.h"
#include "disc/host_sha256.h"
#include "platform/plat_file.h"

#include <cstring>
#include <mutex>

namespace fs = std::filesystem;

namespace TovrikV4 {
namespace {

// Writes the high nibble first and two digits for each byte, so 0x0A becomes "0a" and a 32-byte
// digest gives 64 characters. The pin lists are compared with this text directly, so its case and
// width are part of the pin format.
std::string hex_lower(const uint8_t* d, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    s.push_back(kHex[d[i] >> 4]);
    s.push_back(kHex[d[i] & 15]);
  }
  return s;
}

// Exact, case-sensitive comparison: a pin in upper case or with a stray space matches nothing. An
// empty list gives false, so callers test for an unpinned list first.
bool listed(const std::vector<std::string>& list, const std::string& value) {
  for (const std::string& e : list)
    if (e == value) return true;
  return false;
}

void say(std::string* message, const std::string& text) {
  if (message) *message = text;
}

// The file a digest read, as the file system names it now: its path, size and modification time.
struct FileStamp {
  fs::path path;
  uintmax_t size = 0;
  fs::file_time_type mtime{};
  bool operator==(const FileStamp& o) const { return path == o.path && size == o.size && mtime == o.mtime; }
};

// The error_code overloads turn a missing or unreadable file into false instead of an exception.
// On false, `out` may be half filled and must not be used.
bool stamp_of(const fs::path& file, FileStamp* out) {
  std::error_code ec;
  out->path = file;
  out->size = fs::file_size(file, ec);
  if (ec) return false;
  out->mtime = fs::last_write_time(file, ec);
  return !ec;
}

// The last digest made, by the file it read (any thread may ask: the launcher's jobs digest discs too).
std::mutex s_last_lock;
// Both values describe one read and are written together under s_last_lock. An empty digest means
// that none has been remembered yet, since a finished one has 64 digits.
FileStamp s_last_file;
std::string s_last_digest;

}  // namespace

std::vector<std::string>& required_disc_sha256() {
  static std::vector<std::string> list;
  return list;
}

std::vector<std::string>& required_disc_fps() {
  static std::vector<std::string> list;
  return list;
}

// The fingerprint hashes this text byte for byte, so a change to a label, separator or line end
// invalidates the pinned fingerprints.
std::string disc_toc_text(const PS1::ISOReader& r) {
  // A reader that reports no tracks still yields "tracks=1" and one "t=1" line, because the same n
  // drives the loop below.
  const uint32_t n = r.TrackCount() > 0 ? r.TrackCount() : 1;
  std::string t = "tovrik-toc-v1\ntracks=" + std::to_string(n) + "\nleadout=" + std::to_string(r.GetSectorCount()) +
                  "\n";
  for (uint32_t i = 1; i <= n; ++i)
    t += "t=" + std::to_string(i) + ",a=" + (r.TrackIsAudio(int32_t(i)) ? "1" : "0") +
         ",start=" + std::to_string(r.TrackStartLBA(int32_t(i))) +
         ",pregap=" + std::to_string(r.TrackPregapLBA(int32_t(i))) + "\n";
  return t;
}

std::string disc_toc_fingerprint(const PS1::ISOReader& r) {
  const std::string text = disc_toc_text(r);
  uint8_t d[32];
  psx_sha256_compute(text.data(), text.size(), d);
  return hex_lower(d, sizeof d);
}

bool disc_content_sha256(const fs::path& path, std::string& out, std::string* err) {
  out.clear();
  // An empty path succeeds with an empty digest. A caller that needs a real digest has to test the
  // path itself, as required_disc_content_matches does.
  if (path.empty()) return true;
  const DiscPathResolution res = resolve_disc_path(path);
  const bool chd = path_has_extension_ci(res.mount_path, ".chd");
  // Stamped before the read: a file changed while it is read gets a stamp no later digest matches.
  FileStamp stamp;
  // A failed stamp is no error here: the digest is still made and returned, only not remembered.
  const bool stamped = stamp_of(chd ? res.mount_path : res.data_path, &stamp);
  uint8_t d[32];
  if (chd) {
    const std::string mount = plat_path_to_utf8(res.mount_path);
    PS1::ISOReader r;
    if (!r.Open(mount)) {
      if (err) *err = "cannot decode image fingerprint: " + mount;
      return false;
    }
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    uint8_t s[2352];
    // Sector order is part of the digest, and one unreadable sector ends the call with `out` still
    // empty, so a partial hash never gets out.
    for (uint32_t lba = 0, n = r.GetSectorCount(); lba < n; ++lba) {
      if (!r.ReadRawSector(lba, s)) {
        if (err) *err = "cannot finish decoding image fingerprint: " + mount;
        return false;
      }
      psx_sha256_update(&ctx, s, sizeof s);
    }
    psx_sha256_final(&ctx, d);
  } else {
    const int rc = psx_sha256_file(res.data_path, d);
    if (rc != 0) {
      if (err)
        *err = (rc == 1 ? "cannot fingerprint image: " : "cannot finish fingerprinting image: ") +
               plat_path_to_utf8(res.data_path);
      return false;
    }
  }
  out = hex_lower(d, sizeof d);
  // The second stamp must equal the first before the digest is remembered. If the file changed
  // during the read, the caller still gets the digest, but later calls read the file again.
  FileStamp after;
  if (stamped && stamp_of(stamp.path, &after) && after == stamp) {
    std::lock_guard<std::mutex> lock(s_last_lock);
    s_last_file = stamp;
    s_last_digest = out;
  }
  return true;
}

bool disc_content_sha256_shared(const fs::path& path, std::string& out, std::string* err) {
  if (!path.empty()) {
    const DiscPathResolution res = resolve_disc_path(path);
    FileStamp now;
    // The stamped file must be chosen exactly as in disc_content_sha256, or the comparison with
    // s_last_file could not match.
    if (stamp_of(path_has_extension_ci(res.mount_path, ".chd") ? res.mount_path : res.data_path, &now)) {
      // The lock ends with this block, before the fall-through below: disc_content_sha256 takes
      // the same mutex, which is not recursive.
      std::lock_guard<std::mutex> lock(s_last_lock);
      if (!s_last_digest.empty() && now == s_last_file) {
        out = s_last_digest;
        return true;
      }
    }
  }
  return disc_content_sha256(path, out, err);
}

bool required_disc_content_matches(const fs::path& path, const std::vector<std::string>& digests,
                                   std::string* message, const std::vector<std::string>& fingerprints) {
  if (digests.empty() && fingerprints.empty()) return true;
  if (!fingerprints.empty()) {
    std::string fp;
    bool layout_readable = false;
    if (!path.empty()) {
      PS1::ISOReader r;
      uint8_t s[2048];
      // Sector 16 must start as an ISO 9660 primary volume descriptor: type 1, "CD001", version 1.
      // An image that opens but fails this gets the same message as one that does not open.
      if (r.Open(plat_path_to_utf8(resolve_disc_path(path).mount_path)) && r.ReadSector(16, s) && s[0] == 1 &&
          std::memcmp(s + 1, "CD001", 5) == 0 && s[6] == 1) {
        layout_readable = true;
        fp = disc_toc_fingerprint(r);
      }
    }
    if (!layout_readable) {
      say(message, "Cannot verify the required original disc layout. Select the original supported disc image.");
      return false;
    }
    if (!listed(fingerprints, fp)) {
      say(message, "Unsupported disc layout. Use the original disc and track layout; apply changes through Mods.");
      return false;
    }
    // With only fingerprints pinned the check ends here, without reading the whole image.
    if (digests.empty()) return true;
  }
  std::string digest, err;
  if (!path.empty() && disc_content_sha256(path, digest, &err)) {
    if (listed(digests, digest)) return true;
    say(message,
        "Unsupported disc image. Use the verified original disc; apply changes through Mods. Disc SHA-256: " + digest);
    return false;
  }
  // `err` is empty only for an empty path, since disc_content_sha256 fills it on both of its
  // failures; the general advice then takes its place.
  say(message, "Cannot verify the required original disc. " +
                   (err.empty() ? std::string("Select the original supported disc image.") : err));
  return false;
}

bool required_original_disc_matches(const fs::path& path, std::string* message) {
  return required_disc_content_matches(path, required_disc_sha256(), message, required_disc_fps());
}

}  // namespace TovrikV4
