/* Scene 4, the menu: the player's settings (a colour for the scene, a speed for the sphere's turn) and a SAVE item,
 * kept on the memory card in port 1 as the one-block file bu00:BATVRK-00001MENU through the kernel's files.
 * Entering the scene reads the save back (a missing or damaged one starts afresh); Up and Down move the cursor,
 * Left and Right change the setting under it, Cross on SAVE writes the state. Every change is a TTY line, and the
 * picture shows the state alone, so a state loaded on the next boot looks as it did when it was saved. Called by
 * the main loop while the scene is on. Guest code. */
#include "demo.h"

#define MENU_PATH "bu00:BATVRK-00001MENU"
#define STATE_AT 0x200u /* after the save header and its icon */
#define MAGIC0 0x4B525654u /* "TVRK" */
#define MAGIC1 0x554E454Du /* "MENU" */
#define COLOURS 4u
#define SPEEDS 4u
#define ITEMS 3u

typedef struct MenuState {
    uint32_t magic[2];
    uint32_t colour, speed, cursor, saves;
    uint32_t check;
} MenuState;

static MenuState s_state;
static uint8_t s_block[DEMO_CARD_BLOCK];

static const uint32_t kClear[COLOURS] = {0x402010u, 0x103818u, 0x281040u, 0x383010u};
static const char* const kItems[ITEMS] = {"COLOUR", "SPEED", "SAVE"};

static uint32_t check_of(const MenuState* s) {
    return (s->colour * 0x9E3779B1u) ^ (s->speed * 0x85EBCA77u) ^ (s->cursor * 0xC2B2AE3Du) ^ (s->saves + 0x5A5A5A5Au);
}

static void print_state(const char* what) {
    printf("demo: menu %s colour=%u speed=%u cursor=%u saves=%u\n", what, s_state.colour, s_state.speed,
           s_state.cursor, s_state.saves);
}

static void fresh(void) {
    s_state.magic[0] = MAGIC0;
    s_state.magic[1] = MAGIC1;
    s_state.colour = 0;
    s_state.speed = 1;
    s_state.cursor = 0;
    s_state.saves = 0;
}

/* The save as the card holds it, or a fresh state when there is none or it does not add up. */
static void load(void) {
    const uint32_t n = demo_card_read(MENU_PATH, s_block);
    MenuState s;
    memcpy(&s, s_block + STATE_AT, sizeof s);
    if (n == DEMO_CARD_BLOCK && s_block[0] == 'S' && s_block[1] == 'C' && s.magic[0] == MAGIC0 &&
        s.magic[1] == MAGIC1 && s.colour < COLOURS && s.speed < SPEEDS && s.cursor < ITEMS && s.check == check_of(&s)) {
        s_state = s;
        print_state("loaded");
        return;
    }
    fresh();
    print_state(n ? "save unreadable, fresh" : "fresh");
}

static void save(void) {
    ++s_state.saves;
    s_state.check = check_of(&s_state);
    demo_card_header(s_block, "TOVRIK DEMO MENU");
    memcpy(s_block + STATE_AT, &s_state, sizeof s_state);
    const int written = demo_card_write(MENU_PATH, s_block);
    if (written != (int)DEMO_CARD_BLOCK) {
        --s_state.saves;
        printf("demo: menu save failed (%d)\n", written);
        return;
    }
    print_state("saved");
}

void demo_menu_scene_enter(void) { load(); }

static void step(uint32_t* v, uint32_t count, int up) { *v = up ? (*v + 1) % count : (*v + count - 1) % count; }

static void input(uint32_t pressed) {
    if (pressed & (PAD_UP | PAD_DOWN)) {
        step(&s_state.cursor, ITEMS, (pressed & PAD_DOWN) != 0);
        printf("demo: menu cursor %u\n", s_state.cursor);
    }
    if (pressed & (PAD_LEFT | PAD_RIGHT)) {
        const int up = (pressed & PAD_RIGHT) != 0;
        if (s_state.cursor == 0) {
            step(&s_state.colour, COLOURS, up);
            printf("demo: menu colour %u\n", s_state.colour);
        } else if (s_state.cursor == 1) {
            step(&s_state.speed, SPEEDS, up);
            printf("demo: menu speed %u\n", s_state.speed);
        }
    }
    if ((pressed & PAD_CROSS) && s_state.cursor == 2) save();
}

static void draw(int buffer) {
    demo_gpu_begin_with(buffer, kClear[s_state.colour], 0);
    demo_text(DEMO_OT_FRONT, 144, 24, "MENU");
    for (uint32_t i = 0; i < ITEMS; ++i) {
        char line[24];
        char* p = line;
        for (const char* t = kItems[i]; *t; ++t) *p++ = *t;
        *p = 0;
        if (i < 2) {
            while (p < line + 10) *p++ = ' ';
            demo_text_uint(p, i == 0 ? s_state.colour : s_state.speed, 1);
        }
        const int32_t y = 72 + 24 * (int32_t)i;
        demo_text(DEMO_OT_FRONT, 96, y, line);
        if (i == s_state.cursor) demo_text(DEMO_OT_FRONT, 80, y, ">");
    }
    char saves[16] = "SAVES ";
    demo_text_uint(saves + 6, s_state.saves, 3);
    demo_text(DEMO_OT_FRONT, 96, 160, saves);
    /* One gem for each step of the colour, and the sphere turned by the speed: the settings as pictures. */
    const uint32_t mode = demo_gpu_mode(DEMO_SHEET_X, DEMO_SHEET_Y, 1, 0);
    for (uint32_t k = 0; k <= s_state.colour; ++k)
        demo_gpu_sprite(DEMO_OT_FRONT + 1, mode, 96 + 40 * (int32_t)k, 192, DEMO_GEM_U, DEMO_GEM_V,
                        DEMO_SPRITE_SIZE, DEMO_SPRITE_SIZE, DEMO_SHEET_CLUT_X, DEMO_SHEET_CLUT_Y);
    demo_mesh_sphere(16, s_state.speed * 40u, 160, 16, 480);
}

void demo_menu_scene_frame(const DemoFrame* f) {
    input(f->pressed);
    draw(f->buffer);
}
