// Media preparation over a real mods root: a test preparer registered through the real registry writes real files
// into the output folder; the run's checks, its all-or-nothing staging, progress and cancellation, timing records,
// and the resolution that loads what was produced through the media loader.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mods/mod_launch_timing.h"
#include "mods/mod_prepare.h"
#include "mods/mod_registry.h"
#include "resolve_fixture.h"

namespace {

using namespace TovrikV4;
using namespace resolve_test;
using Outputs = std::map<std::string, fs::path>;
using Preparer = std::function<bool(const ModPrepareContext&, Outputs&, std::string&)>;

// The one registered preparer answers through whatever the running test installs here.
Preparer g_prepare, g_probe;
// An empty g_prepare makes this return false with the error untouched; calling an empty
// std::function directly would throw std::bad_function_call instead.
bool dispatch_prepare(const ModPrepareContext& c, Outputs& o, std::string& e) { return g_prepare && g_prepare(c, o, e); }
bool dispatch_probe(const ModPrepareContext& c, Outputs& o, std::string& e) { return g_probe && g_probe(c, o, e); }
// Runs once during static initialization, before any test. The registry keeps these two
// dispatchers for the whole process while each test swaps g_prepare and g_probe behind them;
// PrepareScratch checks the result.
const bool g_registered = mod_register_media_preparer("test.media", dispatch_prepare, dispatch_probe);

// Seven bytes, one of them zero. ResolveLoadsWhatWasPrepared relies on the length: its wrong
// content is also seven bytes, so only the hash differs.
const Bytes kTextures = {'t', 'e', 'x', 0, 1, 2, 3};
const Bytes kNotes = {'n', 'o', 't', 'e', 's'};

std::string resource(const std::string& feature, const std::string& id, const std::string& label,
                     const std::string& extra) {
  // The extra lines land inside this [[resource]] table, so each must end in a newline or the next
  // header would run into it.
  return "\n[[resource]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + label + "\"\n" + extra;
}
std::string verified(const Bytes& b) {
  // For kTextures this gives size = 7 and the hash of those bytes. An output declared without
  // these lines, such as hint, is refused when a preparer reports it.
  return "size = " + std::to_string(b.size()) + "\nsha256 = \"" + sha(b) + "\"\n";
}

// Package "pack" (display name "Pack") with preparer `prepare`: feature "tex" (on by default) with a choice `mode`,
// a required, an optional and a conditional input and three outputs; feature "extra" (off) with one output.
std::string pack_manifest(const std::string& id, const std::string& prepare, const std::string& game = "*") {
  // The package's own keys come first because in TOML a key written after a table header belongs
  // to that table.
  return "format_version = 11\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"Pack\"\nprepare = \"" + prepare +
         "\"\n" + target(game) + "\n[[feature]]\nid = \"tex\"\nname = \"Texture Pack\"\ndefault_enabled = true\n" +
         "\n[[feature]]\nid = \"extra\"\nname = \"Extras\"\ndefault_enabled = false\n" +
         "\n[[option]]\nfeature = \"tex\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"a\"\n"
         "choices = [{ value = \"a\", label = \"A\" }, { value = \"b\", label = \"B\" }]\n" +
         resource("tex", "disc", "Disc image", "input_only = true\nrequired = true\n") +
         resource("tex", "manual", "Manual", "input_only = true\n") +
         resource("tex", "bonus_in", "Bonus", "input_only = true\nwhen = { mode = \"b\" }\n") +
         resource("tex", "textures", "Textures", "required = true\n" + verified(kTextures)) +
         resource("tex", "notes", "Notes", verified(kNotes)) + resource("tex", "hint", "Hint", "") +
         resource("tex", "later", "Later", "required = true\nwhen = { mode = \"b\" }\n" + verified(kNotes)) +
         resource("extra", "more", "More", "required = true\n" + verified(kNotes));
}

// Adds an output folder, a disc file and a recording progress callback to Scratch. The callback
// captures this, so a copied or moved fixture would still record into the old object; keep it
// where it was built.
struct PrepareScratch : Scratch {
  fs::path out = dir / "imports";
  fs::path source = dir / "game disc.bin";
  std::vector<std::string> progress_calls;
  // The reply to each progress call: true goes on, false cancels the run. Tests replace it to
  // cancel at a chosen text.
  std::function<bool(const std::string&)> answer = [](const std::string&) { return true; };
  ModPackageManager::PrepareProgress progress = [this](float fraction, const std::string& text) {
    EXPECT_EQ(fraction, -1.0f) << text;
    progress_calls.push_back(text);
    return answer(text);
  };

  PrepareScratch() {
    EXPECT_TRUE(g_registered);
    fs::create_directories(out);
    write_text(source, "disc");
    // Starts with no preparer, so a test that installs none fails its preparer call rather than
    // running one left from before.
    g_prepare = g_probe = nullptr;
  }
  // Installed lambdas capture test locals by reference. Dropping them here keeps a later test from
  // calling into variables that are gone.
  ~PrepareScratch() { g_prepare = g_probe = nullptr; }

  void add_pack(const std::string& id = "pack", const std::string& prepare = "test.media",
                const std::string& game = "*") {
    // Only writes the manifest; the package becomes known to the manager at the next scan, so call
    // this before scan().
    write_text(root / "installed" / id / "1.0.0" / "manifest.toml", pack_manifest(id, prepare, game));
  }
  // Binds the required input to a real file and enables the package's legacy state where it has one.
  void choose_disc(const std::string& id = "pack") {
    std::string error;
    // ASSERT_TRUE leaves only this helper when it fails; the calling test carries on without the
    // disc bound.
    ASSERT_TRUE(m.set_feature_resource_path(id, "tex", "disc", source, &error)) << error;
  }
  bool prepare(std::string* error, bool with_progress = true, bool probe_only = false) {
    return m.prepare_resources(kGame, source, out, error, probe_only,
                               with_progress ? progress : ModPackageManager::PrepareProgress{});
  }
  // A preparer writing the declared bytes (or `textures`) and reporting them.
  static Preparer writer(Bytes textures = kTextures) {
    // The bytes are captured by value because the returned function outlives the argument.
    return [textures](const ModPrepareContext& c, Outputs& o, std::string&) {
      // The package id is part of the file name because packages share one output folder: a-pack
      // and b-pack both prepare tex and would otherwise overwrite each other.
      const std::string tag = c.package->id + "-" + c.feature;
      // For tex only the required output is reported, leaving out the optional notes. Any other
      // feature reports more, which only extra declares.
      if (c.feature == "tex") {
        write_bytes(c.output_dir / (tag + "-textures.bin"), textures);
        o["textures"] = c.output_dir / (tag + "-textures.bin");
      } else {
        write_bytes(c.output_dir / (tag + "-more.bin"), kNotes);
        o["more"] = c.output_dir / (tag + "-more.bin");
      }
      return true;
    };
  }
  std::string saved() {
    std::string error;
    // Saves first, so the text returned is the manager's current state in memory and not whatever
    // an earlier save left on disk.
    EXPECT_TRUE(m.save_state(&error)) << error;
    std::ifstream in(root / "state.toml", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string recorded(const std::string& id, const std::string& feature, const std::string& res) const {
    // Looks up with find at each level, since operator[] would insert entries and cannot be used
    // on a const object. A missing package, feature or resource gives an empty string.
    const auto p = m.selections.find(id);
    if (p == m.selections.end()) return "";
    const auto f = p->second.features.find(feature);
    if (f == p->second.features.end()) return "";
    const auto r = f->second.resources.find(res);
    return r == f->second.resources.end() ? "" : r->second;
  }
};

TEST(ModPrepare, NothingToPrepareMakesOneVerifyCall) {
  PrepareScratch s;
  s.add("plain", feature("f", true) + target());
  s.scan();
  s.set("plain", "f", true);
  // Preparation with no preparer to run must still succeed and leave the selections exactly as
  // they were.
  const auto before = s.m.selections;
  std::string error;
  EXPECT_TRUE(s.prepare(&error)) << error;
  EXPECT_EQ(s.progress_calls, std::vector<std::string>{"Verifying prepared content"});
  EXPECT_EQ(s.m.selections, before);
}

TEST(ModPrepare, WhichPackagesAndFeaturesArePrepared) {
  struct Case {
    const char* name;
    std::function<void(PrepareScratch&)> setup;
    bool ok;
    std::string error;
    std::vector<std::string> prepared;  // "<package>/<feature>" in call order
  };
  const std::vector<Case> cases = {
      {"target * is prepared for any game", [](PrepareScratch& s) { s.add_pack(); }, true, "", {"pack/tex"}},
      {"another game's package is skipped", [](PrepareScratch& s) { s.add_pack("pack", "test.media", "SLES-99999"); },
       true, "", {}},
      {"a feature switched on explicitly is prepared too",
       [](PrepareScratch& s) {
         s.add_pack();
         s.set("pack", "extra", true);
       },
       true, "", {"pack/tex", "pack/extra"}},
      {"disabled features never look the preparer up",
       [](PrepareScratch& s) {
         s.add_pack("pack", "test.missing");
         // With tex off and extra off by default, no feature is left to prepare, so the
         // unregistered name "test.missing" causes no error.
         s.set("pack", "tex", false);
       },
       true, "", {}},
      {"an enabled feature with an unregistered preparer",
       [](PrepareScratch& s) { s.add_pack("pack", "test.missing"); }, false, "Pack: media preparer is not installed",
       {}},
      {"the legacy feature follows the package's enabled (off)",
       [](PrepareScratch& s) {
         s.add("old", target(), "prepare = \"test.media\"");
       },
       true, "", {}},
      {"the legacy feature follows the package's enabled (on)",
       [](PrepareScratch& s) {
         s.add("old", target(), "prepare = \"test.media\"");
         // operator[] creates the selection here, before the scan that first sees the package.
         s.m.selections["old"].enabled = true;
       },
       true, "", {"old/legacy"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrepareScratch s;
    std::vector<std::string> calls;
    g_prepare = [&](const ModPrepareContext& ctx, Outputs& o, std::string& e) {
      calls.push_back(ctx.package->id + "/" + ctx.feature);
      // The package "old" declares no resources, so it must succeed without outputs. The writer
      // would take its feature "legacy" for a non-tex one and report more, which would be refused
      // as undeclared.
      return ctx.package->id == "old" ? true : PrepareScratch::writer()(ctx, o, e);
    };
    c.setup(s);
    s.scan();
    // The cases with package "old" have no pack whose disc could be bound.
    if (s.m.catalog.count("pack")) s.choose_disc();
    std::string error;
    EXPECT_EQ(s.prepare(&error), c.ok);
    if (!c.ok) {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(calls, c.prepared);
  }
}

TEST(ModPrepare, ContextAndInputs) {
  PrepareScratch s;
  s.add_pack();
  s.scan();
  std::string error;
  // No preparer is installed yet. The message below names the missing input, so inputs are checked
  // before the preparer runs; a preparer returning false without a reason would give just "Pack:
  // ".
  EXPECT_FALSE(s.prepare(&error));
  EXPECT_EQ(error, "Pack: select Disc image") << "a required input left unchosen";

  s.choose_disc();
  // Drops whatever the failed run reported, so the list compared below belongs to the successful
  // run alone.
  s.progress_calls.clear();
  ModPrepareContext seen;
  g_prepare = [&](const ModPrepareContext& c, Outputs& o, std::string& e) {
    seen = c;
    return PrepareScratch::writer()(c, o, e);
  };
  ASSERT_TRUE(s.prepare(&error)) << error;
  EXPECT_EQ(seen.package, s.m.selected_package("pack"));
  EXPECT_EQ(seen.feature, "tex");
  EXPECT_EQ(seen.source, s.source);
  EXPECT_EQ(seen.output_dir, s.out);
  EXPECT_EQ(seen.base_dir, s.root.parent_path());
  EXPECT_EQ(seen.inputs, (Outputs{{"disc", s.source}, {"manual", fs::path()}}))
      << "an optional input unchosen is an empty path; one whose condition fails is absent";
  EXPECT_TRUE(seen.progress);
  EXPECT_EQ(s.progress_calls, (std::vector<std::string>{"Preparing Texture Pack", "Verifying prepared content"}));
  EXPECT_EQ(s.recorded("pack", "tex", "textures"), (s.out / "pack-tex-textures.bin").string());

  // Mode b turns on two conditional resources: the input bonus_in and the required output later,
  // which the plain writer does not report.
  s.value("pack", "tex", "mode", "b");
  g_prepare = [&](const ModPrepareContext& c, Outputs& o, std::string& e) {
    seen = c;
    PrepareScratch::writer()(c, o, e);
    // Points later at the textures file, whose bytes are not the ones later declares. The run
    // still succeeds: content is compared when the plan is resolved, not here.
    o["later"] = o["textures"];
    return true;
  };
  ASSERT_TRUE(s.prepare(&error)) << error;
  EXPECT_EQ(seen.inputs.count("bonus_in"), 1u) << "the condition holds now";
}

TEST(ModPrepare, PreparerResultsAreChecked) {
  struct Case {
    const char* name;
    Preparer prepare;
    std::string error;  // empty: success
  };
  const Preparer fill = PrepareScratch::writer();
  // Builds a preparer that first gives a valid result and then changes one thing, so a refusal can
  // come only from that change. Both functions are captured by value because the result is stored
  // in the case table.
  auto with = [fill](std::function<void(const ModPrepareContext&, Outputs&)> change) -> Preparer {
    return [fill, change](const ModPrepareContext& c, Outputs& o, std::string& e) {
      fill(c, o, e);
      change(c, o);
      return true;
    };
  };
  const std::vector<Case> cases = {
      {"false with a reason", [](const ModPrepareContext&, Outputs&, std::string& e) { e = "bad disc"; return false; },
       "Pack: bad disc"},
      {"false without a reason", [](const ModPrepareContext&, Outputs&, std::string&) { return false; }, "Pack: "},
      {"an exception becomes the message",
       [](const ModPrepareContext&, Outputs&, std::string&) -> bool { throw std::runtime_error("disc unreadable"); },
       "disc unreadable"},
      {"an output naming an input", with([](const ModPrepareContext& c, Outputs& o) { o["disc"] = c.source; }),
       "preparer returned an undeclared or unverified output"},
      {"an undeclared id", with([](const ModPrepareContext& c, Outputs& o) { o["nope"] = c.source; }),
       "preparer returned an undeclared or unverified output"},
      {"an output without sha256", with([](const ModPrepareContext& c, Outputs& o) { o["hint"] = c.source; }),
       "preparer returned an undeclared or unverified output"},
      {"an output whose condition fails", with([](const ModPrepareContext& c, Outputs& o) { o["later"] = c.source; }),
       "preparer returned an undeclared or unverified output"},
      {"another feature's output", with([](const ModPrepareContext& c, Outputs& o) { o["more"] = c.source; }),
       "preparer returned an undeclared or unverified output"},
      {"a required output left out", with([](const ModPrepareContext&, Outputs& o) { o.erase("textures"); }),
       "Pack: preparer omitted Textures"},
      {"an optional output may be given", with([](const ModPrepareContext& c, Outputs& o) { o["notes"] = c.source; }),
       ""},
      {"a path that is not UTF-8",
       with([](const ModPrepareContext& c, Outputs& o) { o["notes"] = c.output_dir / "bad\xff.bin"; }),
       "locale not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrepareScratch s;
    s.add_pack();
    s.scan();
    s.choose_disc();
    const auto before = s.m.selections;
    g_prepare = c.prepare;
    std::string error;
    EXPECT_EQ(s.prepare(&error), c.error.empty());
    if (c.error.empty()) {
      // The source holds "disc", not the bytes declared for notes, yet its path is recorded as
      // given.
      EXPECT_EQ(s.recorded("pack", "tex", "notes"), s.source.string());
      EXPECT_FALSE(s.recorded("pack", "tex", "textures").empty());
    } else {
      EXPECT_EQ(error, c.error);
      // In the cases built by with, a valid textures output came along with the bad one unless it
      // was the one removed; even so, none of the outputs may be recorded.
      EXPECT_EQ(s.m.selections, before);
    }
  }
}

TEST(ModPrepare, CancelAndLaterFailuresRecordNothing) {
  struct Case {
    const char* name;
    std::string cancel_at;  // progress text answered false, or empty
    bool second_fails;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"cancel at the second feature", "Preparing Extras", false, "Preparation canceled."},
      {"cancel at the final call", "Verifying prepared content", false, "Preparation canceled."},
      {"the second package fails", "", true, "Pack: second package broke"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrepareScratch s;
    s.add_pack("a-pack");
    s.add_pack("b-pack");
    s.scan();
    s.choose_disc("a-pack");
    s.choose_disc("b-pack");
    // Only a-pack gets extra, so the order is a-pack/tex, a-pack/extra, b-pack/tex, and "Preparing
    // Extras" is reported once. Every case thus stops after a-pack/tex has written its file.
    s.set("a-pack", "extra", true);
    const std::string state = s.saved();
    const bool second_fails = c.second_fails;
    g_prepare = [second_fails](const ModPrepareContext& ctx, Outputs& o, std::string& e) {
      if (second_fails && ctx.package->id == "b-pack") {
        e = "second package broke";
        return false;
      }
      return PrepareScratch::writer()(ctx, o, e);
    };
    const std::string at = c.cancel_at;
    // An empty cancel text matches no progress text, so the run is never canceled in the case
    // where the second package fails.
    s.answer = [at](const std::string& text) { return text != at; };
    std::string error;
    EXPECT_FALSE(s.prepare(&error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(s.saved(), state) << "the state a save writes is as before the call";
    // All-or-nothing covers the recorded selections, not the output folder.
    EXPECT_TRUE(fs::exists(s.out / "a-pack-tex-textures.bin")) << "files already written stay";
  }
}

TEST(ModPrepare, ProgressProbeAndTiming) {
  PrepareScratch s;
  s.add_pack();
  s.scan();
  s.choose_disc();
  // Starts true so that the false expected later proves the preparer ran and saw an empty
  // callback.
  bool had_progress = true;
  g_prepare = [&](const ModPrepareContext& c, Outputs& o, std::string& e) {
    had_progress = bool(c.progress);
    return PrepareScratch::writer()(c, o, e);
  };
  int probes = 0;
  g_probe = [&](const ModPrepareContext& c, Outputs& o, std::string& e) {
    ++probes;
    return PrepareScratch::writer()(c, o, e);
  };

  // Copies the timing records out: the buffer is sized for all slots, then cut to the count the
  // snapshot returns.
  auto media_records = [] {
    std::vector<HostLaunchTimingRecord> records(kHostLaunchTimingSlots);
    uint64_t total = 0, dropped = 0;
    records.resize(host_launch_timing_snapshot(records.data(), kHostLaunchTimingSlots, &total, &dropped));
    return records;
  };
  // Timing records outlive a single test, so remember the newest ordinal and count only later
  // ones. An empty snapshot gives 0, which keeps ordinals from 1 up.
  const uint64_t last = [&] {
    const auto r = media_records();
    return r.empty() ? 0 : r.back().ordinal;
  }();

  std::string error;
  ASSERT_TRUE(s.prepare(&error, false)) << error;
  EXPECT_TRUE(s.progress_calls.empty()) << "no callback, no calls";
  EXPECT_FALSE(had_progress) << "and the context's progress is empty";
  EXPECT_EQ(probes, 0);
  // The probe must report outputs as a preparer does. The count of three records below also shows
  // that this run made no extra call to g_prepare.
  ASSERT_TRUE(s.prepare(&error, false, true)) << error;
  EXPECT_EQ(probes, 1) << "probe_only calls the probe";
  g_prepare = [](const ModPrepareContext&, Outputs&, std::string& e) {
    e = "no";
    return false;
  };
  EXPECT_FALSE(s.prepare(&error, false));

  std::vector<HostLaunchTimingRecord> mine;
  // Other launch stages share the same records, so the filter needs the stage as well as the
  // ordinal.
  for (const HostLaunchTimingRecord& r : media_records())
    if (r.ordinal > last && r.stage == uint32_t(HostLaunchStage::media_provider)) mine.push_back(r);
  ASSERT_EQ(mine.size(), 3u) << "one record per preparer call";
  // The record carries the ids "pack" and "tex", not the display names "Pack" and "Texture Pack"
  // used in errors and progress texts.
  EXPECT_EQ(std::string(mine[0].name), "pack");
  EXPECT_EQ(std::string(mine[0].detail), "tex");
  EXPECT_EQ(mine[0].succeeded, 1u);
  EXPECT_EQ(mine[1].succeeded, 1u);
  EXPECT_EQ(mine[2].succeeded, 0u) << "the failed call";
}

TEST(ModPrepare, ResolveLoadsWhatWasPrepared) {
  for (const bool honest : {true, false}) {
    SCOPED_TRACE(honest ? "declared bytes" : "other bytes");
    PrepareScratch s;
    s.add_pack();
    s.scan();
    s.choose_disc();
    // Seven x bytes match the declared size of 7, so the hash check is what must catch them.
    g_prepare = PrepareScratch::writer(honest ? kTextures : Bytes{'x', 'x', 'x', 'x', 'x', 'x', 'x'});
    std::string error;
    // Succeeds with either content, since preparation records only the path; the difference shows
    // in resolve().
    ASSERT_TRUE(s.prepare(&error)) << error;
    const ModResolution plan = s.resolve(false);
    if (honest) {
      ASSERT_TRUE(plan.ok) << (plan.errors.empty() ? "" : plan.errors[0]);
      // Only textures is expected: disc is input-only, notes and hint were not produced, and later
      // does not apply in mode a.
      ASSERT_EQ(plan.resources.size(), 1u);
      EXPECT_EQ(plan.resources[0].id, "textures");
      ASSERT_TRUE(plan.resources[0].data);
      EXPECT_EQ(*plan.resources[0].data, kTextures);
    } else {
      EXPECT_FALSE(plan.ok);
      EXPECT_EQ(plan.errors, std::vector<std::string>{"pack/tex: textures: donor SHA-256 does not match"});
    }
  }
}

}  // namespace
