// The BIOS row and the setup gates against a test verifier: each kind of BIOS request (one table), the staged and
// uncommitted states and their roll-back, the wizard's blockers one at a time, and the launch and finish gates.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "launcher_bios.h"
#include "launcher_fixture.h"
#include "launcher_jobs.h"

using namespace launcher_test;

namespace {

// What the test verifier answers, by file name ("" for OpenBIOS); a name it does not know is usable.
struct Verdict {
  // The verifier's return value, separate from the verdict it fills in. Braced entries follow the
  // order of declaration: {1, 0, 1, 0, "..."} is an answer of 1, not usable, needs preparing, not
  // "not required", then the message.
  int answer = 1;
  int usable = 1, needs_prepare = 0, not_required = 0;
  const char* message = "";
};
// The verifier is a plain function pointer and cannot capture a test's state, so its answers live
// in one shared map. Model clears it on construction, which means entries have to be added after
// the Model exists.
std::map<std::string, Verdict>& verdicts() {
  static std::map<std::string, Verdict> v;
  return v;
}
// Counts verifier calls, so that a test can prove that a request was settled without one.
int g_verify_calls = 0;

// Looks up the last path component only, so the folder does not matter, but letter case does. A
// null path is treated as an empty one, and the file itself is never opened.
int test_verify(const char* path, RecompLauncherCBiosVerify* out) {
  ++g_verify_calls;
  const std::string name = fs::path(path ? path : "").filename().string();
  const auto it = verdicts().find(name);
  const Verdict v = it == verdicts().end() ? Verdict{} : it->second;
  out->usable = v.usable;
  out->needs_prepare = v.needs_prepare;
  out->not_required = v.not_required;
  std::snprintf(out->message, sizeof out->message, "%s", v.message);
  return v.answer;
}

// Stands for a preparation job that fails at once: it fills the error buffer, reports no progress
// and returns 0. The text is expected back in job_detail.
int prepare_fails(const char*, char* err, size_t size, RecompLauncherCProgressFn, void*) {
  std::snprintf(err, size, "the builder stopped");
  return 0;
}

// A model over a scratch folder. The scratch member is declared first, so it exists before the
// model is initialised and outlives it.
struct Model {
  Scratch scratch;
  LauncherModel m;
  explicit Model(const std::function<void(RecompLauncherCGameInfo&)>& given = nullptr) {
    // Answers and count are reset before the model is initialised, so nothing from an earlier case
    // can reach this one.
    verdicts().clear();
    g_verify_calls = 0;
    RecompLauncherCGameInfo g = psx_info();
    g.bios_verify = test_verify;
    // The caller's changes come last, so they can replace the test verifier as well, as the case
    // without callbacks does by setting it to null.
    if (given) given(g);
    launcher_model_init(&m, nullptr, &g, nullptr);
  }
  // Creates the file on disk and returns its path. Its content is arbitrary, since the verdict
  // depends on the name.
  fs::path file(const std::string& name) {
    write_bytes(scratch.work() / name, "a BIOS image");
    return scratch.work() / name;
  }
  std::string bios_cfg() { return read_bytes(scratch.work() / "bios.cfg"); }
};

// The inode tells a file replaced by a new one from the same file left alone, even when the bytes
// are equal. 0 stands for a file that cannot be examined, so a caller must first check that it has
// a real number.
ino_t inode(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Each block has its own Model and thus its own folder and verdicts. Together they cover a request
// that is ignored, accepted, refused or staged for confirmation.
TEST(LauncherBios, RequestsAcceptRefuseOrStage) {
  // The launcher's own wording for a staged image, expected when the verifier gives no message.
  constexpr char kStaged[] =
      "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS).";
  {
    SCOPED_TRACE("the current path in other letter case");
    Model model;
    const fs::path bios = model.file("scph.bin");
    // This call commits the path directly and writes bios.cfg, which gives the request below
    // something to leave alone.
    launcher_model_set_bios_path(&model.m, bios.c_str());
    const ino_t before = inode(model.scratch.work() / "bios.cfg");
    ASSERT_NE(before, 0u);
    // Setting the path may have called the verifier, so the count starts again just before the
    // request under test.
    g_verify_calls = 0;
    // scph.bin and SCPH.BIN count as the same path: the stored spelling stays, and neither a
    // verification nor a write follows.
    launcher_model_request_bios_path(&model.m, (model.scratch.work() / "SCPH.BIN").c_str());
    EXPECT_STREQ(model.m.settings.bios_path, bios.c_str());
    EXPECT_EQ(g_verify_calls, 0);
    EXPECT_EQ(inode(model.scratch.work() / "bios.cfg"), before) << "no side file is rewritten";
  }
  {
    SCOPED_TRACE("OpenBIOS while a BIOS is set, the verifier calling OpenBIOS unusable");
    Model model;
    // The verdict is "not usable", yet the request must still clear the path and remove bios.cfg.
    verdicts()[""] = {1, 0, 0, 0, "PlayStation BIOS required (.BIN)."};
    launcher_model_set_bios_path(&model.m, model.file("scph.bin").c_str());
    launcher_model_request_bios_path(&model.m, "");
    EXPECT_STREQ(model.m.settings.bios_path, "");
    EXPECT_FALSE(fs::exists(model.scratch.work() / "bios.cfg")) << "OpenBIOS needs no bios.cfg";
  }
  {
    SCOPED_TRACE("no callbacks, a missing file");
    // Without a verifier the launcher can still tell that the file is missing. The path is taken
    // over all the same, with the status and the usable flag reporting the problem.
    Model model([](auto& g) { g.bios_verify = nullptr; });
    launcher_model_request_bios_path(&model.m, "/nowhere/scph.bin");
    EXPECT_STREQ(model.m.settings.bios_path, "/nowhere/scph.bin");
    EXPECT_STREQ(model.m.bios_status, "BIOS file not found.");
    EXPECT_EQ(model.m.bios_usable, 0);
  }
  {
    SCOPED_TRACE("not_required");
    Model model;
    // usable is 0 in this verdict, yet the model must report 1: not_required overrides it and also
    // takes the BIOS out of the "missing" and "applies" questions.
    verdicts()["any.bin"] = {1, 0, 0, 1, ""};
    launcher_model_request_bios_path(&model.m, model.file("any.bin").c_str());
    EXPECT_EQ(model.m.bios_usable, 1);
    EXPECT_EQ(launcher_model_bios_missing(&model.m), 0);
    EXPECT_EQ(launcher_model_bios_applies(&model.m), 0);
  }
  {
    SCOPED_TRACE("neither usable nor needs prepare, no message");
    Model model;
    verdicts()["junk.bin"] = {1, 0, 0, 0, ""};
    launcher_model_request_bios_path(&model.m, model.file("junk.bin").c_str());
    EXPECT_STREQ(model.m.bios_status, "That file is not a usable BIOS.");
    EXPECT_EQ(model.m.bios_rejected, 1);
    EXPECT_STREQ(model.m.settings.bios_path, "") << "the path is kept";
  }
  {
    SCOPED_TRACE("needs prepare, wizard closed, no message");
    Model model;
    // With the wizard closed, an image that needs preparing waits in bios_switch_path behind the
    // confirmation, and the settings keep their old path.
    verdicts()["retail.bin"] = {1, 0, 1, 0, ""};
    const fs::path retail = model.file("retail.bin");
    launcher_model_request_bios_path(&model.m, retail.c_str());
    EXPECT_EQ(model.m.confirm_bios_switch, 1);
    EXPECT_STREQ(model.m.bios_switch_path, retail.c_str());
    EXPECT_STREQ(model.m.settings.bios_path, "");
    EXPECT_STREQ(model.m.bios_status, kStaged);
  }
  {
    SCOPED_TRACE("a verifier answering 0 for a file");
    Model model;
    // An answer of 0 is a failed verification rather than a refusal, so the request is staged and
    // not rejected, unlike junk.bin above, whose verdict has the same flags.
    verdicts()["odd.bin"] = {0, 0, 0, 0, ""};
    launcher_model_request_bios_path(&model.m, model.file("odd.bin").c_str());
    EXPECT_EQ(model.m.confirm_bios_switch, 1) << "staged like an image that needs preparing";
    EXPECT_STREQ(model.m.bios_status, "BIOS verification failed.");
  }
}

// Commits one image, stages two more in turn and lets the job fail. The rollback must skip the
// first staged image and restore the committed one.
TEST(LauncherBios, AFailedJobReturnsToTheLastCommittedImage) {
  Model model([](auto& g) {
    g.setup_wizard = 1;
    g.bios_prepare = prepare_fails;
  });
  LauncherModel& m = model.m;
  verdicts()["a.bin"] = {1, 0, 1, 0, "A needs preparing."};
  verdicts()["b.bin"] = {1, 0, 1, 0, "B needs preparing."};
  const fs::path committed = model.file("ok.bin");
  launcher_model_set_bios_path(&m, committed.c_str());
  // The text of bios.cfg at the commit is the reference: it must be unchanged both while images
  // are staged and after the failure.
  const std::string cfg = model.bios_cfg();
  // With the wizard open a request puts the staged image straight into settings.bios_path, so the
  // committed path has to be saved elsewhere for the rollback.
  m.wizard_open = 1;
  launcher_model_request_bios_path(&m, model.file("a.bin").c_str());
  // The second request finds a path already saved and must not overwrite it; otherwise a.bin would
  // be taken for the committed image.
  launcher_model_request_bios_path(&m, model.file("b.bin").c_str());
  EXPECT_STREQ(fs::path(m.settings.bios_path).filename().c_str(), "b.bin") << "the wizard shows the staged image";
  EXPECT_EQ(m.bios_prev_saved, 1);
  EXPECT_EQ(model.bios_cfg(), cfg) << "an uncommitted image is never written";
  ASSERT_EQ(launcher_model_can_start_bios_regen(&m), 1);
  launcher_model_setup_start_bios_regen(&m);
  ASSERT_EQ(m.job_running, 1);
  // The job has to end before the outcome can be checked, as the rollback and the error text
  // belong to its completion.
  poll_until_idle(m);
  EXPECT_STREQ(m.settings.bios_path, committed.c_str()) << "back to the committed image, not the first staged";
  EXPECT_STREQ(m.job_detail, "the builder stopped");
  EXPECT_EQ(m.bios_prev_saved, 0);
  EXPECT_EQ(m.wizard_open, 1) << "the regenerate was asked for from the wizard";
  EXPECT_EQ(model.bios_cfg(), cfg);
}

TEST(LauncherBios, AcceptingWithNothingToRunRollsBack) {
  Model model([](auto& g) { g.setup_wizard = 1; });
  LauncherModel& m = model.m;
  verdicts()["retail.bin"] = {1, 0, 1, 0, ""};
  const fs::path committed = model.file("ok.bin");
  launcher_model_set_bios_path(&m, committed.c_str());
  // A model with setup_wizard and no medium opens its wizard at start; closing it makes the
  // request take the route through the confirmation.
  m.wizard_open = 0;
  launcher_model_request_bios_path(&m, model.file("retail.bin").c_str());
  ASSERT_EQ(m.confirm_bios_switch, 1);
  // Accepting finds nothing that could prepare the image, so it drops the staged path, closes the
  // confirmation and opens the wizard on page 1.
  launcher_model_bios_confirm_accept(&m);
  EXPECT_EQ(m.job_running, 0) << "no bios_prepare, no managed toolchain, no generator";
  EXPECT_STREQ(m.settings.bios_path, committed.c_str());
  EXPECT_EQ(m.wizard_open, 1);
  EXPECT_EQ(m.wizard_page, 1);
  EXPECT_EQ(m.confirm_bios_switch, 0);
}

TEST(LauncherBios, PreparationNeedsNoCodeGenerationProject) {
  // The runtime offers ae_bios_prepare exactly where no code-generation host supplies a generator.
  Model model([](auto& g) { g.bios_prepare = prepare_fails; });
  // No setup_wizard is set, so the callback alone has to make preparation available and let the
  // accepted request start a job.
  LauncherModel& m = model.m;
  EXPECT_EQ(launcher_model_bios_prepare_available(&m), 1);
  verdicts()["retail.bin"] = {1, 0, 1, 0, ""};
  launcher_model_request_bios_path(&m, model.file("retail.bin").c_str());
  launcher_model_bios_confirm_accept(&m);
  ASSERT_EQ(m.job_running, 1) << "job 5 starts without setup_wizard";
  EXPECT_STREQ(m.job_title, "Prepare this BIOS");
  // Waits for the job, so the rollback is complete before the path is read and no job is left when
  // the model goes away.
  poll_until_idle(m);
  EXPECT_STREQ(m.settings.bios_path, "") << "the failed preparation is rolled back";
}

// Every row starts from one state in which regeneration is possible and changes one thing, so the
// blocker text can be traced to that change. In the bios_prepare row the medium is taken away as
// well, to show that preparing needs none.
TEST(LauncherGates, RegenBlockersOneAtATime) {
  // Static storage lets the captureless functions of the table name this array, and keeps it alive
  // while a model refers to it.
  static const RecompLauncherCDisc kTwo[2] = {{1, nullptr, "/discs/one.cue"}, {2, nullptr, "/discs/two.cue"}};
  // It only has to exist: the test asks for the blocker and starts no generation, so the body is
  // not run.
  const auto gen = [](const char*, char*, size_t, char*, size_t, RecompLauncherCProgressFn, void*) { return 1; };
  struct Case {
    const char* name;
    // Applied to the game record before the model is initialised; null leaves the record as it is.
    std::function<void(RecompLauncherCGameInfo&)> record;
    // Applied to the finished model after the common state is set; null changes nothing.
    std::function<void(LauncherModel&)> state;
    // The expected text, or null where regeneration must be allowed.
    const char* blocker;
  };
  const Case cases[] = {
      {"a job is running", nullptr, [](auto& m) { m.job_running = 1; }, "Wait for the current job to finish"},
      {"no generator", [](auto& g) { g.prepare_generate = nullptr; }, nullptr,
       "Generate is unavailable (project/SDK not found)"},
      {"no medium", nullptr, [](auto& m) { m.rom_loaded = 0; }, "Select a disc image first"},
      {"a medium that does not open", nullptr, [](auto& m) { std::strcpy(m.rom_size_text, "--"); },
       "Select a disc image first"},
      {"a two-disc set missing its second", [](auto& g) {
         g.discs = kTwo;
         g.disc_count = 2;
       },
       nullptr, "Locate every disc of the set first"},
      {"a rejected disc", nullptr, [](auto& m) { m.disc_verdict = 3; }, "Disc image not accepted"},
      {"bios_prepare exists", [](auto& g) { g.bios_prepare = prepare_fails; }, [](auto& m) { m.rom_loaded = 0; },
       nullptr},
      {"nothing missing", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model model([&](auto& g) {
      g.setup_wizard = 1;
      g.prepare_generate = gen;
      if (c.record) c.record(g);
    });
    LauncherModel& m = model.m;
    // The fields are set directly after initialisation, so the paths need not exist on disk: a
    // retail BIOS that needs preparing, and a loaded disc with a readable size and verdict 1.
    std::strcpy(m.settings.bios_path, "/bios/retail.bin");
    m.bios_needs_prepare = 1;
    m.rom_loaded = 1;
    std::strcpy(m.rom_path, "/discs/one.cue");
    std::strcpy(m.rom_size_text, "700.00 MB (5600 Mbit)");
    m.disc_verdict = 1;
    // The row's change must follow the common state, which would otherwise overwrite it.
    if (c.state) c.state(m);
    const char* b = launcher_model_setup_bios_regen_blocker(&m);
    if (c.blocker)
      EXPECT_STREQ(b, c.blocker);
    else
      EXPECT_EQ(b, nullptr) << b;
    m.job_running = 0;  // nothing was started
  }
}

TEST(LauncherGates, LaunchFinishAndTheWizardAtStart) {
  {
    SCOPED_TRACE("a rejected disc never launches");
    Model model;
    LauncherModel& m = model.m;
    const fs::path disc = model.file("game.cue");
    launcher_model_set_rom(&m, disc.c_str());
    // The BIOS has to be usable at the outset, or the refusals below could have another cause than
    // the one each sets up.
    ASSERT_EQ(m.bios_usable, 1);
    EXPECT_EQ(launcher_model_can_launch(&m), 1);
    m.disc_verdict = 3;
    EXPECT_EQ(launcher_model_can_launch(&m), 0);
    // The accepted verdict is put back first, so that the unusable BIOS is the only reason left to
    // refuse.
    m.disc_verdict = 1;
    m.bios_usable = 0;
    EXPECT_EQ(launcher_model_can_launch(&m), 0) << "an unusable BIOS";
  }
  {
    SCOPED_TRACE("a two-disc set whose second file is missing");
    // Built without Model because the disc records need paths inside the scratch folder before
    // initialisation. The strings are declared before the records, which hold only pointers to
    // their text.
    Scratch scratch;
    write_bytes(scratch.work() / "one.cue", "disc one");
    const std::string one = (scratch.work() / "one.cue").string(), two = (scratch.work() / "two.cue").string();
    RecompLauncherCDisc discs[2] = {{1, nullptr, one.c_str()}, {2, nullptr, two.c_str()}};
    RecompLauncherCGameInfo g = psx_info();
    g.bios_verify = test_verify;
    g.setup_wizard = 1;
    g.discs = discs;
    g.disc_count = 2;
    LauncherModel m;
    launcher_model_init(&m, nullptr, &g, one.c_str());
    ASSERT_EQ(m.disc_verdict, 1);
    EXPECT_EQ(launcher_model_can_finish_setup(&m), 0);
    // Nothing tells the model about the new file: the gate looks at the disk again on each call,
    // so 0 turns into 1 without another initialisation.
    write_bytes(two, "disc two");
    EXPECT_EQ(launcher_model_can_finish_setup(&m), 1);
    launcher_model_finish_setup(&m);
    EXPECT_EQ(m.wizard_open, 0);
  }
  {
    SCOPED_TRACE("a forced setup waits for a build");
    Model model([](auto& g) {
      g.setup_wizard = 1;
      g.setup_forced = 1;
    });
    launcher_model_set_rom(&model.m, model.file("game.cue").c_str());
    EXPECT_EQ(launcher_model_can_finish_setup(&model.m), 0);
    // The disc is already chosen, so this flag alone turns the answer from 0 to 1.
    model.m.build_completed = 1;
    EXPECT_EQ(launcher_model_can_finish_setup(&model.m), 1);
  }
  {
    SCOPED_TRACE("the wizard at start");
    // The toolchain is managed but reports that it is not ready, which puts the wizard on page 0
    // instead of page 1.
    Model closed_tools([](auto& g) {
      g.setup_wizard = 1;
      g.toolchain_managed = 1;
      g.toolchain_is_ready = [] { return 0; };
    });
    EXPECT_EQ(closed_tools.m.wizard_open, 1) << "no medium";
    EXPECT_EQ(closed_tools.m.wizard_page, 0) << "the managed toolchain is not ready";
    EXPECT_EQ(launcher_model_can_advance_toolchain(&closed_tools.m), 1) << "automatic download is allowed";
    // With automatic download off and the toolchain still not ready, nothing is left that would
    // allow moving on.
    closed_tools.m.toolchain_auto_download = 0;
    EXPECT_EQ(launcher_model_can_advance_toolchain(&closed_tools.m), 0);
    Model no_project;
    EXPECT_EQ(no_project.m.wizard_open, 0) << "no code-generation project, no wizard";
  }
}

}  // namespace
