// The in-process session tests' shared pieces (session_e2e.h).
#include "host/session_e2e/session_e2e.h"

#include <cstdlib>
#include <cstring>

namespace session_e2e {

// The environment and the hook are process-wide and not restored here, so the tests call this
// inside EXPECT_EXIT's child.
int run_demo(const std::filesystem::path& dir, int frames, void (*hook)(void), const std::vector<std::string>& extra) {
#if defined(__SANITIZE_ADDRESS__)
  setenv("GALLIUM_DRIVER", "softpipe", 1);  // as the host's window tests run under the sanitizers
#endif
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("PSX_NO_LAUNCHER", "1", 1);
  // A null hook, as in the widescreen test's plain run, registers nothing.
  if (hook) mod_register_frame_hook(hook);
  std::vector<std::string> args = {"tovrik-game", "--game", std::string(TOVRIK_SOURCE_DIR) + "/demo/game.toml",
                                   "--disc", std::string(TOVRIK_DEMO_DIR) + "/demo.cue", "--memcard-dir",
                                   (dir / "cards").string(), "--frames", std::to_string(frames)};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  // These pointers reach into the strings args owns, so args must not grow or change from here on.
  for (std::string& a : args) argv.push_back(a.data());
  // Fills argv[argc]; the count passed below comes from args and leaves this entry out.
  argv.push_back(nullptr);
  return tovrik_game_main(int(args.size()), argv.data());
}

}  // namespace session_e2e
