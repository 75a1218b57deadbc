// The pads as the kernel_pads guest program prints them, with pad 1 plugged (sio_set_pad_connected) and port 2
// empty: 00 41 FF FF for the idle pad and 0xFF for port 2 after StartPAD, a button held by sio_set_pad_state_slot in
// the next buffer, nothing more after StopPAD; byte-equal in every mode. The test changes the buttons at the first
// vertical blank after the program says it is waiting.
#include <gtest/gtest.h>

#include "gpu/gpu.h"
#include "input/sio.h"
#include "kernel/kernel_program.h"

using namespace kernel_program;

namespace {

const char kExpected[] =
    "before StartPAD: pad 1 ff ff ff ff\n  port 2 ff ff\n"
    "init 1 start 1, clear flag 1\n"
    "idle: pad 1 00 41 ff ff\n  port 2 ff ff\n"
    "buttons waiting\n"
    "cross held: pad 1 00 41 ff bf\n  port 2 ff ff\n"
    "stop 1, released waiting\n"
    "after StopPAD: pad 1 00 41 ff bf\n  port 2 ff ff\n";

// Cross (bit 14) held once the program waits for it, released once it waits after StopPAD.
void on_vblank() {
  const std::string tty = tty_now();
  if (tty.find("released waiting") != std::string::npos)
    sio_set_pad_state_slot(0, 0xFFFF);
  else if (tty.find("buttons waiting") != std::string::npos)
    sio_set_pad_state_slot(0, 0xBFFF);
}

TEST(KernelPads, BuffersFollowThePortsInEveryMode) {
  Options o;
  o.before = [] {
    sio_init();
    sio_set_pad_connected(0, 1);
    sio_set_pad_state_slot(0, 0xFFFF);
    gpu_set_vblank_callback(on_vblank);
  };
  expect_in_every_mode(kExpected, 0, o);
  gpu_set_vblank_callback(nullptr);
}

}  // namespace
