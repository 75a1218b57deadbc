// The X11 window programs under LeakSanitizer: SDL2's X11 back end opens the system D-Bus library, which keeps one
// buffer for the life of the process; that is the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
