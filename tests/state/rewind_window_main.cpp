// The program's entry, built into the rewind end-to-end test under a name of its own (the test has gtest's main).
#define main tovrik_game_main
#include "host/main.cpp"
