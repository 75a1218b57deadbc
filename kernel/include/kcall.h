/* Our kernel's calls, for guest programs: the A0h, B0h and C0h functions it fills, by the console's public
 * numbers, and the two critical-section system calls. Each is a three-instruction stub of kcall.S (the vector in
 * t2, the number in t1, a jump), so arguments and results follow the MIPS O32 convention unchanged. Link kcall.S
 * with the program. Guest code (C, 32-bit pointers). */
#ifndef TOVRIK_KCALL_H
#define TOVRIK_KCALL_H

#include <stdint.h>

#include "kabi.h"

/* ---- A0h: files (fds 0 and 1 are the TTY) ----------------------------------------------------------------------- */
int open(const char* path, uint32_t mode);     /* a descriptor, or -1 */
int lseek(int fd, int32_t offset, int whence); /* whence 0 start, 1 position, 2 end; the new position or -1 */
int read(int fd, void* dst, uint32_t n);       /* bytes read, or -1 */
int write(int fd, const void* src, uint32_t n);
int close(int fd);
int ioctl(int fd, uint32_t command, uint32_t arg);
void exit(int code); /* the program returns from Exec with `code` */
int isatty(int fd);
int getc(int fd);
int putc(int c, int fd);
int getchar(void);
char* gets(char* dst);

/* ---- A0h: the C library ------------------------------------------------------------------------------------- */
uint32_t strtoul(const char* s, char** end, int base);
int32_t strtol(const char* s, char** end, int base);
int32_t abs(int32_t v);
int32_t labs(int32_t v);
int32_t atoi(const char* s);
int32_t atol(const char* s);
int setjmp(KJmpBuf buf);
void longjmp(KJmpBuf buf, int value);
char* strcat(char* d, const char* s);
char* strncat(char* d, const char* s, uint32_t n);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, uint32_t n);
char* strcpy(char* d, const char* s);
char* strncpy(char* d, const char* s, uint32_t n);
uint32_t strlen(const char* s);
char* index(const char* s, int c);
char* rindex(const char* s, int c);
char* strchr(const char* s, int c);
char* strrchr(const char* s, int c);
char* strpbrk(const char* s, const char* set);
uint32_t strspn(const char* s, const char* set);
uint32_t strcspn(const char* s, const char* set);
char* strstr(const char* s, const char* sub);
int toupper(int c);
int tolower(int c);
void bcopy(const void* src, void* dst, uint32_t n);
void bzero(void* dst, uint32_t n);
int bcmp(const void* a, const void* b, uint32_t n);
void* memcpy(void* d, const void* s, uint32_t n);
void* memset(void* d, int c, uint32_t n);
void* memmove(void* d, const void* s, uint32_t n);
int memcmp(const void* a, const void* b, uint32_t n);
void* memchr(const void* s, int c, uint32_t n);
int rand(void);
void srand(uint32_t seed);
void* malloc(uint32_t n);
void free(void* p);
void* calloc(uint32_t count, uint32_t size);
void* realloc(void* p, uint32_t n);
void InitHeap(void* start, uint32_t size);
int putchar(int c);
int puts(const char* s);
int printf(const char* fmt, ...);

/* ---- A0h: programs, the cache, the CD-ROM, cards ------------------------------------------------------------- */
uint32_t Exec(KExecHeader* header, uint32_t argc, uint32_t argv); /* 1 when it returned (its v0 in v1) */
void FlushCache(void);
int CdInit(void);   /* 0 ready, -1 no disc, -2 no ISO9660 volume */
int CdRemove(void); /* the kernel never touches the CD-ROM again */
uint32_t _card_info(uint32_t channel);

/* ---- B0h ------------------------------------------------------------------------------------------------------- */
uint32_t SetRCnt(uint32_t spec, uint32_t target, uint32_t mode);
uint32_t GetRCnt(uint32_t spec);
uint32_t StartRCnt(uint32_t spec);
uint32_t StopRCnt(uint32_t spec);
uint32_t ResetRCnt(uint32_t spec);
uint32_t DeliverEvent(uint32_t cls, uint32_t spec);
uint32_t OpenEvent(uint32_t cls, uint32_t spec, uint32_t mode, void (*handler)(void));
uint32_t CloseEvent(uint32_t handle);
uint32_t WaitEvent(uint32_t handle);
uint32_t TestEvent(uint32_t handle);
uint32_t EnableEvent(uint32_t handle);
uint32_t DisableEvent(uint32_t handle);
uint32_t OpenThread(void (*pc)(void), uint32_t sp, uint32_t gp);
uint32_t CloseThread(uint32_t handle);
uint32_t ChangeThread(uint32_t handle); /* 1 when switched back to, 0 when the target is not open */
uint32_t InitPAD(uint8_t* buf1, uint32_t size1, uint8_t* buf2, uint32_t size2);
uint32_t StartPAD(void);
uint32_t StopPAD(void);
void ReturnFromException(void);
uint32_t SetDefaultExitFromException(void);
uint32_t SetCustomExitFromException(KJmpBuf* buf);
int format(const char* device);
KDirEntry* firstfile(const char* pattern, KDirEntry* entry);
KDirEntry* nextfile(KDirEntry* entry);
int erase(const char* path);
int AddDrv(KDevice* device);
int DelDrv(const char* name);
void PrintInstalledDevices(void);
uint32_t InitCard(uint32_t pad_enable);
uint32_t StartCard(void);
uint32_t StopCard(void);
uint32_t _card_write(uint32_t channel, uint32_t frame, void* src);
uint32_t _card_read(uint32_t channel, uint32_t frame, void* dst);
uint32_t _new_card(void);
uint32_t* GetC0Table(void);
uint32_t* GetB0Table(void);
uint32_t ChangeClearPAD(uint32_t flag);

/* ---- C0h ------------------------------------------------------------------------------------------------------- */
uint32_t SysEnqIntRP(uint32_t priority, KIntHandler* handler);
uint32_t SysDeqIntRP(uint32_t priority, KIntHandler* handler);
uint32_t ChangeClearRCnt(uint32_t t, uint32_t flag);

/* ---- System calls and raw calls -------------------------------------------------------------------------------- */
uint32_t EnterCriticalSection(void); /* 1 when interrupts were on */
void ExitCriticalSection(void);
/* Function `number` of `vector` (0xA0, 0xB0 or 0xC0) with two arguments, by number. */
uint32_t kcall(uint32_t vector, uint32_t number, uint32_t arg0, uint32_t arg1);

#endif /* TOVRIK_KCALL_H */
