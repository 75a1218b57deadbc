// Host-offer and direct netplay commits and the end of netplay, over scratch roots of real manifests, with offers
// built as the lobby's match records. The host's fingerprint is what the offered selection resolves to here.
#include <gtest/gtest.h>

#include <cstring>

#include "disc/disc_fixture.h"
#include "disc/required_disc.h"
#include "mods/mod_netplay.h"
#include "mods/mod_runtime.h"
#include "platform/plat_file.h"
#include "resolve_fixture.h"

using namespace TovrikV4;
using namespace resolve_test;

namespace {

// Each test adds its packages to the scratch root first and then calls start(), so the manifests
// exist when the runtime is initialized over s.root. That is why the setup is a plain method and
// not a gtest SetUp override, which would run before the test body.
struct OfferSession : ::testing::Test {
  Scratch s;
  // Built from s.dir, so s has to stay declared above it: members are initialized in declaration
  // order.
  fs::path disc = s.dir / "disc.bin";
  std::string disc_sha;

  void start() {
    write_bytes(disc, disc_fixture::raw_sectors(disc_fixture::iso_user_sectors(40), 0, 2));
    ASSERT_TRUE(disc_content_sha256(disc, disc_sha, nullptr));
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(s.root, kGame, 0x80010000u, disc, &error)) << error;
  }
  // The saved offline manager is a global that outlives a test. A copy left behind would pass for
  // the selection from before netplay in the next test, since a further commit keeps an existing
  // one.
  void TearDown() override { offline_manager_before_netplay.reset(); }

  // What the runtime's selection resolves to after `edit`, as the host would announce it.
  template <class F>
  std::string fingerprint_after(F edit) {
    // The edit is made on a copy. The runtime still holds the player's own selection afterwards,
    // so the commit under test starts from a state that differs from the host's.
    ModPackageManager copy = runtime_mods().manager;
    edit(copy);
    const ModResolution r = copy.resolve(kGame, runtime_mods().startup_disc_sha256, disc_sha, false);
    // EXPECT and not ASSERT, because an ASSERT can only return from a function whose result is
    // void.
    EXPECT_TRUE(r.ok);
    return r.fingerprint;
  }
};

struct Entry {
  const char* id;
  const char* version;
  const char* features;
};

// The texts are copied with strcpy, without a length check, so ids, versions and feature lists
// given here must fit the fields of the record.
PsxLobbyMatchCaps offer(const std::string& fp, std::initializer_list<Entry> entries) {
  PsxLobbyMatchCaps caps{};
  caps.valid = 1;
  // strncpy writes no NUL after a full 64-character fingerprint; the record was zero-filled by
  // caps{} beforehand.
  std::strncpy(caps.plan_fingerprint, fp.c_str(), 64);
  for (const Entry& e : entries) {
    // package_count serves as the index of the next free slot and is advanced in the same step, so
    // the entries land in the order given.
    auto& p = caps.packages[caps.package_count++];
    std::strcpy(p.id, e.id);
    std::strcpy(p.version, e.version);
    std::strcpy(p.features, e.features);
  }
  return caps;
}

}  // namespace

TEST_F(OfferSession, OfferedSelectionBecomesTheSessionPlan) {
  s.add("p", target() + feature("on", true) + feature("wanted", false) + int_option("wanted", "n", 0, 9, 1) +
                 feature("tool", true) + plugin("tool", "test.api", "netplay = \"host_only\"\n"));
  s.add("q", target() + feature("f", true));
  start();
  const auto before = runtime_mods().manager.selections;
  // The three kinds of change an offer implies: a feature it leaves out goes off, a named one goes
  // on with its value, and a package it does not mention goes off. The edit does not touch "tool",
  // because a host-only feature is not part of what the offer decides.
  const std::string host_fp = fingerprint_after([](ModPackageManager& m) {
    m.set_feature_enabled("p", "on", false, nullptr);
    m.set_feature_enabled("p", "wanted", true, nullptr);
    m.set_feature_option("p", "wanted", "n", "4", nullptr);
    m.set_feature_enabled("q", "f", false, nullptr);
  });
  // In a features text "=" opens a feature's options and "~" parts an option from its value:
  // "wanted=n~4" turns on wanted with n set to 4, where the manifest's default is 1.
  const PsxLobbyMatchCaps caps = offer(host_fp, {{"p", "1.0.0", "wanted=n~4"}});
  std::string error;
  ASSERT_TRUE(commit_for_offer(&caps, disc, &error)) << error;
  const ModPackageManager& m = runtime_mods().manager;
  EXPECT_FALSE(m.feature_enabled("p", "on")) << "on here, not offered";
  EXPECT_TRUE(m.feature_enabled("p", "wanted"));
  EXPECT_EQ(m.feature_option_value("p", "wanted", "n"), "4");
  EXPECT_TRUE(m.feature_enabled("p", "tool")) << "host-only keeps the peer's state";
  EXPECT_FALSE(m.feature_enabled("q", "f")) << "a package the host did not offer";
  EXPECT_EQ(runtime_mods().plan.fingerprint, host_fp);
  EXPECT_EQ(mod_runtime_session_plan_fp(), host_fp);
  ASSERT_TRUE(offline_manager_before_netplay.has_value());
  EXPECT_EQ(offline_manager_before_netplay->selections, before);

  // A second netplay commit keeps the selection from before the first; the end of netplay restores it.
  ASSERT_TRUE(commit_for_offer(&caps, disc, &error)) << error;
  // Were the copy taken again here, it would hold the offered selection, and ending netplay would
  // restore that in place of the player's own.
  EXPECT_EQ(offline_manager_before_netplay->selections, before);
  mod_runtime_end_netplay();
  EXPECT_FALSE(offline_manager_before_netplay.has_value());
  EXPECT_EQ(runtime_mods().manager.selections, before);
  EXPECT_EQ(mod_runtime_session_plan_fp(), "");
  EXPECT_FALSE(runtime_mods().plan.ok) << "vanilla until the next commit";
  EXPECT_TRUE(runtime_mods().last_plan.ok) << "a preview of the player's own plan";
  EXPECT_TRUE(runtime_mods().manager.feature_enabled("p", "on"));
}

TEST_F(OfferSession, RefusedOffersRestoreTheSelection) {
  s.add("p", target() + feature("f", true) + feature("g", false));
  start();
  const auto before = runtime_mods().manager.selections;
  // A well-formed fingerprint that matches no plan here. The cases below expect errors about the
  // package, the feature or the absent fingerprint, not the mismatch error tested at the end.
  const std::string fp(64, 'a');
  struct Case {
    PsxLobbyMatchCaps caps;
    const char* error;
  } cases[] = {
      {offer(fp, {{"p", "2.0.0", "f"}}), "package version is not installed"},
      {offer(fp, {{"p", "1.0.0", "f,nothere=a~1"}}), "p: unknown netplay feature nothere"},
      {offer(fp, {{"nobody", "", "f"}}), "nobody is not installed"},
      {offer("", {{"p", "1.0.0", "f"}}), "Netplay mod plan is missing its fingerprint."},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(commit_for_offer(&c.caps, disc, &error)) << c.error;
    EXPECT_EQ(error, c.error);
    // In the second case f is a valid feature and only nothere fails, so this also catches an
    // offer that was applied halfway.
    EXPECT_EQ(runtime_mods().manager.selections, before) << c.error;
    EXPECT_EQ(mod_runtime_session_plan_fp(), "") << c.error;
  }
  // The host's plan differs from what the offer resolves to here.
  const PsxLobbyMatchCaps other = offer(fp, {{"p", "1.0.0", "g"}});
  std::string error;
  EXPECT_FALSE(commit_for_offer(&other, disc, &error));
  // rfind with position 0 matches only at the start of the text. The message shows 16 of the
  // host's 64 characters, and what follows "here " is computed on this machine, so only the prefix
  // is compared.
  EXPECT_EQ(error.rfind("this machine resolves the session's mods differently from the host (host aaaaaaaaaaaaaaaa, "
                        "here ",
                        0),
            0u)
      << error;
  EXPECT_EQ(runtime_mods().manager.selections, before);
  EXPECT_FALSE(offline_manager_before_netplay.has_value());
}

TEST_F(OfferSession, EmptyOfferKeepsOnlyHostOnlyFeatures) {
  s.add("p", target() + feature("tool", true) + plugin("tool", "test.api", "netplay = \"host_only\"\n"));
  start();
  PsxLobbyMatchCaps caps = offer(std::string(64, 'b'), {});
  std::string error;
  testing::internal::CaptureStdout();
  // EXPECT lets the test go on to GetCapturedStdout on failure; an ASSERT would return with the
  // capture still running.
  EXPECT_TRUE(commit_for_offer(&caps, disc, &error));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tovrik: netplay keeps p/tool for this player's own view only\n"), std::string::npos) << out;
  EXPECT_TRUE(runtime_mods().netplay_view_plan);
  // The one enabled feature is host-only, so nothing shared remains. The commit succeeds and
  // announces no fingerprint, although the offer carried one.
  EXPECT_EQ(mod_runtime_session_plan_fp(), "");
}

TEST_F(OfferSession, DirectCommitAnnouncesItsPortableFingerprint) {
  // The resource declares only an id and a label, with no size or digest. The refusal further down
  // depends on that.
  s.add("p", target() + feature("f", true) + "\n[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"r\"\n");
  start();
  std::string error;
  // Without an offer the direct commit runs.
  ASSERT_TRUE(commit_for_offer(nullptr, disc, &error)) << error;
  EXPECT_EQ(mod_runtime_session_plan_fp().size(), 64u);
  EXPECT_EQ(mod_runtime_session_plan_fp(), runtime_mods().plan.fingerprint);
  EXPECT_TRUE(offline_manager_before_netplay.has_value());
  const std::string announced = mod_runtime_session_plan_fp();

  // A resource given only as a local file has no verified content: the netplay installation refuses it and the
  // announced fingerprint stays.
  write_text(s.dir / "mine.txt", "local");
  runtime_mods().manager.selections["p"].features["f"].resources["r"] = plat_path_to_utf8(s.dir / "mine.txt");
  // Taken after the local file was chosen, so the later comparison expects the refused commit to
  // leave that choice in place.
  const auto before = runtime_mods().manager.selections;
  EXPECT_FALSE(mod_runtime_commit_for_direct_netplay(disc, &error));
  EXPECT_EQ(error, "p/f: netplay requires a verified size and SHA-256 for resource r");
  EXPECT_EQ(mod_runtime_session_plan_fp(), announced);
  EXPECT_EQ(runtime_mods().manager.selections, before);
  mod_runtime_end_netplay();
  EXPECT_EQ(mod_runtime_session_plan_fp(), "");
}
