// POSIX signals, /proc/self/maps, the program's ELF section headers and process_vm_readv behind the platform
// layer, in place of the unhandled-exception filter, the module queries and the memory queries of another system.
// The snapshot of mappings is built in normal context and published by an atomic index; the fault path only
// reads it.
#include "platform/plat_crash.h"

#include <elf.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/plat_thread.h"

// ---- Snapshot of mappings --------------------------------------------------------------------------------------
namespace {

// Both limits size arrays inside the static snapshots, so reading the mappings needs no heap. A
// line that finds the table or the pool full is dropped, and lookups of its addresses then miss.
constexpr int kMaxMappings = 1024;
constexpr size_t kPathPool = 96 * 1024;

// Covers lo up to but not including hi. The base is filled in only after every line has been read,
// because it may come from another row of the same file.
struct Mapping {
  uintptr_t lo, hi, offset, base;
  uint32_t path;  // offset into the pool; 0 = anonymous
  uint8_t exec;
};

// Paths are held as offsets into the snapshot's own pool. The main_base and text fields mean
// something only while main_known is 1.
struct Snapshot {
  Mapping map[kMaxMappings];
  int count;
  char pool[kPathPool];
  size_t pool_used;
  uintptr_t main_base, text_lo_rva, text_hi_rva;
  int main_known;
};

// One slot is published while the other is filled, so a reader that starts during a refresh still
// gets the previous complete table.
Snapshot s_snap[2];
std::atomic<int> s_snap_live{-1};  // index of the published snapshot, -1 before the first
std::mutex s_refresh_mutex;        // one refresh at a time (library loads may come from several threads)

// Moves the caller's pointer to the first character that is no hex digit: "7f10-" gives 0x7f10 and
// leaves p on '-'. With no digits it returns 0 and does not advance, so add_line checks the
// separator after the address fields.
uintptr_t parse_hex(const char*& p) {
  uintptr_t v = 0;
  for (;; ++p) {
    char c = *p;
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return v;
    v = v * 16 + uintptr_t(d);
  }
}

// One line of /proc/self/maps: "lo-hi perms offset dev inode   path".
void add_line(Snapshot& s, const char* line) {
  if (s.count >= kMaxMappings) return;
  const char* p = line;
  Mapping m{};
  m.lo = parse_hex(p);
  if (*p++ != '-') return;
  m.hi = parse_hex(p);
  if (*p++ != ' ') return;
  const char perms[4] = {p[0], p[1], p[2], p[3]};
  p += 4;
  if (*p++ != ' ') return;
  m.offset = parse_hex(p);
  // Both fields are skipped as blank-separated words. What follows is taken whole up to the end of
  // the line, so a path with spaces stays intact.
  for (int field = 0; field < 2; ++field) {  // dev, inode
    while (*p == ' ') ++p;
    while (*p && *p != ' ') ++p;
  }
  while (*p == ' ') ++p;
  m.exec = perms[2] == 'x';
  // Files and the kernel's own images ("[vdso]"); anonymous code (generated at run time) belongs to no module.
  if (*p == '/' || *p == '[') {
    size_t n = std::strlen(p);
    if (s.pool_used + n + 1 > kPathPool) return;
    std::memcpy(s.pool + s.pool_used, p, n + 1);
    m.path = uint32_t(s.pool_used);
    s.pool_used += n + 1;
  }
  // Stored rows therefore have a nonzero path, and an address in anonymous code matches none of
  // them.
  if (!m.path) return;
  s.map[s.count++] = m;
}

void read_maps(Snapshot& s) {
  s.count = 0;
  s.pool_used = 1;  // offset 0 means "no path"
  s.pool[0] = 0;
  int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // Static, hence shared between calls; plat_maps_refresh holds s_refresh_mutex around its call
  // here.
  static char buf[8192];
  char line[4096 + 256];
  // Kept across reads, because a line may begin in one block and end in the next.
  size_t used = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == '\n') {
        line[used] = 0;
        add_line(s, line);
        used = 0;
      } else if (used + 1 < sizeof line) {
        // Characters beyond 4351 are discarded until the newline, so an overlong line is stored
        // cut short and cannot spill into the next.
        line[used++] = buf[i];
      }
    }
  }
  ::close(fd);
  // A module's base is the start of its mapping at file offset 0.
  for (int i = 0; i < s.count; ++i) {
    Mapping& m = s.map[i];
    // Fallback for when no row at offset 0 is found. The two can differ: with a file's first row
    // at 0x400000 and its code at 0x402000, offset 0x1000, this gives 0x401000, while the loop
    // below gives 0x400000.
    m.base = m.lo - m.offset;
    if (!m.path) continue;
    for (int j = 0; j < s.count; ++j)
      if (s.map[j].path && s.map[j].offset == 0 && std::strcmp(s.pool + s.map[j].path, s.pool + m.path) == 0 &&
          s.map[j].lo <= m.lo) {
        m.base = s.map[j].lo;
        break;
      }
  }
}

// ".text" of the running program, from the section headers of its file; offsets relative to the lowest loaded
// address, which is where the program's first mapping (its base) starts.
bool read_text_section(uintptr_t* lo_rva, uintptr_t* hi_rva) {
  int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = false;
  Elf64_Ehdr eh;
  // The entry sizes must equal the structs because the loops below step through both tables by
  // sizeof.
  if (::pread(fd, &eh, sizeof eh, 0) == ssize_t(sizeof eh) && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
      eh.e_ident[EI_CLASS] == ELFCLASS64 && eh.e_shentsize == sizeof(Elf64_Shdr) && eh.e_shnum > 0 &&
      eh.e_shstrndx < eh.e_shnum && eh.e_phentsize == sizeof(Elf64_Phdr)) {
    uint64_t min_vaddr = UINT64_MAX;
    for (int i = 0; i < eh.e_phnum; ++i) {
      Elf64_Phdr ph;
      if (::pread(fd, &ph, sizeof ph, off_t(eh.e_phoff + uint64_t(i) * sizeof ph)) != ssize_t(sizeof ph)) break;
      // Rounded down to a 4 KiB page, as mappings start on page boundaries: 0x400040 becomes
      // 0x400000.
      if (ph.p_type == PT_LOAD && ph.p_vaddr < min_vaddr) min_vaddr = ph.p_vaddr & ~uint64_t(0xFFF);
    }
    Elf64_Shdr strs;
    if (min_vaddr != UINT64_MAX &&
        ::pread(fd, &strs, sizeof strs, off_t(eh.e_shoff + uint64_t(eh.e_shstrndx) * sizeof strs)) ==
            ssize_t(sizeof strs)) {
      for (int i = 0; i < eh.e_shnum && !ok; ++i) {
        Elf64_Shdr sh;
        if (::pread(fd, &sh, sizeof sh, off_t(eh.e_shoff + uint64_t(i) * sizeof sh)) != ssize_t(sizeof sh)) break;
        // Six bytes take in ".text" and its terminator, so a longer name such as ".text.hot" reads
        // as ".text." and does not match.
        char name[8] = {};
        if (::pread(fd, name, 6, off_t(strs.sh_offset + sh.sh_name)) != 6) continue;
        // The end is exclusive: address 0x401000, size 0x500 and lowest address 0x400000 give
        // 0x1000 and 0x1500.
        if (std::strcmp(name, ".text") == 0 && sh.sh_size > 0) {
          *lo_rva = uintptr_t(sh.sh_addr - min_vaddr);
          *hi_rva = uintptr_t(sh.sh_addr - min_vaddr + sh.sh_size);
          ok = true;
        }
      }
    }
  }
  ::close(fd);
  return ok;
}

// The acquire load pairs with the release store in plat_maps_refresh, so whoever sees the index
// also sees the filled slot.
const Snapshot* live_snapshot() {
  int i = s_snap_live.load(std::memory_order_acquire);
  return i < 0 ? nullptr : &s_snap[i];
}

}  // namespace

void plat_maps_refresh() {
  std::lock_guard<std::mutex> lock(s_refresh_mutex);
  // Picks the slot that is not live: -1 and 1 lead to 0, 0 leads to 1. A relaxed load is enough
  // since the index is stored only under this mutex.
  int next = s_snap_live.load(std::memory_order_relaxed) == 0 ? 1 : 0;
  Snapshot& s = s_snap[next];
  read_maps(s);
  // The slot is reused, so the flag from its earlier filling must be cleared before the lookup
  // that may fail.
  s.main_known = 0;
  char exe[4096];
  // readlink writes no terminator; the spare byte leaves room for the one added below.
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  uintptr_t lo = 0, hi = 0;
  if (n > 0 && read_text_section(&lo, &hi)) {
    exe[n] = 0;
    for (int i = 0; i < s.count; ++i)
      if (s.map[i].path && s.map[i].offset == 0 && std::strcmp(s.pool + s.map[i].path, exe) == 0) {
        s.main_base = s.map[i].lo;
        s.text_lo_rva = lo;
        s.text_hi_rva = hi;
        s.main_known = 1;
        break;
      }
  }
  // Must stay last: from here on the fault path may read the slot.
  s_snap_live.store(next, std::memory_order_release);
}

void plat_maps_note_library_loaded() {
  // Before the first snapshot there is nothing to update, and the first refresh reads all mappings
  // anyway.
  if (s_snap_live.load(std::memory_order_acquire) >= 0) plat_maps_refresh();
}

// The returned path points into the snapshot's pool and keeps its text only until a later refresh
// refills that slot. A caller that needs it longer must copy it.
bool plat_maps_find_exec(uintptr_t addr, uintptr_t* base, const char** path) {
  const Snapshot* s = live_snapshot();
  if (!s) return false;
  for (int i = 0; i < s->count; ++i) {
    const Mapping& m = s->map[i];
    if (m.exec && addr >= m.lo && addr < m.hi) {
      if (base) *base = m.base;
      if (path) *path = m.path ? s->pool + m.path : "";
      return true;
    }
  }
  return false;
}

bool plat_maps_main_text(uintptr_t* base, uintptr_t* text_lo_rva, uintptr_t* text_hi_rva) {
  const Snapshot* s = live_snapshot();
  if (!s || !s->main_known) return false;
  *base = s->main_base;
  *text_lo_rva = s->text_lo_rva;
  *text_hi_rva = s->text_hi_rva;
  return true;
}

// ---- Probes ----------------------------------------------------------------------------------------------------
static bool in_code_mapping(uintptr_t addr, size_t n) {
  const Snapshot* s = live_snapshot();
  if (!s) return false;
  for (int i = 0; i < s->count; ++i) {
    const Mapping& m = s->map[i];
    // Comparing n with the remaining bytes avoids computing addr + n, and the whole range must lie
    // in one mapping.
    if (m.exec && addr >= m.lo && addr <= m.hi && n <= m.hi - addr) return true;
  }
  return false;
}

bool plat_mem_probe(uintptr_t addr, void* out, size_t n) {
  if (n == 0) return true;
  // Rejects a range that wraps past the top of the address space.
  if (addr + n < addr) return false;
  if (in_code_mapping(addr, n)) {
    std::memcpy(out, reinterpret_cast<const void*>(addr), n);
    return true;
  }
  iovec local{out, n};
  iovec remote{reinterpret_cast<void*>(addr), n};
  // The kernel reports an unreadable address as an error or a short count instead of raising a
  // signal. After a short count, out may already hold some of the bytes although the result is
  // false.
  ssize_t got = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
  return got == ssize_t(n);
}

// ---- Fault signals ---------------------------------------------------------------------------------------------
namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr size_t kAltStackBytes = 64 * 1024;
PlatFaultHandler s_fault_fn = nullptr;
// A thread that overflowed its stack has no room left for the handler, so it runs on this separate
// one. The first thread to attach takes this block; later ones map their own.
alignas(16) char s_main_altstack[kAltStackBytes];
std::atomic<bool> s_main_altstack_used{false};
thread_local bool t_attached = false;
// Recorded at attach time so that the handler only has to copy them; both stay 0 in a thread that
// never attached.
thread_local uintptr_t t_stack_base = 0, t_stack_limit = 0;

void fault_entry(int sig, siginfo_t* si, void* uc_raw) {
  PlatFaultRecord r{};
  r.signo = sig;
  r.si_code = si ? si->si_code : 0;
  r.access = '?';
  if (si && (sig == SIGSEGV || sig == SIGBUS)) {
    r.has_fault_addr = 1;
    r.fault_addr = reinterpret_cast<uintptr_t>(si->si_addr);
  }
#if defined(__x86_64__)
  if (uc_raw) {
    const auto* uc = static_cast<const ucontext_t*>(uc_raw);
    const greg_t* g = uc->uc_mcontext.gregs;
    r.rip = uintptr_t(g[REG_RIP]);
    r.rsp = uintptr_t(g[REG_RSP]);
    r.rax = uintptr_t(g[REG_RAX]);
    r.rcx = uintptr_t(g[REG_RCX]);
    r.rdx = uintptr_t(g[REG_RDX]);
    r.r8 = uintptr_t(g[REG_R8]);
    r.r9 = uintptr_t(g[REG_R9]);
    // Page-fault error code: bit 1 a write, bit 4 an instruction fetch, neither a read.
    if (r.has_fault_addr && r.si_code > 0) {
      uint64_t err = uint64_t(g[REG_ERR]);
      r.access = (err & 0x10) ? 'x' : (err & 0x2) ? 'w' : 'r';
    }
  }
#else
  (void)uc_raw;
#endif
  r.stack_base = t_stack_base;
  r.stack_limit = t_stack_limit;
  r.thread_id = static_cast<unsigned long>(::syscall(SYS_gettid));
  if (s_fault_fn) s_fault_fn(&r);
  // Default action, raised again: a fault re-executes and ends the process; a sent signal is pending until return.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

}  // namespace

// The alternate stack belongs to a single thread, so each thread that needs it must call this
// itself. Repeated calls return at once.
bool plat_crash_thread_attach() {
  if (t_attached) return true;
  PlatStackInfo info;
  // Failure here is tolerated: the limits stay 0 and the alternate stack is still set up.
  if (plat_stack_current(&info)) {
    t_stack_base = info.base;
    t_stack_limit = info.base - info.size_bytes;
  }
  void* mem = nullptr;
  bool expected = false;
  if (s_main_altstack_used.compare_exchange_strong(expected, true)) {
    mem = s_main_altstack;
  } else {
    mem = ::mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return false;
  }
  stack_t ss{};
  ss.ss_sp = mem;
  ss.ss_size = kAltStackBytes;
  if (::sigaltstack(&ss, nullptr) != 0) return false;
  t_attached = true;
  return true;
}

bool plat_crash_install_fault_handler(PlatFaultHandler fn) {
  // Set before the signals are registered, so a fault right after registration already finds the
  // callback.
  s_fault_fn = fn;
  plat_crash_thread_attach();
  bool ok = true;
  for (int sig : kFaultSignals) {
    struct sigaction sa {};
    sa.sa_sigaction = fault_entry;
    // SA_ONSTACK takes effect only in threads that have set an alternate stack; others run the
    // handler on their normal stack.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    // A failure is remembered, but the remaining signals are still registered.
    if (::sigaction(sig, &sa, nullptr) != 0) ok = false;
  }
  return ok;
}
