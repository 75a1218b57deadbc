// The netplay pages' ports and endpoints (ports held by the test are unavailable, the search never passes 65535,
// the guest's bind text) and the mod pages' list rules over a provider of the test's features, with the text hook.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher_lists.h"
#include "launcher_netports.h"

namespace {

// A UDP port bound by the test for its lifetime; port() is 0 when it could not be bound.
class HeldPort {
 public:
  // Port 0 lets the system choose a free port, and getsockname then tells which one it was. If the
  // bind fails, port_ stays 0 while the descriptor stays open until the destructor closes it.
  explicit HeldPort(int port = 0) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(uint16_t(port));
    socklen_t len = sizeof a;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~HeldPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice, the second time perhaps one that has since been
  // given to someone else. With no move either, a vector has to hold these through unique_ptr.
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(NetplayPorts, APortTheTestHoldsIsUnavailableAndOutOfRangePortsAreNever) {
  HeldPort held;
  ASSERT_NE(held.port(), 0);
  EXPECT_EQ(launcher_udp_port_available(held.port()), 0);
  // Four tries starting at the held port cover it and the next three, so the answer lies between
  // held + 1 and held + 3. One of those three has to be free on the machine running the test.
  const int next = launcher_udp_find_free_port(held.port(), 4);
  EXPECT_GT(next, held.port());
  EXPECT_LE(next, held.port() + 3);
  // Handed to bind, 0 would mean "any free port" and 65536 would wrap to 0 in 16 bits, so both
  // would seem available without a range check.
  for (int bad : {0, -1, 65536}) EXPECT_EQ(launcher_udp_port_available(bad), 0) << bad;
}

TEST(NetplayPorts, TheSearchStopsAt65535) {
  std::vector<std::unique_ptr<HeldPort>> held;
  // Holds all six ports from the start of the search to the last valid one, leaving the search
  // nothing to find within range.
  for (int p = 65530; p <= 65535; ++p) {
    held.push_back(std::make_unique<HeldPort>(p));
    // Another program may own one of these ports, and then the test can say nothing. The ports
    // held so far are released as the vector goes out of scope.
    if (held.back()->port() == 0) GTEST_SKIP() << "port " << p << " is in use on this machine";
  }
  // Past 65535 a 16-bit port wraps to small numbers, which bind freely: a search that went on would answer one.
  EXPECT_EQ(launcher_udp_find_free_port(65530, 32), -1);
}

TEST(NetplayPorts, GuestBindNeedsSixteenBytes) {
  char small[15];
  EXPECT_EQ(launcher_udp_prepare_guest_bind(small, sizeof small), -1);
  EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 64), -1);
  char buf[16];
  ASSERT_EQ(launcher_udp_prepare_guest_bind(buf, sizeof buf), 0);
  int port = 0;
  ASSERT_EQ(std::sscanf(buf, "0.0.0.0:%d", &port), 1) << buf;
  // The range is 32 ports beginning just after 7777, the port an endpoint without one is read as.
  // The test needs one of them to be free.
  EXPECT_GE(port, 7778);
  EXPECT_LE(port, 7809);
}

TEST(NetplayPorts, EndpointPortsAreReadAndReplaced) {
  const struct {
    const char* endpoint;
    int port;
  } reads[] = {{"192.168.1.5", 7777}, {":8000", 8000}, {"host:70000", 7777}, {"host:abc", 7777},
               {"host:", 7777},       {"", 7777},      {nullptr, 7777},     {"[::1]:9100", 9100}};
  // 7777 stands in for a port that is absent, not a number or above 65535, and for a null
  // endpoint. The bracketed address shows that the last colon counts, not the first.
  for (const auto& c : reads) EXPECT_EQ(launcher_endpoint_port(c.endpoint), c.port) << (c.endpoint ? c.endpoint : "null");

  // The size is the capacity told to the call, not the length of the text. A row whose last column
  // is null checks the result only.
  const struct {
    const char* before;
    size_t size;
    int port;
    int result;
    const char* after;
  } writes[] = {
      {"192.168.1.5", 64, 9000, 0, "192.168.1.5:9000"},
      {":8000", 64, 9000, 0, "0.0.0.0:9000"},
      {"host:1", 64, 65535, 0, "host:65535"},
      {"host", 64, 0, -1, "host"},
      {"host", 64, 65536, -1, "host"},
      {"host", 3, 80, -1, "host"},
      {"192.168.1.5", 12, 9000, -1, nullptr},  // did not fit: the text is cut, the answer says so
  };
  for (const auto& c : writes) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s", c.before);
    EXPECT_EQ(launcher_endpoint_set_port(buf, c.size, c.port), c.result) << c.before << " " << c.port;
    if (c.after) {
      EXPECT_STREQ(buf, c.after) << c.before << " " << c.port;
    }
  }
  EXPECT_EQ(launcher_endpoint_set_port(nullptr, 64, 80), -1);
}

// The provider's features, in order.
std::vector<RecompLauncherCModFeature> g_features;

// Fields not set here stay zero from the initialiser, and the names are cut to the sizes of their
// arrays.
RecompLauncherCModFeature feature(const char* package, const char* id, bool hidden, bool enabled) {
  RecompLauncherCModFeature f{};
  std::snprintf(f.package_id, sizeof f.package_id, "%s", package);
  std::snprintf(f.id, sizeof f.id, "%s", id);
  f.hidden = hidden;
  f.enabled = enabled;
  return f;
}
// Both callbacks ignore their context and read g_features at the time of the call, so a test
// changes what the provider offers by assigning a new vector.
int count(void*) { return int(g_features.size()); }
int get(void*, int i, RecompLauncherCModFeature* out) {
  // An index outside the vector answers 0 and leaves the output as it was.
  if (i < 0 || i >= int(g_features.size())) return 0;
  *out = g_features[size_t(i)];
  return 1;
}

TEST(ModLists, HiddenFeaturesShowOnlyWhileEnabledUnlessTheProviderHidesThem) {
  // The empty initialiser leaves hide_hidden_features at 0, the state the first half of the test
  // relies on.
  RecompLauncherCModProvider mods{};
  mods.feature_count = count;
  mods.feature_get = get;
  const RecompLauncherCModFeature shown = feature("a", "shown", false, false);
  const RecompLauncherCModFeature off = feature("a", "off", true, false);
  const RecompLauncherCModFeature on = feature("b", "on", true, true);
  g_features = {shown, off};
  EXPECT_EQ(launcher_mod_feature_listed(&mods, &off), 0);
  // Of the two, only "shown" counts: "off" is hidden and not enabled.
  EXPECT_EQ(launcher_mod_listed_feature_count(&mods), 1);
  g_features = {shown, off, on};
  EXPECT_EQ(launcher_mod_feature_listed(&mods, &on), 1);
  // Without a provider there is no wish to hide, so a hidden feature that is enabled is still
  // listed.
  EXPECT_EQ(launcher_mod_feature_listed(nullptr, &on), 1);
  EXPECT_EQ(launcher_mod_listed_feature_count(&mods), 2);
  EXPECT_EQ(launcher_mod_feature_concealed(&mods, &on), 0);
  EXPECT_EQ(launcher_mod_package_listed(&mods, "b"), 1) << "a provider that shows hidden features lists every package";

  // From here being enabled no longer helps a hidden feature. The features are still the same
  // three, so every changed answer comes from this flag.
  mods.hide_hidden_features = 1;
  EXPECT_EQ(launcher_mod_feature_listed(&mods, &on), 0);
  EXPECT_EQ(launcher_mod_feature_concealed(&mods, &on), 1);
  EXPECT_EQ(launcher_mod_feature_concealed(&mods, &shown), 0);
  EXPECT_EQ(launcher_mod_listed_feature_count(&mods), 1);
  // Package "a" owns both "shown" and "off", and the visible one is enough.
  EXPECT_EQ(launcher_mod_package_listed(&mods, "a"), 1) << "one visible feature lists the package";
  EXPECT_EQ(launcher_mod_package_listed(&mods, "b"), 0) << "all of its features hidden";
  // Having no features has to be told apart from having only hidden ones: a plain count of visible
  // features is 0 in both cases, but only the second removes the package.
  EXPECT_EQ(launcher_mod_package_listed(&mods, "none"), 1) << "a package without features stays listed";
  EXPECT_EQ(launcher_mod_package_listed(nullptr, "b"), 1);
  EXPECT_EQ(launcher_mod_feature_listed(&mods, nullptr), 0);
  EXPECT_EQ(launcher_mod_listed_feature_count(nullptr), 0);
}

TEST(LauncherTexts, TextsPassThroughInEnglish) {
  EXPECT_STREQ(launcher_i18n_text("Play"), "Play");
  // Null gives an empty string, so the result can be printed without a check.
  EXPECT_STREQ(launcher_i18n_text(nullptr), "");
  EXPECT_STREQ(launcher_i18n_language(), "en");
}

}  // namespace
