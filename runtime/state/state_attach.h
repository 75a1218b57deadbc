// Fills the machine's state hooks (core/machine_hooks.h) with the state library's functions (idempotent): the safe
// points' polls, the netplay session's, the self-check's and rewind's questions, the boot-state capture and the
// save-state menu's notes. Every program that links the state library runs it before main (state_at_start.cpp).
#pragma once

extern "C" void state_attach(void);
