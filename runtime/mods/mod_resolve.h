// The stages of ModPackageManager::resolve that stand on their own: the guarded writes of one declarative package,
// the plan-wide consistency checks and the plan fingerprint text. resolve (mod_resolve.cpp) runs them in order; the
// tests and benchmarks call them directly. No state; any thread, inputs only read except the plan being checked.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "modpkg/mod_package.h"
#include "modpkg/mod_resolution.h"
#include "modpkg/mod_selection.h"

namespace TovrikV4 {

// The writes of the selected [[patch]] entries of a declarative package under `selection`, ordered by `order`
// (stable), appended to `writes`. A value that cannot be encoded appends "<package>/<feature>: could not encode
// replace_from option <o>" or "... sparse field option <o>" to `errors` and drops that patch only.
void mod_resolve_patch_writes(const ModPackage& package, const ModSelection& selection,
                              std::vector<ModResolution::Write>& writes, std::vector<std::string>& errors);

// The target's name in plan texts: "main_exe", "disc_raw" or "disc_user".
const char* mod_patch_target_name(ModPatchTarget target);

// `v` in lower-case hexadecimal without leading zeros ("0" for zero).
std::string mod_hex(uint64_t v);

// "main_exe:0x<p>-0x<p+1>" (disc_raw, disc_user likewise), positions in lower-case hexadecimal.
std::string mod_byte_location(ModPatchTarget target, uint64_t position);

// The plan-wide checks, in order: derived-disc provider count, plugin duplicates and collisions, write validity and
// collisions, overlay collisions. Replaces plugins, writes and overlays by the accepted lists (identical entries
// merged); every disagreement appends to `errors`, a collision also to `diagnostics` (newcomer first, the accepted
// entry as the other party).
void mod_check_plan(ModResolution& plan);

// The canonical text the plan fingerprint hashes: source disc, each package of `plan.packages` with its feature
// states and option values under `selections` (host-only features left out), then every write, overlay, derived
// disc, plugin and resource of the plan. One line feed after every line.
std::string mod_plan_fingerprint_text(const ModResolution& plan, const std::map<std::string, ModSelection>& selections,
                                      const std::string& disc_sha256);

}  // namespace TovrikV4
