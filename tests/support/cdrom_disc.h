// The disc fixture of tests/disc mounted in the CD-ROM controller: the small ISO9660 data track (FILE.BIN at LBA
// 21-22) written raw (2352-byte mode 2 form 1 sectors) or cooked (2048-byte sectors) into the test's scratch folder
// and opened by cdrom_init, which also resets the controller. Header-only: test programs that link the CD-ROM
// controller include it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cdrom_spu/cdrom.h"
#include "disc/disc_fixture.h"
#include "support/test_tmp.h"

enum class CdromFixture { Raw, Cooked };

// The fixture image of `sectors` data sectors (at least disc_fixture::kMinSectors).
inline std::vector<uint8_t> tovrik_cdrom_fixture_image(CdromFixture kind, uint32_t sectors = 40) {
  std::vector<uint8_t> user = disc_fixture::iso_user_sectors(sectors);
  return kind == CdromFixture::Raw ? disc_fixture::raw_sectors(user, 0, 2) : user;
}

// Writes `image` as `name` into the test's fresh scratch folder and mounts it; returns its path.
inline std::filesystem::path tovrik_cdrom_mount_image(const std::vector<uint8_t>& image, const std::string& name) {
  const std::filesystem::path p = tovrik_test_dir() / name;
  disc_fixture::write_file(p, image);
  cdrom_init(p.string().c_str());
  return p;
}

// Mounts the fixture (raw as "disc.bin", cooked as "disc.iso").
inline std::filesystem::path tovrik_cdrom_mount_fixture(CdromFixture kind, uint32_t sectors = 40) {
  return tovrik_cdrom_mount_image(tovrik_cdrom_fixture_image(kind, sectors),
                                  kind == CdromFixture::Raw ? "disc.bin" : "disc.iso");
}

// The user data of the fixture's sector `lba`, as the drive delivers it in 2048-byte mode.
inline std::vector<uint8_t> tovrik_cdrom_fixture_user(uint32_t lba, uint32_t sectors = 40) {
  std::vector<uint8_t> user = disc_fixture::iso_user_sectors(sectors);
  return std::vector<uint8_t>(user.begin() + lba * disc_fixture::kUser, user.begin() + (lba + 1) * disc_fixture::kUser);
}
