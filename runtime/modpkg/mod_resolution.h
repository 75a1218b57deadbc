// The resolution plan: everything the package manager derives from the installed packages and the player's
// selections for one game and disc, as a plain value the mod runtime copies into its own state and installs, the
// launcher's mod provider lists, and feature option queries read. Produced only by resolution; the effective
// selections fill its implicit features and requirement diagnostics. Any thread, read-only once produced.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "modpkg/mod_package.h"
#include "modpkg/mod_selection.h"

namespace TovrikV4 {

// One guarded byte write of a plan (ModResolution::Write; at namespace scope so the built-in resolver's signature
// can name it): `expected` must be found at `address` first. A whole write carries `replacement` (the length of
// `expected`); a sparse write leaves it empty and owns only its `fields`, ascending and inside the guard.
struct ModResolutionWrite {
  struct Field {
    uint64_t offset = 0;  // inside the guard
    std::vector<uint8_t> bytes;  // never empty
  };
  ModPatchTarget target = ModPatchTarget::main_exe;
  uint64_t address = 0;  // guest address, or a byte offset in the raw (2352) or user (2048) sector space
  std::vector<uint8_t> expected;
  std::vector<uint8_t> replacement;
  std::vector<Field> fields;
  std::string package;
  std::string feature;
};

struct ModResolution {
  using Write = ModResolutionWrite;

  // A verified replacement of disc bytes; `expected_sha256` is the digest of the bytes it replaces.
  struct Overlay {
    ModPatchTarget target = ModPatchTarget::disc_raw;
    uint64_t offset = 0;
    std::vector<uint8_t> payload;
    std::string sha256;
    std::string expected_sha256;
    std::string package;
    std::string feature;
  };

  // A recipe for a whole replacement image built from the source disc.
  struct DerivedDisc {
    std::string kind = "vcdiff";
    std::filesystem::path patch;
    std::string patch_sha256;
    uint64_t output_size = 0;
    std::string output_sha256;
    std::string package;
  };

  struct Plugin {
    std::string id;
    std::string package;
    std::string feature;
    bool netplay_local_view = false;
    bool netplay_input = false;
    bool netplay_host_output = false;
    bool netplay_host_only = false;
  };

  // A bound feature resource; `data` holds the verified bytes only when `sha256` is declared, and is shared (never
  // copied) between copies of the plan.
  struct Resource {
    std::string package;
    std::string feature;
    std::string id;
    std::filesystem::path path;  // never empty
    std::string format;
    std::string sha256;
    std::shared_ptr<const std::vector<uint8_t>> data;
  };

  // A structured report; `message` is also one of `errors`. `location` is "plugin:<id>", a byte location, or
  // "requirement:<package>/<feature>".
  struct Diagnostic {
    std::string message;
    std::string location;
    std::string package;
    std::string feature;
    std::string other_package;
    std::string other_feature;
  };

  // A feature that is on only because the requirement of `required_by_package`/`required_by_feature` needs it.
  struct ImplicitFeature {
    std::string package;
    std::string feature;
    std::string required_by_package;
    std::string required_by_feature;
  };

  bool ok = false;  // then `errors` is empty
  std::string fingerprint;  // 64 lower-case hexadecimal digits; empty on failure
  std::vector<const ModPackage*> packages;  // into the manager's catalogue, valid until it is rescanned
  std::vector<Write> writes;
  std::vector<Overlay> overlays;
  std::vector<DerivedDisc> derived_discs;
  std::vector<Plugin> plugins;
  std::vector<Resource> resources;
  std::vector<Diagnostic> diagnostics;
  std::vector<ImplicitFeature> implicit_features;
  std::map<std::string, ModSelection> selections;  // the effective selections; filled only when `ok`
  std::vector<std::string> errors;
};

// What resolution hands a built-in resolver: the active packages (id -> package, ascending) and the effective
// selections (id -> selection) of the plan being built. Both live only for the resolve call.
struct ModBuiltinResolverContext {
  const std::map<std::string, const ModPackage*>& active_packages;
  const std::map<std::string, ModSelection>& selections;
};

}  // namespace TovrikV4
