// Resident CD reads: a plugin that already holds the bytes of what the title is loading lets the CD-ROM finish the
// pending read at once, or feeds the running stream its next sector. The controller decides whether its state allows
// it and compares the bytes with the disc image, so the title never sees data the disc does not hold. Main (guest)
// thread, where the controller lives.
#include <cstdint>

#include "cdrom_spu/cdrom.h"
#include "core/psx_devices.h"
#include "mods/psx_mod_plugin.h"

namespace {

constexpr uint32_t kMaxResidentSectors = 2097151;

// What the copy step moves into guest memory once the controller accepted the run.
struct ResidentCdCopy {
  uint32_t address;
  uint32_t bytes;  // sector count x 2048
  uint32_t lba;
  uint32_t reserved;
  const uint8_t* data;
};

int resident_cd_copy(void* argument) {
  if (psx_mod_host_output_scope()) return 0;
  const ResidentCdCopy* copy = static_cast<const ResidentCdCopy*>(argument);
  return dma_host_cdrom_write(copy->address, copy->data, copy->bytes, int(copy->lba));
}

}  // namespace

extern "C" {

int psx_mod_resident_cd_read(uint32_t address, const uint8_t* data, uint32_t lba, uint32_t sector_count) {
  if (psx_mod_host_output_scope() || address % 4 != 0 || sector_count == 0 || sector_count > kMaxResidentSectors ||
      !data)
    return 0;
  ResidentCdCopy copy{address, sector_count * 2048u, lba, 0, data};
  // The controller compares the whole run with the image, not only its last sector.
  return cdrom_resident_complete_read(lba, sector_count, data, resident_cd_copy, &copy);
}

int psx_mod_resident_cd_sector(uint32_t lba, const uint8_t* data) {
  if (psx_mod_host_output_scope()) return 0;
  return cdrom_resident_feed_sector(lba, data);
}

}  // extern "C"
