// Cue sheets: the bytes become game.cue beside two small track files; the cue is parsed, the disc path resolved
// from the cue and from a track file, and the disc opened and read. A sheet that opens must give tracks numbered
// 1..99 in ascending order whose starts ascend, as the subchannel Q lookup assumes.
#include "disc/cue_sheet.h"
#include "disc/iso_reader.h"
#include "fuzz/fuzz_support.h"

#include <vector>

namespace {

const std::filesystem::path& folder() {
  static const std::filesystem::path dir = [] {
    const auto d = fuzz::scratch() / "cue";
    std::filesystem::create_directories(d);
    // 20 raw data sectors and 10 of audio: enough for real layouts, small enough to read whole.
    std::vector<uint8_t> data(20 * 2352, 0), audio(10 * 2352, 0x5A);
    static const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    for (size_t s = 0; s < 20; ++s) {
      std::copy(sync, sync + 12, data.begin() + s * 2352);
      data[s * 2352 + 15] = 2;
    }
    fuzz::write_file(d / "disc.bin", data.data(), data.size());
    fuzz::write_file(d / "Track 02.bin", audio.data(), audio.size());
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto cue = folder() / "game.cue";
  fuzz::write_file(cue, data, size);
  const TovrikV4::CueSheet sheet = TovrikV4::parse_cue_sheet(cue);
  if (!sheet.ok && (!sheet.files.empty() || !sheet.tracks.empty())) fuzz::fail("refused sheet", "kept entries");
  int32_t last = 0;
  for (const auto& t : sheet.tracks) {
    if (t.number < 1 || t.number > 99 || t.number <= last) fuzz::fail("track numbers", std::to_string(t.number));
    if (t.file_index >= sheet.files.size()) fuzz::fail("track file index", std::to_string(t.file_index));
    last = t.number;
  }
  (void)sheet.usable();
  (void)sheet.data_file_index();
  (void)TovrikV4::resolve_disc_path(cue);
  (void)TovrikV4::resolve_disc_path(folder() / "disc.bin");

  PS1::ISOReader r;
  if (!r.Open(cue.string())) return 0;
  for (size_t i = 1; i < r.tracks.size(); ++i)
    if (r.tracks[i].start_lba <= r.tracks[i - 1].start_lba) fuzz::fail("track starts", "do not ascend");
  uint8_t raw[2352], q[12];
  bool valid = false;
  const uint32_t n = r.GetSectorCount();
  for (uint32_t lba = 0; lba < n && lba < 64; ++lba) {
    r.ReadSector(lba, raw);
    r.ReadRawSector(lba, raw);
    r.ReadSubChannelQ(lba, q, &valid);
  }
  r.ReadSector(n, raw);
  return 0;
}
