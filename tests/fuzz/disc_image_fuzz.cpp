// Disc images: the bytes become a .bin image, opened by the disc reader and through the flat interface of the
// CD-ROM controller; the ISO9660 file system is walked (root, one directory level, SYSTEM.CNF and the first
// files read whole) and every sector of a small image read in both forms with its subchannel Q.
#include "disc/iso_flat.h"
#include "disc/iso_reader.h"
#include "fuzz/fuzz_support.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto path = fuzz::scratch() / "image.bin";
  fuzz::write_file(path, data, size);
  PS1::ISOReader r;
  if (r.Open(path.string())) {
    std::vector<uint8_t> buf(1 << 16);
    (void)r.GetVolumeID();
    int listed = 0;
    for (const PS1::ISOFileEntry& e : r.ListFiles("")) {
      if (++listed > 8) break;
      if (e.is_directory) {
        for (const PS1::ISOFileEntry& f : r.ListFiles(e.name)) (void)r.GetFileSize(e.name + "/" + f.name);
      } else {
        r.ReadFile(e.name, buf.data(), buf.size());
      }
    }
    PS1::ISOFileEntry cnf;
    if (r.FindFile("SYSTEM.CNF", &cnf)) r.ReadFile("/SYSTEM.CNF", buf.data(), buf.size());
    r.ListFilesByLBA(r.root_lba, r.root_size);
  }

  void* h = iso_open(path.string().c_str());
  if (!h) return 0;
  uint8_t sector[2352], q[12];
  int32_t valid = 0;
  const uint32_t n = iso_sector_count(h);
  for (uint32_t lba = 0; lba <= n && lba < 64; ++lba) {
    iso_read_sector(h, int32_t(lba), sector, sizeof sector);
    iso_read_raw_sector(h, int32_t(lba), sector, sizeof sector);
    iso_read_subq(h, lba, q, sizeof q, &valid);
    iso_read_cdda_sector(h, int32_t(lba), sector, sizeof sector);
  }
  for (int32_t t = 0; t <= iso_track_count(h) + 1; ++t) {
    (void)iso_track_start_lba(h, t);
    (void)iso_track_pregap_lba(h, t);
    (void)iso_track_is_audio(h, t);
  }
  iso_close(h);
  return 0;
}
