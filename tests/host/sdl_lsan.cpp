// Under LeakSanitizer (sanitizer builds only), for the host test programs that bring SDL's video, controllers or the
// OpenGL renderer up in process: what those libraries keep for the life of the process is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libSDL2\nleak:libdbus-1\nleak:libGLdispatch\nleak:libGLX_mesa\nleak:libEGL_mesa\nleak:swrast_dri\n"
         "leak:libLLVM\n";
}
