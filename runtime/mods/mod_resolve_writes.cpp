// Guarded writes of a declarative package: which [[patch]] entries the selection picks, their order, and how option
// values become bytes through the four value encodings. Called by resolve for each active declarative package;
// any thread, no state.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "modpkg/mod_rules.h"
#include "modpkg/mod_validate.h"
#include "mods/mod_resolve.h"

namespace TovrikV4 {

namespace {

using Write = ModResolution::Write;

bool integer_predicate_holds(ModIntegerPredicateOp op, int64_t a, int64_t b) {
  switch (op) {
    case ModIntegerPredicateOp::eq: return a == b;
    case ModIntegerPredicateOp::ne: return a != b;
    case ModIntegerPredicateOp::lt: return a < b;
    case ModIntegerPredicateOp::le: return a <= b;
    case ModIntegerPredicateOp::gt: return a > b;
    case ModIntegerPredicateOp::ge: return a >= b;
  }
  return false;
}

// v + addend for a canonical integer text; false for another text or a sum beyond signed 64 bits (tested before
// adding, so the sum never overflows).
bool encoded_value(const std::string& text, int64_t addend, int64_t& out) {
  int64_t v = 0;
  if (!parse_canonical_int64(text, v)) return false;
  if (addend > 0 && v > std::numeric_limits<int64_t>::max() - addend) return false;
  if (addend < 0 && v < std::numeric_limits<int64_t>::min() - addend) return false;
  out = v + addend;
  return true;
}

void put_le(std::vector<uint8_t>& bytes, size_t at, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

bool patch_selected(const ModPackage& package, const ModSelection& selection, const ModPatch& patch) {
  const ModFeature* feature = find_feature(package, patch.feature);
  if (!feature || !effective_feature_enabled(package, selection, *feature)) return false;
  if (!conditions_match(package, selection, patch.feature, patch.conditions)) return false;
  if (patch.has_when_integer) {
    int64_t v = 0;
    if (!parse_canonical_int64(effective_option_value(package, selection, patch.feature, patch.when_integer_option),
                               v))
      return false;
    if (!integer_predicate_holds(patch.when_integer_op, v, patch.when_integer_value)) return false;
  }
  return true;
}

// The replacement of a replace_from patch; false for a value the encoding cannot hold (or that would reach past
// the guard, which the manifest reader already refuses).
bool encode_replace_from(const ModPatch& patch, int64_t e, std::vector<uint8_t>& replacement) {
  replacement = patch.expected;
  if (patch.encoding == ModValueEncoding::mips_lui_ori_u32) {
    // The immediates of the LUI at 0 and the ORI at 4; the halves are independent (no carry between them).
    if (e < 0 || e > 0xFFFFFFFFll || replacement.size() < 8) return false;
    replacement[0] = uint8_t(e >> 16);
    replacement[1] = uint8_t(e >> 24);
    replacement[4] = uint8_t(e);
    replacement[5] = uint8_t(e >> 8);
    return true;
  }
  const int width = mod_encoding_width(patch.encoding);
  if (e < 0 || e > mod_encoding_largest(patch.encoding)) return false;
  if (patch.offset < 0 || uint64_t(patch.offset) + uint64_t(width) > replacement.size()) return false;
  put_le(replacement, size_t(patch.offset), uint64_t(e), width);
  return true;
}

bool run_matches_guard(const std::vector<uint8_t>& expected, uint64_t offset, const std::vector<uint8_t>& bytes) {
  if (offset > expected.size() || bytes.size() > expected.size() - offset) return false;
  return std::equal(bytes.begin(), bytes.end(), expected.begin() + std::ptrdiff_t(offset));
}

// The owned runs of a sparse patch; false at the first field whose option cannot be encoded (`failed_option` names
// it).
bool sparse_runs(const ModPackage& package, const ModSelection& selection, const ModPatch& patch,
                 std::vector<Write::Field>& runs, std::string& failed_option) {
  for (const ModPatchField& field : patch.fields) {
    std::vector<Write::Field> made;
    const uint64_t at = uint64_t(field.offset);
    if (field.option.empty()) {
      made.push_back({at, field.replace});
    } else {
      int64_t e = 0;
      const std::string text = effective_option_value(package, selection, patch.feature, field.option);
      bool ok = field.offset >= 0 && encoded_value(text, field.addend, e);
      if (ok && field.encoding == ModValueEncoding::mips_lui_ori_u32) {
        ok = e >= 0 && e <= 0xFFFFFFFFll;
        if (ok) {
          const uint64_t u = uint64_t(e);
          made.push_back({at, {uint8_t(u >> 16), uint8_t(u >> 24)}});
          made.push_back({at + 4, {uint8_t(u), uint8_t(u >> 8)}});
        }
      } else if (ok) {
        ok = e >= 0 && e <= mod_encoding_largest(field.encoding);
        if (ok) {
          std::vector<uint8_t> bytes(size_t(mod_encoding_width(field.encoding)));
          put_le(bytes, 0, uint64_t(e), int(bytes.size()));
          made.push_back({at, std::move(bytes)});
        }
      }
      if (!ok) {
        failed_option = field.option;
        return false;
      }
    }
    for (Write::Field& run : made)
      if (!run_matches_guard(patch.expected, run.offset, run.bytes)) runs.push_back(std::move(run));
  }
  std::stable_sort(runs.begin(), runs.end(),
                   [](const Write::Field& a, const Write::Field& b) { return a.offset < b.offset; });
  return true;
}

}  // namespace

void mod_resolve_patch_writes(const ModPackage& package, const ModSelection& selection, std::vector<Write>& writes,
                              std::vector<std::string>& errors) {
  std::vector<const ModPatch*> chosen;
  for (const ModPatch& patch : package.patches)
    if (patch_selected(package, selection, patch)) chosen.push_back(&patch);
  std::stable_sort(chosen.begin(), chosen.end(),
                   [](const ModPatch* a, const ModPatch* b) { return a->order < b->order; });

  for (const ModPatch* patch : chosen) {
    Write w;
    w.target = patch->target;
    w.address = uint64_t(patch->address);
    w.expected = patch->expected;
    w.package = package.id;
    w.feature = patch->feature;
    const std::string prefix = package.id + "/" + patch->feature + ": ";
    if (!patch->replace.empty()) {
      w.replacement = patch->replace;
    } else if (!patch->option.empty()) {
      const std::string text = effective_option_value(package, selection, patch->feature, patch->option);
      if (patch->omit_when_default) {
        const ModOption* option = find_option(package, patch->feature, patch->option);
        if (option && text == option->default_value) continue;
      }
      int64_t e = 0;
      if (!encoded_value(text, patch->addend, e) || !encode_replace_from(*patch, e, w.replacement)) {
        errors.push_back(prefix + "could not encode replace_from option " + patch->option);
        continue;
      }
      // An unchanged guard is no write, unless the patch insists on it whenever the value differs from the default.
      if (w.replacement == w.expected && !patch->omit_when_default) continue;
    } else {
      std::string failed;
      if (!sparse_runs(package, selection, *patch, w.fields, failed)) {
        errors.push_back(prefix + "could not encode sparse field option " + failed);
        continue;
      }
      if (w.fields.empty()) continue;
    }
    writes.push_back(std::move(w));
  }
}

}  // namespace TovrikV4
