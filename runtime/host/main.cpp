// Program entry of tovrik-game: reads the command line and starts the session. Main (guest) thread.
#include <cstdio>
#include <cstring>

#ifndef TOVRIK_VERSION_STRING
#define TOVRIK_VERSION_STRING "0.0.0"
#endif

static void print_help(FILE* out) {
  std::fprintf(out,
               "usage: tovrik-game [options] [bios]\n"
               "Runs the title natively by static recompilation.\n"
               "\n"
               "options:\n"
               "  --help       show this text and exit\n"
               "  --version    show the version and exit\n");
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      print_help(stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("tovrik-game %s\n", TOVRIK_VERSION_STRING);
      return 0;
    }
  }
  if (argc > 1) {
    std::fprintf(stderr, "tovrik: unknown option '%s' (try --help)\n", argv[1]);
    return 2;
  }
  std::fprintf(stderr, "tovrik: nothing to run yet: no BIOS or title is built into this program (try --help)\n");
  return 1;
}
