// The in-process session tests' shared pieces: the program's own entry run on the demo disc with SDL's offscreen
// video and dummy audio, in a child forked by the death-test machinery because a --frames run ends the process
// (the demo's variables are found by name through support/elf_symbol.h). Test thread, then the guest thread of
// the child.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

int tovrik_game_main(int argc, char** argv);
extern "C" void mod_register_frame_hook(void (*hook)(void));

namespace session_e2e {

// Runs tovrik-game on the demo disc for `frames` host frames with `hook` as a frame hook and `extra` arguments;
// cards and scratch files under `dir`. Returns main's result (a --frames run exits instead).
int run_demo(const std::filesystem::path& dir, int frames, void (*hook)(void),
             const std::vector<std::string>& extra = {});

}  // namespace session_e2e
