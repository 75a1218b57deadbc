// The launcher's scripted automation against a real model, without a window: loading (empty commands, leading
// spaces, the 64-command cap), the step a command runs at, waits and the end of the script, argument forms, the
// commands a pending step runs while a job holds wait-ready, and the SDL events the injected input pushes (read back
// from SDL's queue).
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher_debug.h"
#include "launcher_fixture.h"

namespace {

using namespace launcher_test;

// A global because the provider's callbacks are plain function pointers and ignore their context
// argument.
std::string g_import;  // "package/feature/resource/path" of the last import

int one_feature(void*) { return 1; }
// Answers only for index 2, the one the tests select, so an import that arrives as pkg/feat shows
// that the selected index was the one looked up.
int feature_get(void*, int i, RecompLauncherCModFeature* out) {
  if (i != 2) return 0;
  *out = RecompLauncherCModFeature{};
  std::snprintf(out->package_id, sizeof out->package_id, "pkg");
  std::snprintf(out->id, sizeof out->id, "feat");
  return 1;
}
int import_resource(void*, const char* package, const char* feature, const char* resource, const char* path) {
  g_import = std::string(package) + "/" + feature + "/" + resource + "/" + path;
  return 1;
}

class Automation : public ::testing::Test {
 protected:
  // The order matters: info points at this fixture's mods, and the model is initialised from info,
  // so the callbacks are filled in before launcher_model_init sees them.
  void SetUp() override {
    // Video for the keyboard's key map (scancodes of key codes); the dummy driver unless the run names one.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (!driver) setenv("SDL_VIDEODRIVER", "dummy", 1);
    const int init = SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_VIDEO);
    // Undone before the assertion, so even a failed initialisation does not leave the dummy driver
    // in the environment.
    if (!driver) unsetenv("SDL_VIDEODRIVER");
    ASSERT_EQ(init, 0) << SDL_GetError();
    // Starting the subsystems can queue events of its own; they go now, so that events() returns
    // only what a script injected.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    mods.feature_count = one_feature;
    mods.feature_get = feature_get;
    mods.import_resource = import_resource;
    info = psx_info();
    info.mods = &mods;
    m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
  }
  // The job is joined first, while the model and the provider table it was given still exist.
  void TearDown() override {
    lm_prep_join(m.get());
    unsetenv("VTQ_SCRIPT");
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_QuitSubSystem(SDL_INIT_EVENTS | SDL_INIT_VIDEO);
  }
  // Each call replaces the script and starts again at its first command; launcher_debug_init picks
  // it up from the environment. GoogleTest allows one stderr capture at a time, so a test opens
  // its own only after this returns.
  void load(const std::string& script) {
    setenv("VTQ_SCRIPT", script.c_str(), 1);
    testing::internal::CaptureStderr();
    launcher_debug_init();
    loaded = testing::internal::GetCapturedStderr();
  }
  bool step() { return launcher_debug_step(nullptr, m.get()); }
  // SDL_GETEVENT takes the events off the queue, so each call returns those pushed since the one
  // before, 64 at most. A failed read (a negative count) gives an empty list.
  std::vector<SDL_Event> events() {
    SDL_PumpEvents();
    std::vector<SDL_Event> out(64);
    const int n = SDL_PeepEvents(out.data(), int(out.size()), SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    out.resize(size_t(n < 0 ? 0 : n));
    return out;
  }

  Scratch scratch;
  RecompLauncherCModProvider mods{};
  RecompLauncherCGameInfo info{};
  std::unique_ptr<LauncherModel> m;
  std::string loaded;
};

TEST_F(Automation, EachCommandRunsAtItsStepAndTheScriptEndsTheLauncher) {
  // The empty command between the two semicolons is dropped, which leaves four. view runs at step
  // 1, wait:3 is taken at step 2 and holds steps 3 to 5, shot runs at step 6 and quit at step 7.
  // The command index counts commands already taken, so it stays 2 throughout the wait.
  load("view:settings;;wait:3;shot:a.png;quit");
  EXPECT_EQ(loaded, "[dbg] script: 4 commands\n");
  ASSERT_TRUE(launcher_debug_active());
  EXPECT_FALSE(step());
  EXPECT_EQ(m->view, 1u) << "step 1 switches the view";
  EXPECT_FALSE(step());  // step 2: the wait
  for (int s = 3; s <= 5; ++s) {
    EXPECT_FALSE(step());
    EXPECT_EQ(launcher_debug_command_index(), 2) << "step " << s << " runs nothing";
  }
  EXPECT_FALSE(step());
  EXPECT_EQ(launcher_debug_command_index(), 3) << "step 6 takes the screenshot";
  EXPECT_EQ(m->launch_action, 0);
  EXPECT_TRUE(step()) << "step 7 quits";
  EXPECT_EQ(m->launch_action, 2);
  EXPECT_FALSE(step()) << "a model with an exit request runs nothing more";
}

TEST_F(Automation, OnlyTheFirst64CommandsLoadAndUnknownOnesAreReported) {
  // The spaces before c0 must be skipped: the report expected below names the command without
  // them.
  std::string script = "   ";
  for (int i = 0; i < 70; ++i) script += "c" + std::to_string(i) + ";";
  load(script);
  EXPECT_EQ(launcher_debug_command_count(), 64);
  testing::internal::CaptureStderr();
  // Each unknown command uses up one step. The 65th call finds the script finished and returns
  // true, which is not counted, so the result is 64; the limit of 100 only stops a script that
  // never ends.
  int steps = 0;
  while (!step() && steps < 100) ++steps;
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(steps, 64);
  EXPECT_NE(err.find("[dbg] unknown command: c0\n"), std::string::npos);
  EXPECT_NE(err.find("[dbg] unknown command: c63\n"), std::string::npos);
  EXPECT_EQ(err.find("c64"), std::string::npos);
}

TEST_F(Automation, NamesAndArgumentsAreReadExactly) {
  // Names match by exact case and length, as the first two commands show. Player numbers are
  // clamped to 0..7: 12 becomes 7 and -3 becomes 0.
  load("view:Settings;quit ;player:12;player:-3;view:mods;mod-select:2;view:netplay;bogus:1");
  // Set beforehand so that view:netplay has something to clear.
  m->lobby_search_open = 1;
  testing::internal::CaptureStderr();
  step();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "an unknown view name is ignored silently";
  EXPECT_EQ(m->view, 0u);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(step()) << "quit followed by a space does not quit";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] unknown command: quit \n");
  step();
  EXPECT_EQ(m->player, 7);
  step();
  EXPECT_EQ(m->player, 0);
  step();
  EXPECT_EQ(m->view, 4u);
  step();
  EXPECT_EQ(m->mod_feature_sel, 2);
  step();
  EXPECT_EQ(m->view, 3u);
  EXPECT_EQ(m->lobby_search_open, 0) << "the netplay page opens on its main panel";
  testing::internal::CaptureStderr();
  step();
  // Ends the capture and drops the report about bogus, which is not checked here.
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(step()) << "the script ends one step after its last command";
}

TEST_F(Automation, ResourceImportSplitsAtTheFirstColon) {
  std::snprintf(m->rom_path, sizeof m->rom_path, "/discs/game.cue");
  m->rom_loaded = 1;
  // The argument is names:D:/data/x.json. Cut at its first colon it gives the resource names and
  // the path D:/data/x.json, whose drive colon survives.
  load("mod-select:2;resource-import:names:D:/data/x.json");
  step();
  step();
  ASSERT_EQ(m->job_running, 1) << m->mod_import_message;
  // The command has only set the job up. It is started here and polled to its end before the
  // recorded import is read.
  launcher_model_start_pending_mod_import(m.get());
  poll_until_idle(*m);
  EXPECT_EQ(g_import, "pkg/feat/names/D:/data/x.json");
}

TEST_F(Automation, DuringAJobWaitReadyHoldsWhileWindowCommandsRun) {
  std::snprintf(m->rom_path, sizeof m->rom_path, "/discs/game.cue");
  m->rom_loaded = 1;
  m->mod_feature_sel = 2;
  // A job that is set up and not started yet keeps the model busy for as long as the test needs.
  launcher_model_import_mod_resource(m.get(), "pkg", "feat", "names", "/data/x.json");
  ASSERT_EQ(m->job_running, 1);
  load("wait-ready;key:escape;player:3");
  EXPECT_FALSE(step());
  EXPECT_EQ(launcher_debug_command_index(), 0) << "wait-ready holds while the model is busy";
  EXPECT_FALSE(launcher_debug_step_pending(nullptr));
  EXPECT_EQ(launcher_debug_command_index(), 0) << "a pending step runs no model command";

  load("size:800x600;click:10,20;key:Return;text:hi;wait:1;shot:x.png;player:3;quit");
  // Six commands take seven steps, because wait:1 holds one step after the one that takes it.
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(launcher_debug_step_pending(nullptr)) << "step " << i;
  EXPECT_EQ(launcher_debug_command_index(), 6) << "size, click, key, text, wait and shot ran";
  EXPECT_FALSE(launcher_debug_step_pending(nullptr));
  EXPECT_EQ(launcher_debug_command_index(), 6) << "player waits for the model";
  EXPECT_EQ(m->player, 0);
  // With the job ended, the same script goes on from where it stood: an ordinary step runs
  // player:3, and quit is left for the last call.
  lm_prep_join(m.get());
  EXPECT_FALSE(step());
  EXPECT_EQ(m->player, 3);
  EXPECT_TRUE(launcher_debug_step_pending(nullptr)) << "quit runs in a pending step";
}

TEST_F(Automation, InjectedInputArrivesAsSdlEvents) {
  // The first four are refused: 40000 does not fit a signed 16-bit axis value, button 32 and axis
  // 6 are one past the last accepted, and the fourth lacks its value. -32768 and button 31 then
  // show that the limits themselves are accepted.
  load("padaxis:2,40000;padbutton:32;padaxis:6,0;padaxis:2;padaxis:2,-32768;padbutton:31;key:escape;key:Nope");
  for (int i = 0; i < 4; ++i) step();
  EXPECT_TRUE(events().empty()) << "out-of-range pad input and a half argument push nothing";
  step();
  auto e = events();
  // Fatal, because the lines below index into the list.
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].type, SDL_CONTROLLERAXISMOTION);
  EXPECT_EQ(e[0].caxis.which, 42);
  EXPECT_EQ(e[0].caxis.axis, 2);
  EXPECT_EQ(e[0].caxis.value, -32768);
  step();
  e = events();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].type, SDL_CONTROLLERBUTTONDOWN);
  EXPECT_EQ(e[1].type, SDL_CONTROLLERBUTTONUP);
  for (const SDL_Event& ev : e) {
    EXPECT_EQ(ev.cbutton.which, 42);
    EXPECT_EQ(ev.cbutton.button, 31);
    EXPECT_EQ(ev.cbutton.state, 0) << "the event type carries the direction";
  }
  step();
  e = events();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].type, SDL_KEYDOWN);
  EXPECT_EQ(e[0].key.state, SDL_PRESSED);
  EXPECT_EQ(e[0].key.keysym.sym, SDLK_ESCAPE);
  EXPECT_EQ(e[0].key.keysym.scancode, SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(e[1].type, SDL_KEYUP);
  testing::internal::CaptureStderr();
  step();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] unknown key: Nope\n");
  EXPECT_TRUE(events().empty());
}

TEST_F(Automation, TextGoesInPiecesCutAtCharacterBoundaries) {
  // 30 ASCII bytes, then two-byte characters: the first piece must stop before a character it cannot hold whole.
  const std::string text = std::string(30, 'a') + "\xC3\xA9\xC3\xA9" + std::string(40, 'b');
  // The text is 30 + 4 + 40 = 74 bytes, and an SDL2 text event holds 31 bytes and a terminator.
  // The first two-byte character would need bytes 31 and 32, so the first piece ends at 30; the
  // other 44 bytes need at least two more pieces.
  load("text:" + text);
  step();
  const auto e = events();
  std::string joined;
  for (const SDL_Event& ev : e) {
    ASSERT_EQ(ev.type, SDL_TEXTINPUT);
    const std::string piece = ev.text.text;
    EXPECT_LE(piece.size(), 31u);
    ASSERT_FALSE(piece.empty());
    // In UTF-8 a byte of the form 10xxxxxx continues a character, so no piece may begin with one.
    EXPECT_NE(static_cast<unsigned char>(piece[0]) & 0xC0, 0x80) << "a piece starts inside a character";
    joined += piece;
  }
  EXPECT_EQ(joined, text);
  ASSERT_GE(e.size(), 3u);
  EXPECT_EQ(std::string(e[0].text.text), std::string(30, 'a')) << "the first piece stops before the split character";
}

}  // namespace
