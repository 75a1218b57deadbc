/* Guest program run by our kernel: memory cards. The low-level calls (InitCard, StartCard, _card_info, _card_read,
   _card_write, _new_card) with the events of class 0xF4000001 they report by, on the card of port 1 and the empty
   port 2; then the "bu" device: a formatted card, a file created with one block, 8192 bytes written and read back,
   listed with its size, the refusals, and the file erased. Results: its TTY (and the card file). */
#include "kprog.h"

#define SW_CARD 0xF4000001u

static uint32_t s_ioe, s_error, s_timeout, s_new;

/* The event each low-level call reported. */
static const char* reported(void) {
    const char* what = "nothing";
    if (TestEvent(s_ioe)) what = "done";
    if (TestEvent(s_error)) what = "error";
    if (TestEvent(s_timeout)) what = "no card";
    if (TestEvent(s_new)) what = "new card";
    return what;
}

static uint8_t s_frame[128], s_back[128];
static uint8_t s_file[8192], s_read[8192];

static void low_level(void) {
    s_ioe = OpenEvent(SW_CARD, K_EV_SPEC_IOE, K_EV_MODE_NOINTR, 0);
    s_error = OpenEvent(SW_CARD, K_EV_SPEC_ERROR, K_EV_MODE_NOINTR, 0);
    s_timeout = OpenEvent(SW_CARD, K_EV_SPEC_TIMEOUT, K_EV_MODE_NOINTR, 0);
    s_new = OpenEvent(SW_CARD, K_EV_SPEC_NEW, K_EV_MODE_NOINTR, 0);
    EnableEvent(s_ioe);
    EnableEvent(s_error);
    EnableEvent(s_timeout);
    EnableEvent(s_new);
    printf("InitCard %u StartCard %u\n", InitCard(1), StartCard());
    const uint32_t i1 = _card_info(0x00);
    printf("card info port 1: %u %s\n", i1, reported());
    const uint32_t i2 = _card_info(0x10);
    printf("card info port 2: %u %s\n", i2, reported());
    printf("new card %u, bad channel %u\n", _new_card(), _card_info(0x20));
    const uint32_t r0 = _card_read(0x00, 0, s_frame);
    printf("read frame 0: %u %s, header %c%c\n", r0, reported(), s_frame[0], s_frame[1]);
    for (int i = 0; i < 128; ++i) s_frame[i] = (uint8_t)(i * 3 + 1);
    const uint32_t w = _card_write(0x00, 900, s_frame);
    printf("write frame 900: %u %s\n", w, reported());
    const uint32_t r = _card_read(0x00, 900, s_back);
    printf("read it back: %u %s, equal %s\n", r, reported(), memcmp(s_frame, s_back, 128) ? "no" : "yes");
    const uint32_t r2 = _card_read(0x10, 0, s_back);
    printf("read port 2: %u %s; frame 1024 %u\n", r2, reported(), _card_read(0x00, 1024, s_back));
}

static void file_system(void) {
    printf("format %d\n", format("bu00:"));
    KDirEntry e;
    printf("empty card lists %s\n", firstfile("bu00:*", &e) ? e.name : "nothing");
    const int fd = open("bu00:BATEST-00000KERNEL", K_O_CREAT | K_O_BLOCKS(1));
    for (uint32_t i = 0; i < sizeof s_file; ++i) s_file[i] = (uint8_t)(i * 7 + (i >> 7));
    const int written = write(fd, s_file, sizeof s_file);
    const int more = write(fd, s_file, 128);
    printf("create %s, write %d, past the end %d, close %d\n", fd >= 0 ? "ok" : "failed", written, more,
           close(fd) == fd);
    const int again = open("bu00:BATEST-00000KERNEL", K_O_CREAT | K_O_BLOCKS(1));
    const int fd2 = open("bu00:BATEST-00000KERNEL", K_O_RDONLY);
    const int odd = read(fd2, s_read, 100);
    const int n = read(fd2, s_read, sizeof s_read);
    printf("create again %d; read %d bytes (odd length %d), equal %s\n", again, n, odd,
           memcmp(s_file, s_read, sizeof s_file) ? "no" : "yes");
    const int seek = lseek(fd2, 8064, 0);
    const int last = read(fd2, s_read, 256);
    printf("seek %d, read %d\n", seek, last);
    close(fd2);
    KDirEntry* found = firstfile("bu00:BATEST*", &e);
    printf("listed %s, %u bytes, then %s\n", found ? e.name : "nothing", found ? e.size : 0,
           nextfile(&e) ? "more" : "nothing");
    const int long_name = open("bu00:A_NAME_OF_TWENTY_ONE1", K_O_CREAT);
    const int too_big = open("bu00:HUGE", K_O_CREAT | K_O_BLOCKS(15));
    const int no_card = open("bu10:BATEST-00000KERNEL", K_O_RDONLY);
    printf("a 21-character name %d, 15 blocks %d, port 2 %d\n", long_name, too_big, no_card);
    const int erased = erase("bu00:BATEST-00000KERNEL");
    printf("erase %d, again %d, open %d, lists %s\n", erased, erase("bu00:BATEST-00000KERNEL"),
           open("bu00:BATEST-00000KERNEL", K_O_RDONLY), firstfile("bu00:*", &e) ? e.name : "nothing");
}

int main(void) {
    low_level();
    file_system();
    return 0;
}
