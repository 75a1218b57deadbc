// LeakSanitizer's options for the host frame tests (used only in sanitizer builds; LSAN_OPTIONS still overrides
// them). The offscreen window brings up Mesa's EGL front end and driver through SDL, which unloads them at SDL_Quit:
// what they keep until then is not the program's. The slow unwinder reaches the frames of ours it was made under,
// which lsan_drivers.supp names (softpipe under ASan, see frame_fakes.cpp, so no JIT registers frames meanwhile).
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
  return "fast_unwind_on_malloc=0:suppressions=" TOVRIK_LSAN_DRIVERS;
}
