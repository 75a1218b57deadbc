// What a crash report needs of the operating system: fault signals caught on an alternate stack with the faulting
// context, the executable mappings of the process (modules), the main program's code section, and memory probes
// that never fault. Installed from the main thread at start-up; the handler and the lookups then run on whichever
// thread meets the fault, so everything they touch is static and allocation-free.
#pragma once
#include <cstddef>
#include <cstdint>

// The faulting context as the crash report prints it.
struct PlatFaultRecord {
  int signo;  // SIGSEGV, SIGBUS, SIGILL or SIGFPE
  int si_code;
  int has_fault_addr;  // SIGSEGV and SIGBUS carry the address the access meant
  uintptr_t fault_addr;
  char access;  // 'r', 'w' or 'x' from the page-fault error bits of SIGSEGV/SIGBUS, else '?'
  uintptr_t rip, rsp;
  uintptr_t rax, rcx, rdx, r8, r9;
  uintptr_t stack_base, stack_limit;  // the faulting thread's stack (base = highest address); 0 when unknown
  unsigned long thread_id;
};

// Called with the record on the alternate stack of the faulting thread. After it returns the default action is
// restored and the signal raised again, so the process ends as it would have without us.
using PlatFaultHandler = void (*)(const PlatFaultRecord* rec);

// Catches SIGSEGV, SIGBUS, SIGILL and SIGFPE with `fn` (SA_SIGINFO | SA_ONSTACK) and gives the calling thread an
// alternate signal stack. Returns false when a handler could not be installed.
bool plat_crash_install_fault_handler(PlatFaultHandler fn);
// Gives the calling thread an alternate signal stack, so a stack overflow there is still reported. Threads that
// run guest code call it once; harmless when repeated.
bool plat_crash_thread_attach();

// ---- Modules -------------------------------------------------------------------------------------------------------
// Reads the executable mappings of /proc/self/maps and the main program's code section. Called at installation;
// plat_dynlib_open calls plat_maps_note_library_loaded after each load once a snapshot exists.
void plat_maps_refresh();
void plat_maps_note_library_loaded();

// For an address inside an executable mapping: true, with the module's load base and its full path (static text
// that stays valid until the next refresh). False for any other address.
bool plat_maps_find_exec(uintptr_t addr, uintptr_t* base, const char** path);
// The main program's load base and its ".text" section as offsets from that base. False before a snapshot or when
// the section headers could not be read.
bool plat_maps_main_text(uintptr_t* base, uintptr_t* text_lo_rva, uintptr_t* text_hi_rva);

// ---- Probes --------------------------------------------------------------------------------------------------------
// Copies `n` bytes at `addr` into `out` without ever faulting: reads of the known code mappings are direct, every
// other read goes through the kernel (process_vm_readv on ourselves), which refuses unmapped or unreadable pages.
// False when any byte could not be read.
bool plat_mem_probe(uintptr_t addr, void* out, size_t n);
