/* The ROM side of reset and boot, run in place through KSEG1 from the reset vector: copies the RAM kernel's window
 * and data out of the ROM, zeroes its bss, lets the RAM kernel set itself up, leaves the boot exception vectors;
 * then the boot: the shell, and the program it names or the disc's (SYSTEM.CNF, else PSX.EXE), run by Exec.
 * Called by rom_reset.S only. Guest code. */
#include "kernel.h"

/* Linker-script symbols: the window [start, end) as it runs and its image in the ROM; the same for the data. */
extern uint32_t __kwin_start[], __kwin_end[], __kwin_lma[];
extern uint32_t __kdata_start[], __kdata_end[], __kdata_lma[];
extern uint32_t __kbss_start[], __kbss_end[];

/* The shell's caller hands this record to Exec when the shell returns its address (the host fills it when it
 * launches a program itself); the disc boot fills it from the boot file's header. */
KExecHeader kernel_boot_record;
/* Non-zero when the boot ended without starting the program of the disc in the drive (a disc without a volume, a
 * boot file that is missing, is no PS-X EXE or does not fit, Exec refusing it): the host reads it when guest
 * control ends, since such an end looks like a program returning 0. An empty drive is no failure: there is nothing
 * to start. */
uint32_t kernel_boot_failed;
static char s_cnf[2048];
static uint8_t s_header[2048];

static inline uint32_t cop0_sr(void) {
    uint32_t v;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(v));
    return v;
}

static inline void cop0_set_sr(uint32_t v) { __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(v)); }

/* Word copies through volatile pointers: the compiler must not turn them into library calls. */
static void copy_words(volatile uint32_t* dst, const volatile uint32_t* src, const uint32_t* end) {
    while (dst < (volatile uint32_t*)end) *dst++ = *src++;
}

void kernel_reset(void) {
    copy_words(__kwin_start, __kwin_lma, __kwin_end);
    copy_words(__kdata_start, __kdata_lma, __kdata_end);
    for (volatile uint32_t* p = __kbss_start; p < (volatile uint32_t*)__kbss_end; ++p) *p = 0;
    kernel_init();
    kernel_dev_init();
    /* The RAM handler is in place: exceptions go to its vector from now on. */
    cop0_set_sr(cop0_sr() & ~(uint32_t)K_SR_BEV);
}

/* ---- SYSTEM.CNF ------------------------------------------------------------------------------------------------ */
static int is_space(char c) { return c == ' ' || c == '\t'; }

/* The text of `line` from `from`, without spaces and tabs at either end, as a NUL-terminated copy in `out`. */
static void trimmed(const char* from, const char* end, char* out, uint32_t cap) {
    while (from < end && is_space(*from)) ++from;
    while (end > from && is_space(end[-1])) --end;
    uint32_t n = 0;
    while (from < end && n + 1 < cap) out[n++] = *from++;
    out[n] = 0;
}

typedef struct BootConfig {
    char boot[128];
    char args[K_ARGS_MAX + 1];
    uint32_t tcbs, events, stack;
} BootConfig;

/* One count of SYSTEM.CNF in decimal, a stack in hexadecimal; a value that is no number keeps the default. */
static void config_number(const char* key, const char* value, uint32_t base, uint32_t* field) {
    uint32_t v;
    if (k_strtol_checked(value, base, &v))
        *field = v;
    else
        kernel_printf("kernel: SYSTEM.CNF: %s = %s is not a number; keeping the default\n", key, value);
}

static void config_parse(const char* text, BootConfig* c) {
    for (const char* line = text; *line;) {
        const char* end = line;
        while (*end && *end != '\n' && *end != '\r') ++end;
        const char* eq = line;
        while (eq < end && *eq != '=') ++eq;
        if (eq < end) {
            char key[16], value[160];
            trimmed(line, eq, key, sizeof key);
            trimmed(eq + 1, end, value, sizeof value);
            if (k_strcasecmp_n(key, "BOOT", 5) == 0) {
                const char* v = value;
                uint32_t n = 0;
                while (*v && !is_space(*v) && n + 1 < sizeof c->boot) c->boot[n++] = *v++;
                c->boot[n] = 0;
                trimmed(v, v + k_strlen(v), c->args, sizeof c->args);
            } else if (k_strcasecmp_n(key, "TCB", 4) == 0) {
                config_number("TCB", value, 10, &c->tcbs);
            } else if (k_strcasecmp_n(key, "EVENT", 6) == 0) {
                config_number("EVENT", value, 10, &c->events);
            } else if (k_strcasecmp_n(key, "STACK", 6) == 0) {
                config_number("STACK", value, 16, &c->stack);
            }
        }
        line = end;
        while (*line == '\n' || *line == '\r') ++line;
    }
}

/* The thread and event tables with the counts asked for; a count that does not fit keeps its default. */
static void config_apply(const BootConfig* c) {
    uint32_t tcbs = c->tcbs, events = c->events;
    if (!kernel_tables_build(tcbs, events)) {
        const int tcbs_fit = kernel_tables_build(tcbs, K_EVCB_DEFAULT);
        const int events_fit = !tcbs_fit && kernel_tables_build(K_TCB_DEFAULT, events);
        if (!tcbs_fit) {
            kernel_printf("kernel: SYSTEM.CNF: TCB = %u does not fit; keeping %u\n", tcbs, K_TCB_DEFAULT);
            tcbs = K_TCB_DEFAULT;
        }
        if (!events_fit) {
            kernel_printf("kernel: SYSTEM.CNF: EVENT = %u does not fit; keeping %u\n", events, K_EVCB_DEFAULT);
            events = K_EVCB_DEFAULT;
        }
        kernel_tables_build(tcbs, events);
    }
    const uint32_t p = c->stack & 0x1FFFFFFFu;
    if (p > K_PROGRAM_FLOOR && p <= 0x800000u)
        kernel_default_stack = c->stack;
    else
        kernel_printf("kernel: SYSTEM.CNF: STACK = %08X is outside program RAM; keeping %08X\n", c->stack,
                      kernel_default_stack);
}

/* ---- The boot file ---------------------------------------------------------------------------------------------- */
static int read_exact(int fd, void* dst, uint32_t n) { return kernel_read(fd, dst, n) == (int)n; }

static uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

/* Loads the PS-X EXE `path` and fills the boot record from its header: 1, or 0 with a TTY line. */
static int load_exe(const char* path) {
    const int fd = kernel_open(path, K_O_RDONLY);
    if (fd < 0) {
        kernel_printf("kernel: cannot open %s\n", path);
        return 0;
    }
    int ok = 0;
    if (!read_exact(fd, s_header, sizeof s_header) || k_strncmp((const char*)s_header, "PS-X EXE", 8) != 0) {
        kernel_printf("kernel: %s is not a PS-X EXE\n", path);
    } else {
        const uint32_t t_addr = le32(s_header + 0x18), t_size = le32(s_header + 0x1C);
        /* Below the floor of any 2 MiB mirror is the kernel itself (with 8 MiB fitted that refuses 64 KiB more). */
        const uint32_t p = t_addr & 0x1FFFFFFFu;
        if (p % 0x200000u < K_PROGRAM_FLOOR || p + t_size > 0x800000u || t_size == 0) {
            kernel_printf("kernel: %s: its image at %08X (%u bytes) does not fit program RAM\n", path, t_addr, t_size);
        } else if (!read_exact(fd, (void*)t_addr, t_size)) {
            kernel_printf("kernel: %s: the image is shorter than its header says\n", path);
        } else {
            k_memcpy(&kernel_boot_record, s_header + 0x10, 0x28);
            kernel_boot_record.sp = kernel_boot_record.fp = kernel_boot_record.gp = 0;
            kernel_boot_record.ret = kernel_boot_record.base = 0;
            ok = 1;
        }
    }
    kernel_close(fd);
    return ok;
}

static KExecHeader* disc_boot(void) {
    const int mounted = kernel_cd_init();
    if (mounted == -1) {
        kernel_printf("kernel: no disc to boot\n");
        return 0;
    }
    if (mounted < 0) {
        kernel_printf("kernel: the disc has no ISO9660 volume to boot\n");
        kernel_boot_failed = 1;
        return 0;
    }
    BootConfig c;
    k_strcpy(c.boot, "cdrom:PSX.EXE;1");
    c.args[0] = 0;
    c.tcbs = K_TCB_DEFAULT;
    c.events = K_EVCB_DEFAULT;
    c.stack = K_DEFAULT_STACK;
    const int fd = kernel_open("cdrom:\\SYSTEM.CNF;1", K_O_RDONLY);
    if (fd >= 0) {
        const int n = kernel_read(fd, s_cnf, sizeof s_cnf - 1);
        kernel_close(fd);
        s_cnf[n > 0 ? n : 0] = 0;
        config_parse(s_cnf, &c);
    }
    config_apply(&c);
    if (!load_exe(c.boot)) {
        kernel_boot_failed = 1;
        return 0;
    }
    char* args = (char*)(0x80000000u | K_ARGS);
    k_strcpy(args, c.args);
    return &kernel_boot_record;
}

uint32_t kernel_boot(void) {
    *(volatile char*)(0x80000000u | K_ARGS) = 0;
    /* The shell's result picks what to run: 0 the disc, anything else an exec record it left in RAM. */
    const uint32_t record = kernel_run_shell();
    KExecHeader* h = record ? (KExecHeader*)record : disc_boot();
    if (!h) return 0;
    if (!kernel_exec(h, 1, 0)) {
        kernel_printf("kernel: Exec refused the program at %08X\n", h->pc0);
        kernel_boot_failed = 1;
        return 0;
    }
    /* v0 of the program: the run ends with it. */
    return kernel_exec_result;
}
