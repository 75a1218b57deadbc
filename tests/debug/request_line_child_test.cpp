// Over-long request lines against tovrik-game itself (the demo, headless, its debug server on a free port): a line
// past 8191 characters whose first part is a whole request gets the error reply and runs nothing, streams of 1 MiB
// and 16 MiB without a line end are cut off, the next client is served, and the program's memory stays bounded.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "debug/game_child.h"

namespace {

const std::string kTooLong = "{\"ok\":false,\"err\":\"request line longer than 8191 bytes\"}\n";

struct Flood {
  std::string reply;
  bool closed = false;
  size_t sent = 0;
  std::chrono::milliseconds took{0};
};

// Sends `size` bytes of `fill` after `head` on one connection, never a line feed, while reading what comes back.
Flood flood(int port, const std::string& head, size_t size, char fill) {
  Flood f;
  const auto t0 = std::chrono::steady_clock::now();
  const int fd = debug_connect(port);
  if (fd < 0) return f;
  std::atomic<size_t> sent{0};
  std::thread sender([&] {
    const std::string data = head + std::string(size - head.size(), fill);
    size_t total = 0;
    while (total < size) {
      const ssize_t n = ::send(fd, data.data() + total, std::min<size_t>(65536, size - total), MSG_NOSIGNAL);
      if (n <= 0) break;  // the server has closed the connection
      total += size_t(n);
    }
    sent = total;
  });
  f.reply = debug_read_all(fd, 30000, &f.closed);
  sender.join();  // ends when the server resets the connection, or once everything is sent
  ::close(fd);
  f.sent = sent;
  f.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  return f;
}

}  // namespace

TEST(DebugRequestLineChild, OverLongLinesAreRefusedAndTheServerStaysServing) {
  GameChild c = GameChild::demo();
  ASSERT_TRUE(c.wait_for("demo: crc32", 60000)) << c.output.substr(0, 3000);
  const std::string read = "{\"cmd\":\"read_ram\",\"addr\":\"80000000\",\"len\":16}";
  ASSERT_EQ(c.ask(read)["ok"], true);

  // 9000 bytes whose first 8191 are a whole request, with and without a line feed.
  for (const char* end : {"\n", ""}) {
    SCOPED_TRACE(*end ? "with a line feed" : "without a line feed");
    bool closed = false;
    const std::string line = read + std::string(9000 - read.size(), ' ') + end;
    EXPECT_EQ(debug_send(c.port, line, /*shut_write=*/false, 10000, &closed), kTooLong);
    EXPECT_TRUE(closed);
    EXPECT_EQ(c.send("{\"cmd\":\"ping\"}"), "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n")
        << "the next client's ping";
    EXPECT_EQ(c.ask("{\"cmd\":\"frame\",\"id\":3}")["id"], 3) << "the main thread still takes requests";
  }

  // Streams without a line end: answered with the error and closed, whatever the client goes on sending. The
  // program holds one line's worth of them, so its resident set does not grow with the stream.
  const long rss_before = c.rss_kib();
  ASSERT_GT(rss_before, 0);
  for (size_t size : {size_t{1} << 20, size_t{16} << 20}) {
    SCOPED_TRACE(size);
    const Flood f = flood(c.port, read, size, 'x');
    EXPECT_EQ(f.reply, kTooLong);
    EXPECT_TRUE(f.closed);
    EXPECT_LT(f.took.count(), 15000) << f.sent << " bytes sent";
    // More than the kernel's socket buffers can hold: the close reaches the sender before all is sent.
    if (size > (size_t{8} << 20)) EXPECT_LT(f.sent, size);
    std::printf("%zu-byte stream: %zu bytes taken before the close, %lld ms\n", size, f.sent, (long long)f.took.count());
    EXPECT_EQ(c.send("{\"cmd\":\"ping\"}"), "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
  }
  EXPECT_EQ(c.ask(read)["ok"], true);
  const long rss_after = c.rss_kib();
  EXPECT_LT(rss_after - rss_before, 16 * 1024) << rss_before << " -> " << rss_after << " KiB";
  std::printf("resident set %ld -> %ld KiB across the 1 MiB and 16 MiB streams\n", rss_before, rss_after);
}
