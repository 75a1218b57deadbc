/* A shared library that is no BIOS module: it loads, but exports none of the four entry points. */
__attribute__((visibility("default"))) int fixture_something_else(void) { return 1; }
