// The launcher's card service: each slot holds a draft of one card file (the 131072-byte image and the extension
// block after it, kept byte for byte), read in the public card layout: the "MC" header, directory frames 1-15 with
// XOR checksums, block chains (first 0x51, middle 0x52, last 0x53, free 0xA0-0xA3) with next-block links, file
// names, the "SC" title frame and 16-colour icons. Copy, delete and import rewrite directory entries, links and
// checksums of the draft only; the disk file changes by a save alone, and a save never loses a card: the file on
// disk must still be the one that was opened, a copy of it is written into each of two local backup folders and
// read back, the new image is synced under a temporary name and moved over the file, and the file is read back.
// Any failure leaves the card file as it was. Main thread.
//
// Index: layout · titles and icons · slots · backup folders · writing · operations · table
#include "card_service.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

#include "platform/plat_file.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kCardBytes = 131072, kFrame = 128, kBlockBytes = 8192, kExtMax = 131072;
constexpr int kBlocks = 15;
CardSaveSeam s_seam = nullptr;

// ---- Layout --------------------------------------------------------------------------------------------------------
uint8_t frame_xor(const uint8_t* f) {
  uint8_t x = 0;
  for (size_t i = 0; i < kFrame - 1; ++i) x ^= f[i];
  return x;
}
void seal(uint8_t* f) { f[kFrame - 1] = frame_xor(f); }
uint8_t* dir_entry(uint8_t* img, int block) { return img + (block + 1) * kFrame; }
const uint8_t* dir_entry(const uint8_t* img, int block) { return img + (block + 1) * kFrame; }
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
bool is_used(uint8_t s) { return s == 0x51 || s == 0x52 || s == 0x53; }
bool is_free(uint8_t s) { return s >= 0xA0 && s <= 0xA3; }

// A blank formatted card: what a card file that does not exist yet starts as.
void format_blank(uint8_t* img) {
  std::memset(img, 0, 64 * kFrame);
  std::memset(img + 64 * kFrame, 0xFF, kCardBytes - 64 * kFrame);
  img[0] = 'M', img[1] = 'C';
  for (int b = 0; b < kBlocks; ++b) {
    uint8_t* d = dir_entry(img, b);
    d[0] = 0xA0;
    put16(d + 8, 0xFFFF);
  }
  for (int f = 16; f <= 35; ++f) {
    uint8_t* d = img + f * kFrame;
    std::memset(d, 0xFF, 4);
    put16(d + 8, 0xFFFF);
  }
  for (int f = 0; f < 63; ++f) seal(img + f * kFrame);
  std::memcpy(img + 63 * kFrame, img, kFrame);
}

struct Save {
  std::string file_name, title, region, game_id, raw_title;
  uint64_t size = 0;
  std::vector<int> chain;  // the save's blocks (0..14), first to last
  uint32_t frames = 0;
  uint32_t icon[3][256] = {};
};

struct Layout {
  bool valid = false, structure_ok = false;
  std::string problem;  // why the structure is not sound
  std::vector<Save> saves;
  uint16_t used = 0;
  int free_blocks = 0;
};

std::string entry_name(const uint8_t* d) {
  std::string s;
  for (int i = 10; i < 31 && d[i]; ++i) s += char(d[i]);
  return s;
}

// ---- Titles and icons ----------------------------------------------------------------------------------------------
// The full-width letters, digits and punctuation a card title uses, shown as ASCII; anything else as "?".
char sjis_ascii(uint16_t c) {
  if (c == 0x8140) return ' ';
  if (c >= 0x824F && c <= 0x8258) return char('0' + (c - 0x824F));
  if (c >= 0x8260 && c <= 0x8279) return char('A' + (c - 0x8260));
  if (c >= 0x8281 && c <= 0x829A) return char('a' + (c - 0x8281));
  static const struct { uint16_t code; char ch; } punct[] = {
      {0x8143, ','}, {0x8144, '.'}, {0x8146, ':'}, {0x8147, ';'}, {0x8148, '?'}, {0x8149, '!'}, {0x8151, '_'},
      {0x815B, '-'}, {0x815D, '-'}, {0x815E, '/'}, {0x8166, '\''}, {0x8168, '"'}, {0x8169, '('}, {0x816A, ')'},
      {0x816D, '['}, {0x816E, ']'}, {0x817B, '+'}, {0x817C, '-'}, {0x8181, '='}, {0x8190, '$'}, {0x8193, '%'},
      {0x8194, '#'}, {0x8195, '&'}, {0x8196, '*'}, {0x8197, '@'}};
  for (const auto& p : punct)
    if (p.code == c) return p.ch;
  return '?';
}

std::string sjis_title(const std::string& raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    const uint8_t b = uint8_t(raw[i]);
    if (b < 0x80) {
      out += b >= 0x20 && b < 0x7F ? char(b) : '?';
    } else if (((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && i + 1 < raw.size()) {
      out += sjis_ascii(uint16_t(b << 8 | uint8_t(raw[i + 1])));
      ++i;
    } else {
      out += '?';
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The title frame of a save's first block: title, icon frames and their palette.
void read_title(const uint8_t* block, Save& s) {
  if (block[0] != 'S' || block[1] != 'C') {
    s.title = s.file_name;
    return;
  }
  for (int i = 4; i < 68 && block[i]; ++i) s.raw_title += char(block[i]);
  s.title = sjis_title(s.raw_title);
  if (s.title.empty()) s.title = s.file_name;
  const uint8_t flag = block[2] & 0x0F;
  s.frames = flag >= 1 && flag <= 3 ? flag : 0;
  uint32_t palette[16];
  for (int k = 0; k < 16; ++k) {
    const uint16_t c = le16(block + 0x60 + 2 * k);
    auto ch = [](uint32_t v) { return v << 3 | v >> 2; };
    palette[k] = c == 0 ? 0 : ch(c & 31) | ch((c >> 5) & 31) << 8 | ch((c >> 10) & 31) << 16 | 0xFF000000u;
  }
  for (uint32_t f = 0; f < s.frames; ++f) {
    const uint8_t* px = block + kFrame * (1 + f);
    for (int p = 0; p < 256; ++p) s.icon[f][p] = palette[(px[p / 2] >> ((p & 1) * 4)) & 0xF];
  }
}

Layout read_layout(const uint8_t* img) {
  Layout L;
  L.valid = img[0] == 'M' && img[1] == 'C';
  if (!L.valid) {
    L.problem = "Not a formatted memory card (no \"MC\" header).";
    return L;
  }
  auto bad = [&](std::string why) {
    if (L.problem.empty()) L.problem = std::move(why);
  };
  for (int f = 0; f <= 35; ++f)
    if (frame_xor(img + f * kFrame) != img[f * kFrame + kFrame - 1])
      bad("Frame " + std::to_string(f) + " of the directory has a bad checksum.");
  for (int f = 16; f <= 35; ++f)
    if (le32(img + f * kFrame) != 0xFFFFFFFFu) bad("The card remaps broken frames, which is not supported.");
  bool claimed[kBlocks] = {};
  for (int b = 0; b < kBlocks; ++b) {
    const uint8_t st = dir_entry(img, b)[0];
    if (is_used(st)) {
      L.used |= uint16_t(1u << b);
    } else if (!is_free(st)) {
      bad("Directory entry " + std::to_string(b + 1) + " has an unknown state.");
      L.used |= uint16_t(1u << b);  // never hand out a block whose state is not known
    }
  }
  for (int b = 0; b < kBlocks; ++b) {
    const uint8_t* d = dir_entry(img, b);
    if (d[0] != 0x51) continue;
    Save s;
    s.file_name = entry_name(d);
    s.region = s.file_name.substr(0, 2);
    if (s.file_name.size() > 2) s.game_id = s.file_name.substr(2, 10);
    s.size = le32(d + 4);
    int cur = b;
    bool ok = true;
    for (;;) {
      if (claimed[cur]) {
        ok = false;
        break;
      }
      claimed[cur] = true;
      s.chain.push_back(cur);
      const uint16_t link = le16(dir_entry(img, cur) + 8);
      if (link == 0xFFFF) break;
      if (link >= kBlocks) {
        ok = false;
        break;
      }
      const uint8_t next = dir_entry(img, link)[0];
      if (next != 0x52 && next != 0x53) {
        ok = false;
        break;
      }
      cur = link;
    }
    const uint8_t last = dir_entry(img, s.chain.back())[0];
    if (ok && s.chain.size() > 1 && last != 0x53) ok = false;
    for (size_t i = 1; ok && i + 1 < s.chain.size(); ++i)
      if (dir_entry(img, s.chain[i])[0] != 0x52) ok = false;
    if (ok && (s.size == 0 || (s.size + kBlockBytes - 1) / kBlockBytes != s.chain.size())) ok = false;
    if (!ok) bad("The block chain of \"" + s.file_name + "\" is broken.");
    if (s.file_name.empty()) bad("A save on the card has no file name.");
    read_title(img + (s.chain.front() + 1) * kBlockBytes, s);
    L.saves.push_back(std::move(s));
  }
  for (int b = 0; b < kBlocks; ++b)
    if (is_used(dir_entry(img, b)[0]) && !claimed[b])
      bad("Block " + std::to_string(b + 1) + " is in use but belongs to no save.");
  L.free_blocks = kBlocks - __builtin_popcount(L.used);
  L.structure_ok = L.problem.empty();
  return L;
}

// ---- Slots ---------------------------------------------------------------------------------------------------------
struct Slot {
  std::string path;
  fs::path file;  // the file the path names, its links followed once at open: what is read, locked and replaced
  bool loaded = false;
  std::string error, note;
  std::vector<uint8_t> image, ext;  // the draft
  std::vector<uint8_t> disk;        // the file's bytes as last read or written (a blank image when there is none)
  bool disk_exists = false;
  bool writable = false;
  uint64_t revision = 0;
  Layout layout;
  RecompLauncherCCardState state{};
  std::vector<RecompLauncherCCardSave> out;
};

struct Service {
  Slot slots[2];
  std::string backup[2];
  uint64_t next_revision = 0;
};

std::vector<uint8_t> draft_bytes(const Slot& s) {
  std::vector<uint8_t> v = s.image;
  v.insert(v.end(), s.ext.begin(), s.ext.end());
  return v;
}
bool dirty(const Slot& s) { return s.loaded && draft_bytes(s) != s.disk; }

void changed(Service& svc, Slot& s) {
  s.layout = read_layout(s.image.data());
  s.revision = ++svc.next_revision;
}

bool folder_writable(const fs::path& file) {
  fs::path dir = file.parent_path();
  if (dir.empty()) dir = ".";
  return ::access(dir.c_str(), W_OK) == 0;
}

// Temporaries of an earlier write that was cut short (the process died between writing and moving): the name
// carries the writer's process id, and only those of processes that are gone are removed.
const char kTmpMark[] = ".card-tmp.";
void remove_stale_temporaries(const fs::path& file) {
  const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  const std::string prefix = "." + file.filename().string() + kTmpMark;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string n = e.path().filename().string();
    if (n.rfind(prefix, 0) != 0) continue;
    const long pid = std::strtol(n.c_str() + prefix.size(), nullptr, 10);
    if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH) fs::remove(e.path(), ec);
  }
}

// ---- Backup folders ------------------------------------------------------------------------------------------------
fs::path config_file() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  fs::path base = xdg && *xdg ? fs::path(xdg) : home && *home ? fs::path(home) / ".config" : fs::path();
  return base.empty() ? base : base / "tovrik" / "card_backup_folders.txt";
}

void load_backup_folders(Service& svc) {
  std::vector<uint8_t> bytes;
  const fs::path f = config_file();
  if (f.empty() || !plat_read_file(f, 65536, &bytes, nullptr)) return;
  std::string text(bytes.begin(), bytes.end());
  size_t nl = text.find('\n');
  svc.backup[0] = text.substr(0, nl);
  if (nl != std::string::npos) svc.backup[1] = text.substr(nl + 1, text.find('\n', nl + 1) - nl - 1);
}

bool network_or_fuse(const fs::path& dir) {
  struct statfs st;
  if (::statfs(dir.c_str(), &st) != 0) return true;
  const unsigned long t = static_cast<unsigned long>(st.f_type);
  return t == 0x6969 /* NFS */ || t == 0x517B /* SMB */ || t == 0xFF534D42 /* CIFS */ ||
         t == 0xFE534D42 /* SMB2 */ || t == 0x65735546 /* FUSE */;
}

bool inside(const fs::path& a, const fs::path& b) {  // a is b or lies below it
  auto ia = a.begin();
  for (auto ib = b.begin(); ib != b.end(); ++ib, ++ia)
    if (ia == a.end() || *ia != *ib) return false;
  return true;
}

// A backup folder as a save needs it: an existing, writable folder on a local file system, apart from the other.
bool check_backup_folder(const std::string& path, const std::string& other, std::string* why) {
  std::error_code ec;
  if (path.empty()) return *why = "Choose a backup folder.", false;
  const fs::path p = fs::canonical(path, ec);
  if (ec || !fs::is_directory(p, ec)) return *why = "Backup folder " + path + " does not exist.", false;
  if (::access(p.c_str(), W_OK) != 0) return *why = "Backup folder " + path + " cannot be written.", false;
  if (network_or_fuse(p))
    return *why = "Backup folder " + path + " is not on a local file system (network and FUSE file systems "
                  "are refused).", false;
  if (!other.empty()) {
    const fs::path o = fs::canonical(other, ec);
    if (!ec && (inside(p, o) || inside(o, p)))
      return *why = "The two backup folders must be distinct, neither inside the other.", false;
  }
  return true;
}

// ---- Writing -------------------------------------------------------------------------------------------------------
bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w, n -= size_t(w);
  }
  return true;
}

// Writes `bytes` under a temporary name beside `dest`, syncs it and moves it to `dest` (replacing it only with
// `replace`). `dest` is untouched on failure and no temporary stays behind.
bool commit_file(const fs::path& dest, const std::vector<uint8_t>& bytes, bool replace, std::string* why,
                 bool card = false) {
  static unsigned counter = 0;
  const fs::path dir = dest.parent_path().empty() ? fs::path(".") : dest.parent_path();
  const fs::path tmp = dir / ("." + dest.filename().string() + kTmpMark + std::to_string(::getpid()) + "." +
                              std::to_string(counter++));
  mode_t mode = 0644;
  struct stat st;
  if (::stat(dest.c_str(), &st) == 0) mode = st.st_mode & 07777;
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return *why = "Cannot write in " + dir.string() + ": " + std::strerror(errno) + ".", false;
  if (!write_all(fd, bytes.data(), bytes.size()) || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
    *why = "Cannot write " + dest.string() + ": " + std::strerror(errno) + ".";
    ::close(fd);
    ::unlink(tmp.c_str());
    return false;
  }
  if (card && s_seam) s_seam("temporary-written");
  std::string err;
  if (!plat_commit_move(fd, tmp, dest, replace, &err)) {
    *why = replace || !fs::exists(dest) ? "Cannot write " + dest.string() + ": " + err + "."
                                        : dest.string() + " already exists; Save As never replaces a file.";
    return false;
  }
  return true;
}

bool reads_back(const fs::path& p, const std::vector<uint8_t>& want) {
  std::vector<uint8_t> got;
  return plat_read_file(p, kCardBytes + kExtMax + 1, &got, nullptr) && got == want;
}

std::string digest(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return std::string(out, 12);
}

// One verified copy of the card file's current bytes in `folder`: an existing copy with the same digest that reads
// back equal is reused; otherwise a new one named after the file, the date and the digest is written and read back.
bool backup_into(const std::string& folder, const fs::path& card, const std::vector<uint8_t>& bytes,
                 std::string* why) {
  const std::string name = card.filename().string(), tag = "." + digest(bytes) + ".bak";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string n = e.path().filename().string();
    if (n.rfind(name + ".", 0) == 0 && n.size() > tag.size() && n.compare(n.size() - tag.size(), tag.size(), tag) == 0 &&
        reads_back(e.path(), bytes))
      return true;
  }
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tmv);
  fs::path target = fs::path(folder) / (name + "." + stamp + tag);
  for (int n = 2; fs::exists(target, ec); ++n)
    target = fs::path(folder) / (name + "." + stamp + "-" + std::to_string(n) + tag);
  std::string err;
  if (!commit_file(target, bytes, false, &err)) return *why = "Backup failed: " + err, false;
  if (!reads_back(target, bytes)) {
    fs::remove(target, ec);
    return *why = "Backup in " + folder + " did not read back equal to the card.", false;
  }
  return true;
}

// ---- Operations ----------------------------------------------------------------------------------------------------
std::string card_label(int slot) { return "Memory Card " + std::to_string(slot + 1); }

bool open_card(Service& svc, int slot, const std::string& path, std::string* why) {
  if (path.empty()) return *why = "No card file was given.", false;
  std::error_code ec;
  // A linked card is the file at the link's end, as the game binds it: saves replace that file (the link stays).
  const fs::path p = plat_follow_links(path);
  Slot fresh;
  fresh.path = path;
  fresh.file = p;
  if (!fs::exists(p, ec)) {
    if (!fs::is_directory(p.parent_path().empty() ? fs::path(".") : p.parent_path(), ec))
      return *why = "The folder of " + p.string() + " does not exist.", false;
    fresh.image.assign(kCardBytes, 0);
    format_blank(fresh.image.data());
    fresh.disk = fresh.image;
    fresh.note = "No card file yet: Save Card creates it.";
  } else {
    std::vector<uint8_t> bytes;
    std::string err;
    struct stat st;
    if (::stat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode))  // a pipe would hold the read for ever
      return *why = path + " is not a memory card image (it is " + plat_file_kind(st.st_mode) + ").", false;
    if (!plat_read_file(p, kCardBytes + kExtMax, &bytes, &err))
      return *why = "Cannot read " + path + ": " + err, false;
    if (bytes.size() < kCardBytes)
      return *why = path + " is not a memory card image (" + std::to_string(bytes.size()) + " bytes).", false;
    fresh.disk = bytes;
    fresh.disk_exists = true;
    fresh.image.assign(bytes.begin(), bytes.begin() + kCardBytes);
    fresh.ext.assign(bytes.begin() + kCardBytes, bytes.end());
  }
  remove_stale_temporaries(p);
  fresh.writable = fresh.disk_exists ? ::access(p.c_str(), W_OK) == 0 && folder_writable(p) : folder_writable(p);
  fresh.loaded = true;
  Slot& s = svc.slots[slot];
  s.path = fresh.path;
  s.file = fresh.file;
  s.loaded = true;
  s.error.clear();
  s.note = fresh.note;
  s.image = std::move(fresh.image);
  s.ext = std::move(fresh.ext);
  s.disk = std::move(fresh.disk);
  s.disk_exists = fresh.disk_exists;
  s.writable = fresh.writable;
  changed(svc, s);
  if (s.note.empty() && !s.layout.structure_ok) s.note = s.layout.problem;
  return true;
}

bool sound(const Slot& s, int slot, std::string* why) {
  if (!s.loaded) return *why = "No card is open in " + card_label(slot) + ".", false;
  if (!s.layout.structure_ok)
    return *why = card_label(slot) + " has errors or unsupported features; it is not changed. " + s.layout.problem,
           false;
  return true;
}

// Adds one save (its directory frame and its blocks) to the draft of `slot`.
bool insert_save(Service& svc, int slot, const uint8_t* entry, const uint8_t* blocks, size_t count, std::string* why) {
  Slot& s = svc.slots[slot];
  if (!sound(s, slot, why)) return false;
  const std::string name = entry_name(entry);
  if (name.empty()) return *why = "The save has no file name.", false;
  for (const Save& v : s.layout.saves)
    if (v.file_name == name) return *why = card_label(slot) + " already holds a save named " + name + ".", false;
  if (count > size_t(s.layout.free_blocks))
    return *why = "Not enough free blocks on " + card_label(slot) + " (the save needs " + std::to_string(count) +
                  ", " + std::to_string(s.layout.free_blocks) + " free).",
           false;
  std::vector<int> free;
  for (int b = 0; b < kBlocks && free.size() < count; ++b)
    if (!(s.layout.used >> b & 1)) free.push_back(b);
  for (size_t j = 0; j < count; ++j) {
    uint8_t* d = dir_entry(s.image.data(), free[j]);
    if (j == 0)
      std::memcpy(d, entry, kFrame);
    else
      std::memset(d, 0, kFrame);
    d[0] = j == 0 ? 0x51 : j + 1 == count ? 0x53 : 0x52;
    put16(d + 8, j + 1 < count ? uint16_t(free[j + 1]) : uint16_t(0xFFFF));
    seal(d);
    std::memcpy(s.image.data() + (free[j] + 1) * kBlockBytes, blocks + j * kBlockBytes, kBlockBytes);
  }
  changed(svc, s);
  return true;
}

// A save's directory frame (as the card stores it, link cleared) and its blocks in chain order.
std::vector<uint8_t> save_bytes(const Slot& s, const Save& v) {
  std::vector<uint8_t> out(kFrame + v.chain.size() * kBlockBytes);
  std::memcpy(out.data(), dir_entry(s.image.data(), v.chain.front()), kFrame);
  put16(out.data() + 8, 0xFFFF);
  seal(out.data());
  for (size_t j = 0; j < v.chain.size(); ++j)
    std::memcpy(out.data() + kFrame + j * kBlockBytes, s.image.data() + (v.chain[j] + 1) * kBlockBytes, kBlockBytes);
  return out;
}

bool write_card(Service& svc, int slot, const std::string& as_path, std::string* why) {
  Slot& s = svc.slots[slot];
  if (!sound(s, slot, why)) return false;
  const bool save_as = !as_path.empty();
  std::error_code ec;
  if (save_as && fs::exists(fs::symlink_status(as_path, ec)))
    return *why = as_path + " already exists; Save As never replaces a file.", false;
  if (!save_as && !s.writable) return *why = card_label(slot) + " cannot be written in place; use Save As.", false;
  const std::vector<uint8_t> bytes = draft_bytes(s);
  if (read_layout(bytes.data()).structure_ok == false) return *why = "The draft does not validate.", false;
  for (int w = 0; w < 2; ++w)
    if (!check_backup_folder(svc.backup[w], svc.backup[1 - w], why))
      return *why = "Choose two backup folders before saving: " + *why, false;
  const fs::path card = s.file;
  // A game playing on the card writes its own image over it at its next save: the card waits until it is free. The
  // game locks the same file (a link's target), so either name of a linked card finds the other's lock.
  const fs::path dest = save_as ? fs::path(as_path) : card;
  const fs::path lock_path = dest.string() + ".lock";
  const PlatFileLock lock = plat_lock_file_try(lock_path);
  if (lock.state == PlatFileLock::Held) {
    const std::string who = lock.holder > 0 ? "process " + std::to_string(lock.holder) : "another program";
    return *why = dest.string() + " is in use by " + who + "; close the game playing on it, then save again.", false;
  }
  if (lock.state == PlatFileLock::NotRegular)
    return *why = lock_path.string() + " is not a regular file (" + lock.kind + "); remove it, then save again.",
           false;
  struct Unlock {
    int fd;
    ~Unlock() {
      if (fd >= 0) ::close(fd);
    }
  } unlock{lock.fd};
  // The file on disk must still be the one the draft was read from; a change by someone else is never overwritten
  // unseen (and it is what the backups must hold).
  std::vector<uint8_t> now;
  const bool exists = fs::exists(card, ec);
  if (exists != s.disk_exists || (exists && (!plat_read_file(card, kCardBytes + kExtMax + 1, &now, nullptr) ||
                                             now != s.disk)))
    return *why = s.path + " changed on disk after it was opened; refresh the card and make the changes again.",
           false;
  if (exists)
    for (int w = 0; w < 2; ++w)
      if (!backup_into(svc.backup[w], card, s.disk, why)) return false;
  if (s_seam) s_seam("backups-verified");
  if (!commit_file(dest, bytes, !save_as, why, true)) return false;
  if (!reads_back(dest, bytes))
    return *why = dest.string() + " did not read back equal to the draft; the backups hold the previous card.", false;
  if (save_as) {
    s.path = as_path;
    s.file = dest;
    s.writable = folder_writable(dest) && ::access(dest.c_str(), W_OK) == 0;
  }
  s.disk = bytes;
  s.disk_exists = true;
  s.note.clear();
  return true;
}

bool set_backup(Service& svc, int which, const std::string& path, std::string* why) {
  if (!check_backup_folder(path, svc.backup[1 - which], why)) return false;
  std::error_code ec;
  const std::string canon = fs::canonical(path, ec).string();
  const fs::path f = config_file();
  std::string text = (which == 0 ? canon : svc.backup[0]) + "\n" + (which == 1 ? canon : svc.backup[1]) + "\n";
  std::string err;
  if (f.empty()) return *why = "No settings folder (HOME is not set); the backup folder cannot be kept.", false;
  fs::create_directories(f.parent_path(), ec);
  if (!plat_atomic_replace(f, text, &err)) return *why = "Cannot keep the backup folder: " + err, false;
  svc.backup[which] = canon;
  return true;
}

bool run_op(Service& svc, const RecompLauncherCCardRequest& r, std::string* why) {
  const std::string path = r.path ? r.path : "";
  const int op = r.op;
  if (op == RECOMP_CARD_OP_SET_BACKUP_PRIMARY || op == RECOMP_CARD_OP_SET_BACKUP_SECONDARY)
    return set_backup(svc, op - RECOMP_CARD_OP_SET_BACKUP_PRIMARY, path, why);
  if (r.slot < 0 || r.slot > 1) return *why = "No such card slot.", false;
  Slot& s = svc.slots[r.slot];
  if (op == RECOMP_CARD_OP_OPEN) {
    if (open_card(svc, r.slot, path, why)) return true;
    if (!s.loaded) s.path = path, s.error = *why;  // an empty slot shows why it stayed empty
    return false;
  }
  if (op < 0 || op > RECOMP_CARD_OP_SAVE_AS) return *why = "Unknown card operation.", false;
  if (!s.loaded) return *why = "No card is open in " + card_label(r.slot) + ".", false;
  if (r.revision != s.revision)
    return *why = card_label(r.slot) + " changed since this was asked; review it and try again.", false;
  const bool destructive = op == RECOMP_CARD_OP_DISCARD || op == RECOMP_CARD_OP_DELETE ||
                           op == RECOMP_CARD_OP_SAVE || op == RECOMP_CARD_OP_SAVE_AS;
  if (destructive && !r.confirmed) return *why = "This step needs the player's confirmation.", false;
  const bool indexed = op == RECOMP_CARD_OP_COPY || op == RECOMP_CARD_OP_DELETE || op == RECOMP_CARD_OP_EXPORT;
  if (indexed && r.index >= s.layout.saves.size()) return *why = "No such save on " + card_label(r.slot) + ".", false;
  switch (op) {
    case RECOMP_CARD_OP_DISCARD: {
      s.image.assign(s.disk.begin(), s.disk.begin() + kCardBytes);
      s.ext.assign(s.disk.begin() + kCardBytes, s.disk.end());
      changed(svc, s);
      return true;
    }
    case RECOMP_CARD_OP_COPY: {
      if (r.target < 0 || r.target > 1 || r.target == r.slot) return *why = "Copy to the other card only.", false;
      if (!sound(s, r.slot, why)) return false;
      const Save& v = s.layout.saves[r.index];
      const std::vector<uint8_t> b = save_bytes(s, v);
      return insert_save(svc, r.target, b.data(), b.data() + kFrame, v.chain.size(), why);
    }
    case RECOMP_CARD_OP_DELETE: {
      if (!sound(s, r.slot, why)) return false;
      for (int b : s.layout.saves[r.index].chain) {
        uint8_t* d = dir_entry(s.image.data(), b);
        std::memset(d, 0, kFrame);
        d[0] = 0xA0;
        put16(d + 8, 0xFFFF);
        seal(d);
      }
      changed(svc, s);
      return true;
    }
    case RECOMP_CARD_OP_IMPORT: {
      std::vector<uint8_t> b;
      std::string err;
      if (path.empty()) return *why = "No save file was given.", false;
      if (!plat_read_file(path, kFrame + kBlocks * kBlockBytes, &b, &err)) return *why = "Cannot read " + err, false;
      const size_t n = b.size() < kFrame ? 0 : (b.size() - kFrame) / kBlockBytes;
      const uint32_t size = b.size() >= kFrame ? le32(b.data() + 4) : 0;
      if (n == 0 || b.size() != kFrame + n * kBlockBytes || b[0] != 0x51 ||
          (size != 0 && (size + kBlockBytes - 1) / kBlockBytes != n))
        return *why = path + " is not a single-save (.mcs) file.", false;
      if (size == 0) {
        const uint32_t full = uint32_t(n * kBlockBytes);
        std::memcpy(b.data() + 4, &full, 4);
      }
      return insert_save(svc, r.slot, b.data(), b.data() + kFrame, n, why);
    }
    case RECOMP_CARD_OP_EXPORT: {
      if (!sound(s, r.slot, why)) return false;
      if (path.empty()) return *why = "No save file was given.", false;
      const std::vector<uint8_t> b = save_bytes(s, s.layout.saves[r.index]);
      std::string err;
      if (!plat_atomic_replace(path, b.data(), b.size(), &err)) return *why = "Export failed: " + err, false;
      return true;
    }
    case RECOMP_CARD_OP_SAVE:
      return write_card(svc, r.slot, "", why);
    case RECOMP_CARD_OP_SAVE_AS:
      if (path.empty()) return *why = "No file name was given for Save As.", false;
      return write_card(svc, r.slot, path, why);
  }
  return *why = "Unknown card operation.", false;
}

// ---- Table ---------------------------------------------------------------------------------------------------------
void* svc_open() {
  Service* svc = new Service();
  load_backup_folders(*svc);
  return svc;
}

void svc_close(void* h) { delete static_cast<Service*>(h); }

const RecompLauncherCCardState* svc_state(void* h, int32_t slot) {
  if (!h || slot < 0 || slot > 1) return nullptr;
  Slot& s = static_cast<Service*>(h)->slots[slot];
  s.out.assign(s.layout.saves.size(), RecompLauncherCCardSave{});
  for (size_t i = 0; i < s.out.size(); ++i) {
    const Save& v = s.layout.saves[i];
    RecompLauncherCCardSave& o = s.out[i];
    o.file_name = v.file_name.c_str();
    o.title = v.title.c_str();
    o.region = v.region.c_str();
    o.game_id = v.game_id.c_str();
    o.raw_title = v.raw_title.c_str();
    o.size = v.chain.size() * kBlockBytes;
    o.block_count = uint32_t(v.chain.size());
    o.frame_count = v.frames;
    std::memcpy(o.icon, v.icon, sizeof o.icon);
  }
  // A save in place needs both backup folders: until both are chosen the card is not writable in place, so Save
  // Card is not offered (the manager says why: it reads the folders itself). Whether the chosen ones still serve is
  // checked when the card is saved.
  Service& svc = *static_cast<Service*>(h);
  const bool backups = !svc.backup[0].empty() && !svc.backup[1].empty();
  RecompLauncherCCardState& st = s.state;
  st = RecompLauncherCCardState{};
  st.path = s.path.c_str();
  st.error = s.error.c_str();
  st.note = s.note.empty() ? nullptr : s.note.c_str();
  st.loaded = s.loaded;
  st.valid = s.loaded && s.layout.valid;
  st.structure_ok = s.loaded && s.layout.structure_ok;
  st.writable = s.loaded && s.writable && backups;
  st.dirty = dirty(s);
  st.free_blocks = s.loaded ? s.layout.free_blocks : 0;
  st.used_mask = s.loaded ? s.layout.used : 0;
  st.revision = s.revision;
  st.save_count = s.out.size();
  st.saves = s.out.data();
  return &st;
}

int32_t svc_run(void* h, const RecompLauncherCCardRequest* r, char* msg, size_t size) {
  std::string why;
  const bool ok = h && r ? run_op(*static_cast<Service*>(h), *r, &why) : (why = "No card service.", false);
  if (!ok && msg && size) {
    size_t n = std::min(why.size(), size - 1);
    while (n > 0 && n < why.size() && (uint8_t(why[n]) & 0xC0) == 0x80) --n;  // never split a character
    std::memcpy(msg, why.data(), n);
    msg[n] = 0;
  }
  return ok ? 1 : 0;
}

const char* svc_backup(void* h, int32_t which) {
  if (!h || which < 0 || which > 1) return nullptr;
  return static_cast<Service*>(h)->backup[which].c_str();
}

const RecompLauncherCCardOps kOps = {1, svc_open, svc_close, svc_state, svc_run, svc_backup};

}  // namespace

extern "C" const RecompLauncherCCardOps* launcher_card_service_ops(void) { return &kOps; }

void card_service_set_save_seam(CardSaveSeam seam) { s_seam = seam; }
