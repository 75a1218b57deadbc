// The disc mastering tool (tools/mkdisc/mkdisc.py) run on small folders: its sectors checked by our own EDC and
// Reed-Solomon syndrome arithmetic (not the tool's encoder), its file system by Debian's isoinfo and our disc
// reader, its CHD round trip by chdman, its audio tracks by the cue reader, and its refusals of bad input.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "disc/disc_identity.h"
#include "disc/iso_reader.h"
#include "platform/plat_process.h"
#include "support/test_tmp.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr size_t kRaw = 2352;
constexpr size_t kUser = 2048;
// A serial of the tests' own: the images stay in the build's scratch folder, below the program, whose disc search
// would boot one that carries the demo's.
const std::string kSystemCnf = "BOOT = cdrom:\\MKDS_000.01;1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFF00\r\n";

void write_file(const fs::path& p, const Bytes& b) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
void write_text(const fs::path& p, const std::string& s) { write_file(p, Bytes(s.begin(), s.end())); }
Bytes read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}
Bytes pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = uint8_t((i * 131u + seed * 7u + (i >> 9)) ^ seed);
  return b;
}

struct ToolRun {
  uint32_t exit_code = 0;
  std::string output;
};
ToolRun run(const std::vector<std::string>& argv) {
  ToolRun r;
  PlatRunResult res = plat_run(argv, PlatSpawnOptions{}, [&](std::string_view l) { (r.output += l) += '\n'; },
                               nullptr, 120000);
  r.exit_code = res.exit_code;
  if (!res.error.empty()) r.output += res.error;
  return r;
}
// The program's whole standard output, byte for byte; false when it cannot start or fails.
bool run_bytes(const std::vector<std::string>& argv, Bytes* out) {
  std::string err;
  PlatProcess* p = plat_process_start(argv, PlatSpawnOptions{}, &err);
  if (!p) return false;
  char buf[4096];
  int n;
  while ((n = plat_process_read(p, buf, sizeof buf, 60000)) > 0) out->insert(out->end(), buf, buf + n);
  uint32_t code = plat_process_wait(p, 60000);
  plat_process_free(p);
  return n == 0 && code == 0;
}
ToolRun mkdisc(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {PYTHON3, MKDISC};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

// A canonical 44-byte WAV header and `frames` frames of a ramp.
Bytes wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t frames,
          uint32_t claimed_frames = 0) {
  uint32_t align = channels * bits / 8, data = frames * align, claimed = (claimed_frames ? claimed_frames : frames) * align;
  Bytes b;
  auto u32 = [&](uint32_t v) { for (int k = 0; k < 4; k++) b.push_back(uint8_t(v >> 8 * k)); };
  auto u16 = [&](uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
  auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
  tag("RIFF"); u32(36 + claimed); tag("WAVE");
  tag("fmt "); u32(16); u16(format); u16(channels); u32(rate); u32(rate * align); u16(uint16_t(align)); u16(bits);
  tag("data"); u32(claimed);
  for (uint32_t i = 0; i < data; i++) b.push_back(uint8_t(i * 3 + (i >> 8)));
  return b;
}

// The folder every case starts from: SYSTEM.CNF, the boot file, a file without extension, an empty file, and a
// directory holding a multi-sector file. `filler` adds a file that keeps the disc above chdman's smallest size.
fs::path make_folder(const fs::path& dir, bool filler = false) {
  fs::path in = dir / "in";
  write_text(in / "SYSTEM.CNF", kSystemCnf);
  write_file(in / "MKDS_000.01", pattern(3 * kUser, 1));
  write_file(in / "README", pattern(10, 2));
  write_file(in / "EMPTY.DAT", {});
  write_file(in / "DATA" / "TEX.BIN", pattern(5000, 3));
  if (filler) write_file(in / "DATA" / "FILLER.BIN", pattern(300 * kUser, 4));
  return in;
}

// ---- our own check of a Mode 2 Form 1 sector (ECMA-130: EDC, then RSPC P and Q over GF(2^8), x^8+x^4+x^3+x^2+1)
struct Gf {
  uint8_t exp[512];
  int log[256];
  Gf() {
    int x = 1;
    for (int i = 0; i < 255; i++) {
      exp[i] = exp[i + 255] = uint8_t(x);
      log[x] = i;
      x <<= 1;
      if (x & 0x100) x ^= 0x11D;
    }
  }
  uint8_t mul_alpha_pow(uint8_t v, int power) const { return v ? exp[(log[v] + power) % 255] : 0; }
};
const Gf kGf;

// CRC residue over bytes 16-2075 (subheader, user data and the stored EDC): zero for an intact sector.
uint32_t edc_residue(const uint8_t* s) {
  uint32_t v = 0;
  for (size_t i = 16; i < 2076; i++) {
    v ^= s[i];
    for (int b = 0; b < 8; b++) v = (v >> 1) ^ ((v & 1) ? 0xD8018001u : 0u);
  }
  return v;
}

// Counts the P and Q codewords (both byte planes) whose two syndromes are not both zero, with the header counted
// as zero as Mode 2 requires.
void syndromes(const uint8_t* sector, int* bad_p, int* bad_q) {
  uint8_t s[kRaw];
  std::memcpy(s, sector, kRaw);
  std::memset(s + 12, 0, 4);
  auto word_byte = [&](int word, int plane) { return s[12 + 2 * word + plane]; };
  *bad_p = *bad_q = 0;
  for (int plane = 0; plane < 2; plane++) {
    for (int col = 0; col < 43; col++) {  // 24 data words and 2 parities down each column
      uint8_t s0 = 0, s1 = 0;
      for (int i = 0; i < 26; i++) {
        uint8_t b = word_byte(43 * i + col, plane);
        s0 ^= b;
        s1 ^= kGf.mul_alpha_pow(b, 25 - i);
      }
      *bad_p += (s0 | s1) != 0;
    }
    for (int diag = 0; diag < 26; diag++) {  // 43 words along each diagonal, then its 2 parities
      uint8_t s0 = 0, s1 = 0;
      for (int i = 0; i < 45; i++) {
        int word = i < 43 ? (44 * i + 43 * diag) % 1118 : 1118 + 26 * (i - 43) + diag;
        uint8_t b = word_byte(word, plane);
        s0 ^= b;
        s1 ^= kGf.mul_alpha_pow(b, 44 - i);
      }
      *bad_q += (s0 | s1) != 0;
    }
  }
}

uint8_t bcd(uint32_t v) { return uint8_t((v / 10) << 4 | v % 10); }

Bytes user_data_of(const Bytes& bin, size_t sectors) {
  Bytes iso;
  for (size_t i = 0; i < sectors; i++) iso.insert(iso.end(), bin.begin() + i * kRaw + 24, bin.begin() + i * kRaw + 24 + kUser);
  return iso;
}

}  // namespace

// Every sector of the data track: sync, BCD header of LBA + 150 with mode 2, the subheader twice (end of file on
// a file's last sector), a zero EDC residue and zero P and Q syndromes; one flipped byte breaks all three checks.
TEST(Mkdisc, EverySectorIsModeTwoFormOneWithValidEdcAndEcc) {
  fs::path dir = tovrik_test_dir();
  fs::path in = make_folder(dir);
  ToolRun r = mkdisc({in.string(), "--out", (dir / "out" / "disc").string(), "--volume", "TOVRIK_TEST"});
  ASSERT_EQ(r.exit_code, 0u) << r.output;
  EXPECT_NE(r.output.find("mkdisc: wrote"), std::string::npos) << r.output;
  Bytes bin = read_file(dir / "out" / "disc.bin");
  ASSERT_GT(bin.size(), 0u);
  ASSERT_EQ(bin.size() % kRaw, 0u);
  const size_t n = bin.size() / kRaw;

  PS1::ISOReader reader;
  ASSERT_TRUE(reader.Open((dir / "out" / "disc.cue").string()));
  PS1::ISOFileEntry tex;
  ASSERT_TRUE(reader.FindFile("DATA/TEX.BIN", &tex));
  const uint32_t tex_last = tex.lba + 2;  // 5000 bytes: three sectors

  static const uint8_t kSyncBytes[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  for (size_t lba = 0; lba < n; lba++) {
    const uint8_t* s = &bin[lba * kRaw];
    SCOPED_TRACE("lba " + std::to_string(lba));
    ASSERT_EQ(std::memcmp(s, kSyncBytes, 12), 0);
    uint32_t t = uint32_t(lba) + 150;
    ASSERT_EQ(s[12], bcd(t / 4500));
    ASSERT_EQ(s[13], bcd(t / 75 % 60));
    ASSERT_EQ(s[14], bcd(t % 75));
    ASSERT_EQ(s[15], 2);
    ASSERT_EQ(std::memcmp(s + 16, s + 20, 4), 0) << "the subheader is written twice";
    ASSERT_EQ(s[16], 0);
    ASSERT_EQ(s[17], 0);
    ASSERT_TRUE(s[18] == 0x08 || s[18] == 0x89) << int(s[18]);
    ASSERT_EQ(s[19], 0);
    ASSERT_EQ(edc_residue(s), 0u);
    int bad_p, bad_q;
    syndromes(s, &bad_p, &bad_q);
    ASSERT_EQ(bad_p, 0);
    ASSERT_EQ(bad_q, 0);
  }
  EXPECT_EQ(bin[12], 0x00);
  EXPECT_EQ(bin[13], 0x02);
  EXPECT_EQ(bin[14], 0x00) << "LBA 0 is 00:02:00";
  EXPECT_EQ(bin[tex.lba * kRaw + 18], 0x08) << "a file's first sector is plain data";
  EXPECT_EQ(bin[(tex.lba + 1) * kRaw + 18], 0x08);
  EXPECT_EQ(bin[tex_last * kRaw + 18], 0x89) << "a file's last sector ends the record and the file";

  const struct {
    const char* name;
    size_t offset;
  } flips[] = {{"header", 13}, {"subheader", 18}, {"user data", 24 + 1000}, {"EDC", 2073}, {"P parity", 2100},
               {"Q parity", 2300}};
  for (const auto& f : flips) {
    SCOPED_TRACE(f.name);
    Bytes s(bin.begin() + tex.lba * kRaw, bin.begin() + (tex.lba + 1) * kRaw);
    s[f.offset] ^= 0x10;
    int bad_p, bad_q;
    syndromes(s.data(), &bad_p, &bad_q);
    if (f.offset == 13) {
      // Mode 2's ECC leaves the header out: the BCD check above is what guards it.
      EXPECT_EQ(bad_p + bad_q, 0);
      continue;
    }
    if (f.offset < 2076) {
      EXPECT_NE(edc_residue(s.data()), 0u);
    }
    if (f.offset < 2248) {
      EXPECT_GT(bad_p, 0);  // P covers everything up to its own parity; Q covers P's parity too
    }
    EXPECT_GT(bad_q, 0);
  }
}

// The user data is a file system isoinfo reads: it lists every file with its ";1" name, gives SYSTEM.CNF and the
// directory's file byte for byte, and the volume descriptor carries the volume id and the disc's size.
TEST(Mkdisc, IsoinfoReadsTheFileSystem) {
  fs::path dir = tovrik_test_dir();
  fs::path in = make_folder(dir);
  ASSERT_EQ(mkdisc({in.string(), "--out", (dir / "disc").string(), "--volume", "TOVRIK_TEST"}).exit_code, 0u);
  Bytes bin = read_file(dir / "disc.bin");
  Bytes iso = user_data_of(bin, bin.size() / kRaw);
  write_file(dir / "user.iso", iso);

  ToolRun l = run({"isoinfo", "-l", "-i", (dir / "user.iso").string()});
  ASSERT_EQ(l.exit_code, 0u) << l.output;
  for (const char* name : {"SYSTEM.CNF;1", "MKDS_000.01;1", "README.;1", "EMPTY.DAT;1", "TEX.BIN;1",
                           "Directory listing of /DATA/"})
    EXPECT_NE(l.output.find(name), std::string::npos) << name << "\n" << l.output;
  ToolRun d = run({"isoinfo", "-d", "-i", (dir / "user.iso").string()});
  EXPECT_NE(d.output.find("Volume id: TOVRIK_TEST"), std::string::npos) << d.output;
  EXPECT_NE(d.output.find("Volume size is: " + std::to_string(bin.size() / kRaw)), std::string::npos) << d.output;

  const struct {
    const char* iso_path;
    fs::path source;
  } files[] = {{"/SYSTEM.CNF;1", in / "SYSTEM.CNF"}, {"/DATA/TEX.BIN;1", in / "DATA" / "TEX.BIN"},
               {"/MKDS_000.01;1", in / "MKDS_000.01"}};
  for (const auto& f : files) {
    Bytes got;
    ASSERT_TRUE(run_bytes({"isoinfo", "-i", (dir / "user.iso").string(), "-x", f.iso_path}, &got)) << f.iso_path;
    EXPECT_EQ(got, read_file(f.source)) << f.iso_path;
  }
}

// Our reader mounts the cue: one data track, the volume id, SYSTEM.CNF's data first on the disc, every file where
// its record says; disc identity reads the boot serial from SYSTEM.CNF.
TEST(Mkdisc, OurReaderFindsEveryFile) {
  fs::path dir = tovrik_test_dir();
  fs::path in = make_folder(dir);
  ASSERT_EQ(mkdisc({in.string(), "--out", (dir / "disc.cue").string(), "--volume", "TOVRIK_TEST"}).exit_code, 0u)
      << "a NAME ending in .cue names the same pair";
  PS1::ISOReader r;
  ASSERT_TRUE(r.Open((dir / "disc.cue").string()));
  EXPECT_EQ(r.TrackCount(), 1u);
  EXPECT_FALSE(r.TrackIsAudio(1));
  EXPECT_EQ(r.GetVolumeID(), "TOVRIK_TEST");
  EXPECT_EQ(r.GetSectorCount(), fs::file_size(dir / "disc.bin") / kRaw);

  const struct {
    const char* path;
    fs::path source;
  } files[] = {{"SYSTEM.CNF", in / "SYSTEM.CNF"}, {"DATA/TEX.BIN", in / "DATA" / "TEX.BIN"},
               {"\\MKDS_000.01", in / "MKDS_000.01"}, {"EMPTY.DAT", in / "EMPTY.DAT"}};
  uint32_t lowest_file_lba = ~0u;
  for (const auto& f : files) {
    PS1::ISOFileEntry e;
    ASSERT_TRUE(r.FindFile(f.path, &e)) << f.path;
    Bytes want = read_file(f.source);
    EXPECT_EQ(e.size, want.size()) << f.path;
    Bytes got(want.size() + 1);
    EXPECT_EQ(r.ReadFile(f.path, got.data(), got.size()), want.size()) << f.path;
    got.resize(want.size());
    EXPECT_EQ(got, want) << f.path;
    if (e.size) lowest_file_lba = std::min(lowest_file_lba, e.lba);
  }
  PS1::ISOFileEntry cnf;
  ASSERT_TRUE(r.FindFile("SYSTEM.CNF", &cnf));
  EXPECT_EQ(cnf.lba, lowest_file_lba) << "SYSTEM.CNF's data comes first";
  EXPECT_EQ(r.ListFiles("DATA").size(), 1u);
  r.Close();

  TovrikV4::DiscIdentity id = TovrikV4::identify_disc(dir / "disc.cue", "MKDS-00001", 0, false, false, nullptr);
  EXPECT_TRUE(id.is_ps1_disc) << id.error;
  EXPECT_EQ(id.boot_serial, "MKDS-00001");
  EXPECT_TRUE(id.serial_matches);
  EXPECT_EQ(id.volume_id, "TOVRIK_TEST");
}

// The same folder gives the same bytes, whenever its files were written; the default volume id is the folder's
// name in d-characters.
TEST(Mkdisc, ImagesAreReproducible) {
  fs::path dir = tovrik_test_dir();
  fs::path in = make_folder(dir);
  ASSERT_EQ(mkdisc({in.string(), "--out", (dir / "a").string()}).exit_code, 0u);
  fs::last_write_time(in / "SYSTEM.CNF", fs::last_write_time(in / "SYSTEM.CNF") - std::chrono::hours(48));
  write_file(in / "DATA" / "TEX.BIN", read_file(in / "DATA" / "TEX.BIN"));  // rewritten, same bytes
  ASSERT_EQ(mkdisc({in.string(), "--out", (dir / "b").string()}).exit_code, 0u);
  EXPECT_EQ(read_file(dir / "a.bin"), read_file(dir / "b.bin"));
  Bytes cue_a = read_file(dir / "a.cue"), cue_b = read_file(dir / "b.cue");
  EXPECT_EQ(std::string(cue_a.begin(), cue_a.end()),
            "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  PS1::ISOReader r;
  ASSERT_TRUE(r.Open((dir / "a.cue").string()));
  EXPECT_EQ(r.GetVolumeID(), "IN");
}

// chdman turns the cue into a CHD that our reader reads with the same track table and equal sectors.
TEST(Mkdisc, ChdmanRoundTripKeepsEverySector) {
  fs::path dir = tovrik_test_dir();
  fs::path in = make_folder(dir, true);
  write_file(dir / "tone.wav", wav(1, 2, 44100, 16, 588 * 90 + 100));
  ASSERT_EQ(mkdisc({in.string(), "--out", (dir / "disc").string(), "--audio", (dir / "tone.wav").string()}).exit_code,
            0u);
  ToolRun c = run({"chdman", "createcd", "-f", "-i", (dir / "disc.cue").string(), "-o", (dir / "disc.chd").string()});
  ASSERT_EQ(c.exit_code, 0u) << c.output;
  PS1::ISOReader cue, chd;
  ASSERT_TRUE(cue.Open((dir / "disc.cue").string()));
  ASSERT_TRUE(chd.Open((dir / "disc.chd").string()));
  ASSERT_EQ(chd.TrackCount(), 2u);
  EXPECT_EQ(chd.GetSectorCount(), cue.GetSectorCount());
  for (int32_t t = 1; t <= 2; t++) {
    EXPECT_EQ(chd.TrackStartLBA(t), cue.TrackStartLBA(t)) << "track " << t;
    EXPECT_EQ(chd.TrackIsAudio(t), cue.TrackIsAudio(t)) << "track " << t;
  }
  for (uint32_t lba = 0; lba < cue.GetSectorCount(); lba++) {
    uint8_t a[kRaw], b[kRaw];
    ASSERT_TRUE(cue.ReadRawSector(lba, a)) << lba;
    ASSERT_TRUE(chd.ReadRawSector(lba, b)) << lba;
    ASSERT_EQ(std::memcmp(a, b, kRaw), 0) << "lba " << lba;
  }
  PS1::ISOFileEntry e;
  EXPECT_TRUE(chd.FindFile("DATA/TEX.BIN", &e));
}

// Each WAV becomes an audio track after the data track in the same .bin: 150 zero sectors of pregap (INDEX 00),
// then the samples from INDEX 01, the last sector padded with silence.
TEST(Mkdisc, AudioTracksFollowTheDataTrackBehindTwoSecondPregaps) {
  fs::path dir = tovrik_test_dir();
  fs::path in = make_folder(dir);
  const uint32_t frames1 = 588 * 10 + 7, frames2 = 588 * 3;  // 11 and 3 sectors
  Bytes w1 = wav(1, 2, 44100, 16, frames1), w2 = wav(1, 2, 44100, 16, frames2);
  write_file(dir / "one.wav", w1);
  write_file(dir / "two.wav", w2);
  ASSERT_EQ(mkdisc({in.string(), "--out", (dir / "disc").string(), "--audio", (dir / "one.wav").string(),
                    "--audio", (dir / "two.wav").string()})
                .exit_code,
            0u);
  PS1::ISOReader data_only;
  fs::path plain = dir / "plain";
  ASSERT_EQ(mkdisc({in.string(), "--out", plain.string()}).exit_code, 0u);
  ASSERT_TRUE(data_only.Open(plain.string() + ".cue"));
  const uint32_t data = data_only.GetSectorCount();

  PS1::ISOReader r;
  ASSERT_TRUE(r.Open((dir / "disc.cue").string()));
  ASSERT_EQ(r.TrackCount(), 3u);
  EXPECT_FALSE(r.TrackIsAudio(1));
  EXPECT_TRUE(r.TrackIsAudio(2));
  EXPECT_TRUE(r.TrackIsAudio(3));
  EXPECT_EQ(r.TrackPregapLBA(2), data);
  EXPECT_EQ(r.TrackStartLBA(2), data + 150);
  EXPECT_EQ(r.TrackPregapLBA(3), data + 150 + 11);
  EXPECT_EQ(r.TrackStartLBA(3), data + 150 + 11 + 150);
  EXPECT_EQ(r.GetSectorCount(), data + 150 + 11 + 150 + 3);

  uint8_t s[kRaw];
  ASSERT_TRUE(r.ReadRawSector(data, s));
  EXPECT_EQ(Bytes(s, s + kRaw), Bytes(kRaw, 0)) << "pregap sectors are silence";
  Bytes pcm;
  for (uint32_t k = 0; k < 11; k++) {
    ASSERT_TRUE(r.ReadRawSector(data + 150 + k, s));
    pcm.insert(pcm.end(), s, s + kRaw);
  }
  Bytes want(w1.begin() + 44, w1.end());
  want.resize(11 * kRaw, 0);
  EXPECT_EQ(pcm, want);

  Bytes cue = read_file(dir / "disc.cue");
  std::string text(cue.begin(), cue.end());
  char expect[512];
  auto msf = [](uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%02u:%02u:%02u", v / 4500, v / 75 % 60, v % 75);
    return std::string(b);
  };
  std::snprintf(expect, sizeof expect,
                "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                "  TRACK 02 AUDIO\n    INDEX 00 %s\n    INDEX 01 %s\n"
                "  TRACK 03 AUDIO\n    INDEX 00 %s\n    INDEX 01 %s\n",
                msf(data).c_str(), msf(data + 150).c_str(), msf(data + 161).c_str(), msf(data + 311).c_str());
  EXPECT_EQ(text, expect);
}

// A --mode2 file of whole 2336-byte sectors, as interleaved movies are mastered: each subheader goes on the disc as
// it stands, the Form 2 sectors (submode bit 5) carry their 2324 bytes and an EDC over subheader and data (residue
// zero), the Form 1 ones their first 2048 bytes with EDC and ECC; the file system gives the file 2048 bytes a
// sector, and the files after it follow its sectors.
TEST(Mkdisc, ModeTwoFilesKeepTheirSubheadersAndForms) {
  fs::path dir = tovrik_test_dir();
  fs::path in = make_folder(dir);
  const uint8_t subs[3][4] = {{1, 1, 0x48, 0}, {1, 0, 0x64, 0x00}, {1, 1, 0xC9, 0}};
  Bytes units;
  for (int k = 0; k < 3; ++k) {
    for (int twice = 0; twice < 2; ++twice) units.insert(units.end(), subs[k], subs[k] + 4);
    const Bytes body = pattern(2328, 10 + uint32_t(k));
    units.insert(units.end(), body.begin(), body.end());
  }
  write_file(in / "DATA" / "MOVIE.STR", units);
  ASSERT_EQ(mkdisc({in.string(), "--out", (dir / "disc").string(), "--mode2", "DATA/MOVIE.STR"}).exit_code, 0u);
  const Bytes bin = read_file(dir / "disc.bin");
  PS1::ISOReader r;
  ASSERT_TRUE(r.Open((dir / "disc.cue").string()));
  PS1::ISOFileEntry movie, texture;
  ASSERT_TRUE(r.FindFile("DATA/MOVIE.STR", &movie));
  EXPECT_EQ(movie.size, 3 * kUser);
  const size_t lba = movie.lba;
  ASSERT_GE(bin.size(), (lba + 3) * kRaw);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const uint8_t* s = &bin[(lba + k) * kRaw];
    const uint8_t* unit = &units[size_t(k) * 2336];
    EXPECT_EQ(s[15], 2) << "mode 2";
    EXPECT_EQ(std::memcmp(s + 16, unit, 8), 0) << "the subheader as the file has it";
    if (subs[k][2] & 0x20) {
      EXPECT_EQ(std::memcmp(s + 24, unit + 8, 2324), 0);
      uint32_t v = 0;
      for (size_t i = 16; i < kRaw; i++) {
        v ^= s[i];
        for (int b = 0; b < 8; b++) v = (v >> 1) ^ ((v & 1) ? 0xD8018001u : 0u);
      }
      EXPECT_EQ(v, 0u) << "Form 2 EDC residue";
    } else {
      EXPECT_EQ(std::memcmp(s + 24, unit + 8, kUser), 0);
      EXPECT_EQ(edc_residue(s), 0u);
      int bad_p = 0, bad_q = 0;
      syndromes(s, &bad_p, &bad_q);
      EXPECT_EQ(bad_p + bad_q, 0);
    }
  }
  ASSERT_TRUE(r.FindFile("DATA/TEX.BIN", &texture));
  EXPECT_EQ(texture.lba, lba + 3) << "the next file follows the movie's three sectors";
  Bytes tex(texture.size);
  EXPECT_EQ(r.ReadFile("DATA/TEX.BIN", tex.data(), tex.size()), texture.size);
  EXPECT_EQ(tex, pattern(5000, 3));
}

// Bad input: one "mkdisc: error:" line naming the fault, exit 1, and no file written (an earlier image of the same
// name stays as it was).
TEST(Mkdisc, BadInputWritesNothing) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& in, const fs::path& dir);
    std::vector<std::string> extra;
    const char* message;
  } cases[] = {
      {"lower-case name", [](const fs::path& in, const fs::path&) { write_text(in / "tex.bin", "x"); }, {},
       "tex.bin: not an 8.3 name"},
      {"name of nine characters", [](const fs::path& in, const fs::path&) { write_text(in / "TOOLONGXX.BIN", "x"); },
       {}, "TOOLONGXX.BIN: not an 8.3 name"},
      {"extension of four", [](const fs::path& in, const fs::path&) { write_text(in / "A.BINX", "x"); }, {},
       "A.BINX: not an 8.3 name"},
      {"two dots", [](const fs::path& in, const fs::path&) { write_text(in / "A.B.C", "x"); }, {},
       "A.B.C: not an 8.3 name"},
      {"hidden file in a directory", [](const fs::path& in, const fs::path&) { write_text(in / "DATA" / ".keep", ""); },
       {}, "DATA/.keep: not an 8.3 name"},
      {"directory with an extension", [](const fs::path& in, const fs::path&) { fs::create_directories(in / "D.X"); },
       {}, "D.X: a directory name"},
      {"deeper directory", [](const fs::path& in, const fs::path&) { write_text(in / "DATA" / "SUB" / "A.BIN", "x"); },
       {}, "DATA/SUB: directories nest only one level"},
      {"no SYSTEM.CNF", [](const fs::path& in, const fs::path&) { fs::remove(in / "SYSTEM.CNF"); }, {},
       "no SYSTEM.CNF"},
      {"SYSTEM.CNF only below the root",
       [](const fs::path& in, const fs::path&) { fs::rename(in / "SYSTEM.CNF", in / "DATA" / "SYSTEM.CNF"); }, {},
       "no SYSTEM.CNF"},
      {"mono WAV", [](const fs::path&, const fs::path& d) { write_file(d / "x.wav", wav(1, 1, 44100, 16, 1000)); },
       {"--audio", "x.wav"}, "16-bit, 1 channel(s), 44100 Hz"},
      {"8-bit WAV", [](const fs::path&, const fs::path& d) { write_file(d / "x.wav", wav(1, 2, 44100, 8, 1000)); },
       {"--audio", "x.wav"}, "8-bit, 2 channel(s), 44100 Hz"},
      {"22050 Hz WAV", [](const fs::path&, const fs::path& d) { write_file(d / "x.wav", wav(1, 2, 22050, 16, 1000)); },
       {"--audio", "x.wav"}, "16-bit, 2 channel(s), 22050 Hz"},
      {"float WAV", [](const fs::path&, const fs::path& d) { write_file(d / "x.wav", wav(3, 2, 44100, 32, 100)); },
       {"--audio", "x.wav"}, "not a PCM WAV file"},
      {"not a WAV", [](const fs::path&, const fs::path& d) { write_text(d / "x.wav", "hello"); },
       {"--audio", "x.wav"}, "not a PCM WAV file"},
      {"missing WAV", [](const fs::path&, const fs::path&) {}, {"--audio", "nothing.wav"}, "nothing.wav"},
      {"over 74 minutes of audio",
       [](const fs::path&, const fs::path& d) { write_file(d / "x.wav", wav(1, 2, 44100, 16, 10, 44100u * 60 * 74)); },
       {"--audio", "x.wav"}, "over 74 minutes"},
      {"a data file too large for the disc",
       [](const fs::path& in, const fs::path&) {
         write_text(in / "BIG.BIN", "");
         fs::resize_file(in / "BIG.BIN", uintmax_t(700) << 20);  // sparse: costs no disc space
       },
       {}, "BIG.BIN: 734003200 bytes do not fit"},
      {"bad volume id", [](const fs::path&, const fs::path&) {}, {"--volume", "my disc"}, "--volume my disc"},
      {"--mode2 file not in the folder", [](const fs::path&, const fs::path&) {}, {"--mode2", "NONE.STR"},
       "--mode2 NONE.STR: no such file"},
      {"--mode2 file of part sectors",
       [](const fs::path& in, const fs::path&) { write_file(in / "MOVIE.STR", pattern(2336 + 100, 5)); },
       {"--mode2", "MOVIE.STR"}, "--mode2 MOVIE.STR: 2436 bytes are not whole sectors of 2336 bytes"},
      {"empty --mode2 file", [](const fs::path&, const fs::path&) {}, {"--mode2", "EMPTY.DAT"},
       "--mode2 EMPTY.DAT: 0 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path dir = tovrik_test_dir() / "case";
    fs::path in = make_folder(dir);
    c.prepare(in, dir);
    std::vector<std::string> args = {in.string(), "--out", (dir / "out" / "disc").string()};
    for (const std::string& e : c.extra) args.push_back(e == "x.wav" || e == "nothing.wav" ? (dir / e).string() : e);
    ToolRun r = mkdisc(args);
    EXPECT_EQ(r.exit_code, 1u) << r.output;
    EXPECT_EQ(r.output.rfind("mkdisc: error: ", 0), 0u) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << "one line:\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir / "out")) << "nothing written";
  }

  // An earlier image survives a failed run under its name.
  fs::path dir = tovrik_test_dir();
  fs::path in = make_folder(dir);
  ASSERT_EQ(mkdisc({in.string(), "--out", (dir / "disc").string()}).exit_code, 0u);
  Bytes before = read_file(dir / "disc.bin");
  write_text(in / "bad name.txt", "x");
  EXPECT_EQ(mkdisc({in.string(), "--out", (dir / "disc").string()}).exit_code, 1u);
  EXPECT_EQ(read_file(dir / "disc.bin"), before);
  EXPECT_EQ(mkdisc({in.string()}).exit_code, 1u) << "a missing --out is refused the same way";
}
