// The transport over real loopback TCP: the I/O thread's pong, the hand-off to the polling thread, line framing
// (empty, CRLF, over-long refused, bytes after the line feed), ids, unknown commands, the busy reply and the silent
// connection, and a fuzzing client.
#include <gtest/gtest.h>

#include <random>

#include "debug/debug_client.h"
#include "debug/debug_internal.h"

namespace {

const std::string kPong = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";

struct PumpPause {
  DebugTestServer& s;
  explicit PumpPause(DebugTestServer& srv) : s(srv) {
    s.pumping.store(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a poll in progress ends
  }
  ~PumpPause() { s.pumping.store(true); }
};

}  // namespace

TEST(DebugServer, QuotedPingIsAnsweredByTheIoThreadWhileNobodyPolls) {
  DebugTestServer& s = debug_test_server();
  PumpPause pause(s);
  EXPECT_EQ(s.request("{\"cmd\":\"ping\",\"id\":7}"), kPong);
  // Any request holding the quoted word, even one for another command, never reaches the main thread.
  EXPECT_EQ(s.request("{\"cmd\":\"read_ram\",\"addr\":\"0\",\"note\":\"ping\"}"), kPong);
}

TEST(DebugServer, BarePingRunsOnThePollingThread) {
  DebugTestServer& s = debug_test_server();
  const std::string r = s.request("ping");
  EXPECT_EQ(r.rfind("{\"id\":0,\"ok\":true,\"frame\":", 0), 0u) << r;
  for (const char* key : {"\"dispatch_miss_total\":", "\"dispatch_miss_unique\":", "\"segment_miss_total\":"})
    EXPECT_NE(r.find(key), std::string::npos) << key << " in " << r;
  EXPECT_EQ(r.find("io_thread"), std::string::npos) << r;
}

TEST(DebugServer, RequestLinesAndIds) {
  DebugTestServer& s = debug_test_server();
  struct Case {
    const char* name;
    std::string bytes;
    std::string reply;
  };
  const Case cases[] = {
      {"name differing in case", "PING\n", "{\"id\":0,\"ok\":false,\"error\":\"unknown command\"}\n"},
      {"unknown command keeps its id", "{\"cmd\":\"nosuch\",\"id\":-3}\n",
       "{\"id\":-3,\"ok\":false,\"error\":\"unknown command\"}\n"},
      {"quoted id", "{\"cmd\":\"frame_x\",\"id\":\"12\"}\n",
       "{\"id\":12,\"ok\":false,\"error\":\"unknown command\"}\n"},
      {"bare hex id", "{\"cmd\":\"frame_x\",\"id\":0x10}\n",
       "{\"id\":16,\"ok\":false,\"error\":\"unknown command\"}\n"},
      {"quoted non-number id", "{\"cmd\":\"frame_x\",\"id\":\"abc\"}\n",
       "{\"id\":0,\"ok\":false,\"error\":\"unknown command\"}\n"},
      {"empty line closes unanswered", "\n", ""},
      {"name cut at 63 characters", std::string(70, 'x') + "\n",
       "{\"id\":0,\"ok\":false,\"error\":\"unknown command\"}\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_send(s.port, c.bytes), c.reply) << c.name;

  const std::string frame = s.request("frame");
  EXPECT_EQ(frame.rfind("{\"id\":0,\"ok\":true,\"frame\":", 0), 0u) << frame;
  EXPECT_EQ(debug_send(s.port, "frame\r\n"), frame) << "CRLF counts as LF";
  EXPECT_EQ(debug_send(s.port, "frame  \n"), frame) << "trailing blanks of a bare name";
}

// A line over 8191 characters is refused whole: a cut one could run the first part of a write and report success.
TEST(DebugServer, OverLongLinesAreRefusedAndTrailingBytesLoseNoReply) {
  DebugTestServer& s = debug_test_server();
  const std::string too_long = "{\"ok\":false,\"err\":\"request line longer than 8191 bytes\"}\n";
  const std::string head = "{\"cmd\":\"read_ram\",\"addr\":\"80000000\",\"len\":4096}";
  const std::string expect = s.request(head);
  ASSERT_EQ(expect.rfind("{\"id\":0,\"ok\":true,\"addr\":\"0x80000000\",\"len\":4096,", 0), 0u) << expect;
  auto padded = [&](size_t n) { return head + std::string(n - head.size(), ' '); };
  struct Case {
    const char* name;
    std::string bytes;
    bool runs;
  };
  const Case cases[] = {
      {"8191 characters and LF", padded(8191) + "\n", true},
      {"8191 characters and CRLF", padded(8191) + "\r\n", true},
      {"8192 characters and LF", padded(8192) + "\n", false},
      {"8192 characters and CRLF", padded(8192) + "\r\n", false},
      {"8192 characters and CR, CR", padded(8192) + "\r\r\n", false},
      {"9000 characters, no line feed", padded(9000), false},
  };
  for (const Case& c : cases) {
    bool closed = false;
    EXPECT_EQ(debug_send(s.port, c.bytes, /*shut_write=*/false, 10000, &closed), c.runs ? expect : too_long) << c.name;
    EXPECT_TRUE(closed) << c.name;
  }

  // A write whose first 8191 characters are a whole request does not run.
  g_psx_ram[0x1000] = 0;
  const std::string write = "{\"cmd\":\"write_ram\",\"addr\":\"80001000\",\"val\":\"5A\"}";
  EXPECT_EQ(debug_send(s.port, write + std::string(9000 - write.size(), ' ') + "\n", false), too_long);
  s.settle();
  EXPECT_EQ(g_psx_ram[0x1000], 0);
  EXPECT_EQ(debug_send(s.port, write + "\n"), "{\"id\":0,\"ok\":true}\n");
  EXPECT_EQ(g_psx_ram[0x1000], 0x5A);
  g_psx_ram[0x1000] = 0;

  // Bytes after the line feed are dropped, and they must not cost the reply.
  EXPECT_EQ(debug_send(s.port, head + "\n" + std::string(20000, 'z'), false), expect);
}

TEST(DebugServer, PollOutsideAnyRequestDoesNothing) {
  DebugTestServer& s = debug_test_server();
  PumpPause pause(s);
  for (int i = 0; i < 3; ++i) debug_server_poll();
  EXPECT_EQ(s.request("{\"cmd\":\"ping\"}"), kPong);
}

TEST(DebugServer, SecondInitWhileListeningChangesNothing) {
  DebugTestServer& s = debug_test_server();
  debug_server_init(s.port + 1);
  int listening = 0, port = 0, err = -1;
  debug_server_get_status(&listening, &port, &err);
  EXPECT_EQ(listening, 1);
  EXPECT_EQ(port, s.port);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(s.request("{\"cmd\":\"ping\"}"), kPong);
}

// Replies belong to their requests: several clients at once, each checks the id and the bytes it gets back.
TEST(DebugServer, HandOffNeverTorn) {
  DebugTestServer& s = debug_test_server();
  std::atomic<int> bad{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t)
    clients.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const int id = t * 1000 + i;
        const std::string r = debug_send(
            s.port, "{\"cmd\":\"read_ram\",\"id\":" + std::to_string(id) + ",\"addr\":\"1F800000\",\"len\":16}\n");
        const std::string want = "{\"id\":" + std::to_string(id) +
                                 ",\"ok\":true,\"addr\":\"0x1F800000\",\"len\":16,\"hex\":\"" + std::string(32, '0') +
                                 "\"}\n";
        if (r != want) bad.fetch_add(1);
      }
    });
  for (auto& c : clients) c.join();
  EXPECT_EQ(bad.load(), 0);
}

// Random and malformed lines never crash or hang the server. TOVRIK_FUZZ_LINES runs a longer trial.
TEST(DebugServer, FuzzedLinesNeverCrashOrHang) {
  DebugTestServer& s = debug_test_server();
  int lines = 10000;
  if (const char* e = std::getenv("TOVRIK_FUZZ_LINES")) lines = std::atoi(e);
  std::mt19937 rng(46);
  const std::vector<std::string> templates = {"{\"cmd\":\"read_ram\",\"addr\":\"%\",\"len\":%}",
                                              "{\"cmd\":\"dump_ram\",\"addr\":%,\"len\":\"%\"}",
                                              "{\"cmd\":\"frame_fingerprint\",\"count\":%,\"frame_lo\":%}",
                                              "{\"cmd\":\"record_frame_dump\",\"offset\":%}",
                                              "{\"cmd\":\"record_reads_dump\",\"count\":%}",
                                              "{\"cmd\":\"get_registers\",\"id\":%}",
                                              "{\"cmd\":\"write_bulk\",\"addr\":\"8001%\",\"hex\":\"%\"}",
                                              "{\"cmd\":\"write_ram\",\"addr\":\"8002%\",\"val\":%}",
                                              "{\"cmd\":\"%\",\"id\":%}",
                                              "{\"cmd\":\"record_frame\",\"frame\":%}",
                                              "frame",
                                              "%"};
  const char alphabet[] = "0123456789abcdefxX-\"{}:, \\\r\t\x01\x7f\xff";
  auto junk = [&](int max) {
    std::string j;
    int n = int(rng() % uint32_t(max));
    for (int i = 0; i < n; ++i) j += alphabet[rng() % (sizeof alphabet - 1)];
    return j;
  };
  int answered = 0;
  for (int i = 0; i < lines; ++i) {
    std::string line;
    switch (rng() % 4) {
      case 0: {  // a template with its holes filled with junk
        line = templates[rng() % templates.size()];
        for (size_t p; (p = line.find('%')) != std::string::npos;) line.replace(p, 1, junk(12));
        break;
      }
      case 1:
        for (int k = int(rng() % 300); k > 0; --k) line += char(rng() % 256);
        break;
      case 2:
        line = std::string(rng() % 9000, char('a' + rng() % 26));
        break;
      default:
        line = junk(64);
    }
    // Guest writes stay in RAM: the machine itself is not what is being fuzzed.
    if (line.find("write_") != std::string::npos && line.find("\"addr\":\"80") == std::string::npos) continue;
    if (rng() % 2) line += '\n';
    bool closed = false;
    debug_send(s.port, line, true, 12000, &closed);
    ASSERT_TRUE(closed) << "connection " << i << " was not closed";
    ++answered;
  }
  EXPECT_EQ(s.request("{\"cmd\":\"ping\"}"), kPong);
  EXPECT_GT(answered, lines / 2);
}

// ---- The slow group: the 30-second busy reply and the 10-second line deadline ---------------------------------
TEST(DebugServerSlow, BusyReplyThenThePendingRequestRunsOnceAndTheNextClientGetsItsOwn) {
  DebugTestServer& s = debug_test_server();
  g_psx_ram[0x1000] = 0;
  {
    PumpPause pause(s);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(debug_send(s.port, "{\"cmd\":\"write_ram\",\"addr\":\"80001000\",\"val\":\"5A\"}\n", true, 40000),
              "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n");
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::seconds(29));
    EXPECT_EQ(g_psx_ram[0x1000], 0) << "nothing ran while nobody polled";
    debug_server_poll();  // the given-up request is still pending: it runs now, its reply reaches nobody
    EXPECT_EQ(g_psx_ram[0x1000], 0x5A);
    g_psx_ram[0x1000] = 0;
    debug_server_poll();
    EXPECT_EQ(g_psx_ram[0x1000], 0) << "the pending request ran a second time";
  }
  const std::string frame = s.request("{\"cmd\":\"frame\",\"id\":5}");
  EXPECT_EQ(frame.rfind("{\"id\":5,\"ok\":true,\"frame\":", 0), 0u) << frame;
  EXPECT_EQ(std::count(frame.begin(), frame.end(), '\n'), 1) << frame;
}

TEST(DebugServerSlow, SilentConnectionIsClosedAfterTenSeconds) {
  DebugTestServer& s = debug_test_server();
  const auto t0 = std::chrono::steady_clock::now();
  int fd = debug_connect(s.port);
  ASSERT_GE(fd, 0);
  ::send(fd, "fra", 3, MSG_NOSIGNAL);  // no line feed, and the connection stays open
  bool closed = false;
  EXPECT_EQ(debug_read_all(fd, 20000, &closed), "");
  EXPECT_TRUE(closed);
  ::close(fd);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, std::chrono::milliseconds(9500));
  EXPECT_LT(took, std::chrono::seconds(15));
  EXPECT_EQ(s.request("{\"cmd\":\"ping\"}"), kPong) << "the next client is served";
}
