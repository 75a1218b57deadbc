// The manifest's [[patch]] entries: guarded byte replacements in the main executable or on the disc, as a literal,
// an encoded integer option (replace_from) or sparse fields, with their conditions. Everything accepted here is
// applicable in shape: values fit their guards and encodings, fields do not overlap, disc patches stay inside one
// sector of a 32-bit sector index. Called by read_manifest after the requirements; any thread.
#include <string>
#include <utility>
#include <vector>

#include "modpkg/manifest_reader.h"
#include "modpkg/mod_validate.h"

namespace TovrikV4::manifest_reader {

using namespace manifest_toml;

namespace {

constexpr int64_t kRawSectorBytes = 2352;
// Counts the user data of a sector alone, so the same disc position has different offsets in the
// two address spaces.
constexpr int64_t kUserSectorBytes = 2048;
// An exclusive end: the last valid guest address is one less. The literal must be 64-bit, since
// shifting a 32-bit one by 32 is undefined.
constexpr uint64_t kGuestSpaceBytes = 1ull << 32;

// Does no bounds check, so the caller must ensure that four bytes exist from `at`. The bytes 01 80
// 04 3C give 0x3C048001.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// LUI rt, hi then ORI rt, rt, lo on the same non-zero register: the only pair whose immediates carry one 32-bit
// value. `at` + 8 must lie within the guard.
bool linked_lui_ori(const std::vector<uint8_t>& guard, size_t at) {
  const uint32_t lui = le32(guard, at);
  const uint32_t ori = le32(guard, at + 4);
  const uint32_t reg = (lui >> 16) & 31;
  // LUI must have a zero source field, and ORI must read and write the register LUI loaded. For
  // example 0x3C048001 followed by 0x34840000 passes, with register 4 in all three places.
  // Register zero is refused because MIPS discards writes to it.
  return (lui >> 26) == 0x0F && ((lui >> 21) & 31) == 0 && reg != 0 && (ori >> 26) == 0x0D &&
         ((ori >> 21) & 31) == reg && ((ori >> 16) & 31) == reg;
}

// `offset` + `width` <= `size`, for offsets that may be anywhere in int64's non-negative range.
bool fits(int64_t offset, int64_t width, size_t size) {
  // Subtracting the width from the size avoids a sum that could overflow, and the width is
  // compared first so the subtraction cannot wrap. With size 8 and width 4, offset 4 fits and
  // offset 5 does not.
  return offset >= 0 && width >= 0 && static_cast<uint64_t>(width) <= size &&
         static_cast<uint64_t>(offset) <= size - static_cast<uint64_t>(width);
}

// Describes a replacement whose bytes come from an option's value. read_patches must have set the
// feature, target, address and expected bytes already, since the checks here read all four.
void read_replace_from(Context& c, const ModManifestValue& patch_entry, ModPatch& patch) {
  gate(c, 2, "replace_from requires format_version 2");
  const ModManifestValue& t = toml::find(patch_entry, "replace_from");
  (void)t.as_table();
  only_keys(t, {"option", "encoding", "offset", "addend", "omit_when_default"}, "replace_from");
  patch.option = req_text(t, "option");
  const std::string encoding = req_text(t, "encoding");
  patch.offset = len_int(t, "offset", 0);
  patch.addend = len_int(t, "addend", 0);
  patch.omit_when_default = len_bool(t, "omit_when_default", false);
  if (patch.offset < 0) mod_manifest_fail("replace_from offset must not be negative");
  if (!parse_value_encoding(encoding, patch.encoding)) mod_manifest_fail("replace_from encoding is unsupported");
  const bool mips = patch.encoding == ModValueEncoding::mips_lui_ori_u32;
  // This second gate can only run once the encoding is parsed. The plain encodings need no more
  // than the version demanded at the top.
  if (mips || patch.omit_when_default)
    gate(c, 3, "typed MIPS encodings and omit_when_default require format_version 3");
  // The lookup is limited to the patch's own feature, so a patch cannot take its value from
  // another feature's option.
  const ModOption* o = integer_option(c.package, patch.feature, patch.option);
  if (!o) mod_manifest_fail("replace_from must reference a same-feature integer option");
  if (!fits(patch.offset, mod_encoding_width(patch.encoding), patch.expected.size()))
    mod_manifest_fail("replace_from value exceeds expected byte range");
  // The whole option is passed, not a current value, because the user's choice is not known while
  // the manifest is read.
  if (!range_fits_encoding(*o, patch.addend, patch.encoding))
    mod_manifest_fail("replace_from option range/addend does not fit encoding");
  if (mips) {
    // In this form the guard must be the instruction pair and nothing else. MIPS instructions lie
    // on four-byte boundaries, so address 0x80010004 is accepted and 0x80010006 is not.
    if (patch.target != ModPatchTarget::main_exe || patch.expected.size() != 8 || patch.offset != 0 ||
        patch.addend != 0 || patch.address % 4 != 0)
      mod_manifest_fail(
          "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero "
          "without an addend");
    // The size test above guarantees the eight bytes this call reads without checking.
    if (!linked_lui_ori(patch.expected, 0))
      mod_manifest_fail("typed MIPS encoding guard is not a linked LUI/ORI register pair");
  }
}

// Splits one guard into separately written pieces, each a literal or an encoded option. Guard
// bytes that no field claims are still part of the expected bytes, so they can pin down the
// location without being replaced.
void read_fields(Context& c, const ModManifestValue& patch_entry, ModPatch& patch) {
  gate(c, 4, "sparse patch fields require format_version 4");
  const auto& array = toml::find(patch_entry, "fields").as_array();
  if (array.empty()) mod_manifest_fail("sparse patch fields must not be empty");
  std::vector<std::pair<uint64_t, uint64_t>> claimed;  // [begin, end) byte ranges of earlier fields
  for (const ModManifestValue& entry : array) {
    (void)entry.as_table();
    only_keys(entry, {"offset", "replace", "option", "encoding", "addend"}, "sparse patch field");
    ModPatchField f;
    f.offset = opt_int(entry, "offset", 0);
    if (f.offset < 0) mod_manifest_fail("sparse patch field offset must not be negative");
    const bool literal_key = has(entry, "replace");
    // Any one of the three keys marks the field as dynamic. An addend beside a literal is
    // therefore an error rather than being ignored.
    const bool dynamic_key = has(entry, "option") || has(entry, "encoding") || has(entry, "addend");
    // Equal flags mean the field has both forms or neither.
    if (literal_key == dynamic_key)
      mod_manifest_fail("sparse patch field requires exactly one of literal replace or option encoding");
    int64_t width = 0;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    // The offset is known to be non-negative, so the cast is exact, and adding a field's length to
    // it below cannot wrap 64 bits.
    const uint64_t at = static_cast<uint64_t>(f.offset);
    if (literal_key) {
      if (!parse_hex_bytes(req_text(entry, "replace"), f.replace) || f.replace.empty())
        mod_manifest_fail("sparse patch literal field must be non-empty hex");
      width = static_cast<int64_t>(f.replace.size());
      ranges.push_back({at, at + f.replace.size()});
    } else {
      // The dynamic form may have been recognised from a lone addend or just one of the two keys,
      // so both are required here.
      if (!has(entry, "option") || !has(entry, "encoding"))
        mod_manifest_fail("sparse dynamic field requires option and encoding");
      f.option = req_text(entry, "option");
      const std::string encoding = req_text(entry, "encoding");
      f.addend = len_int(entry, "addend", 0);
      if (!parse_value_encoding(encoding, f.encoding))
        mod_manifest_fail("sparse dynamic field encoding is unsupported");
      const ModOption* o = integer_option(c.package, patch.feature, f.option);
      if (!o) mod_manifest_fail("sparse dynamic field must reference a same-feature integer option");
      if (!range_fits_encoding(*o, f.addend, f.encoding))
        mod_manifest_fail("sparse dynamic field option range/addend does not fit encoding");
      width = mod_encoding_width(f.encoding);
      if (f.encoding == ModValueEncoding::mips_lui_ori_u32) {
        // Alignment is judged on the field's final address, not on the patch's: a patch at 0x1002
        // with a field at offset 2 gives 0x1004 and passes.
        const bool aligned = (static_cast<uint64_t>(patch.address) + at) % 4 == 0;
        // The order of the tests matters: fits must come before linked_lui_ori, which reads eight
        // bytes from the offset without a bounds check.
        if (f.addend != 0 || patch.target != ModPatchTarget::main_exe || !aligned ||
            !fits(f.offset, 8, patch.expected.size()) || !linked_lui_ori(patch.expected, at))
          mod_manifest_fail(
              "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend");
        // Only the two 16-bit immediates belong to the value.
        ranges.push_back({at, at + 2});
        // A pair at offset 0 claims bytes 0 to 1 and 4 to 5. Bytes 2 to 3 and 6 to 7 hold the
        // opcodes and registers and stay unclaimed.
        ranges.push_back({at + 4, at + 6});
      } else {
        ranges.push_back({at, at + static_cast<uint64_t>(width)});
      }
    }
    // Bounds use the full width of the encoding, even where the claimed ranges cover only part of
    // it.
    if (!fits(f.offset, width, patch.expected.size())) mod_manifest_fail("sparse patch field exceeds expected guard");
    // Ranges exclude their end, so neighbours may touch: 0 to 2 and 2 to 4 do not overlap, while 0
    // to 3 and 2 to 4 do.
    for (const auto& [b, e] : ranges)
      for (const auto& [cb, ce] : claimed)
        if (b < ce && cb < e) mod_manifest_fail("sparse patch fields overlap");
    // Added only after the comparison, so a field is never tested against its own ranges.
    claimed.insert(claimed.end(), ranges.begin(), ranges.end());
    patch.fields.push_back(std::move(f));
  }
}

// Checks where the whole guard lies, whichever replacement form is used. The address must already
// be non-negative, because it is cast to unsigned.
void check_location(const ModPatch& patch) {
  const uint64_t address = static_cast<uint64_t>(patch.address);
  const uint64_t length = patch.expected.size();
  if (patch.target == ModPatchTarget::main_exe) {
    // The length is tested first so the subtraction cannot wrap. An 8-byte guard may start no
    // higher than 0xFFFFFFF8.
    if (length > kGuestSpaceBytes || address > kGuestSpaceBytes - length)
      mod_manifest_fail("main_exe patch exceeds 32-bit guest address space");
    return;
  }
  const uint64_t sector = patch.target == ModPatchTarget::disc_raw ? kRawSectorBytes : kUserSectorBytes;
  // For disc_user, offset 4090 is byte 2042 of its sector, so six bytes fit and seven would cross
  // into the next.
  if (address % sector + length > sector) mod_manifest_fail("disc patch may not cross a sector boundary");
  // Testing the first sector is enough, because the check above has confined the patch to one.
  if (address / sector >= (1ull << 32)) mod_manifest_fail("disc patch LBA exceeds runtime index range");
}

// Adds a comparison with an integer option as a further condition on the patch. It is stored apart
// from the ordinary conditions and marked by its own flag.
void read_when_integer(Context& c, const ModManifestValue& patch_entry, ModPatch& patch) {
  gate(c, 4, "when_integer requires format_version 4");
  const ModManifestValue& t = toml::find(patch_entry, "when_integer");
  (void)t.as_table();
  only_keys(t, {"op", "value", "option"}, "when_integer");
  patch.has_when_integer = true;
  patch.when_integer_option = req_text(t, "option");
  const std::string op = req_text(t, "op");
  patch.when_integer_value = req_int(t, "value");
  static const std::pair<const char*, ModIntegerPredicateOp> kOps[] = {
      {"eq", ModIntegerPredicateOp::eq}, {"ne", ModIntegerPredicateOp::ne}, {"lt", ModIntegerPredicateOp::lt},
      {"le", ModIntegerPredicateOp::le}, {"gt", ModIntegerPredicateOp::gt}, {"ge", ModIntegerPredicateOp::ge}};
  bool known = false;
  for (const auto& [name, value] : kOps)
    if (op == name) {
      patch.when_integer_op = value;
      known = true;
    }
  if (!known) mod_manifest_fail("when_integer op must be eq, ne, lt, le, gt, or ge");
  const ModOption* o = integer_option(c.package, patch.feature, patch.when_integer_option);
  if (!o) mod_manifest_fail("when_integer must reference a same-feature integer option");
  const int64_t v = patch.when_integer_value;
  // The bounds apply to all six operators, including the ordering ones.
  if (v < o->min || v > o->max) mod_manifest_fail("when_integer value is outside option bounds");
  const bool equality = patch.when_integer_op == ModIntegerPredicateOp::eq ||
                        patch.when_integer_op == ModIntegerPredicateOp::ne;
  // A value between two steps could never be equal to the option, so eq and ne refuse it; the
  // ordering operators accept it. With min -10 and step 5, value 0 is 10 away and passes, while 3
  // is 13 away and fails. The distance is taken unsigned because a signed one could overflow, and
  // step is tested first to avoid dividing by zero.
  if (equality &&
      (o->step < 1 || (static_cast<uint64_t>(v) - static_cast<uint64_t>(o->min)) % static_cast<uint64_t>(o->step) != 0))
    mod_manifest_fail("when_integer equality value is not selectable");
}

}  // namespace

// Each entry settles its location and expected bytes first, then its replacement form, then its
// conditions. The form readers depend on the earlier parts, so this order must stay.
void read_patches(Context& c) {
  ModPackage& p = c.package;
  if (!has(c.root, "patch")) return;
  int64_t index = 0;
  for (const ModManifestValue* entry : table_array(c.root, "patch")) {
    ModPatch patch;
    // Without explicit features the patch is filed under the fixed name "legacy", which must exist
    // as a feature for the lookup below to succeed.
    patch.feature = c.feature_style ? req_text(*entry, "feature") : "legacy";
    if (!find_feature(p, patch.feature)) mod_manifest_fail("patch references unknown feature");
    const std::string target = req_text(*entry, "target");
    if (target == "main_exe") {
      patch.target = ModPatchTarget::main_exe;
      patch.address = req_int(*entry, "address");
      if (patch.address < 0) mod_manifest_fail("patch address is negative");
    } else if (target == "disc_raw" || target == "disc" || target == "disc_user") {
      // Plain "disc" is accepted as another spelling of disc_raw. Disc targets take their position
      // from the offset key, the executable from address.
      patch.target = target == "disc_user" ? ModPatchTarget::disc_user : ModPatchTarget::disc_raw;
      patch.address = req_int(*entry, "offset");
      if (patch.address < 0) mod_manifest_fail("patch offset is negative");
    } else {
      mod_manifest_fail("patch target must be main_exe, disc_raw, or disc_user");
    }
    if (!parse_hex_bytes(req_text(*entry, "expected"), patch.expected) || patch.expected.empty())
      mod_manifest_fail("patch expected must be non-empty hex");
    // Counting the keys catches both a patch with no replacement and one with several.
    const int forms = int(has(*entry, "replace")) + int(has(*entry, "replace_from")) + int(has(*entry, "fields"));
    if (forms != 1) mod_manifest_fail("patch requires exactly one of replace, replace_from, or fields");
    if (has(*entry, "replace")) {
      // Equal length keeps the replacement on exactly the bytes the guard covers.
      if (!parse_hex_bytes(req_text(*entry, "replace"), patch.replace) ||
          patch.replace.size() != patch.expected.size())
        mod_manifest_fail("patch expected/replace must be equal-length non-empty hex");
    } else if (has(*entry, "replace_from")) {
      read_replace_from(c, *entry, patch);
    } else {
      read_fields(c, *entry, patch);
    }
    check_location(patch);
    // An explicit order replaces the default but does not move the count, so later entries still
    // default to their position in the file.
    patch.order = len_int(*entry, "order", index);
    read_conditions(*entry, p.options, patch.feature, "patch", patch.conditions);
    // As with derived discs, the single pair repeats only the first condition; the full set stays
    // in conditions.
    if (!patch.conditions.empty()) {
      patch.when_option = patch.conditions.begin()->first;
      patch.when_value = patch.conditions.begin()->second;
    }
    if (has(*entry, "when_integer")) read_when_integer(c, *entry, patch);
    p.patches.push_back(std::move(patch));
    ++index;
  }
}

}  // namespace TovrikV4::manifest_reader
