// Cue sheet parsing and the mapping of a chosen disc image to the file really mounted.
// Called wherever the player's disc is opened or checked; any thread; file-system errors count as "not there".
#include "disc/cue_sheet.h"

#include "platform/plat_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace TovrikV4 {
namespace {

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// Splits at blanks.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_blank(s[i])) ++i;
    size_t b = i;
    while (i < s.size() && !is_blank(s[i])) ++i;
    if (i > b) out.push_back(s.substr(b, i - b));
  }
  return out;
}

// A run of decimal digits at the start of `s` (at least one, at most nine so it fits an int32).
std::optional<int32_t> leading_number(std::string_view s) {
  int32_t v = 0;
  size_t n = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
    if (n == 9) return std::nullopt;
    v = v * 10 + (s[n] - '0');
    ++n;
  }
  if (n == 0) return std::nullopt;
  return v;
}

std::optional<int32_t> whole_number(std::string_view s) {
  auto v = leading_number(s);
  if (!v) return std::nullopt;
  size_t digits = 0;
  while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
  if (digits != s.size()) return std::nullopt;
  return v;
}

// m:s:f in sectors (m × 4500 + s × 75 + f); nothing for a malformed or out-of-range position. `*bad_field` (when
// given) is set for a well-formed position whose seconds reach 60 or frames 75, which the cue format forbids.
std::optional<int32_t> msf_sectors(std::string_view s, bool* bad_field = nullptr) {
  int32_t part[3];
  for (int k = 0; k < 3; ++k) {
    size_t colon = k < 2 ? s.find(':') : s.size();
    if (colon == std::string_view::npos) return std::nullopt;
    auto v = whole_number(s.substr(0, colon));
    if (!v) return std::nullopt;
    part[k] = *v;
    s = k < 2 ? s.substr(colon + 1) : std::string_view{};
  }
  int64_t total = int64_t(part[0]) * 4500 + int64_t(part[1]) * 75 + part[2];
  if (total > INT32_MAX) return std::nullopt;
  if (bad_field) *bad_field = part[1] >= 60 || part[2] >= 75;
  return static_cast<int32_t>(total);
}

// The mode words the cue format defines: AUDIO, CDG, and MODE1, MODE2 or CDI with "/" and a sector size. The size
// itself is not judged here (the disc reader decides what it can read).
bool known_mode(std::string_view mode) {
  if (mode == "AUDIO" || mode == "CDG") return true;
  for (std::string_view kind : {"MODE1/", "MODE2/", "CDI/"})
    if (mode.size() > kind.size() && mode.substr(0, kind.size()) == kind)
      return whole_number(mode.substr(kind.size())).has_value();
  return false;
}

// True when `u` (upper-cased, leading blanks removed) begins with the keyword as a whole word.
bool starts_with_word(std::string_view u, std::string_view kw) {
  return u.size() >= kw.size() && u.compare(0, kw.size(), kw) == 0 &&
         (u.size() == kw.size() || is_blank(u[kw.size()]) || u[kw.size()] == '"');
}

bool is_file_not_folder(const fs::path& p) {
  std::error_code ec;
  fs::file_status st = fs::status(p, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

// The entries of `folder`, sorted by name so that "the first match" does not depend on the file system's order.
// Listing stops at the first error.
std::vector<fs::path> list_folder(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  if (!fs::is_directory(folder, ec) || ec) return out;
  fs::directory_iterator it(folder, ec), end;
  while (!ec && it != end) {
    out.push_back(it->path());
    it.increment(ec);
  }
  std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  return out;
}

fs::path absolute_or_self(const fs::path& p) {
  if (p.empty() || host_path_is_absolute(p)) return p;
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  return ec ? p : a;
}

bool same_file_path(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec) && !ec) return true;
  return a.lexically_normal() == b.lexically_normal();
}

bool cue_owns_image(const fs::path& image, const fs::path& cue) {
  CueSheet sheet = parse_cue_sheet(cue);
  if (!sheet.usable()) return false;
  for (const CueFileRef& f : sheet.files)
    if (same_file_path(f.path, image)) return true;
  return false;
}

// The cue sheet beside `image` that names it: the one of the same stem first, else the first other usable cue of
// the folder that does; empty when none does.
fs::path find_owning_cue(const fs::path& image) {
  fs::path candidate = image;
  candidate.replace_extension(".cue");
  std::error_code ec;
  if (fs::exists(candidate, ec) && cue_owns_image(image, candidate)) return candidate;
  for (const fs::path& e : list_folder(image.parent_path()))
    if (path_has_extension_ci(e, ".cue") && !same_file_path(e, candidate) && cue_owns_image(image, e)) return e;
  return {};
}

bool has_image_extension(const fs::path& p) {
  for (const char* e : {".bin", ".img", ".iso", ".car"})
    if (path_has_extension_ci(p, e)) return true;
  return false;
}

std::string leaf(const fs::path& p) { return plat_path_to_utf8(p.filename()); }

const fs::path& file_path_or(const CueSheet& s, uint64_t index, const fs::path& fallback) {
  return index < s.files.size() ? s.files[index].path : fallback;
}

// The folders one parse has listed: for each, its entries by upper-cased file name, the first in name order kept.
// A cue that names thousands of missing files in a large folder then lists that folder once, not once per line.
using FolderIndex = std::map<fs::path, std::map<std::string, fs::path>>;

fs::path resolve_relative(const fs::path& cue_folder, const std::string& name, FolderIndex* index) {
  std::string n = name;
  std::replace(n.begin(), n.end(), '\\', '/');
  fs::path written = plat_path_from_utf8(n);
  fs::path candidate = host_path_is_absolute(written) ? written : cue_folder / written;
  std::error_code ec;
  if (fs::exists(candidate, ec)) return candidate;
  // Dumps made on case-insensitive file systems often name "track 01.bin" for a file stored as "TRACK 01.BIN".
  const std::string want = upper(candidate.filename().string());
  const fs::path folder = candidate.parent_path();
  auto it = index->find(folder);
  if (it == index->end()) {
    std::map<std::string, fs::path> names;
    for (const fs::path& e : list_folder(folder)) names.emplace(upper(e.filename().string()), e);
    it = index->emplace(folder, std::move(names)).first;
  }
  auto hit = it->second.find(want);
  return hit == it->second.end() ? candidate : hit->second;
}

// The whole cue text, or nothing when it cannot be read; `*too_big` when it is larger than kCueMaxBytes.
std::optional<std::string> read_cue_text(const fs::path& cue_path, bool* too_big) {
  std::ifstream in(cue_path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char chunk[64 * 1024];
  // One byte past the limit is enough to know; nothing larger is ever held.
  while (text.size() <= kCueMaxBytes) {
    in.read(chunk, sizeof chunk);
    if (in.bad()) return std::nullopt;
    text.append(chunk, static_cast<size_t>(in.gcount()));
    if (!in) break;
  }
  *too_big = text.size() > kCueMaxBytes;
  return text;
}

// Sectors of a track file as a track of `sector_size` bytes reads it; an unknown size counts 2048-byte sectors,
// the most any reading gives, so that only a position that is outside in every reading is refused.
uint64_t file_sectors(uint64_t file_bytes, uint32_t sector_size) {
  return file_bytes / (sector_size ? sector_size : 2048u);
}

}  // namespace

bool CueSheet::usable() const {
  if (!ok || files.empty()) return false;
  for (const CueFileRef& f : files)
    if (!f.is_binary || !f.exists) return false;
  return true;
}

bool CueSheet::has_non_binary_file() const {
  for (const CueFileRef& f : files)
    if (!f.is_binary) return true;
  return false;
}

uint64_t CueSheet::data_file_index() const {
  for (const CueTrackRef& t : tracks)
    if (!t.audio && t.file_index < files.size()) return t.file_index;
  return 0;
}

bool path_has_extension_ci(const fs::path& path, const std::string& ext) {
  return upper(path.extension().string()) == upper(ext);
}

fs::path resolve_cue_relative_file(const fs::path& cue_folder, const std::string& name) {
  FolderIndex index;
  return resolve_relative(cue_folder, name, &index);
}

CueSheet parse_cue_sheet(const fs::path& cue_path) {
  CueSheet sheet;
  bool too_big = false;
  const std::optional<std::string> text = read_cue_text(cue_path, &too_big);
  if (!text) return sheet;
  // A refused sheet keeps nothing: no caller mounts half of a table that breaks the format.
  auto refuse = [&](std::string why) {
    sheet = CueSheet{};
    sheet.error = std::move(why);
    return sheet;
  };
  if (too_big) return refuse("the file is larger than " + std::to_string(kCueMaxBytes >> 20) + " MiB");
  sheet.ok = true;
  const fs::path folder = cue_path.parent_path();
  FolderIndex index;

  int32_t g = -1;  // current track number, -1 for none
  int32_t idx00 = 0;
  bool has_idx00 = false;
  int32_t pending_pregap = 0;
  int32_t last_done = -1;  // number of the track whose INDEX 01 was read last, -1 for none
  bool audio = false;
  uint32_t sector_size = 0;
  int32_t last_number = 0;       // the number of the last TRACK line, 0 before the first
  int64_t file_bytes = -1;       // size of the current FILE, -1 when unknown (missing)
  int32_t last_start = -1;       // INDEX 01 of the last track in the current file, -1 for none

  size_t line_no = 0;
  for (size_t start = 0; start < text->size();) {
    size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    ++line_no;
    std::string line = text->substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kCueMaxLineBytes)
      return refuse("line " + std::to_string(line_no) + " is longer than " + std::to_string(kCueMaxLineBytes) +
                    " bytes");
    const std::string at = "line " + std::to_string(line_no) + ": ";
    size_t lead = 0;
    while (lead < line.size() && is_blank(line[lead])) ++lead;
    const std::string_view raw = std::string_view(line).substr(lead);
    const std::string u = upper(raw);

    if (starts_with_word(u, "FILE")) {
      std::string_view rest = raw.substr(4);
      std::string name, type;
      bool accepted = false;
      size_t q1 = rest.find('"');
      if (q1 != std::string_view::npos) {
        size_t q2 = rest.find('"', q1 + 1);
        if (q2 != std::string_view::npos && q2 > q1 + 1) {
          name = std::string(rest.substr(q1 + 1, q2 - q1 - 1));
          auto w = words(rest.substr(q2 + 1));
          if (!w.empty()) type = std::string(w[0]);
          accepted = true;
        }
      } else {
        auto w = words(rest);
        if (!w.empty()) {
          name = std::string(w[0]);
          if (w.size() > 1) type = std::string(w[1]);
          accepted = true;
        }
      }
      if (accepted) {
        CueFileRef f;
        f.name = name;
        f.path = resolve_relative(folder, name, &index);
        f.is_binary = upper(type) == "BINARY";
        f.exists = is_file_not_folder(f.path);
        file_bytes = -1;
        if (f.exists) {
          std::error_code ec;
          const uintmax_t size = fs::file_size(f.path, ec);
          if (!ec) file_bytes = static_cast<int64_t>(size);
        }
        sheet.files.push_back(std::move(f));
        last_start = -1;
      }
      // An ignored FILE line ends the track but not the file: later tracks still belong to the one before it.
      g = -1;
      has_idx00 = false;
      idx00 = 0;
      pending_pregap = 0;
      last_done = -1;
      continue;
    }

    auto w = words(u);
    if (w.empty()) continue;
    if (w[0] == "TRACK" && w.size() >= 3) {
      auto num = leading_number(w[1]);
      if (!num) continue;
      if (*num < 1 || *num > 99) return refuse(at + "track number " + std::to_string(*num) + " is outside 1..99");
      if (*num <= last_number)
        return refuse(at + "track " + std::to_string(*num) + " follows track " + std::to_string(last_number) +
                      "; track numbers must ascend");
      std::string_view mode = w[2];
      if (!known_mode(mode)) return refuse(at + "unknown track mode " + std::string(mode));
      last_number = *num;
      g = *num;
      audio = mode == "AUDIO";
      sector_size = 0;
      if (audio) {
        sector_size = 2352;
      } else if (size_t slash = mode.find('/'); slash != std::string_view::npos) {
        auto sz = leading_number(mode.substr(slash + 1));
        if (sz && (*sz == 2048 || *sz == 2336 || *sz == 2352)) sector_size = static_cast<uint32_t>(*sz);
      }
      has_idx00 = false;
      idx00 = 0;
      pending_pregap = 0;
      last_done = -1;
      continue;
    }
    const bool gap = (w[0] == "PREGAP" || w[0] == "POSTGAP") && w.size() >= 2;
    const bool idx = w[0] == "INDEX" && w.size() >= 3;
    if (!gap && !idx) continue;
    bool bad_field = false;
    auto pos = msf_sectors(w[gap ? 1 : 2], &bad_field);
    if (pos && bad_field)
      return refuse(at + "position " + std::string(w[gap ? 1 : 2]) +
                    " is not m:s:f with seconds below 60 and frames below 75");
    if (w[0] == "PREGAP") {
      if (pos && g > 0) pending_pregap = *pos;
    } else if (w[0] == "POSTGAP") {
      if (pos && last_done >= 0 && !sheet.tracks.empty() && sheet.tracks.back().number == last_done)
        sheet.tracks.back().postgap = *pos;
    } else {
      auto which = whole_number(w[1]);
      if (!which || !pos || g <= 0 || sheet.files.empty()) continue;
      if (*which != 0 && *which != 1) continue;
      // The disc reader lays tracks out from these positions and the subchannel Q lookup assumes their starts
      // ascend: a position past the file's end or behind the one before it would place a track off the disc.
      const std::string name = "INDEX " + std::string(w[1]) + " " + std::string(w[2]);
      if (*pos > 0 && file_bytes >= 0 && uint64_t(*pos) >= file_sectors(uint64_t(file_bytes), sector_size))
        return refuse(at + name + " lies past the end of " + sheet.files.back().name + " (" +
                      std::to_string(file_sectors(uint64_t(file_bytes), sector_size)) + " sectors)");
      if (*pos <= last_start)
        return refuse(at + name + " does not lie after the previous track's INDEX 01 in " + sheet.files.back().name);
      if (*which == 0) {
        idx00 = *pos;
        has_idx00 = true;
      } else {
        if (has_idx00 && *pos < idx00) return refuse(at + name + " lies before the track's INDEX 00");
        CueTrackRef t;
        t.number = g;
        t.audio = audio;
        t.file_index = sheet.files.size() - 1;
        t.index01 = *pos;
        t.index00 = idx00;
        t.has_index00 = has_idx00;
        t.pregap = pending_pregap;
        t.sector_size = sector_size;
        sheet.tracks.push_back(t);
        last_done = g;
        last_start = *pos;
        g = -1;
      }
    }
  }
  return sheet;
}

DiscPathResolution resolve_disc_path(const fs::path& chosen) {
  DiscPathResolution r;
  r.requested = absolute_or_self(chosen);
  r.mount_path = r.data_path = r.requested;
  if (r.requested.empty() || path_has_extension_ci(r.requested, ".chd")) return r;

  if (path_has_extension_ci(r.requested, ".cue")) {
    CueSheet sheet = parse_cue_sheet(r.requested);
    if (sheet.usable()) {
      r.mounted_via_cue = true;
      r.data_path = file_path_or(sheet, sheet.data_file_index(), r.requested);
      return r;
    }
    fs::path fallback;
    uint64_t di = sheet.data_file_index();
    if (di < sheet.files.size() && sheet.files[di].is_binary && sheet.files[di].exists) fallback = sheet.files[di].path;
    for (size_t i = 0; fallback.empty() && i < sheet.files.size(); ++i)
      if (sheet.files[i].is_binary && sheet.files[i].exists) fallback = sheet.files[i].path;
    for (const char* e : {".bin", ".img", ".iso", ".car"}) {
      if (!fallback.empty()) break;
      fs::path p = r.requested;
      p.replace_extension(e);
      if (is_file_not_folder(p)) fallback = p;
    }
    if (fallback.empty()) {
      const fs::path stem = r.requested.stem();
      for (const fs::path& e : list_folder(r.requested.parent_path()))
        if (e.stem() == stem && has_image_extension(e)) {
          fallback = e;
          break;
        }
    }
    const std::string cue = leaf(r.requested);
    if (!fallback.empty()) {
      r.mount_path = r.data_path = absolute_or_self(fallback);
      r.fell_back_to_image = true;
      r.message = "The cue sheet \"" + cue + "\" does not resolve to a usable BINARY payload; falling back to \"" +
                  leaf(fallback) + "\". CD audio tracks described by the cue will not be available.";
    } else if (!sheet.ok && !sheet.error.empty()) {
      r.message = "The cue sheet \"" + cue + "\" could not be read: " + sheet.error + ".";
    } else if (!sheet.ok) {
      r.message = "The cue sheet \"" + cue + "\" could not be read.";
    } else if (sheet.has_non_binary_file()) {
      r.message = "The cue sheet \"" + cue +
                  "\" references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry and "
                  "cannot be mounted.";
    } else if (!sheet.files.empty()) {
      std::string list;
      for (const CueFileRef& f : sheet.files) {
        if (f.exists) continue;
        if (!list.empty()) list += ", ";
        list += "\"" + f.name + "\"";
      }
      r.message = "The cue sheet \"" + cue + "\" references files that are not next to it: " + list + ".";
    } else {
      r.message = "The cue sheet \"" + cue + "\" names no FILE.";
    }
    return r;
  }

  if (!has_image_extension(r.requested)) return r;
  const fs::path owner = find_owning_cue(r.requested);
  if (owner.empty()) return r;
  CueSheet sheet = parse_cue_sheet(owner);
  r.mount_path = absolute_or_self(owner);
  r.data_path = file_path_or(sheet, sheet.data_file_index(), r.requested);
  r.mounted_via_cue = r.substituted_owning_cue = true;
  if (sheet.tracks.size() > 1)
    r.message = "Mounting \"" + leaf(owner) + "\" instead of \"" + leaf(r.requested) + "\" so the disc's " +
                std::to_string(sheet.tracks.size()) + " tracks (including CD audio) are available.";
  return r;
}

}  // namespace TovrikV4
