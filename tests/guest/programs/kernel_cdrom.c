/* Guest program run by our kernel: files of the disc in the drive through "cdrom:" (a 5000-byte file read as
   1000 + 4000 bytes, a seek near its end, names case-insensitive with or without the version, a long name in the
   root, what must fail), then CdRemove (A0h 56h), after which the kernel leaves the drive alone. Results: its TTY
   (checksums of kernel_checksum.h). */
#include "kernel_checksum.h"
#include "kprog.h"

static uint8_t s_buf[6000];

int main(void) {
    const int fd = open("cdrom:\\DATA\\BIG.BIN;1", K_O_RDONLY);
    const int n1 = read(fd, s_buf, 1000);
    const int n2 = read(fd, s_buf + 1000, 4000);
    const int n3 = read(fd, s_buf + 5000, 100);
    printf("big: fd %d, read %d + %d + %d, checksum %08x\n", fd >= 0 ? 2 : fd, n1, n2, n3, kernel_checksum(s_buf, 5000));
    const int at = lseek(fd, 4990, 0);
    const int tail = read(fd, s_buf, 100);
    printf("seek %d, read %d:", at, tail);
    kprog_hex("", s_buf, (uint32_t)(tail > 0 ? tail : 0));
    const int wr = write(fd, s_buf, 4);
    printf("write %d, close %d\n", wr, close(fd) == fd);

    const int lower = open("cdrom:data/big.bin", K_O_RDONLY);
    const int got = read(lower, s_buf, 6000);
    printf("lower case without version: %d bytes, checksum %08x\n", got, kernel_checksum(s_buf, (uint32_t)got));
    close(lower);
    const int longname = open("cdrom:\\A_RATHER_LONG_FILE_NAME.DATA;1", K_O_RDONLY);
    const int ln = read(longname, s_buf, 6000);
    printf("long name: %d bytes, checksum %08x\n", ln, kernel_checksum(s_buf, (uint32_t)ln));
    close(longname);

    const int m1 = open("cdrom:\\MISSING.BIN;1", K_O_RDONLY), m2 = open("cdrom:\\DATA\\SUB\\DEEP.BIN;1", K_O_RDONLY);
    const int m3 = open("cdrom:\\DATA;1", K_O_RDONLY), m4 = open("cdrom:\\DATA\\BIG.BIN;1", K_O_CREAT);
    const int m5 = open("cdrom:", K_O_RDONLY);
    printf("missing %d, two directories down %d, a directory %d, create %d, no name %d\n", m1, m2, m3, m4, m5);

    printf("cdrom removed %d\n", CdRemove());
    const int after = open("cdrom:\\DATA\\BIG.BIN;1", K_O_RDONLY);
    printf("after CdRemove: open %d, CdInit %d\n", after, CdInit());
    return 0;
}
