// The program's entry, built into the in-process session tests under a name of its own (the tests have gtest's
// main).
#define main tovrik_game_main
#include "host/main.cpp"
