// What every case of the launcher window program runs under: one X connection held for the whole program (an X
// server left without clients resets, and whatever connects during the reset is turned away), and under the
// sanitizers Mesa's softpipe with LeakSanitizer's slow unwinder. Test thread only.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>

namespace {

class LauncherWindowEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    // The slow unwinder deadlocks when llvmpipe's JIT registers new code frames under its lock; softpipe compiles
    // no code.
    setenv("GALLIUM_DRIVER", "softpipe", 1);
#endif
    dpy_ = XOpenDisplay(nullptr);
  }
  void TearDown() override {
    if (dpy_) XCloseDisplay(dpy_);
  }

 private:
  Display* dpy_ = nullptr;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LauncherWindowEnvironment);

}  // namespace

// LeakSanitizer's options (sanitizer builds only; LSAN_OPTIONS still overrides them): SDL loads the GL and X client
// libraries with dlopen and unloads them at SDL_Quit, and what those drivers keep is reported with their frames
// gone; the slow unwinder reaches SDL's own frames, which window_lsan.supp names.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
  return "fast_unwind_on_malloc=0:suppressions=" TOVRIK_LAUNCHER_WINDOW_LSAN;
}
