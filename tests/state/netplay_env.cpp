// The Start-button diagnostics, whose switches are read once per process: case 1 turns every switch on with
// exactly "1", case 2 sets "10", which is not on. The output is what the diagnostics write on standard error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "state/netplay.h"

namespace {

// Both cases set the whole list before the first query, since a switch already read would keep its
// earlier answer. That caching is also why the two cases are chosen at compile time and cannot
// share a process.
const char* const kSwitches[] = {"PSX_START_BISECT",
                                 "PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT",
                                 "PSX_START_BISECT_NO_TIPHOLD_CAPTURE",
                                 "PSX_START_BISECT_NO_CATCHUP",
                                 "PSX_START_BISECT_NO_REPLAY_PRODUCE",
                                 "PSX_START_BISECT_SPIN",
                                 "PSX_START_CONSUMER"};

#if TOVRIK_ENV_CASE == 1
size_t count(const std::string& text, const std::string& what) {
    // The search resumes one character after each hit, so overlapping occurrences count too: "aa"
    // is found twice in "aaa".
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The value of `key=` in a log line.
std::string field(const std::string& line, const std::string& key) {
    // The leading space ties the key to the start of a field, so "hold" would not match inside "
    // tip_hold=". The value starts after the space, the key and the equals sign: for "sim" that is
    // at + 5.
    const size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return "<none>";
    const size_t from = at + key.size() + 2;
    // For the last field find gives npos. The length is then far too large, and substr cuts it at
    // the end of the line.
    return line.substr(from, line.find(' ', from) - from);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    // A final newline adds no empty line, because at then equals the size. An unterminated rest is
    // kept as a line.
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end - at));
        // Needed before the step below: npos + 1 wraps to 0, and the loop would start over without
        // end.
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

TEST(StartDiagnostics, SwitchesOnWithExactlyOne) {
    for (const char* s : kSwitches) setenv(s, "1", 1);
    // Opened before the first query, because each switch writes its message when it is first read.
    // The second round must add nothing, which the counts of 1 below confirm.
    testing::internal::CaptureStderr();
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(psx_start_bisect_enabled(), 1);
        EXPECT_EQ(psx_start_bisect_no_gc_update_in_admit(), 1);
        EXPECT_EQ(psx_start_bisect_no_tiphold_capture(), 1);
        EXPECT_EQ(psx_start_bisect_no_catchup(), 1);
        EXPECT_EQ(psx_start_bisect_no_replay_produce(), 1);
        EXPECT_EQ(psx_start_bisect_spin_log(), 1);
        EXPECT_EQ(psx_start_consumer_enabled(), 1);
        setenv("PSX_START_BISECT", "0", 1);  // read once: a later change is not seen
    }
    const std::string banner = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(banner, "tovrik: start-bisect ON (PSX_START_BISECT=1"), 1u) << banner;
    EXPECT_EQ(count(banner, "tovrik: start-bisect NO GameControllerUpdate in admit spin\n"), 1u);
    EXPECT_EQ(count(banner, "tovrik: start-bisect NO TipHold capture refresh\n"), 1u);
    EXPECT_EQ(count(banner, "tovrik: start-bisect NO catch-up budget\n"), 1u);
    EXPECT_EQ(count(banner, "tovrik: start-bisect NO Replay tip produce\n"), 1u);
    EXPECT_EQ(count(banner, "tovrik: start-consumer ON (PSX_START_CONSUMER=1"), 1u);
    EXPECT_EQ(lines(banner).size(), 6u) << "six messages, the spin switch has none";

    testing::internal::CaptureStderr();
    // The arguments after the path come out as sim, sdl, cap, deb, sio, latch, tip_hold and resim.
    // The -1 prints as "-", so the first five read 42, 1, 0, - and 1, joined as "4210-1" below.
    psx_start_bisect_log("offline", 42, 1, 0, -1, 1, 1, 0, 0);
    psx_start_bisect_log(nullptr, 43, -2, 5, 0, 0, 0, 1, 1);
    const std::vector<std::string> bisect = lines(testing::internal::GetCapturedStderr());
    ASSERT_GE(bisect.size(), 2u);
    EXPECT_EQ(bisect[0].rfind("tovrik: start-bisect n=1 mode=offline path=offline wall_ms=", 0), 0u) << bisect[0];
    EXPECT_EQ(field(bisect[0], "sim") + field(bisect[0], "sdl") + field(bisect[0], "cap") + field(bisect[0], "deb") +
                  field(bisect[0], "sio"),
              "4210-1");
    EXPECT_EQ(field(bisect[0], "latch") + field(bisect[0], "tip_hold") + field(bisect[0], "resim"), "100");
    EXPECT_EQ(field(bisect[1], "n"), "2");
    EXPECT_EQ(field(bisect[1], "path"), "?") << "a null path";
    EXPECT_EQ(field(bisect[1], "sdl"), "-") << "a negative state";
    // Passed as 5 and printed as 1: a nonzero state is reduced to a flag.
    EXPECT_EQ(field(bisect[1], "cap"), "1");

    // Start is bit 3, active low.
    EXPECT_EQ(psx_start_consumer_offline_frame(), 1u);
    // The count goes up by one per call while the consumer switch is on; in the other case the
    // same call answers 0.
    EXPECT_EQ(psx_start_consumer_offline_frame(), 2u);
    testing::internal::CaptureStderr();
    // 0xFFF7 is 0xFFFF with bit 3 cleared, so Start is down. A note is logged when the tick or the
    // Start state differs from the slot's previous note. Of these eight calls, the two repeats and
    // slot 3 stay silent, which leaves five lines.
    psx_start_consumer_note(0, 10, 0xFFFF);  // first note: released, a new tick
    psx_start_consumer_note(0, 10, 0xFFFF);  // a repeat: nothing
    psx_start_consumer_note(0, 11, 0xFFF7);  // pressed
    psx_start_consumer_note(0, 12, 0xFFF7);  // held, new tick
    psx_start_consumer_note(0, 12, 0xFFF7);  // a repeat: nothing
    psx_start_consumer_note(0, 12, 0xFFFF);  // released on the same tick
    psx_start_consumer_note(1, 12, 0xFFF7);  // another slot keeps its own state
    psx_start_consumer_note(3, 12, 0xFFF7);  // not a slot
    const std::vector<std::string> notes = lines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(notes.size(), 5u);
    // Columns are sim, start, edge and buttons. Edge is "-" without a change and has one mark for
    // a press and another for a release. Slot 1 shows a press on its very first note, so a slot
    // begins as released.
    const char* const want[][4] = {{"10", "0", "-", "ffff"},
                                   {"11", "1", "\xE2\x86\x93", "fff7"},
                                   {"12", "1", "-", "fff7"},
                                   {"12", "0", "\xE2\x86\x91", "ffff"},
                                   {"12", "1", "\xE2\x86\x93", "fff7"}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(notes[size_t(i)]);
        EXPECT_EQ(notes[size_t(i)].rfind("tovrik: start-consumer n=", 0), 0u);
        // The line number runs on across slots: slot 1's first note is number 5. It is also
        // separate from the bisect log's counter, which had already reached 2.
        EXPECT_EQ(field(notes[size_t(i)], "n"), std::to_string(i + 1));
        EXPECT_EQ(field(notes[size_t(i)], "mode"), "offline");
        EXPECT_EQ(field(notes[size_t(i)], "sim"), want[i][0]);
        EXPECT_EQ(field(notes[size_t(i)], "start"), want[i][1]);
        EXPECT_EQ(field(notes[size_t(i)], "edge"), want[i][2]);
        EXPECT_EQ(field(notes[size_t(i)], "buttons"), want[i][3]);
        EXPECT_EQ(field(notes[size_t(i)], "slot"), i == 4 ? "1" : "0");
        EXPECT_EQ(field(notes[size_t(i)], "resim"), "0");
    }
}
#else
TEST(StartDiagnostics, TenIsNotOn) {
    // "10" begins with the accepted "1", so a comparison of the first character alone would
    // wrongly turn the switches on.
    for (const char* s : kSwitches) setenv(s, "10", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_start_bisect_enabled(), 0);
    EXPECT_EQ(psx_start_bisect_no_gc_update_in_admit(), 0);
    EXPECT_EQ(psx_start_bisect_no_tiphold_capture(), 0);
    EXPECT_EQ(psx_start_bisect_no_catchup(), 0);
    EXPECT_EQ(psx_start_bisect_no_replay_produce(), 0);
    EXPECT_EQ(psx_start_bisect_spin_log(), 0);
    EXPECT_EQ(psx_start_consumer_enabled(), 0);
    setenv("PSX_START_BISECT", "1", 1);  // read once: a later change is not seen
    EXPECT_EQ(psx_start_bisect_enabled(), 0);
    // With the switches off, the log calls must return without output. The last note reports Start
    // pressed on a new tick, which case 1 does log. The capture has been open since before the
    // first query, so it would also catch a switch message.
    psx_start_bisect_log("offline", 1, 1, 1, 1, 1, 0, 0, 0);
    EXPECT_EQ(psx_start_consumer_offline_frame(), 0u);
    psx_start_consumer_note(0, 1, 0xFFF7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing is logged";
}
#endif

}  // namespace
