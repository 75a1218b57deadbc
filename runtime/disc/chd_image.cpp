// The CHD side of the disc image reader's seam (iso_reader.h): opens a CHDState for a ".chd" and serves its
// sectors. Called by PS1::ISOReader on the reader's thread.
#include "disc/chd_disc.h"
#include "disc/iso_reader.h"
#include "platform/plat_file.h"

namespace PS1 {

bool chd_image_open(const std::string& path, std::unique_ptr<CHDState, CHDStateDeleter>* out,
                    std::vector<CDTrack>* tracks, uint32_t* total_sectors, std::string* err) {
  std::unique_ptr<CHDState, CHDStateDeleter> state(new CHDState);
  if (!state->Open(plat_path_from_utf8(path), err)) return false;
  tracks->clear();
  for (const CHDTrack& t : state->tracks) tracks->push_back({t.number, t.audio, t.start_lba, t.pregap_lba});
  *total_sectors = state->total_sectors;
  *out = std::move(state);
  return true;
}

bool chd_image_read_sector(CHDState* chd, uint32_t lba, uint8_t* out2048) {
  return chd && chd->ReadSector(lba, out2048);
}

bool chd_image_read_raw_sector(CHDState* chd, uint32_t lba, uint8_t* out2352) {
  return chd && chd->ReadRawSector(lba, out2352);
}

void chd_image_free(CHDState* chd) { delete chd; }

}  // namespace PS1
