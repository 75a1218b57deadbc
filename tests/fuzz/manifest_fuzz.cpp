// manifest.toml: the input becomes the manifest of a scratch package folder that also holds the payload p.bin
// (the bytes "payload-bytes") and the patch d.vcdiff. read_manifest must end true or false, never throw, and
// refuse with a message that begins with the manifest path and ": ". An accepted package must keep the promises
// the resolver and the mod runtime rely on: one form per patch, values and fields inside their guards and apart,
// disc patches inside one sector of a 32-bit sector index, overlays inside that index, lower-case digests, ids
// that follow the identifier rule.
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "modpkg/mod_package_manager.h"
#include "modpkg/mod_validate.h"
#include "platform/plat_file.h"

using namespace TovrikV4;

namespace {

void check(bool ok, const char* promise, const std::string& text) {
  if (!ok) fuzz::fail(promise, text);
}

// An empty digest passes because it counts as not given. Digests that must be present are tested
// with valid_lower_sha256 directly instead.
bool digest_or_empty(const std::string& s) { return s.empty() || valid_lower_sha256(s); }

// All offsets in a patch are measured against the guard, so the length of p.expected is the bound
// for the literal, the dynamic value and every field.
void check_patch(const ModPatch& p, const std::string& text) {
  const int forms = int(!p.replace.empty()) + int(!p.option.empty()) + int(!p.fields.empty());
  check(forms == 1, "a patch has exactly one of replace, replace_from and fields", text);
  check(!p.expected.empty(), "a patch has a guard", text);
  const uint64_t size = p.expected.size();
  if (!p.replace.empty()) check(p.replace.size() == size, "a literal replacement matches its guard", text);
  if (!p.option.empty()) {
    const uint64_t width = static_cast<uint64_t>(mod_encoding_width(p.encoding));
    // The sign is tested before the cast counts, since a negative offset would turn into a huge
    // unsigned one. With an 8-byte guard and a width of 4, offsets 0 to 4 pass.
    check(p.offset >= 0 && static_cast<uint64_t>(p.offset) + width <= size, "replace_from lies inside the guard", text);
  }
  std::vector<std::pair<uint64_t, uint64_t>> claimed;
  for (const ModPatchField& f : p.fields) {
    check(f.replace.empty() != f.option.empty(), "a field is literal or dynamic", text);
    const uint64_t at = static_cast<uint64_t>(f.offset);
    const uint64_t width = f.replace.empty() ? static_cast<uint64_t>(mod_encoding_width(f.encoding)) : f.replace.size();
    // Testing width <= size first keeps size - width from wrapping below zero, and comparing at
    // with that difference avoids a sum that could overflow.
    check(f.offset >= 0 && width <= size && at <= size - width, "a field lies inside the guard", text);
    std::vector<std::pair<uint64_t, uint64_t>> mine;
    // A lui/ori pair writes only the 16-bit immediates of two adjacent instructions. The field
    // therefore claims two ranges, and the opcode bytes at + 2 to at + 4 stay free for another
    // field.
    if (f.replace.empty() && f.encoding == ModValueEncoding::mips_lui_ori_u32) {
      mine = {{at, at + 2}, {at + 4, at + 6}};
    } else {
      mine = {{at, at + width}};
    }
    // Ranges are half-open: [0,2) and [2,4) are apart, while [0,4) and [2,6) collide. Comparing
    // with earlier fields alone is enough, as each pair meets once.
    for (const auto& [b, e] : mine)
      for (const auto& [cb, ce] : claimed) check(!(b < ce && cb < e), "fields lie apart", text);
    claimed.insert(claimed.end(), mine.begin(), mine.end());
  }
  const uint64_t address = static_cast<uint64_t>(p.address);
  check(p.address >= 0, "a patch address is not negative", text);
  if (p.target == ModPatchTarget::main_exe) {
    // The end is exclusive, so four bytes at 0xFFFFFFFC sum to exactly 2^32 and still pass.
    check(address + size <= (1ull << 32), "a main_exe patch stays in the guest address space", text);
  } else {
    const uint64_t sector = p.target == ModPatchTarget::disc_raw ? 2352 : 2048;
    // With 2048-byte sectors, address 4090 lies at 2042 within its sector, so 6 bytes fit and 7
    // would cross into the next one.
    check(address % sector + size <= sector, "a disc patch stays inside one sector", text);
    check(address / sector < (1ull << 32), "a disc patch's sector fits the runtime index", text);
  }
}

void check_package(const ModPackage& p, const std::string& text) {
  check(p.format_version >= 1 && p.format_version <= 11, "the format version is supported", text);
  check(valid_identifier(p.id) && parse_semver(p.version).valid && !p.name.empty(), "package identity", text);
  check(!p.targets.empty() && !p.features.empty(), "targets and features", text);
  for (const ModFeature& f : p.features) check(valid_identifier(f.id) && !f.name.empty(), "feature identity", text);
  for (const ModOption& o : p.options) {
    check(valid_identifier(o.id) && find_feature(p, o.feature), "option identity", text);
    check(valid_option_value(o, o.default_value), "an option's default is one of its values", text);
  }
  for (const ModResource& r : p.resources) check(digest_or_empty(r.sha256), "resource digests are lower case", text);
  for (const ModPatch& x : p.patches) check_patch(x, text);
  for (const ModOverlay& o : p.overlays) {
    check(valid_lower_sha256(o.sha256) && digest_or_empty(o.expected_sha256), "overlay digests are lower case", text);
    const uint64_t sector = o.target == ModPatchTarget::disc_raw ? 2352 : 2048;
    check(o.offset >= 0 && o.size >= 1, "an overlay has bytes", text);
    // The last byte decides, hence the - 1: offset 2048 with size 2048 ends at byte 4095, in
    // sector 1. The check above has to come first, because size 0 at offset 0 would wrap.
    check((static_cast<uint64_t>(o.offset) + static_cast<uint64_t>(o.size) - 1) / sector < (1ull << 32),
          "an overlay ends inside the runtime's sector index", text);
  }
  // Without overlays a target's disc digest is not looked at here.
  if (!p.overlays.empty())
    for (const ModTarget& t : p.targets) check(valid_lower_sha256(t.disc_sha256), "overlay targets name a disc", text);
  for (const ModDerivedDisc& d : p.derived_discs)
    check(valid_lower_sha256(d.patch_sha256) && valid_lower_sha256(d.output_sha256) && d.output_size >= 1,
          "derived disc identity", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The folder and its two side files are made once per process; each input replaces only
  // manifest.toml.
  static const std::filesystem::path dir = [] {
    const auto d = fuzz::scratch() / "package";
    std::filesystem::create_directories(d);
    fuzz::write_file(d / "p.bin", "payload-bytes", 13);
    // The length is passed explicitly because the literal contains zero bytes, which would end a C
    // string early.
    fuzz::write_file(d / "d.vcdiff", "\xD6\xC3\xC4\x00\x00", 5);
    return d;
  }();
  const auto path = dir / "manifest.toml";
  fuzz::write_file(path, data, size);
  const std::string text(reinterpret_cast<const char*>(data), size);
  ModPackage package;
  std::string error;
  bool ok = false;
  try {
    ok = ModPackageManager::read_manifest(path, package, &error);
  } catch (const std::exception& e) {
    fuzz::fail("read_manifest threw", e.what());
  } catch (...) {
    fuzz::fail("read_manifest threw", "a non-standard exception");
  }
  if (!ok) {
    const std::string prefix = plat_path_to_utf8(path) + ": ";
    // An empty error, or one shorter than the prefix, compares unequal and fails too, so a silent
    // refusal is caught here.
    check(error.compare(0, prefix.size(), prefix) == 0, "a refusal begins with the manifest path", error);
    return 0;
  }
  check_package(package, text);
  return 0;
}
