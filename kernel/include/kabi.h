/* The records and numbers our kernel and the programs that call it agree on, as the console's kernel defines them:
 * the exec header, the jump buffer of setjmp and the exception exits, the device control block of AddDrv, the
 * directory entry of firstfile/nextfile, the interrupt chain entry of SysEnqIntRP, event classes and specs, root
 * counter modes and open modes. Plain C with fixed sizes: included by the kernel's sources and by kcall.h, for the
 * guest (MIPS O32, 32-bit pointers). */
#ifndef TOVRIK_KABI_H
#define TOVRIK_KABI_H

#include <stdint.h>

/* The exec header: a PS-X EXE's header from offset 0x10, then the caller's state Exec keeps while the program runs. */
typedef struct KExecHeader {
    uint32_t pc0, gp0;
    uint32_t t_addr, t_size; /* the image */
    uint32_t d_addr, d_size; /* unused by Exec */
    uint32_t b_addr, b_size; /* zeroed before the program starts */
    uint32_t s_addr, s_size; /* the stack is s_addr + s_size when s_addr is non-zero */
    uint32_t sp, fp, gp, ret, base; /* saved by Exec */
} KExecHeader; /* 0x3C bytes */

/* setjmp/longjmp and the exception exits: where to continue (ra), sp, fp, s0-s7, gp. */
typedef uint32_t KJmpBuf[12];

/* A device control block (AddDrv copies none of it: the block must stay). Functions take the file control block. */
typedef struct KDevice {
    const char* name;  /* without the colon */
    uint32_t flags;    /* 0x01 character device, 0x10 file system, 0x04 block device */
    uint32_t block_size;
    const char* description;
    int (*init)(void);
    int (*open)(void* fcb, const char* path, uint32_t mode); /* >= 0 success */
    int (*inout)(void* fcb, int command);                    /* command 1 read, 2 write; returns bytes moved */
    int (*close)(void* fcb);
    int (*ioctl)(void* fcb, uint32_t command, uint32_t arg);
    int (*read)(void* fcb, void* dst, uint32_t length);       /* unused by our kernel's own callers */
    int (*write)(void* fcb, const void* src, uint32_t length);
    int (*erase)(void* fcb, const char* path);
    int (*undelete)(void* fcb, const char* path);
    void* (*firstfile)(void* fcb, const char* pattern, void* entry);
    void* (*nextfile)(void* entry);
    int (*format)(void* fcb);
    int (*chdir)(void* fcb, const char* path);
    int (*rename)(void* fcb, const char* from, void* fcb2, const char* to);
    int (*remove)(void* fcb);
    int (*testdevice)(void* fcb);
} KDevice; /* 0x50 bytes */

/* The file control block the kernel hands a device's functions (0x2C bytes). */
typedef struct KFile {
    uint32_t mode;        /* open mode; 0 while the slot is free */
    uint32_t unit;        /* bu: the port (0 or 1); others 0 */
    uint32_t buffer;      /* inout: where to read to or write from */
    uint32_t length;      /* inout: bytes asked */
    uint32_t position;    /* bytes from the start of the file */
    uint32_t device_flags;
    uint32_t error;
    KDevice* device;
    uint32_t size;        /* the file's size in bytes */
    uint32_t start;       /* its first sector (cdrom) or directory slot (bu) */
    uint32_t fd;
} KFile;

/* One file of a directory listing (0x28 bytes). */
typedef struct KDirEntry {
    char name[20];
    uint32_t attr;
    uint32_t size;
    struct KDirEntry* next;
    uint32_t head;
    uint8_t system[4];
} KDirEntry;

/* An interrupt chain entry: the first function's non-zero result goes to the second. */
typedef struct KIntHandler {
    struct KIntHandler* next;
    void (*second)(uint32_t result);
    uint32_t (*first)(void);
    uint32_t reserved;
} KIntHandler;

/* Open modes; a create asks for its size in blocks of 8 KiB in bits 16-31. */
#define K_O_RDONLY 0x0001
#define K_O_WRONLY 0x0002
#define K_O_RDWR 0x0003
#define K_O_NBLOCK 0x0004
#define K_O_CREAT 0x0200
#define K_O_BLOCKS(n) ((uint32_t)(n) << 16)

/* Event classes, specs and modes. */
#define K_EV_CLASS_RCNT(t) (0xF2000000u + (t)) /* root counters 0-2; 3 is the vertical blank */
#define K_EV_CLASS_CARD 0xF4000001u
#define K_EV_CLASS_CARD_HW 0xF0000011u
#define K_EV_SPEC_IOE 0x0004     /* the transfer is done */
#define K_EV_SPEC_ERROR 0x8000
#define K_EV_SPEC_TIMEOUT 0x0100
#define K_EV_SPEC_NEW 0x2000     /* a card that was changed */
#define K_EV_SPEC_INT 0x0002     /* the counter's interrupt */
#define K_EV_MODE_INTR 0x1000    /* call the handler */
#define K_EV_MODE_NOINTR 0x2000  /* mark the block ready */

/* SetRCnt modes. */
#define K_RCNT_INTR 0x1000
#define K_RCNT_NOINTR 0x2000
#define K_RCNT_SC 0x0001   /* the counter's other clock source */
#define K_RCNT_GATE 0x0010 /* the counter's gate */

/* Thread and event handles. */
#define K_THREAD_HANDLE(slot) (0xFF000000u | (slot))
#define K_EVENT_HANDLE(index) (0xF1000000u | (index))

/* Where Exec leaves a program's argument string (NUL-terminated, at most 127 characters). */
#define K_ARGS_ADDRESS 0x80000180u
#define K_ARGS_MAX 127

#endif /* TOVRIK_KABI_H */
