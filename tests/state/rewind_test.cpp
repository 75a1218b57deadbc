// Rewind on the real machine: the snapshot ring's slot choice, eviction, drops and buffer reuse; the settings and
// their environment overrides; capture scheduling, the safe-point capture and its thumbnail; the browser's keys,
// refusals, loads (a refused snapshot rolled back) and slide; the panel image read back pixel by pixel. The host's
// own on-screen display shows the notices; doubles of the front end's load callback and the netplay flag record and
// steer what rewind sees.
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "core/machine_hooks.h"
#include "core/psx_sched.h"
#include "host/osd.h"
#include "input/host_hotkeys.h"
#include "host/overlay_draw.h"
#include "state/rewind.h"
#include "state_fixture.h"

using namespace st;

namespace {

int s_netplay = 0;
int s_loaded_calls = 0;
// The resume seam appends here instead of resuming, so an empty list means that no load reached
// the resume step.
std::vector<uint32_t> s_resumed;

}  // namespace

// Defined outside the unnamed namespace because the runtime links to it by its C name, which needs
// external linkage.
extern "C" int psx_netplay_active(void) { return s_netplay; }
// The loaded callback comes through the machine's front-end table, filled before main (no front end here).
static const bool s_loaded_double = (g_psx_frontend_hooks.psx_frontend_on_savestate_loaded = [] { ++s_loaded_calls; },
                                     true);

namespace {

// The host's on-screen display as rewind leaves it, on a clock that stands still: empty when nothing was pushed
// since clear_osd, else one entry per notice, the last one as "text|milliseconds it shows".
uint32_t still_clock() { return 5000; }
// With the clock fixed at 5000 no time passes after a push, so the time left equals the notice's
// full duration and can be compared exactly.
void clear_osd() {
    host_osd_reset_for_test();
    host_osd_set_clock(still_clock);
}
// Only the latest text can be read back, so earlier pushes become placeholders. Two pushes give
// two entries, and a test that expects a single notice then fails on the length of the list.
std::vector<std::string> osd() {
    const uint32_t n = host_osd_pushes();
    if (n == 0) return {};
    char text[64];
    int32_t left = 0;
    host_osd_notification(text, sizeof text, &left);
    std::vector<std::string> v(n - 1, "(an earlier notice)");
    v.push_back(std::string(text) + "|" + std::to_string(left));
    return v;
}

// ---- Snapshot ring -----------------------------------------------------------------------------------------------------
struct Producer {
    // Passed through the ring's user pointer; a test changes fail between captures to steer the
    // next one.
    bool fail = false;
    int calls = 0;
    uint64_t size = 64;
};

// Follows the ring's buffer contract: the ring offers a buffer and its capacity, and the producer
// grows it only when it is too small. A reused 64-byte buffer therefore keeps its address, which
// the pointer comparisons below depend on.
int produce(void* user, uint32_t tick, uint8_t** data, uint64_t* capacity, uint64_t* out_length) {
    Producer* p = static_cast<Producer*>(user);
    ++p->calls;
    // Fails before touching the buffer or its capacity, so what the ring offered is still intact.
    if (p->fail) return 0;
    if (*capacity < p->size) {
        *data = static_cast<uint8_t*>(std::realloc(*data, p->size));
        *capacity = p->size;
    }
    // Every byte holds the low eight bits of the tick, so a snapshot can be recognised by its
    // first byte.
    std::memset(*data, int(tick), p->size);
    *out_length = p->size;
    return 1;
}

// Collects the distinct buffers the ring holds, in slots and as the spare. A buffer held twice
// would be counted once, so the size of the set also shows sharing.
std::set<const uint8_t*> buffers(const RbeSnapRing* r) {
    std::set<const uint8_t*> out;
    for (uint32_t i = 0; i < r->depth; ++i)
        if (r->slots[i].data) out.insert(r->slots[i].data);
    if (r->spare.data) out.insert(r->spare.data);
    return out;
}

TEST(SnapRing, SlotsByTickEvictionDropsAndReusedBuffers) {
    {
        // Asking for 0 gives the default of 40, and 1000 is capped at 512; values between are
        // kept.
        const struct {
            uint32_t asked, got;
        } depths[] = {{0, 40}, {1000, 512}, {3, 3}, {512, 512}};
        for (const auto& d : depths) {
            RbeSnapRing* r = rbe_snap_ring_create(d.asked);
            EXPECT_EQ(rbe_snap_ring_depth(r), d.got) << d.asked;
            rbe_snap_ring_destroy(r);
        }
    }
    Producer p;
    RbeSnapRing* r = rbe_snap_ring_create(3);
    // An empty ring answers 0 for both ends, the same as a snapshot at tick 0 would, so only the
    // count tells the two apart.
    EXPECT_EQ(rbe_snap_ring_oldest_tick(r), 0u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(r), 0u);
    EXPECT_EQ(rbe_snap_ring_count(r), 0u);

    ASSERT_EQ(rbe_snap_ring_capture(r, 10, produce, &p), 1);
    ASSERT_EQ(rbe_snap_ring_capture(r, 10, produce, &p), 1);
    EXPECT_EQ(rbe_snap_ring_count(r), 1u) << "the same tick keeps one slot";
    ASSERT_EQ(rbe_snap_ring_capture(r, 20, produce, &p), 1);
    ASSERT_EQ(rbe_snap_ring_capture(r, 30, produce, &p), 1);
    uint64_t n = 0;
    // The address is kept beyond this check: after the eviction below it must turn up again as the
    // spare.
    const uint8_t* ten = rbe_snap_ring_peek(r, 10, &n);
    ASSERT_NE(ten, nullptr);
    EXPECT_EQ(n, 64u);
    EXPECT_EQ(ten[0], 10);

    // Ticks 10, 20 and 30 fill the depth of 3, so this fourth tick has to push one out.
    ASSERT_EQ(rbe_snap_ring_capture(r, 40, produce, &p), 1);
    EXPECT_FALSE(rbe_snap_ring_has(r, 10)) << "a full ring evicts the oldest";
    EXPECT_EQ(r->spare.data, ten) << "the evicted buffer is the next spare";
    // The length is cleared while the allocation stays, so a spare is never mistaken for a held
    // image.
    EXPECT_EQ(r->spare.length, 0u);
    EXPECT_EQ(rbe_snap_ring_oldest_tick(r), 20u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(r), 40u);

    // A failing producer changes nothing.
    RbeSnapSlot before[3];
    // A byte copy of the slots covers pointers, lengths and ticks at once, so even a swapped
    // buffer with equal contents would be noticed.
    std::memcpy(before, r->slots, sizeof before);
    p.fail = true;
    EXPECT_EQ(rbe_snap_ring_capture(r, 50, produce, &p), 0);
    EXPECT_EQ(std::memcmp(before, r->slots, sizeof before), 0);
    EXPECT_EQ(rbe_snap_ring_count(r), 3u);
    EXPECT_EQ(r->spare.data, ten) << "the spare is kept for the next attempt";
    p.fail = false;

    // After depth + 1 more captures the same buffers circulate.
    const std::set<const uint8_t*> held = buffers(r);
    // Three slots and one spare make four different buffers.
    EXPECT_EQ(held.size(), 4u);
    // Four captures replace every slot and run through the spare too; the same set of addresses
    // afterwards means that nothing was newly allocated or freed.
    for (uint32_t t = 100; t < 104; ++t) ASSERT_EQ(rbe_snap_ring_capture(r, t, produce, &p), 1);
    EXPECT_EQ(buffers(r), held);
    rbe_snap_ring_destroy(r);

    // Drops: after 20 in 10-40 drops 2.
    r = rbe_snap_ring_create(8);
    // A depth of 8 leaves room for all four ticks, so the counts below reflect drops and not
    // eviction.
    for (uint32_t t : {10u, 20u, 30u, 40u}) ASSERT_EQ(rbe_snap_ring_capture(r, t, produce, &p), 1);
    EXPECT_EQ(rbe_snap_ring_drop_after(r, 20), 2u);
    EXPECT_EQ(rbe_snap_ring_count(r), 2u);
    EXPECT_TRUE(rbe_snap_ring_has(r, 10) && rbe_snap_ring_has(r, 20));
    // Returns 1 when the tick was held and 0 when there was nothing to drop, so repeating a drop
    // is harmless.
    EXPECT_EQ(rbe_snap_ring_drop_tick(r, 10), 1);
    EXPECT_EQ(rbe_snap_ring_drop_tick(r, 10), 0);
    EXPECT_EQ(rbe_snap_ring_count(r), 1u);

    // Store and load: the ring owns a stored buffer; the consumer sees the held image.
    uint8_t* mine = static_cast<uint8_t*>(std::malloc(5));
    std::memcpy(mine, "hello", 5);
    EXPECT_EQ(rbe_snap_ring_store(r, 7, mine, 5), 1);
    std::string seen;
    // A lambda without captures converts to the plain function pointer the ring takes; the string
    // it fills arrives through the user pointer instead.
    RbeSnapLoadOps ops{[](void* u, uint32_t, const uint8_t* d, uint64_t len) {
                           static_cast<std::string*>(u)->assign(reinterpret_cast<const char*>(d), len);
                           return 1;
                       },
                       &seen};
    EXPECT_EQ(rbe_snap_ring_load(r, 7, ops), 1);
    EXPECT_EQ(seen, "hello");
    EXPECT_EQ(rbe_snap_ring_load(r, 8, ops), 0);
    rbe_snap_ring_clear(r);
    EXPECT_EQ(rbe_snap_ring_count(r), 0u);
    // Clearing gives up the spare as well, whereas eviction keeps one for reuse.
    EXPECT_EQ(r->spare.data, nullptr);
    rbe_snap_ring_destroy(r);

    // A null ring is accepted: it counts as empty, captures nothing and is ignored by destroy.
    EXPECT_EQ(rbe_snap_ring_count(nullptr), 0u);
    EXPECT_EQ(rbe_snap_ring_capture(nullptr, 1, produce, &p), 0);
    rbe_snap_ring_destroy(nullptr);
}

// ---- The controller on the real machine ----------------------------------------------------------------------------------
constexpr uint32_t kPc = 0x80012340u;
constexpr uint32_t kMark = 0x00100000u;  // a RAM word each capture sets to its number

// Fixture for the controller: each test starts with the environment cleared, the controller reset,
// seams that record resumes, and a busy machine standing at kPc. Tests call start, then frame once
// for each emulated frame, and drive the browser through its toggle, move and key calls.
class Rewind : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        // The variables win over the settings, so values inherited from the shell would change the
        // expected depth and interval.
        for (const char* v : {"PSX_REWIND", "PSX_REWIND_DEPTH", "PSX_REWIND_INTERVAL", "PSX_REWIND_FMV_INTERVAL"})
            unsetenv(v);
        psx_rewind_reset_for_test();
        // The first seam, a loader, stays null here and is replaced only where a rollback has to
        // fail. The second records the PC in place of a real resume.
        RewindSeams seams = {nullptr, [](uint32_t pc) { s_resumed.push_back(pc); }};
        psx_rewind_set_seams(&seams);
        // Loads are turned away without this scheduler, so it has to be on for those that should
        // succeed.
        psx_hle_scheduler_set_default(1);
        clear_osd();
        s_netplay = 0;
        s_loaded_calls = 0;
        s_resumed.clear();
        make_busy();
        g_ctx.pc = kPc;
        psx_write_word(kGp1, 0x03000000u);  // display on
    }
    // The controller, the seams and the environment are shared by the whole process, so they are
    // put back for the next test.
    void TearDown() override {
        psx_rewind_reset_for_test();
        psx_rewind_set_seams(nullptr);
        for (const char* v : {"PSX_REWIND", "PSX_REWIND_DEPTH", "PSX_REWIND_INTERVAL", "PSX_REWIND_FMV_INTERVAL"})
            unsetenv(v);
    }
    // Rewind on at interval 1 with the start line captured.
    std::string start(const char* interval = "1") {
        // The variables must be set before configuring, which reads them and prints the start line
        // returned here.
        setenv("PSX_REWIND", "1", 1);
        setenv("PSX_REWIND_INTERVAL", interval, 1);
        testing::internal::CaptureStderr();
        psx_rewind_configure(kBios, kEntry);
        return testing::internal::GetCapturedStderr();
    }
    // One frame: a vblank, then the safe point with the machine marked by `mark`.
    void frame(uint32_t mark) {
        // Puts the mark into RAM, so that after a load the word tells which snapshot was restored.
        psx_write_word(kMark, mark);
        // 0x0421 has the lowest bit of each 5-bit colour channel set, so the mark becomes a grey
        // level: mark 3 gives 0x0C63. Thumbnails of different marks therefore differ.
        for (int i = 0; i < 64; ++i) gpu_get_vram()[i] = uint16_t(mark * 0x0421u);
        // Counting comes first because it decides whether a capture is due; the poll then takes it
        // at the safe point. In the other order each capture would slip by a frame.
        psx_rewind_note_frame();
        psx_rewind_poll(&g_ctx, kPc);
    }
    void capture_five() {
        // At interval 1 every frame is captured, so entry index i has tick i + 1 and the same
        // mark.
        for (uint32_t i = 1; i <= 5; ++i) frame(i);
        ASSERT_EQ(psx_rewind_snap_count(), 5);
    }
};

TEST_F(Rewind, SettingsSnapAndTheEnvironmentWins) {
    // 75 lies halfway between 50 and 100 and gives 50; 6 lies halfway between 4 and 8 and gives 4.
    // Negative values differ by setting: a depth of -1 gives 200, an interval of -5 gives the
    // default 15. The column a row does not set shows the default, 50 or 15.
    const struct {
        const char* var;
        const char* value;
        uint32_t depth, interval;
    } cases[] = {
        {"PSX_REWIND_DEPTH", "75", 50, 15},    {"PSX_REWIND_DEPTH", "125", 100, 15},
        {"PSX_REWIND_DEPTH", "3", 50, 15},     {"PSX_REWIND_DEPTH", "-1", 200, 15},
        {"PSX_REWIND_INTERVAL", "30", 50, 15}, {"PSX_REWIND_INTERVAL", "6", 50, 4},
        {"PSX_REWIND_INTERVAL", "10", 50, 8},  {"PSX_REWIND_INTERVAL", "0", 50, 1},
        {"PSX_REWIND_INTERVAL", "-5", 50, 15},
    };
    for (const auto& c : cases) {
        // The reset makes the controller take its settings anew, so each row sees only its own
        // variable.
        psx_rewind_reset_for_test();
        setenv(c.var, c.value, 1);
        EXPECT_EQ(psx_rewind_depth(), c.depth) << c.var << "=" << c.value;
        EXPECT_EQ(psx_rewind_interval(), c.interval) << c.var << "=" << c.value;
        unsetenv(c.var);
    }
    // Preferences snap (a tie to the smaller); without PSX_REWIND the player's choice decides.
    psx_rewind_reset_for_test();
    psx_rewind_set_depth(125);
    psx_rewind_set_interval(10);
    EXPECT_EQ(psx_rewind_depth(), 100u);
    EXPECT_EQ(psx_rewind_interval(), 8u);
    psx_rewind_configure(kBios, kEntry);
    EXPECT_EQ(psx_rewind_enabled(), 0) << "off unless asked for";
    // Enabling configures at once and prints the start line, which is taken here to keep it out of
    // the test output.
    testing::internal::CaptureStderr();
    psx_rewind_set_enabled(1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(psx_rewind_enabled(), 1) << "enabling later configures with the kept identity";
    // The ring is built with the snapped preference, 100, and not with the 125 that was asked for.
    EXPECT_EQ(rbe_snap_ring_depth(psx_rewind_ring()), 100u);

    psx_rewind_reset_for_test();
    setenv("PSX_REWIND", "0", 1);
    psx_rewind_set_enabled(1);
    psx_rewind_configure(kBios, kEntry);
    EXPECT_EQ(psx_rewind_enabled(), 0) << "PSX_REWIND=0 wins over the preference";

    psx_rewind_reset_for_test();
    // The duration follows from the settings: 50 snapshots of 15 frames are 750 frames, or 12.5
    // seconds at 60 frames a second.
    EXPECT_EQ(start("15"), "tovrik: rewind on (interval=15 fmv=4 depth=50 ~12.5s) \xE2\x80\x94 F8 / View / L3\n");
}

TEST_F(Rewind, CapturesAreScheduledAndTakenAtTheSafePoint) {
    start("15");
    // Every 15 frames normally; every 4 while the display shows 24-bit pixels.
    std::vector<uint32_t> ticks;
    for (int i = 0; i < 31; ++i) {
        frame(uint32_t(i));
        // A tick is noted only when the count has grown, so the list holds the frame of each
        // capture and nothing for the frames between.
        if (psx_rewind_snap_count() > int(ticks.size())) ticks.push_back(psx_rewind_tick_at(psx_rewind_snap_count() - 1));
    }
    // The first frame is captured straight away, then every 15th after it: 1, 16, 31.
    EXPECT_EQ(ticks, (std::vector<uint32_t>{1, 16, 31}));
    psx_write_word(kGp1, 0x08000010u);  // 24-bit display
    ASSERT_EQ(gpu_display_is_depth24(), 1);
    for (int i = 0; i < 12; ++i) {
        frame(uint32_t(i));
        if (psx_rewind_snap_count() > int(ticks.size())) ticks.push_back(psx_rewind_tick_at(psx_rewind_snap_count() - 1));
    }
    // The new interval counts from the last capture, so 31 is followed by 35, 39 and 43, the last
    // of the twelve frames.
    EXPECT_EQ(ticks, (std::vector<uint32_t>{1, 16, 31, 35, 39, 43}));

    // An unresumable PC keeps the capture due until a safe point can take it.
    psx_rewind_note_frame();
    // With the call above this makes four frames, one full interval at 24-bit, and without a poll
    // the capture stays due.
    for (int i = 0; i < 3; ++i) psx_rewind_note_frame();
    EXPECT_EQ(psx_rewind_capture_due(), 1);
    // A copy is changed so that the machine's own context stays usable. Both the PC and the
    // return-address register point at the exception vector, so neither offers an address to
    // resume at.
    CPUState at_vector = g_ctx;
    at_vector.pc = 0x80000080u;
    at_vector.gpr[31] = 0x80000080u;
    psx_rewind_poll(&at_vector, 0x80000080u);
    EXPECT_EQ(psx_rewind_snap_count(), 6);
    EXPECT_EQ(psx_rewind_capture_due(), 1);
    // The same due capture succeeds with a usable PC and without another frame being counted.
    psx_rewind_poll(&g_ctx, kPc);
    EXPECT_EQ(psx_rewind_snap_count(), 7);
    EXPECT_EQ(psx_rewind_capture_due(), 0);

    // The stored image is the machine at the resolved PC; the thumbnail is the displayed picture, opaque.
    uint64_t n = 0;
    const uint8_t* img = rbe_snap_ring_peek(psx_rewind_ring(), psx_rewind_tick_at(6), &n);
    ASSERT_NE(img, nullptr);
    // Checking against the same BIOS and entry values shows that the stored bytes are a loadable
    // image, not merely present.
    EXPECT_EQ(boot_state_check_buffer(img, size_t(n), kBios, kEntry, nullptr, 0), 1);
    EXPECT_EQ(psx_rewind_thumb_at(6)[0] >> 24, 0xFFu);

    // With the display off the thumbnail is transparent black.
    psx_write_word(kGp1, 0x03000001u);
    // The display mode is still 24-bit, so four frames are one interval and exactly enough for a
    // new thumbnail.
    for (int i = 0; i < 4; ++i) frame(9);
    const uint32_t* t = psx_rewind_thumb_at(psx_rewind_snap_count() - 1);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < REWIND_THUMB_W * REWIND_THUMB_H; ++i) ASSERT_EQ(t[i], 0u) << i;

    // Netplay and a title block stop the count; the block also drops a due capture.
    const uint32_t f = psx_rewind_frame();
    s_netplay = 1;
    psx_rewind_note_frame();
    EXPECT_EQ(psx_rewind_frame(), f);
    s_netplay = 0;
    // These four frames are counted after netplay ends, which gives the f + 4 checked at the end;
    // the blocked frame after them adds nothing.
    for (int i = 0; i < 4; ++i) psx_rewind_note_frame();
    EXPECT_EQ(psx_rewind_capture_due(), 1);
    psx_rewind_set_title_blocked(1);
    EXPECT_EQ(psx_rewind_capture_due(), 0);
    psx_rewind_note_frame();
    EXPECT_EQ(psx_rewind_frame(), f + 4);
}

TEST_F(Rewind, BrowserRefusalsKeysAndRepeat) {
    const struct {
        const char* what;
        bool configured;
        int netplay, blocked;
        const char* text;
    } refusals[] = {
        {"off", false, 0, 0, "Rewind is off \xE2\x80\x94 enable it in Settings|1800"},
        {"netplay", true, 1, 0, "Rewind off during netplay|1500"},
        {"title", true, 0, 1, "Rewind is off in this mode|1500"},
    };
    for (const auto& c : refusals) {
        // The reset closes the browser and forgets the ring, so the first row, which is not
        // configured, really has rewind off.
        psx_rewind_reset_for_test();
        if (c.configured) start();
        s_netplay = c.netplay;
        psx_rewind_set_title_blocked(c.blocked);
        // Cleared after setup, so the only notice left to compare is the one the refused toggle
        // pushes.
        clear_osd();
        EXPECT_EQ(psx_rewind_toggle(), 0) << c.what;
        EXPECT_EQ(psx_rewind_is_open(), 0) << c.what;
        EXPECT_EQ(osd(), std::vector<std::string>{c.text}) << c.what;
        s_netplay = 0;
    }
    psx_rewind_reset_for_test();
    start();
    clear_osd();
    ASSERT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(osd(), std::vector<std::string>{"Rewind (no snaps yet)|1200"});
    // The arguments are left, right, accept, cancel and the time in milliseconds.
    psx_rewind_nav_held(0, 0, 1, 0, 0);
    EXPECT_EQ(psx_rewind_load_pending(), 0) << "nothing to load";
    // Toggle also returns 1 when it closes, so the result means that the request was accepted; the
    // open state has to be asked for separately.
    ASSERT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(psx_rewind_is_open(), 0);

    for (uint32_t i = 1; i <= 20; ++i) frame(i);
    clear_osd();
    ASSERT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(osd(), std::vector<std::string>{"Rewind|1200"});
    EXPECT_EQ(psx_rewind_selected(), 19) << "the newest is selected";
    psx_rewind_note_frame();
    EXPECT_EQ(psx_rewind_frame(), 20u) << "no frames are counted while open";

    // Keys held at opening act only after release.
    psx_rewind_nav_held(1, 0, 0, 1, 0);
    // Left and cancel are both down in this first sample after opening, and neither acts.
    EXPECT_EQ(psx_rewind_selected(), 19);
    EXPECT_EQ(psx_rewind_is_open(), 1);
    // This sample with no key down is the release that arms the keys; the next press then moves at
    // once.
    psx_rewind_nav_held(0, 0, 0, 0, 5);
    psx_rewind_nav_held(1, 0, 0, 0, 10);
    EXPECT_EQ(psx_rewind_selected(), 18);
    psx_rewind_nav_held(0, 0, 0, 0, 20);

    // Right held 500 ms from t = 1000: steps at 0, 280, 350, 420, 490 ms.
    psx_rewind_move(-10);
    ASSERT_EQ(psx_rewind_selected(), 8);
    std::vector<uint32_t> steps;
    // One sample a millisecond shows the exact time of each step: the first is immediate, the
    // second waits 280 ms and later ones follow every 70 ms. That is five steps, from entry 8 to
    // 13, well short of the end at 19, so clamping hides none.
    for (uint32_t t = 0; t <= 500; ++t) {
        const int before = psx_rewind_selected();
        psx_rewind_nav_held(0, 1, 0, 0, 1000 + t);
        if (psx_rewind_selected() != before) steps.push_back(t);
    }
    EXPECT_EQ(steps, (std::vector<uint32_t>{0, 280, 350, 420, 490}));
    psx_rewind_nav_held(0, 0, 0, 0, 1600);
    psx_rewind_move(100);
    EXPECT_EQ(psx_rewind_selected(), 19) << "clamped to the list";
    psx_rewind_move(-100);
    EXPECT_EQ(psx_rewind_selected(), 0);

    // Cancel closes; the title block closes too.
    psx_rewind_nav_held(0, 0, 0, 1, 1700);
    EXPECT_EQ(psx_rewind_is_open(), 0);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    psx_rewind_set_title_blocked(1);
    EXPECT_EQ(psx_rewind_is_open(), 0);
    psx_rewind_set_title_blocked(0);

    // Returns how many entries were dropped. The list and the ring are separate stores, and both
    // must be empty afterwards.
    EXPECT_EQ(psx_rewind_discard_history(), 20);
    EXPECT_EQ(psx_rewind_snap_count(), 0);
    EXPECT_EQ(rbe_snap_ring_count(psx_rewind_ring()), 0u);
}

TEST_F(Rewind, LoadingAnEntryDropsTheNewerOnesAndContinuesFromIt) {
    start();
    capture_five();
    ASSERT_EQ(psx_rewind_toggle(), 1);
    // Opening selects the newest, index 4, so this picks index 2: tick 3 with mark 3.
    psx_rewind_move(-2);
    // Accepting only closes the browser and leaves a load pending; the machine is not replaced
    // until the poll at the next safe point.
    psx_rewind_accept();
    EXPECT_EQ(psx_rewind_is_open(), 0);
    EXPECT_EQ(psx_rewind_load_pending(), 1);
    // Overwrites the mark between accept and poll, so reading 3 afterwards can only come from the
    // restored snapshot.
    psx_write_word(kMark, 99);
    clear_osd();
    psx_rewind_poll(&g_ctx, kPc);
    EXPECT_EQ(s_resumed, std::vector<uint32_t>{kPc});
    EXPECT_EQ(osd(), std::vector<std::string>{"Rewind loaded|1200"});
    EXPECT_EQ(s_loaded_calls, 1);
    EXPECT_EQ(psx_read_word(kMark), 3u);
    EXPECT_EQ(psx_rewind_snap_count(), 3);
    EXPECT_EQ(psx_rewind_selected(), 2);
    EXPECT_EQ(rbe_snap_ring_count(psx_rewind_ring()), 3u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(psx_rewind_ring()), 3u);
    // The frame counter goes back with the machine, so later ticks follow the loaded one instead
    // of leaving a gap.
    EXPECT_EQ(psx_rewind_frame(), 3u);
    // Mark 7 has no relation to the tick: this capture gets tick 4, in the place of the dropped
    // one.
    frame(7);
    EXPECT_EQ(psx_rewind_snap_count(), 4);
    EXPECT_EQ(psx_rewind_tick_at(3), 4u) << "the next capture continues from the loaded tick";
}

TEST_F(Rewind, ARefusedSnapshotIsRolledBack) {
    start();
    frame(1);
    frame(2);
    // Entry 2 resumes at an exception vector: the loader refuses it.
    CPUState at_vector = g_ctx;
    // Saving accepts this PC and only loading refuses it, which makes an image that is well formed
    // but cannot be resumed.
    at_vector.pc = 0x80000080u;
    uint8_t* bad = nullptr;
    size_t bad_len = 0;
    ASSERT_EQ(boot_state_save_buffer_raw(&at_vector, kBios, kEntry, &bad, &bad_len), 1);
    // Replaces the image held at tick 2 while the browser's entry stays. The ring now owns the
    // buffer, so it is not freed here.
    ASSERT_EQ(rbe_snap_ring_store(psx_rewind_ring_mut(), 2, bad, bad_len), 1);
    // Neither snapshot holds 77, so the comparison below can only succeed if the state from just
    // before the load came back.
    psx_write_word(kMark, 77);
    const Bytes before = raw_image();
    ASSERT_EQ(psx_rewind_toggle(), 1);
    psx_rewind_accept();
    testing::internal::CaptureStderr();
    psx_rewind_poll(&g_ctx, kPc);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("boot_state: reject restored resume pc=0x80000080"), std::string::npos) << log;
    EXPECT_TRUE(s_resumed.empty());
    EXPECT_EQ(raw_image(), before) << "the rollback image put the machine back";
    // A failed load drops nothing: both entries can still be chosen.
    EXPECT_EQ(psx_rewind_snap_count(), 2);
    EXPECT_EQ(psx_rewind_load_pending(), 0);
    EXPECT_EQ(psx_rewind_is_open(), 0);

    // Without the high-level scheduler a load is not tried.
    psx_hle_scheduler_set_default(0);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    // Moves to the first entry, whose image is good, so the missing scheduler is the only reason
    // left for refusing.
    psx_rewind_move(-1);
    psx_rewind_accept();
    testing::internal::CaptureStderr();
    psx_rewind_poll(&g_ctx, kPc);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tovrik: rewind load needs HLE scheduler\n");
    EXPECT_EQ(psx_read_word(kMark), 77u);
    // The scheduler choice is a process-wide default and has to be put back for the tests that
    // follow.
    psx_hle_scheduler_set_default(1);
}

// A rollback image that cannot be put back stops the program rather than run a half-restored machine.
TEST_F(Rewind, AFailedRollbackHalts) {
    // In this style the child process runs the test again from its beginning instead of continuing
    // from a fork, so the setup below is repeated in it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    start();
    frame(1);
    CPUState at_vector = g_ctx;
    at_vector.pc = 0x80000080u;
    uint8_t* bad = nullptr;
    size_t bad_len = 0;
    ASSERT_EQ(boot_state_save_buffer_raw(&at_vector, kBios, kEntry, &bad, &bad_len), 1);
    ASSERT_EQ(rbe_snap_ring_store(psx_rewind_ring_mut(), 1, bad, bad_len), 1);
    // The loader seam reports failure, so after the snapshot is refused the rollback image cannot
    // be put back either.
    RewindSeams seams = {[](const uint8_t*, size_t, uint32_t, uint32_t, CPUState*) { return 0; },
                         [](uint32_t pc) { s_resumed.push_back(pc); }};
    psx_rewind_set_seams(&seams);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    psx_rewind_accept();
    // The poll must run inside the macro: it ends the process, and both the exit code and the
    // message on stderr are checked.
    EXPECT_EXIT(psx_rewind_poll(&g_ctx, kPc), testing::ExitedWithCode(1),
                "FATAL: rewind: rollback image could not be restored");
}

TEST_F(Rewind, SlideEasesInAndOut) {
    start();
    EXPECT_EQ(psx_rewind_needs_present(), 0);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(psx_rewind_needs_present(), 1);
    // Null output pointers are accepted, so a caller can ask only whether there is a panel to
    // draw.
    EXPECT_EQ(psx_rewind_overlay_image(nullptr, nullptr, nullptr), 0) << "open, but the slide has not started";
    // The first tick after opening fixes the start time, so the slide is 0 whatever the clock
    // shows.
    psx_rewind_present_tick(5000);
    EXPECT_EQ(psx_rewind_slide(), 0.0f);
    psx_rewind_present_tick(5090);
    // The values fit 1 - (1 - t)² over 180 ms: 90 ms is t = 0.5 and gives 0.75. At 170 ms the
    // result is about 0.997, still below the limit; at 177 ms it is about 0.9997 and becomes 1.
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.75f);
    psx_rewind_present_tick(5170);
    EXPECT_LT(psx_rewind_slide(), 1.0f);
    psx_rewind_present_tick(5177);
    EXPECT_EQ(psx_rewind_slide(), 1.0f) << "0.999 and above is fully open";
    psx_rewind_present_tick(6000);
    EXPECT_EQ(psx_rewind_slide(), 1.0f);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    // Closing takes its start from its own first tick too, so the second spent open since 6000
    // does not count.
    psx_rewind_present_tick(7000);
    psx_rewind_present_tick(7090);
    // Closing mirrors the opening curve: halfway through, 1 - 0.75 = 0.25 is left.
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.25f);
    // The panel is still drawn after the browser has closed, until the slide reaches 0.
    EXPECT_EQ(psx_rewind_overlay_image(nullptr, nullptr, nullptr), 1);
    psx_rewind_present_tick(7200);
    EXPECT_EQ(psx_rewind_slide(), 0.0f);
    EXPECT_EQ(psx_rewind_needs_present(), 0);
    // Starts from values that are not zero, so the test sees that a refused call clears all three
    // outputs.
    const uint32_t* px = reinterpret_cast<const uint32_t*>(1);
    int32_t w = 1, h = 1;
    EXPECT_EQ(psx_rewind_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

// ---- The panel ---------------------------------------------------------------------------------------------------------
constexpr uint32_t kBg = 0xE0101218u;

// The panel with `text` drawn alone at (x, y) in `colour` over the background, for comparing a region.
std::vector<uint32_t> lone_text(int x, int y, const char* text, uint32_t colour) {
    // Starts from a full panel of background, so pixels around the text are compared as well as
    // the text.
    std::vector<uint32_t> px(REWIND_PANEL_W * REWIND_PANEL_H, kBg);
    overlay_draw::Canvas c{px.data(), REWIND_PANEL_W, REWIND_PANEL_H, 163, kBg};
    overlay_draw::text(c, x, y, text, colour);
    return px;
}
// The right and bottom bounds are exclusive, and both images must have the panel's width because
// one index formula serves both.
bool same_region(const uint32_t* a, const std::vector<uint32_t>& b, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (a[y * REWIND_PANEL_W + x] != b[size_t(y * REWIND_PANEL_W + x)]) return false;
    return true;
}

TEST_F(Rewind, PanelLayoutColoursAndHint) {
    fs::path ini = dir / "config.ini";
    // The binding is left empty, and the hint checked below then falls back to F8.
    std::ofstream(ini) << "[KeyMap]\nRewind =\n";
    host_keymap_load(ini.c_str());
    start();
    capture_five();
    ASSERT_EQ(psx_rewind_toggle(), 1);
    // Selecting the middle of five entries gives it neighbours on both sides, so both small
    // thumbnails can be checked.
    psx_rewind_move(-2);
    psx_rewind_present_tick(100);
    // 300 ms after the first tick is past the end of the slide, so the panel is measured fully
    // open.
    psx_rewind_present_tick(400);
    const uint32_t* px = nullptr;
    int32_t w = 0, h = 0;
    ASSERT_EQ(psx_rewind_overlay_image(&px, &w, &h), 1);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 176);
    auto at = [&](int x, int y) { return px[y * 640 + x]; };
    // The expected pixel by nearest sampling from the 128 x 96 thumbnail: column 119 of 120 reads
    // 119 * 128 / 120 = 126, and row 89 of 90 reads 89 * 96 / 90 = 94. Multiplying before dividing
    // matters, since the integer quotient alone would lose the scale.
    auto th = [](int i, int c, int r, int tw, int thh) {
        return psx_rewind_thumb_at(i)[(r * 96 / thh) * 128 + c * 128 / tw];
    };
    EXPECT_EQ(at(0, 120), kBg);
    EXPECT_EQ(at(639, 0), kBg);
    // The selected (third) thumbnail: 120 x 90 at (260, 20) in a 3-pixel frame.
    for (int d = 1; d <= 3; ++d) {
        EXPECT_EQ(at(260 - d, 60), 0xFFFFD24Du) << d;
        EXPECT_EQ(at(260 + 119 + d, 60), 0xFFFFD24Du) << d;
        EXPECT_EQ(at(300, 20 - d), 0xFFFFD24Du) << d;
        EXPECT_EQ(at(300, 20 + 89 + d), 0xFFFFD24Du) << d;
    }
    EXPECT_EQ(at(260 - 4, 60), kBg);
    EXPECT_EQ(at(260, 20), th(2, 0, 0, 120, 90));
    EXPECT_EQ(at(379, 109), th(2, 119, 89, 120, 90));
    // The fourth at 390 and the second at 154: 96 x 72 at y 28 in a 1-pixel frame.
    for (int x : {154, 390}) {
        const int i = x == 154 ? 1 : 3;
        EXPECT_EQ(at(x - 1, 50), 0xFF3A3A3Au) << x;
        EXPECT_EQ(at(x + 96, 50), 0xFF3A3A3Au) << x;
        EXPECT_EQ(at(x, 28), th(i, 0, 0, 96, 72)) << x;
        EXPECT_EQ(at(x + 95, 28 + 71), th(i, 95, 71, 96, 72)) << x;
        EXPECT_EQ(at(x, 27), 0xFF3A3A3Au) << x;
    }
    // Without this difference the comparisons above would also pass if every position showed the
    // same entry.
    EXPECT_NE(th(1, 0, 0, 96, 72), th(3, 0, 0, 96, 72)) << "each thumbnail shows its own picture";
    // Texts: title, counter, hint.
    EXPECT_TRUE(same_region(px, lone_text(12, 8, "REWIND", 0xFFFFD24Du), 0, 0, 110, 16));
    // The position is shown counting from one, so index 2 of five entries reads 3 / 5. The region
    // runs well past the text, so leftovers to its right would fail too.
    EXPECT_TRUE(same_region(px, lone_text(120, 8, "3 / 5   F3", 0xFFE8E8E8u), 112, 0, 639, 16));
    EXPECT_TRUE(same_region(px, lone_text(512, 159, "F8 MENU", 0xFFAAAAAAu), 500, 150, 640, 176));

    // An unchanged panel is not drawn again; a bound hotkey shows its label.
    const uint32_t redraws = psx_rewind_panel_redraws();
    ASSERT_EQ(psx_rewind_overlay_image(&px, &w, &h), 1);
    EXPECT_EQ(psx_rewind_panel_redraws(), redraws);
    std::ofstream(ini) << "[KeyMap]\nRewind = F9\n";
    host_keymap_load(ini.c_str());
    psx_rewind_move(1);
    ASSERT_EQ(psx_rewind_overlay_image(&px, &w, &h), 1);
    // The new label and the moved selection are taken up together by a single redraw at the next
    // fetch.
    EXPECT_EQ(psx_rewind_panel_redraws(), redraws + 1);
    EXPECT_TRUE(same_region(px, lone_text(512, 159, "F9 MENU", 0xFFAAAAAAu), 500, 150, 640, 176));
    host_keymap_load(nullptr);
}

TEST(OverlayDraw, TextMappingGlyphsAndClipping) {
    std::vector<uint32_t> a(640 * 40, 0), b(640 * 40, 0);
    overlay_draw::Canvas ca{a.data(), 640, 40, 20, 0xFF000001u}, cb{b.data(), 640, 40, 20, 0xFF000001u};
    // Lower-case letters use the upper-case glyphs, so both canvases must match pixel for pixel.
    overlay_draw::text(ca, 4, 4, "rewind", 0xFFFFFFFFu);
    overlay_draw::text(cb, 4, 4, "REWIND", 0xFFFFFFFFu);
    EXPECT_EQ(a, b);
    std::fill(a.begin(), a.end(), 0u);
    std::fill(b.begin(), b.end(), 0u);
    // Characters without a glyph, here a bracket, a tilde and a control byte, are each drawn as a
    // question mark and still take up a cell.
    overlay_draw::text(ca, 4, 4, "[~\x01", 0xFFFFFFFFu);
    overlay_draw::text(cb, 4, 4, "???", 0xFFFFFFFFu);
    EXPECT_EQ(a, b);
    // Every glyph of the table is within its cell's top seven rows and leaves the space blank.
    for (int c = 0; c <= FONT8X8_LAST - FONT8X8_FIRST; ++c) {
        EXPECT_EQ(FONT8X8[c][7], 0) << c;
        if (c != 0) {
            // Gathers all rows into one value, so a glyph left out of the table shows as zero.
            int bits = 0;
            for (int r = 0; r < 8; ++r) bits |= FONT8X8[c][r];
            EXPECT_NE(bits, 0) << char(c + 32);
        }
    }
    // Scale 2 paints 2 x 2 blocks and advances 16 pixels; a text past the right edge is clipped.
    std::fill(a.begin(), a.end(), 0u);
    // At scale 2 the first letter's cell covers columns 630 to 645 and is cut at 640; the second
    // starts at 646, wholly outside.
    overlay_draw::text(ca, 630, 0, "II", 0xFF00FF00u, 2);
    // Rows follow one another in memory, so a pixel written past the right edge would land at the
    // start of the next row. Checking columns 0 to 629 catches that.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 630; ++x) ASSERT_EQ(a[size_t(y * 640 + x)], 0u);
    // The ring: circle colour at radius 7, the hole colour at the centre; the cross and the d-pad in theirs.
    std::fill(a.begin(), a.end(), 0u);
    // The button is centred 9 pixels right of the given x and on the canvas's row 20, hence column
    // 109. Distance 7 is on the ring, and distance 9 is already outside it and untouched.
    overlay_draw::button(ca, 100, 'o');
    EXPECT_EQ(a[20 * 640 + 109], 0xFF000001u);
    EXPECT_EQ(a[20 * 640 + 109 + 7], overlay_draw::kCircle);
    EXPECT_EQ(a[20 * 640 + 109 + 9], 0u);
    overlay_draw::button(ca, 200, 'x');
    // This pixel and the next are opposite ends of one diagonal, 11 columns and 11 rows apart, so
    // the stroke's full extent is checked.
    EXPECT_EQ(a[(20 - 6) * 640 + 203], overlay_draw::kCross);
    EXPECT_EQ(a[(20 + 5) * 640 + 214], overlay_draw::kCross);
    overlay_draw::button(ca, 300, '+');
    // Tests the top of the upright arm and the left end of the level one; the empty corner between
    // them shows a plus shape and not a filled square.
    EXPECT_EQ(a[(20 - 7) * 640 + 307], overlay_draw::kDpad);
    EXPECT_EQ(a[20 * 640 + 302], overlay_draw::kDpad);
    EXPECT_EQ(a[(20 - 7) * 640 + 302], 0u);
}

}  // namespace
