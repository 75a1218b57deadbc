// Resolution of the player's selection into a plan: active packages, package checks and dependency order over
// scanned package folders; the write builder on hand-built packages; overlays, plugins and resources with real
// files and the real plugin registry; the plan-wide checks; the plan record; the fingerprint against Python's
// hashlib.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "modpkg/mod_rules.h"
#include "mods/mod_registry.h"
#include "platform/plat_file.h"
#include "platform/plat_process.h"
#include "resolve_fixture.h"

using namespace TovrikV4;
using namespace resolve_test;

namespace {

// Builds inputs at three levels and compares the resulting plan with literal lists of errors,
// writes and entries. Scratch tests go through manifest files, a scan and resolve; builder tests
// call mod_resolve_patch_writes on packages made in memory; plan checks fill a ModResolution by
// hand and run mod_check_plan over it. Plugins and resolvers are registered in a process-wide
// registry, which is why their ids carry a "res." prefix and must be registered before the resolve
// that needs them. The fingerprint tests compare the exact text first and then its digest.
void noop_plugin() {}

// Registered once per process; the registry keeps the first registration.
void register_plugins() {
  for (const char* id : {"res.x", "res.y", "res.host"}) (void)mod_register_activation_plugin(id, &noop_plugin);
}

// Keeps the order of the plan, so comparing the result also checks the dependency order.
std::vector<std::string> package_ids(const ModResolution& plan) {
  std::vector<std::string> out;
  for (const ModPackage* p : plan.packages) out.push_back(p->id);
  return out;
}

// Compares whole messages, for plans in which further errors may stand beside the expected one.
bool has_error(const ModResolution& plan, const std::string& message) {
  return std::find(plan.errors.begin(), plan.errors.end(), message) != plan.errors.end();
}

}  // namespace

// ---- Active packages, versions, dependency order, package checks ----

TEST(ResolveStages, ActivePackagesAndVersions) {
  // Each row installs one package "p"; select, if present, edits the stored selection between scan
  // and resolve.
  struct Case {
    const char* name;
    std::string tables;
    std::function<void(Scratch&)> select;
    std::vector<std::string> errors;
    std::vector<std::string> packages;
  };
  // An enabled package with a foreign target is an error, but one whose features are all off is
  // inactive and is left out without an error. Asking for version 9.9.9 while 1.0.0 is installed
  // fails instead of falling back to the installed one.
  const std::vector<Case> cases = {
      {"default-on feature, any target", target() + feature("f", true), nullptr, {}, {"p"}},
      {"target for another executable", target(kGame, std::string(64, 'a')) + feature("f", true), nullptr,
       {"package does not target this game/image: p"}, {}},
      {"every feature off, foreign target", target("SLUS-99999") + feature("f", false) + feature("g", false),
       nullptr, {}, {}},
      {"selection names an uninstalled version", target() + feature("f", true),
       [](Scratch& s) { s.m.selections["p"].version = "9.9.9"; },
       {"selected package/version is not installed: p"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    s.add("p", c.tables);
    s.scan();
    if (c.select) c.select(s);
    const ModResolution plan = s.resolve();
    EXPECT_EQ(plan.errors, c.errors);
    // ok must be true exactly when the error list is empty.
    EXPECT_EQ(plan.ok, c.errors.empty());
    EXPECT_EQ(package_ids(plan), c.packages);
  }
}

TEST(ResolveStages, DependencyOrderAndCycles) {
  const std::string on = target() + feature("f", true);
  auto dep = [](const std::string& id) { return "\n[[dependency]]\nid = \"" + id + "\"\nversion = \"*\"\n"; };
  {
    Scratch s;
    // alpha names gamma before beta, yet the plan lists beta first: delta comes before its two
    // users, alpha comes last, and beta and gamma, which do not depend on each other, stand in id
    // order.
    s.add("alpha", on + dep("gamma") + dep("beta"));
    s.add("beta", on + dep("delta"));
    s.add("gamma", on + dep("delta"));
    s.add("delta", on);
    s.scan();
    const ModResolution plan = s.resolve();
    ASSERT_TRUE(plan.ok) << ::testing::PrintToString(plan.errors);
    EXPECT_EQ(package_ids(plan), (std::vector<std::string>{"delta", "beta", "gamma", "alpha"}));
  }
  {
    Scratch s;
    s.add("a", on + dep("b"));
    s.add("b", on + dep("a"));
    s.scan();
    const ModResolution plan = s.resolve();
    EXPECT_FALSE(plan.ok);
    // The cycle is reported once, under a, and not a second time from b's side; no package is left
    // in the plan.
    EXPECT_EQ(plan.errors, std::vector<std::string>{"dependency cycle includes a"});
    EXPECT_TRUE(plan.packages.empty());
  }
}

// Each row breaks one rule between packages or inside one package, and the resolve must fail with
// just the listed messages.
TEST(ResolveStages, PackageChecks) {
  const std::string on = target() + feature("f", true);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> packages;  // id, tables (version 1.0.0)
    std::string top_of_first;
    std::function<void(Scratch&)> select;
    std::vector<std::string> errors;
  };
  const std::vector<Case> cases = {
      {"dependency not enabled", {{"a", on + "\n[[dependency]]\nid = \"b\"\n"}, {"b", target() + feature("f", false)}},
       "", nullptr, {"a requires enabled package b"}},
      {"dependency version", {{"a", on + "\n[[dependency]]\nid = \"b\"\nversion = \"^2.0.0\"\n"}, {"b", on}}, "",
       nullptr, {"a requires b ^2.0.0"}},
      {"conflict named by both", {{"a", on}, {"b", on}}, "conflicts = [\"b\"]",
       [](Scratch& s) {
         // Writes b's manifest again, now with its own conflicts key, and scans again because the
         // first scan read the old text. With both sides naming each other, the conflict is
         // reported once from each.
         s.add("b", target() + feature("f", true), "conflicts = [\"a\"]");
         s.scan();
       },
       {"a conflicts with b", "b conflicts with a"}},
      {"stored value out of range", {{"a", on + int_option("f", "o", 0, 10, 1)}}, "",
       [](Scratch& s) { s.value("a", "f", "o", "11"); }, {"a/f: invalid value for o"}},
      {"unregistered built-in resolver", {{"a", on + "\n[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\n"
                                                     "address = 16\nexpected = \"00\"\nreplace = \"01\"\n"}},
       "resolver = \"builtin:nobody-registered\"", nullptr, {"a: built-in resolver is unavailable: nobody-registered"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    // The extra top-level keys go to the first package alone; a row that needs them on another
    // package adds that one again in select.
    for (size_t i = 0; i < c.packages.size(); ++i)
      s.add(c.packages[i].first, c.packages[i].second, i == 0 ? c.top_of_first : "");
    s.scan();
    if (c.select) c.select(s);
    const ModResolution plan = s.resolve();
    EXPECT_EQ(plan.errors, c.errors);
    EXPECT_FALSE(plan.ok);
    // A failed plan carries no writes, which also covers the row whose package declares a patch.
    EXPECT_TRUE(plan.writes.empty());
  }
}

// ---- Guarded writes: the builder on hand-built packages ----

namespace {

struct Built {
  std::vector<ModResolution::Write> writes;
  std::vector<std::string> errors;
};

// Holds one feature that is on by default and one integer option with default 0. The maximum of
// 1000000000 leaves room for 305419896 (0x12345678), which the 32-bit rows use.
ModPackage one_feature_package() {
  ModPackage p;
  p.id = "p";
  p.version = "1.0.0";
  ModFeature f;
  f.id = "f";
  f.name = "f";
  f.default_enabled = true;
  p.features.push_back(f);
  ModOption o;
  o.feature = "f";
  o.id = "o";
  o.type = ModOptionType::integer;
  o.default_value = "0";
  o.min = -1000;
  o.max = 1000000000;
  p.options.push_back(o);
  return p;
}

// Order decides the position among the package's writes; the address has no part in it.
ModPatch literal(int64_t address, Bytes expected, Bytes replace, int64_t order) {
  ModPatch x;
  x.feature = "f";
  x.address = address;
  x.expected = std::move(expected);
  x.replace = std::move(replace);
  x.order = order;
  return x;
}

// The guard in expected covers the whole patched range. The option value plus addend is encoded
// and laid over it at offset, and the other bytes are taken from the guard.
ModPatch from_option(Bytes expected, ModValueEncoding encoding, int64_t offset, int64_t addend = 0,
                     bool omit_when_default = false) {
  ModPatch x;
  x.feature = "f";
  x.address = 0x80010000;
  x.expected = std::move(expected);
  x.option = "o";
  x.encoding = encoding;
  x.offset = offset;
  x.addend = addend;
  x.omit_when_default = omit_when_default;
  return x;
}

// Calls the builder without a manifest or a scan. An empty value stores nothing, so the option
// stays at its default of 0.
Built build(const ModPackage& p, const std::string& value = "") {
  ModSelection s;
  if (!value.empty()) s.features["f"].values["o"] = value;
  Built b;
  mod_resolve_patch_writes(p, s, b.writes, b.errors);
  return b;
}

}  // namespace

TEST(ResolveWrites, OrderAndEncodings) {
  {
    ModPackage p = one_feature_package();
    // Sorted by order the writes come out as -1, 3, 3, 5. The two with order 3 keep their listed
    // sequence, 0x30 before 0x40, so the sort has to be stable.
    p.patches = {literal(0x10, {1}, {2}, 5), literal(0x20, {1}, {2}, -1), literal(0x30, {1}, {2}, 3),
                 literal(0x40, {1}, {2}, 3)};
    const Built b = build(p);
    ASSERT_EQ(b.writes.size(), 4u);
    EXPECT_EQ(b.writes[0].address, 0x20u);
    EXPECT_EQ(b.writes[1].address, 0x30u);
    EXPECT_EQ(b.writes[2].address, 0x40u);
    EXPECT_EQ(b.writes[3].address, 0x10u);
    EXPECT_EQ(b.writes[0].package, "p");
    EXPECT_EQ(b.writes[0].feature, "f");
  }
  struct Case {
    const char* name;
    ModPatch patch;
    std::string value;
    Bytes replacement;  // empty: no write
    std::string error;
  };
  // The encoding fills the first two bytes of each four-byte word, the high half of the value at
  // offset 0 and the low half at offset 4, and leaves the other bytes alone.
  const Bytes lui_ori = {0x00, 0x00, 0x04, 0x3C, 0x00, 0x00, 0x84, 0x34};
  const std::string encode_error = "p/f: could not encode replace_from option o";
  // 4660 is 0x1234 and is stored low byte first, as 34 12. For 0x0001FFFF the high half stays
  // 0x0001, because ORI zero-extends its immediate and needs no carry. The value -1 with addend 1
  // gives 0, which fits a byte although -1 alone would not. 256 does not fit, 007 is not accepted
  // as a number, and an addend that leaves the signed 64-bit range is refused instead of wrapping.
  const std::vector<Case> cases = {
      {"u16le at offset 2", from_option({0xAA, 0xBB, 0xCC, 0xDD, 0xEE}, ModValueEncoding::u16le, 2), "4660",
       {0xAA, 0xBB, 0x34, 0x12, 0xEE}, ""},
      {"LUI/ORI halves", from_option(lui_ori, ModValueEncoding::mips_lui_ori_u32, 0), std::to_string(0x12345678),
       {0x34, 0x12, 0x04, 0x3C, 0x78, 0x56, 0x84, 0x34}, ""},
      {"LUI/ORI without carry", from_option(lui_ori, ModValueEncoding::mips_lui_ori_u32, 0), std::to_string(0x0001FFFF),
       {0x01, 0x00, 0x04, 0x3C, 0xFF, 0xFF, 0x84, 0x34}, ""},
      {"u8 -1 with addend 1", from_option({0xFF}, ModValueEncoding::u8, 0, 1), "-1", {0x00}, ""},
      {"u32le", from_option({0, 0, 0, 0}, ModValueEncoding::u32le, 0), "305419896", {0x78, 0x56, 0x34, 0x12}, ""},
      {"u8 256", from_option({0xFF}, ModValueEncoding::u8, 0), "256", {}, encode_error},
      {"non-canonical 007", from_option({0xFF}, ModValueEncoding::u8, 0), "007", {}, encode_error},
      {"addend overflow", from_option({0xFF}, ModValueEncoding::u8, 0, 1), "9223372036854775807", {}, encode_error},
      {"negative addend overflow", from_option({0xFF}, ModValueEncoding::u8, 0, -1), "-9223372036854775808", {},
       encode_error},
      {"omit_when_default at the default", from_option({0x01}, ModValueEncoding::u8, 0, 0, true), "0", {}, ""},
      {"guard reproduced, omit_when_default", from_option({0x07}, ModValueEncoding::u8, 0, 0, true), "7", {0x07}, ""},
      {"guard reproduced, plain", from_option({0x07}, ModValueEncoding::u8, 0), "7", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModPackage p = one_feature_package();
    p.patches = {c.patch};
    const Built b = build(p, c.value);
    EXPECT_EQ(b.errors, c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
    // An empty replacement stands for two ways of having no write. An encoding error gives none,
    // and neither does a patch with nothing to do: one at its default under omit_when_default,
    // even where the guard holds 01 and the value is 0, or a plain one that would reproduce its
    // guard. With omit_when_default set and a value of 7 that is not the default, the write stays
    // although the guard already holds 07.
    if (c.replacement.empty()) {
      EXPECT_TRUE(b.writes.empty());
    } else {
      ASSERT_EQ(b.writes.size(), 1u);
      EXPECT_EQ(b.writes[0].replacement, c.replacement);
      // The write carries the full guard, including the bytes that the option does not change.
      EXPECT_EQ(b.writes[0].expected, c.patch.expected);
      EXPECT_TRUE(b.writes[0].fields.empty());
    }
  }
}

TEST(ResolveWrites, WhenIntegerAndSparseFields) {
  {
    // The patch is wanted if o is at least 5, so 7 selects it and 4 does not.
    ModPackage p = one_feature_package();
    ModPatch x = literal(0x10, {1}, {2}, 0);
    x.has_when_integer = true;
    x.when_integer_option = "o";
    x.when_integer_op = ModIntegerPredicateOp::ge;
    x.when_integer_value = 5;
    p.patches = {x};
    EXPECT_EQ(build(p, "7").writes.size(), 1u);
    EXPECT_TRUE(build(p, "4").writes.empty());
    const Built rejected = build(p, "007");  // not a canonical integer: the patch is simply not selected
    EXPECT_TRUE(rejected.writes.empty());
    EXPECT_TRUE(rejected.errors.empty());
  }
  // A sparse LUI/ORI field over 00 00 04 3C 00 00 84 34 plus a literal field at 8.
  ModPackage p = one_feature_package();
  ModPatch x;
  x.feature = "f";
  x.address = 0x80020000;
  x.expected = {0x00, 0x00, 0x04, 0x3C, 0x00, 0x00, 0x84, 0x34, 0xAA};
  // The literal at offset 8 is listed before the option field at offset 0, so the result also
  // shows that the builder sorts the fields.
  x.fields = {ModPatchField{8, {0xBB}, "", ModValueEncoding::u8, 0},
              ModPatchField{0, {}, "o", ModValueEncoding::mips_lui_ori_u32, 0}};
  p.patches = {x};
  {
    SCOPED_TRACE("high half equals the guard");
    // 0x00001234 has the high half 0x0000, which equals the guard bytes at offset 0, so that part
    // is dropped. The low half becomes 34 12 at offset 4.
    const Built b = build(p, std::to_string(0x00001234));
    ASSERT_EQ(b.writes.size(), 1u);
    const auto& f = b.writes[0].fields;
    ASSERT_EQ(f.size(), 2u);  // sorted by offset: the low half at 4, the literal at 8
    EXPECT_EQ(f[0].offset, 4u);
    EXPECT_EQ(f[0].bytes, (Bytes{0x34, 0x12}));
    EXPECT_EQ(f[1].offset, 8u);
    // A sparse write carries its bytes in fields and leaves replacement empty; a whole write does
    // the opposite.
    EXPECT_TRUE(b.writes[0].replacement.empty());
  }
  {
    SCOPED_TRACE("both halves equal the guard");
    // Removes the literal field, which differs from its guard byte AA and would otherwise keep the
    // write alive.
    p.patches[0].fields.erase(p.patches[0].fields.begin());
    EXPECT_TRUE(build(p, "0").writes.empty());
    // A negative value has no unsigned 32-bit form, so the patch gives an error instead of a
    // wrapped value.
    const Built bad = build(p, "-1");
    EXPECT_EQ(bad.errors, std::vector<std::string>{"p/f: could not encode sparse field option o"});
    EXPECT_TRUE(bad.writes.empty());
  }
}

// ---- Overlays, plugins, resources ----

namespace {

// A feature-style package p targeting kDisc, with a verified 32-byte resource "r" (default data.bin) and
// `tables` added.
struct DiscPackage {
  Bytes data = Bytes(1000, 0);
  Bytes file_payload = {1, 2, 3, 4};
  fs::path folder;

  DiscPackage() {
    // Multiplying by 7 gives 256 different bytes before the pattern repeats, so slices taken at
    // different places have different contents; the one at 0 starts with 1 and the one at 8 with
    // 57.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 1);
  }
  // Size and digest are computed from data, so the manifest matches data.bin until a test rewrites
  // that file.
  std::string resource(const std::string& f = "f", const std::string& extra = "") const {
    return "\n[[resource]]\nfeature = \"" + f + "\"\nid = \"r\"\nlabel = \"r\"\nformat = \"file\"\nsize = " +
           std::to_string(data.size()) + "\nsha256 = \"" + sha(data) + "\"\ndefault = \"data.bin\"\n" + extra;
  }
  // Declares eight bytes of the resource as the payload. The sha256 is that of the slice and not
  // of the whole file, and slice_at can be at most 992 for the slice to fit into the 1000 bytes.
  std::string resource_overlay(int64_t offset, int64_t slice_at, const std::string& f = "f",
                               const std::string& extra = "") const {
    const Bytes slice(data.begin() + slice_at, data.begin() + slice_at + 8);
    return "\n[[overlay]]\nfeature = \"" + f + "\"\ntarget = \"disc_user\"\noffset = " + std::to_string(offset) +
           "\nresource = \"r\"\nresource_offset = " + std::to_string(slice_at) + "\nsize = 8\nsha256 = \"" +
           sha(slice) + "\"\nexpected_sha256 = \"" + std::string(64, 'a') + "\"\n" + extra;
  }
  std::string file_overlay(int64_t offset, const std::string& f = "f", const std::string& extra = "") const {
    return "\n[[overlay]]\nfeature = \"" + f + "\"\ntarget = \"disc_raw\"\noffset = " + std::to_string(offset) +
           "\nfile = \"payload.bin\"\nsha256 = \"" + sha(file_payload) + "\"\n" + extra;
  }
  // Both files are written before the manifest, and all of them before the caller's scan. The
  // target names kDisc, so the package resolves for that image.
  void add(Scratch& s, const std::string& tables, const std::string& top = "") {
    folder = s.root / "installed" / "p" / "1.0.0";
    write_bytes(folder / "data.bin", data);
    write_bytes(folder / "payload.bin", file_payload);
    s.add("p", target("*", "", kDisc) + feature("f", true) + tables, top);
  }
};

}  // namespace

TEST(ResolveEntries, OverlaysPluginsResources) {
  register_plugins();
  {
    SCOPED_TRACE("resources and resource overlays of a preparer package are skipped, the rest kept");
    Scratch s;
    DiscPackage d;
    d.add(s, d.resource() + d.resource_overlay(0x100, 0) + d.file_overlay(0x200) + plugin("f", "res.x"),
          "prepare = \"res.prep\"");
    s.scan();
    // Resolves without the output of the preparer: what depends on resource "r" is left out, while
    // the overlay read from payload.bin and the plugin stay.
    const ModResolution skipped = s.resolve(true);
    ASSERT_TRUE(skipped.ok) << ::testing::PrintToString(skipped.errors);
    ASSERT_EQ(skipped.overlays.size(), 1u);
    EXPECT_EQ(skipped.overlays[0].payload, d.file_payload);
    EXPECT_EQ(skipped.overlays[0].target, ModPatchTarget::disc_raw);
    EXPECT_TRUE(skipped.resources.empty());
    EXPECT_EQ(skipped.plugins.size(), 1u);
    const ModResolution full = s.resolve(false);
    ASSERT_TRUE(full.ok) << ::testing::PrintToString(full.errors);
    // The full resolve has both overlays in manifest order, the slice of data.bin first.
    ASSERT_EQ(full.overlays.size(), 2u);
    EXPECT_EQ(full.overlays[0].payload, Bytes(d.data.begin(), d.data.begin() + 8));
    EXPECT_EQ(full.overlays[0].offset, 0x100u);
    ASSERT_EQ(full.resources.size(), 1u);
    EXPECT_EQ(*full.resources[0].data, d.data);
    EXPECT_EQ(full.resources[0].path, d.folder / "data.bin");
  }
  // "other" is installed but its feature is off. A condition that wants it on drops the overlay;
  // one that wants it off is met and keeps the overlay.
  for (const bool wanted : {false, true}) {
    SCOPED_TRACE(wanted ? "when_feature enabled = true on an inactive package" : "... enabled = false");
    Scratch s;
    DiscPackage d;
    d.add(s, d.file_overlay(0x200, "f",
                            std::string("when_feature = { package = \"other\", feature = \"g\", enabled = ") +
                                (wanted ? "true" : "false") + " }\n"));
    s.add("other", target() + feature("g", false));
    s.scan();
    const ModResolution plan = s.resolve();
    // An unmet condition is not an error, so the plan is ok in both runs.
    ASSERT_TRUE(plan.ok);
    EXPECT_EQ(plan.overlays.size(), wanted ? 0u : 1u);
  }
  {
    SCOPED_TRACE("bound file of another size");
    Scratch s;
    DiscPackage d;
    d.add(s, d.resource() + d.resource_overlay(0x100, 0));
    s.scan();
    // Replaces the file after the scan with 31 bytes while the manifest declares 1000, so the
    // resolve itself has to notice the difference.
    write_bytes(d.folder / "data.bin", Bytes(31, 1));
    const ModResolution plan = s.resolve();
    // Looks for this one message and does not compare the full list, since an overlay cut from the
    // same resource is in the package too.
    EXPECT_TRUE(has_error(plan, "p/f: donor file size does not match")) << ::testing::PrintToString(plan.errors);
  }
  {
    SCOPED_TRACE("payload edited after installation");
    Scratch s;
    DiscPackage d;
    d.add(s, d.file_overlay(0x200));
    s.scan();
    // Changes the last byte from 4 to 5 and keeps the length, so the contents must be checked and
    // not just the size.
    write_bytes(d.folder / "payload.bin", {1, 2, 3, 5});
    EXPECT_EQ(s.resolve().errors, std::vector<std::string>{"p/f: overlay payload changed after installation"});
  }
  {
    SCOPED_TRACE("input-only, required unbound, unavailable plugin");
    Scratch s;
    DiscPackage d;
    d.add(s,
          "\n[[resource]]\nfeature = \"f\"\nid = \"in\"\nlabel = \"in\"\ninput_only = true\n"
          "\n[[resource]]\nfeature = \"f\"\nid = \"need\"\nlabel = \"need\"\nrequired = true\n"
          "\n[[resource]]\nfeature = \"f\"\nid = \"maybe\"\nlabel = \"maybe\"\n" +
              plugin("f", "res.nobody"),
          "prepare = \"res.prep\"");
    s.scan();
    write_text(s.dir / "mine.bin", "x");
    // Binds the input-only resource alone. The optional "maybe" stays unbound and gives no error,
    // whereas the required "need" does.
    s.m.selections["p"].features["f"].resources["in"] = plat_path_to_utf8(s.dir / "mine.bin");
    const ModResolution plan = s.resolve();
    EXPECT_EQ(plan.errors, (std::vector<std::string>{"p/f: trusted plugin is unavailable: res.nobody",
                                                     "p/f: required resource not selected: need"}));
    s.m.selections["p"].features["f"].resources["need"] = plat_path_to_utf8(s.dir / "mine.bin");
    s.m.selections["p"].features["f"].resources["maybe"] = plat_path_to_utf8(s.dir / "mine.bin");
    const ModResolution bound = s.resolve();
    ASSERT_EQ(bound.errors.size(), 1u);  // the plugin; the plan is failed, so look at a copy without it
    Scratch t;
    DiscPackage e;
    e.add(t, "\n[[resource]]\nfeature = \"f\"\nid = \"in\"\nlabel = \"in\"\ninput_only = true\n"
             "\n[[resource]]\nfeature = \"f\"\nid = \"need\"\nlabel = \"need\"\nrequired = true\n",
          "prepare = \"res.prep\"");
    t.scan();
    // Uses the same bindings with a package that has no unavailable plugin. They include "maybe",
    // which this manifest does not declare, and the plan is still ok.
    t.m.selections = s.m.selections;
    const ModResolution listed = t.resolve();
    ASSERT_TRUE(listed.ok) << ::testing::PrintToString(listed.errors);
    // The input-only resource is bound but not listed in the plan; "need" is.
    ASSERT_EQ(listed.resources.size(), 1u);
    EXPECT_EQ(listed.resources[0].id, "need");
    // "need" declares neither size nor digest, and its entry has no bytes loaded.
    EXPECT_FALSE(listed.resources[0].data);
  }
}

// ---- Plan-wide checks ----

namespace {

// Feature defaults to "f", so a write of package "a" appears in the messages as a/f.
ModResolution::Write whole(const std::string& package, uint64_t address, Bytes expected, Bytes replacement,
                           const std::string& feature = "f") {
  ModResolution::Write w;
  w.address = address;
  w.expected = std::move(expected);
  w.replacement = std::move(replacement);
  w.package = package;
  w.feature = feature;
  return w;
}

// Each field gives an offset from address and the bytes owned there. The rest of the guard is
// checked but not changed by this write.
ModResolution::Write sparse(const std::string& package, uint64_t address, Bytes expected,
                            std::vector<ModResolution::Write::Field> fields) {
  ModResolution::Write w = whole(package, address, std::move(expected), {});
  w.fields = std::move(fields);
  return w;
}

// The package is "p" throughout, so two overlays are told apart by feature. The payload digest is
// computed here, while the expected digest can be varied by the caller.
ModResolution::Overlay overlay(const std::string& feature, uint64_t offset, Bytes payload,
                               const std::string& expected = std::string(64, 'a')) {
  return {ModPatchTarget::main_exe, offset, payload, sha(payload), expected, "p", feature};
}

}  // namespace

TEST(ResolvePlanChecks, WritesOverlaysPluginsDiscs) {
  // The three counts are what mod_check_plan leaves in the plan: duplicates are merged, and the
  // later party of a collision is removed while the earlier one stays.
  struct Case {
    const char* name;
    std::function<void(ModResolution&)> fill;
    std::vector<std::string> errors;
    size_t writes, overlays, plugins;
  };
  const Bytes guard = {0x10, 0x11, 0x12, 0x13};
  const std::vector<Case> cases = {
      {"the same write twice",
       [&](ModResolution& p) { p.writes = {whole("a", 0x80010000, guard, {1, 2, 3, 4}), whole("b", 0x80010000, guard, {1, 2, 3, 4})}; },
       {}, 1, 0, 0},
      {"whole writes differing at byte 2",
       [&](ModResolution& p) { p.writes = {whole("a", 0x80010000, guard, {1, 2, 3, 4}), whole("b", 0x80010000, guard, {1, 2, 9, 4})}; },
       {"b/f collides at main_exe:0x80010002-0x80010003 with a/f"}, 1, 0, 0},
      {"sparse writes owning different bytes",
       [&](ModResolution& p) {
         // a owns byte 0x100 and b owns 0x102 and 0x103. Their ranges overlap but the guards agree
         // and no owned byte is shared, so both stay.
         p.writes = {sparse("a", 0x100, guard, {{0, {7}}}), sparse("b", 0x100, guard, {{2, {8, 9}}})};
       },
       {}, 2, 0, 0},
      {"guards differing at a byte neither owns",
       [&](ModResolution& p) {
         // a owns byte 0 and b owns byte 3, so their new bytes never meet. The guards expect 12
         // and 99 at byte 2, and memory cannot hold both, so b is dropped.
         p.writes = {sparse("a", 0x100, guard, {{0, {7}}}), sparse("b", 0x100, {0x10, 0x11, 0x99, 0x13}, {{3, {8}}})};
       },
       {"b/f has an incompatible guard at main_exe:0x102-0x103 with a/f"}, 1, 0, 0},
      {"an overlay placing a write's bytes",
       [&](ModResolution& p) {
         p.writes = {whole("a", 0x100, guard, {1, 2, 3, 4})};
         // The overlay covers 0xFE to 0x101. Its last two bytes, 1 and 2, equal the write's first
         // two at 0x100 and 0x101, so the overlap is no collision.
         p.overlays = {overlay("o", 0xFE, {0, 0, 1, 2})};
       },
       {}, 1, 1, 0},
      {"an overlay one byte off",
       [&](ModResolution& p) {
         p.writes = {whole("a", 0x100, guard, {1, 2, 3, 4})};
         // The byte at 0x102 is 3 on both sides; at 0x103 the overlay has 5 and the write has 4.
         // The reported range therefore starts at 0x103, and its end is exclusive.
         p.overlays = {overlay("o", 0x102, {3, 5})};
       },
       {"p/o collides at main_exe:0x103-0x104 with a/f"}, 1, 0, 0},
      {"identical overlays of two features",
       [&](ModResolution& p) { p.overlays = {overlay("f", 0x10, {1, 2}), overlay("g", 0x10, {1, 2})}; }, {}, 0, 1, 0},
      {"same payload, another expected digest",
       [&](ModResolution& p) {
         // The payloads agree, so there is no collision, but the differing expected digests keep
         // the two from being merged into one.
         p.overlays = {overlay("f", 0x10, {1, 2}), overlay("g", 0x10, {1, 2}, std::string(64, 'b'))};
       },
       {}, 0, 2, 0},
      {"overlays disagreeing",
       [&](ModResolution& p) { p.overlays = {overlay("f", 0x10, {1, 2}), overlay("g", 0x11, {3})}; },
       {"p/g collides at main_exe:0x11-0x12 with p/f"}, 0, 1, 0},
      {"one plugin in two features",
       [&](ModResolution& p) { p.plugins = {{"x", "p", "f"}, {"x", "p", "g"}}; },
       {"p/g collides at plugin:x with p/f"}, 0, 0, 1},
      {"one plugin twice in one feature", [&](ModResolution& p) { p.plugins = {{"x", "p", "f"}, {"x", "p", "f"}}; },
       {}, 0, 0, 1},
      {"two derived-disc providers",
       [&](ModResolution& p) {
         // Two providers give one error that names both packages, without a diagnostic.
         p.derived_discs.resize(2);
         p.derived_discs[0].package = "a";
         p.derived_discs[1].package = "b";
       },
       {"more than one derived-disc provider is active: a, b"}, 0, 0, 0},
      {"invalid writes",
       [&](ModResolution& p) {
         // In turn: an empty guard, a replacement shorter than its guard, fields out of offset
         // order, a field of two bytes at offset 1 that runs past a two-byte guard, a field
         // without bytes, and a two-byte write at the highest address, whose end would overflow.
         p.writes = {whole("a", 0, {}, {}), whole("b", 0, {1, 2}, {1}), sparse("c", 0, {1, 2}, {{1, {5}}, {0, {6}}}),
                     sparse("d", 0, {1, 2}, {{1, {5, 6}}}), sparse("e", 0, {1}, {{0, {}}}),
                     whole("g", UINT64_MAX, {1, 2}, {3, 4})};
       },
       {"a/f: resolver emitted invalid write", "b/f: resolver emitted invalid write",
        "c/f: resolver emitted invalid write", "d/f: resolver emitted invalid write",
        "e/f: resolver emitted invalid write", "g/f: resolver emitted invalid write"},
       0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModResolution plan;
    c.fill(plan);
    // Edits the plan in place, so the counts below are compared with what is left after the check.
    mod_check_plan(plan);
    EXPECT_EQ(plan.errors, c.errors);
    EXPECT_EQ(plan.writes.size(), c.writes);
    EXPECT_EQ(plan.overlays.size(), c.overlays);
    EXPECT_EQ(plan.plugins.size(), c.plugins);
    // Collisions (not validity or provider counts) leave a diagnostic naming both parties and the place.
    for (const ModResolution::Diagnostic& d : plan.diagnostics) {
      // The message has to contain the location followed by the other party, built from the
      // diagnostic's own members, so text and structured data cannot drift apart.
      EXPECT_NE(d.message.find(" " + d.location + " with " + d.other_package + "/" + d.other_feature), std::string::npos)
          << d.message;
      // A result of 0 from rfind with position 0 means that the message starts with the newcomer's
      // package and feature.
      EXPECT_EQ(d.message.rfind(d.package + "/" + d.feature + " ", 0), 0u) << d.message;
    }
    // Collision and guard messages contain " at " before the place; the provider and invalid-write
    // messages do not, and for those no diagnostic is expected.
    const bool collision = !c.errors.empty() && c.errors[0].find(" at ") != std::string::npos;
    EXPECT_EQ(plan.diagnostics.size(), collision ? c.errors.size() : 0u);
  }
}

TEST(ResolvePlanChecks, FirstDecidingWriteInAcceptanceOrder) {
  // a and b agree; the newcomer n disagrees with both. b starts lower, but a was accepted first and decides, at
  // the first differing byte of their owned runs.
  ModResolution plan;
  // a owns 0x201 with value 2 and 0x206 with value 1; b owns 0x1FE and 0x1FF with value 5. n
  // writes zeros over 0x1FE to 0x205, so it differs from b at 0x1FE and from a at 0x201. The
  // report names a and 0x201.
  plan.writes = {sparse("a", 0x200, Bytes(8, 0), {{1, {2}}, {6, {1}}}), sparse("b", 0x1FE, Bytes(4, 0), {{0, {5, 5}}}),
                 whole("n", 0x1FE, Bytes(8, 0), Bytes(8, 0))};
  mod_check_plan(plan);
  EXPECT_EQ(plan.errors, std::vector<std::string>{"n/f collides at main_exe:0x201-0x202 with a/f"});
  ASSERT_EQ(plan.diagnostics.size(), 1u);
  EXPECT_EQ(plan.diagnostics[0].location, "main_exe:0x201-0x202");
  EXPECT_EQ(plan.diagnostics[0].package, "n");
  EXPECT_EQ(plan.diagnostics[0].other_package, "a");
  // n is removed after a single diagnostic, though it disagrees with two writes; a and b remain.
  EXPECT_EQ(plan.writes.size(), 2u);
}

TEST(ResolvePlanChecks, BuiltinResolverThroughResolve) {
  (void)mod_register_builtin_resolver(
      "res.emptyguard", [](const ModPackage& p, const ModSelection&, const ModBuiltinResolverContext& context,
                           std::vector<ModResolution::Write>& writes, std::vector<std::string>&) {
        // A resolver sees its own package among the active ones.
        EXPECT_EQ(context.active_packages.count(p.id), 1u);
        // The resolver reports success with an empty guard, so the plan-wide check has to catch
        // the write.
        writes.push_back(whole(p.id, 0x80010000, {}, {}));
        return true;
      });
  (void)mod_register_builtin_resolver("res.fails", [](const ModPackage&, const ModSelection&,
                                                      const ModBuiltinResolverContext&,
                                                      std::vector<ModResolution::Write>&,
                                                      std::vector<std::string>&) { return false; });
  Scratch s;
  s.add("p", target() + feature("f", true), "resolver = \"builtin:res.emptyguard\"");
  s.add("q", target() + feature("f", true), "resolver = \"builtin:res.fails\"");
  s.scan();
  const ModResolution plan = s.resolve();
  // q's error stands before p's although p has the lower id: a resolver failure is noted while the
  // packages are resolved, the invalid write later, when the whole plan is checked.
  EXPECT_EQ(plan.errors, (std::vector<std::string>{"q: built-in resolver failed", "p/f: resolver emitted invalid write"}));
}

// ---- The record ----

TEST(ResolveRecord, DefaultFailedAndCopies) {
  const ModResolution empty;
  // A plan that nothing has filled in counts as failed, so ok has to be set by a successful
  // resolve.
  EXPECT_FALSE(empty.ok);
  EXPECT_TRUE(empty.fingerprint.empty() && empty.packages.empty() && empty.writes.empty() && empty.overlays.empty() &&
              empty.derived_discs.empty() && empty.plugins.empty() && empty.resources.empty() &&
              empty.diagnostics.empty() && empty.implicit_features.empty() && empty.selections.empty() &&
              empty.errors.empty());

  // A failed plan keeps its diagnostics, implicit features and errors, and nothing else.
  Scratch s;
  // The first requirement can be met by switching on b's feature g; the second names a package
  // that is not installed and fails the plan. The patch gives the plan something to write, so the
  // empty write list below is a result of the failure.
  s.add("a", target() + feature("f", true) + "\n[[requirement]]\nfeature = \"f\"\npackage = \"b\"\n"
                                             "requires_feature = \"g\"\n"
                                             "\n[[requirement]]\nfeature = \"f\"\npackage = \"nobody\"\n"
                                             "requires_feature = \"g\"\n" +
                 "\n[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 16\nexpected = \"00\"\n"
                 "replace = \"01\"\n");
  s.add("b", target() + feature("g", false));
  s.scan();
  const ModResolution failed = s.resolve();
  EXPECT_FALSE(failed.ok);
  // g is off by default, so it was turned on for a's sake, and the failed plan still shows that.
  ASSERT_EQ(failed.implicit_features.size(), 1u);
  EXPECT_EQ(failed.implicit_features[0].package, "b");
  ASSERT_EQ(failed.diagnostics.size(), 1u);
  EXPECT_EQ(failed.diagnostics[0].other_package, "nobody");
  // The error list repeats the text of the diagnostic word for word.
  EXPECT_EQ(failed.errors, std::vector<std::string>{failed.diagnostics[0].message});
  EXPECT_TRUE(failed.packages.empty() && failed.writes.empty() && failed.selections.empty() &&
              failed.fingerprint.empty());
}

TEST(ResolveRecord, ResourceBytesReadOnceAndShared) {
  // Counts how often data.bin is opened during one resolve, with or without two overlays cut from
  // it, and returns that count.
  auto opens = [](bool with_overlays) {
    Scratch s;
    DiscPackage d;
    d.add(s, d.resource() + (with_overlays ? d.resource_overlay(0x100, 0) + d.resource_overlay(0x400, 8) : ""));
    s.scan();
    // Without IN_NONBLOCK the read loop below would wait for another event once the queue is
    // empty; with it, read returns -1 and the loop ends.
    const int fd = inotify_init1(IN_NONBLOCK);
    EXPECT_GE(fd, 0);
    // The watch starts after the scan, so opens made by the scan are not counted.
    EXPECT_GE(inotify_add_watch(fd, (d.folder / "data.bin").c_str(), IN_OPEN), 0);
    const ModResolution plan = s.resolve();
    EXPECT_TRUE(plan.ok) << ::testing::PrintToString(plan.errors);
    EXPECT_EQ(plan.overlays.size(), with_overlays ? 2u : 0u);
    // The buffer is read through inotify_event pointers and so needs the alignment of that type.
    alignas(inotify_event) char buffer[4096];
    int count = 0;
    // One read can return several events of different length; each takes the fixed header plus the
    // len bytes of name that follow it.
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
      for (char* at = buffer; at < buffer + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
        ++count;
    close(fd);
    if (!plan.resources.empty()) {
      const ModResolution copy = plan;  // NOLINT: the copy is the point
      // Equal pointers show that copying a plan shares the resource bytes instead of duplicating
      // them.
      EXPECT_EQ(copy.resources[0].data.get(), plan.resources[0].data.get());
    }
    return count;
  };
  const int alone = opens(false);
  // At least one open has to be seen, otherwise two counts of zero would make the comparison below
  // pass without measuring anything.
  EXPECT_GE(alone, 1);
  // Two overlays from the same resource add no open: their slices come from bytes already read.
  EXPECT_EQ(opens(true), alone);
}

// ---- Fingerprint ----

namespace {

// Computes the digest independently of the program's own hashing. The text is written and read in
// binary, so line ends stay as they are.
std::string python_sha256(const std::string& text, const fs::path& dir) {
  const fs::path f = dir / "fingerprint.txt";
  write_text(f, text);
  std::string out;
  const PlatRunResult r =
      plat_run({"python3", "-c", "import hashlib,sys;print(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest())",
                f.string()},
               PlatSpawnOptions{}, [&](std::string_view l) { out += std::string(l); }, nullptr, 60000);
  EXPECT_EQ(r.exit_code, 0u) << r.error;
  // A SHA-256 digest is 64 hex digits; the cut drops anything printed after it.
  return out.substr(0, 64);
}

}  // namespace

TEST(ResolveFingerprint, EmptyPlan) {
  Scratch s;
  s.scan();
  // With no package installed the plan is still ok, and its fingerprint depends on the disc alone.
  const ModResolution plan = s.resolve();
  ASSERT_TRUE(plan.ok);
  EXPECT_EQ(mod_plan_fingerprint_text(plan, plan.selections, kDisc), "source_disc=" + kDisc + "\n");
  EXPECT_EQ(plan.fingerprint, python_sha256("source_disc=" + kDisc + "\n", s.dir));
}

TEST(ResolveFingerprint, GoldenTextOfEveryEntry) {
  register_plugins();
  Scratch s;
  DiscPackage d;
  // A write at address 0 is valid and appears in the text as main_exe@0.
  const std::string whole_at_zero =
      "\n[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0\nexpected = \"0a0b\"\nreplace = \"0c0d\"\n";
  // 2147549184 is 0x80010000, and 48 hex digits make a guard of 24 bytes. The field at 20 is
  // listed before the one at 16, while the fingerprint text has them sorted.
  const std::string sparse_patch =
      "\n[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 2147549184\nexpected = \"" +
      std::string(48, '0') +
      "\"\nfields = [ { offset = 20, option = \"o\", encoding = \"u8\" }, { offset = 16, replace = \"abcd\" } ]\n";
  d.add(s,
        int_option("f", "o", 0, 100, 0) + whole_at_zero + sparse_patch + d.file_overlay(0x930) + plugin("f", "res.x") +
            d.resource() + "\n[[resource]]\nfeature = \"f\"\nid = \"loose\"\nlabel = \"loose\"\n" + feature("off", false) +
            int_option("off", "level", 0, 9, 3) + feature("host", true) +
            plugin("host", "res.host", "netplay = \"host_only\"\n"));
  // A legacy package with a derived disc.
  const fs::path legacy = s.add("legacy", target() + "\n[[derived_disc]]\npatch = \"d.vcdiff\"\npatch_sha256 = \"" +
                                              std::string(64, 'c') + "\"\noutput_size = 4096\noutput_sha256 = \"" +
                                              std::string(64, 'f') + "\"\n");
  write_text(legacy / "d.vcdiff", "delta");
  s.scan();
  // The legacy package has no feature to switch on, so it is enabled as a whole and its line reads
  // feature:legacy=enabled.
  s.m.selections["legacy"].enabled = true;
  s.value("p", "f", "o", "5");
  write_text(s.dir / "loose.bin", "mine");
  // "loose" has no declared digest, so the fingerprint names it by its path, whereas "r" appears
  // with size and digest.
  s.m.selections["p"].features["f"].resources["loose"] = plat_path_to_utf8(s.dir / "loose.bin");
  const ModResolution plan = s.resolve();
  ASSERT_TRUE(plan.ok) << ::testing::PrintToString(plan.errors);
  ASSERT_EQ(plan.plugins.size(), 2u);  // the host-only plugin is in the plan, but not in its fingerprint
  // Offsets and addresses are in hex: field 16 becomes 10=abcd, and field 20 with the value 5
  // becomes 14=05. A disabled feature is listed with its option value too. The feature "host" has
  // no line at all, like its host-only plugin. The empty place in the overlay line is the expected
  // digest, which file_overlay does not set.
  const std::string text = "source_disc=" + kDisc + "\n" +
                           "legacy@1.0.0\n"
                           "feature:legacy=enabled\n"
                           "p@1.0.0\n"
                           "feature:f=enabled\n"
                           "feature:f:o=5\n"
                           "feature:off=disabled\n"
                           "feature:off:level=3\n"
                           "main_exe@0:0a0b>0c0d:p:f\n"
                           "sparse_main_exe@80010000:guard=" + std::string(48, '0') + ":owned=10=abcd,14=05,:p:f\n"
                           "disc_raw_overlay@930:" + sha(d.file_payload) + "::p:f\n"
                           "derived_disc:vcdiff:" + std::string(64, 'c') + ":4096:" + std::string(64, 'f') +
                           ":legacy\n"
                           "plugin:res.x:p:f\n"
                           "resource:p:f:r=file:1000:" + sha(d.data) + "\n"
                           "resource:p:f:loose=" + plat_path_to_utf8(s.dir / "loose.bin") + "\n";
  EXPECT_EQ(mod_plan_fingerprint_text(plan, plan.selections, kDisc), text);
  EXPECT_EQ(plan.fingerprint, python_sha256(text, s.dir));
  // The selection also travels with the plan, which is how the text can be built again from
  // plan.selections.
  EXPECT_EQ(plan.selections.count("p"), 1u);

  // Saved, then scanned, loaded and resolved by a fresh manager: the same plan.
  std::string error;
  ASSERT_TRUE(s.m.save_state(&error)) << error;
  // Shares nothing with the first manager except the folder, so the value 5 and the bindings must
  // come back from the saved state.
  ModPackageManager fresh(s.root);
  ASSERT_TRUE(fresh.scan(&error)) << error;
  ASSERT_TRUE(fresh.load_state(&error)) << error;
  const ModResolution again = fresh.resolve(kGame, kExe, kDisc, false);
  ASSERT_TRUE(again.ok) << ::testing::PrintToString(again.errors);
  EXPECT_EQ(again.fingerprint, plan.fingerprint);
  // The whole write and the sparse one are both there again; the equal fingerprint covers their
  // contents.
  EXPECT_EQ(again.writes.size(), 2u);
}

// Packages as players get them: zipped by Debian's zip, installed through the archive installer, selected and
// saved; a fresh manager resolves them into the writes, overlays, plugins and fingerprint the selection names.
TEST(ResolveFingerprint, ZippedPackagesInstallAndResolveToTheGoldenPlan) {
  register_plugins();
  Scratch s;
  DiscPackage d;
  std::string user_overlay = d.file_overlay(0x930);
  // Turns the raw-sector overlay into a user-data one by replacing the eight characters of
  // "disc_raw"; the expected digest appended next then appears in the fingerprint line.
  user_overlay.replace(user_overlay.find("disc_raw"), 8, "disc_user");
  user_overlay += "expected_sha256 = \"" + std::string(64, 'a') + "\"\n";
  // Written out in full, because Scratch::add would place the package in the installed folder
  // directly and bypass the archive installer.
  const std::string manifest =
      "format_version = 11\nid = \"p\"\nversion = \"1.0.0\"\nname = \"p\"\n\n" + target("*", "", kDisc) +
      feature("f", true) + int_option("f", "o", 0, 100, 0) +
      "\n[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0\nexpected = \"0a0b\"\nreplace = \"0c0d\"\n" +
      "\n[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 2147549184\nexpected = \"" +
      std::string(48, '0') +
      "\"\nfields = [ { offset = 20, option = \"o\", encoding = \"u8\" }, { offset = 16, replace = \"abcd\" } ]\n" +
      user_overlay + plugin("f", "res.x");
  // Lies beside the mods root and not below it, so the scan can find the package through the
  // installed copy alone.
  const fs::path src = s.dir / "src";
  write_text(src / "manifest.toml", manifest);
  write_bytes(src / "payload.bin", d.file_payload);
  const fs::path archive = s.dir / "p-1.0.0.zip";
  PlatSpawnOptions zip_opt;
  // Running zip inside the folder on "." puts manifest.toml at the top of the archive, without a
  // leading src folder.
  zip_opt.cwd = src;
  const PlatRunResult zipped =
      plat_run({"zip", "-q", "-r", plat_path_to_utf8(archive), "."}, zip_opt, {}, nullptr, 60000);
  ASSERT_EQ(zipped.exit_code, 0u) << zipped.error;

  std::string id, version, error;
  ASSERT_TRUE(s.m.install_archive(archive, &id, &version, &error)) << error;
  EXPECT_EQ(id, "p");
  EXPECT_EQ(version, "1.0.0");
  // The scan follows the installation, and the option value is set after it and before the save.
  s.scan();
  s.value("p", "f", "o", "5");
  ASSERT_TRUE(s.m.save_state(&error)) << error;

  ModPackageManager fresh(s.root);
  ASSERT_TRUE(fresh.scan(&error)) << error;
  ASSERT_TRUE(fresh.load_state(&error)) << error;
  const ModResolution plan = fresh.resolve(kGame, kExe, kDisc, false);
  ASSERT_TRUE(plan.ok) << ::testing::PrintToString(plan.errors);
  ASSERT_EQ(plan.writes.size(), 2u);
  ASSERT_EQ(plan.overlays.size(), 1u);
  EXPECT_EQ(plan.overlays[0].target, ModPatchTarget::disc_user);
  EXPECT_EQ(plan.overlays[0].payload, d.file_payload);
  ASSERT_EQ(plan.plugins.size(), 1u);
  EXPECT_EQ(plan.plugins[0].id, "res.x");
  // Differs from the longer text above by having no legacy package, no switched-off feature and no
  // resources; the patch lines are the same, so a zipped package gives the same writes as a
  // folder.
  const std::string text = "source_disc=" + kDisc + "\n" +
                           "p@1.0.0\n"
                           "feature:f=enabled\n"
                           "feature:f:o=5\n"
                           "main_exe@0:0a0b>0c0d:p:f\n"
                           "sparse_main_exe@80010000:guard=" + std::string(48, '0') + ":owned=10=abcd,14=05,:p:f\n"
                           "disc_user_overlay@930:" + sha(d.file_payload) + ":" + std::string(64, 'a') + ":p:f\n"
                           "plugin:res.x:p:f\n";
  EXPECT_EQ(mod_plan_fingerprint_text(plan, plan.selections, kDisc), text);
  EXPECT_EQ(plan.fingerprint, python_sha256(text, s.dir));
}
