// The lobby room and the road to a match over the scripted lobby service (support/test_lobby.h) in the views' own
// set-up (support/views_frame.h): the Host Lobby dialog with real UDP ports, the seat tables with drags between rows,
// seat swaps, the BIOS line, the lobby's mods and files, the match settings, the host's PLAY and the hand-off, and
// the service's error keys. Texts and colours are read back from the draw data; the UI clock is the frames' step.
// Test thread only.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "launcher_imgui.h"
#include "launcher_netplay.h"
#include "launcher_netports.h"
#include "support/test_lobby.h"
#include "support/views_frame.h"

using namespace views_test;

namespace {

// Holds a UDP port on all interfaces for the life of the object.
struct HeldPort {
  // Binding is all it takes to hold a UDP port; nothing is sent or read. The port comes in host
  // byte order and is converted for the socket. ok stays false when the port was already taken, so
  // a test has to assert it before it relies on the port being held by this object.
  explicit HeldPort(int port) {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~HeldPort() { close(fd); }
  int fd = -1;
  bool ok = false;
};

// slot counts from zero and is shown from one, so slot 1 is the row P2. A member starts out ready
// and with latency -1, which the start procedure takes as unknown; a test changes other fields
// afterwards. The account id is built from the name, so two members with one name would share it.
RecompLauncherCNetplayMember member(int slot, const char* name, bool host = false, bool self = false) {
  RecompLauncherCNetplayMember r{};
  r.slot = slot;
  put(r.name, name);
  put(r.account_id, (std::string("acct-") + name).c_str());
  r.is_host = host;
  r.is_self = self;
  r.ready = 1;
  r.latency_ms = -1;
  return r;
}

// A test scripts the lobby member, calls start(), draws frames and then reads two things: the
// texts on screen and the calls the service recorded. The views read the service again as they
// draw, so a change to lobby.members or lobby.plan shows in the next frame without another
// start().
class Lobby : public ViewsFrame {
 protected:
  void SetUp() override {
    ViewsFrame::SetUp();
    win_size_ = ImVec2(1100, 860);
  }
  // The model with the lobby service (and `mods` as its provider) on view 7, named, with a launchable disc.
  void start(bool netplay = true, bool mods = false) {
    if (netplay) {
      info_.netplay = &lobby.t;
      info_.netplay_enabled = 1;
    }
    if (mods) info_.mods = &provider.p;
    info_.player_count = 8;
    init(info_);
    put(m_->netplay_name, "Ann");
    launchable(true);
    m_->view = 7;
  }
  void launchable(bool yes) {
    // Only the loaded flag and the path follow the argument. The verdict and the content flag stay
    // good either way, so launchable(false) stands for a disc that is not selected, not for one
    // that failed its check.
    m_->rom_loaded = yes;
    put(m_->rom_path, yes ? "/discs/game.cue" : "");
    put(m_->rom_size_text, "700.00 MB (5600 Mbit)");
    m_->disc_verdict = 1;
    m_->disc_content_ok = 1;
    put(m_->disc_detail, "ok");
  }
  void view() override {
    LauncherModel* m = m_.get();
    // The dialogs at the end are drawn whatever body_ and footer_ say. The room appears only on
    // view 7; on another view the child stays empty and a dialog can be tried by itself.
    if (body_) {
      ImGui::BeginChild("body", ImVec2(0.0f, 700.0f), false);
      if (m->view == 7) draw_lobby(m, theme_);
      ImGui::EndChild();
    }
    if (foreign_bytes_) {
      // A drag source from outside the room that carries the room's payload type.
      ImGui::Button("FOREIGN");
      // ImGui ties a drag source to the item drawn just before it, so nothing may come between the
      // button and this call. The payload is the first foreign_bytes_ bytes of data: four are the
      // single number 1, the slot of the second member, and eight are both numbers. ImGui copies
      // the bytes, so the local array may end with the block.
      if (ImGui::BeginDragDropSource()) {
        const int32_t data[2] = {1, 0};
        ImGui::SetDragDropPayload("NETPLAY_MEMBER_SLOT", data, size_t(foreign_bytes_));
        ImGui::TextUnformatted("foreign");
        ImGui::EndDragDropSource();
      }
    }
    if (footer_) draw_lobby_footer(m, theme_, 0.0f, 760.0f, 1000.0f);
    draw_netplay_modals(m, theme_);
  }
  bool shows(const std::string& t) { return find_text(show(), t) != nullptr; }
  void advance(float seconds) {
    // One frame with a long step moves the UI clock on by that many seconds, with the pointer far
    // off the window so that nothing is hovered. The usual step comes back at once, or every later
    // frame would skip the same time again.
    delta_ = seconds;
    pass([&] { view(); }, ImVec2(-1000, -1000), false);
    delta_ = 1.0f / 60.0f;
  }
  // Presses at `from`, moves the pointer to `to` over a few frames with the button held, and lets go there.
  void drag(ImVec2 from, ImVec2 to) {
    auto v = [&] { view(); };
    pass(v, from, false);
    pass(v, from, true);
    // A single jump would not do: ImGui starts a drag only once the pointer has moved with the
    // button held, and delivers a payload only if the target had accepted it in the frame before
    // the release. Hence the quarter steps, the held frame at the end and only then the release.
    // The last pass draws the room after the drop.
    for (int i = 1; i <= 4; ++i)
      pass(v, ImVec2(from.x + (to.x - from.x) * float(i) / 4.0f, from.y + (to.y - from.y) * float(i) / 4.0f), true);
    pass(v, to, true);
    pass(v, to, false);
    pass(v, to, false);
  }
  // The drag handle of the row whose slot reads `slot` ("P2"): left of the slot column.
  ImVec2 handle_of(const std::string& slot) {
    const DrawnText* t = exact_text(show(), slot);
    EXPECT_NE(t, nullptr) << slot;
    // The handle lies 24 pixels left of the slot text, so a change to the row's columns has to be
    // followed here. A missing row is recorded as a failure and gives the point 0, 0.
    return t ? ImVec2(t->x0 - 24.0f, t->cy()) : ImVec2();
  }
  ImVec2 row_of(const std::string& slot) {
    const DrawnText* t = exact_text(show(), slot);
    EXPECT_NE(t, nullptr) << slot;
    return t ? ImVec2(t->cx(), t->cy()) : ImVec2();
  }
  // Clicks `at`, then types `text` into the field that took the keyboard there, then clicks `away`.
  void type_into(ImVec2 at, const char* text, ImVec2 away) {
    show(&at);
    // Typed characters wait in ImGui's queue until the next frame, so the field must have the
    // keyboard already, which is the work of the first click. The last click takes it away again
    // and so ends the edit.
    ImGui::GetIO().AddInputCharactersUTF8(text);
    pass([&] { view(); }, ImVec2(-1000, -1000), false);
    show(&away);
  }
  TestLobby lobby;
  TestMods provider;
  bool body_ = true, footer_ = false;
  int foreign_bytes_ = 0;
};

// ---- Disabled: no table ----------------------------------------------------------------------------------------------

TEST_F(Lobby, WithoutATableViewSevenAndItsFooterDrawNothing) {
  start(false);
  ASSERT_EQ(m_->netplay_available, 0);
  footer_ = true;
  m_->lan_room = 1;  // what would count as "in a lobby" without an in_lobby slot
  // Dialogs are asked for too, so an empty screen shows that the missing table stops them and not
  // merely that none was open.
  m_->lobby_settings_open = m_->lobby_mods_open = m_->host_dialog_open = 1;
  EXPECT_EQ(all_texts(show()), "");
  LobbySnapshot s;
  np_lobby_snapshot(m_.get(), nullptr, &s);
  EXPECT_EQ(s.seat_count, 0);
}

// ---- Host Lobby dialog ---------------------------------------------------------------------------------------------

TEST_F(Lobby, HostFormChecksPortsAndNamesAndCreatesWithTheRoomItChose) {
  lobby.lobby_slots().signin_slots().host_slots();
  lobby.in_room = 0;
  start();
  m_->view = 3;
  put(m_->host_address, "192.168.1.5");
  m_->host_max_players = 2;
  auto open = [&](bool lan, const char* name, const char* port) {
    m_->host_lan_only = lan;
    put(m_->host_lobby_name, name);
    put(m_->host_port, port);
    m_->host_dialog_open = 1;
    lobby.calls.clear();
  };
  // Create Lobby stays disabled for a bad port or no address to advertise.
  for (const char* port : {"0", "70000", "77a"}) {
    open(true, "Den", port);
    // press reports that the button was found and clicked, not that it did anything, so the proof
    // is in the count of calls. The three ports are below the range, above 65535 and not a number.
    ASSERT_TRUE(press("Create Lobby")) << port;
    EXPECT_EQ(lobby.count("create_lobby"), 0) << port;
  }
  open(true, "Den", "7777");
  put(m_->host_address, "Unavailable");
  ASSERT_TRUE(press("Create Lobby"));
  EXPECT_EQ(lobby.count("create_lobby"), 0);
  put(m_->host_address, "192.168.1.5");

  // A refused name.
  lobby.name_refused = 1;
  open(true, "Rude", "7777");
  ASSERT_TRUE(press("Create Lobby"));
  EXPECT_TRUE(shows("That lobby name can't be used. Please rename the lobby."));
  EXPECT_EQ(lobby.count("create_lobby"), 0);
  lobby.name_refused = 0;
  m_->lobby_name_error[0] = '\0';

  // The typed port held by someone else: online moves on to the next free one and keeps it; LAN refuses.
  const int port = launcher_udp_find_free_port(47310, 32);
  ASSERT_GT(port, 0);
  {
    HeldPort held(port);
    ASSERT_TRUE(held.ok);
    // With port held, a search from the same start must pass over it, so next is the number
    // expected of the launcher below. LAN is tried first because its refusal leaves the typed port
    // as it was; the online try then writes next into host_port.
    const int next = launcher_udp_find_free_port(port, 32);
    ASSERT_GT(next, port);
    open(true, "Den", std::to_string(port).c_str());
    ASSERT_TRUE(press("Create Lobby"));
    EXPECT_TRUE(shows("Port " + std::to_string(port) + " is already in use."));
    EXPECT_EQ(lobby.count("create_lobby"), 0);
    EXPECT_EQ(m_->host_dialog_open, 1);
    ASSERT_TRUE(press("Cancel"));

    open(false, "", std::to_string(port).c_str());
    ASSERT_TRUE(press("Create Lobby"));
    // An empty name becomes "Netplay Lobby", and the endpoint carries the free port rather than
    // the typed one. The last field is the seat count, here the 2 set at the top.
    EXPECT_EQ(lobby.last("create_lobby"), "Netplay Lobby|192.168.1.5:" + std::to_string(next) + "||0|2");
    EXPECT_STREQ(m_->host_port, std::to_string(next).c_str());
    std::ifstream saved(np_network_settings_path());
    const std::string file((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(file.find("preferred_port=" + std::to_string(next) + "\n"), std::string::npos) << file;
    EXPECT_STREQ(m_->room_endpoint, ("192.168.1.5:" + std::to_string(next)).c_str());
    EXPECT_EQ(m_->room_max_players, 2);
    EXPECT_EQ(m_->host_dialog_open, 0);
  }

  // A room kind of two linked consoles fixes four seats.
  lobby.kinds = 1;
  lobby.kind = 1;
  open(false, "Link", std::to_string(port).c_str());
  std::vector<DrawnText> t = show();
  EXPECT_NE(find_text(t, "(set by lobby type)"), nullptr) << all_texts(t);
  EXPECT_EQ(m_->host_max_players, 4);
  ASSERT_TRUE(press("Create Lobby"));
  // The endpoint does not matter here, so only the last field is compared. It must be 4 although
  // the form was left at 2: the room kind overrules the player's number.
  EXPECT_EQ(lobby.last("create_lobby").substr(lobby.last("create_lobby").size() - 2), "|4");
  fs::remove_all(fs::path(asset("")) / "saves");
}

// ---- Seats --------------------------------------------------------------------------------------------------------

TEST_F(Lobby, DragsBetweenRowsMoveAskOrDoNothingAsTheirOwnerMayAndAForeignPayloadIsIgnored) {
  lobby.room_slots();
  start();
  struct Case {
    const char* name;
    int host;          // this launcher hosts
    int self;          // member index that is this launcher
    const char* from;  // slot texts
    const char* to;
    const char* call;  // the one call expected, "" none
    const char* status;
  } cases[] = {
      {"host moves a guest", 1, 0, "P2", "P3", "move_member:1>2", ""},
      {"guest drags another row", 0, 1, "P1", "P3", "", ""},
      {"guest onto an occupied seat", 0, 1, "P2", "P1", "request_swap:0", ""},
      {"guest onto an empty seat", 0, 1, "P2", "P4", "request_seat:3", ""},
      {"guest onto itself", 0, 1, "P2", "P2", "", ""},
      {"host to the spectators without host_may_spectate", 1, 0, "P1", "S1", "",
       "This room cannot run the match with the host in the spectator table."},
  };
  for (const Case& c : cases) {
    // The scripted room is set again for each case, so that none depends on what an earlier drag
    // did. The slot texts count from one and the recorded calls from zero: P2 to P3 is
    // move_member:1>2.
    lobby.room = 4;
    lobby.spectators_on = 1;
    lobby.spectator_cap = 2;
    lobby.host = c.host;
    lobby.members = {member(0, "Ann", true, c.self == 0), member(1, "Bob", false, c.self == 1)};
    lobby.t.host_may_spectate = nullptr;
    m_->netplay_status[0] = '\0';
    // Both points are measured before the record is emptied, because measuring draws frames and a
    // frame may call the service too. Only moves and requests are kept afterwards, joined into one
    // string, so a second call would spoil the match as surely as a wrong one.
    const ImVec2 from = handle_of(c.from), to = row_of(c.to);
    lobby.calls.clear();
    drag(from, to);
    std::string calls;
    for (const std::string& k : lobby.calls)
      if (k.rfind("move_member", 0) == 0 || k.rfind("request_", 0) == 0) calls += k;
    EXPECT_EQ(calls, c.call) << c.name;
    EXPECT_STREQ(m_->netplay_status, c.status) << c.name;
  }
  // The room's payload type from outside: a slot number (4 bytes) moves that member, 8 bytes is not one.
  lobby.host = 1;
  lobby.members = {member(0, "Ann", true, true), member(1, "Bob")};
  for (int bytes : {4, 8}) {
    foreign_bytes_ = bytes;
    const DrawnText* src = exact_text(show(), "FOREIGN");
    ASSERT_NE(src, nullptr);
    const ImVec2 from(src->cx(), src->cy()), to = row_of("P3");
    lobby.calls.clear();
    drag(from, to);
    EXPECT_EQ(lobby.count("move_member"), bytes == 4 ? 1 : 0) << bytes << " bytes";
  }
}

TEST_F(Lobby, KeepMySeatDeclinesForThirtySecondsAndTheBiosLineFollowsTheSeats) {
  lobby.room_slots();
  lobby.members = {member(0, "Ann", true, true), member(1, "Bob")};
  lobby.pending = 1;
  lobby.pending_name = "Bob";
  lobby.pending_from = 1;
  start();
  ASSERT_TRUE(shows("Bob wants to swap seats with you."));
  EXPECT_TRUE(shows("They are in P2; you would move there."));
  ASSERT_TRUE(press("Keep my seat"));
  EXPECT_EQ(lobby.count("answer_swap"), 1);
  std::vector<DrawnText> t = show();
  EXPECT_EQ(find_text(t, "wants to swap"), nullptr);
  // The scripted request stays pending after the refusal, so the next frame finds it again and
  // must answer it without the dialog. answer_swap:1 would be a yes, and the count of zero shows
  // that none was given.
  EXPECT_GE(lobby.count("answer_swap"), 2);  // declined again, without asking
  EXPECT_EQ(lobby.count("answer_swap:1"), 0);
  EXPECT_NE(find_text(t, "Declining seat requests for another 30 s."), nullptr) << all_texts(t);
  // The seconds left are rounded up. 10 s on, a little under 20 remain and it reads 20; after 19.5
  // more, no more than half a second is left and it still reads 1; one more second passes the end,
  // and the same request is put to the player again.
  advance(10.0f);
  EXPECT_TRUE(shows("Declining seat requests for another 20 s."));
  advance(19.5f);
  EXPECT_TRUE(shows("Declining seat requests for another 1 s."));
  advance(1.0f);
  EXPECT_TRUE(shows("Bob wants to swap seats with you."));
  lobby.pending = 0;

  struct Bios {
    const char* name;
    bool host_openbios, host_scph, guest_scph;
    const char* line;
    bool ok;
  } rows[] = {{"host on OpenBIOS", true, false, true, "Host has selected OpenBIOS for this session.", true},
              {"a guest without the dump", false, true, false, "1 or more users lacks proprietary BIOS", false},
              {"everyone with the dump", false, true, true, "All users agree on proprietary BIOS", true}};
  for (const Bios& b : rows) {
    // The host's choice of OpenBIOS settles the line, even though that host lacks the dump.
    // Otherwise one member without the dump is enough for the warning.
    lobby.members[0].bios_known = lobby.members[1].bios_known = 1;
    lobby.members[0].uses_openbios = b.host_openbios;
    lobby.members[0].has_scph1001 = b.host_scph;
    lobby.members[1].has_scph1001 = b.guest_scph;
    t = show();
    const DrawnText* line = find_text(t, b.line);
    ASSERT_NE(line, nullptr) << b.name << ": " << all_texts(t);
    EXPECT_EQ(line->col, u32(b.ok ? theme_.green : theme_.amber)) << b.name;
  }
}

// ---- Lobby mods and files ------------------------------------------------------------------------------------------

TEST_F(Lobby, LobbyModsWarnOfAnotherDumpReportABusyDownloadAndTheHostsToggleChangesThePlan) {
  lobby.room_slots().plan_slots();
  lobby.members = {member(0, "Ann", true), member(1, "Bob", false, true)};
  lobby.host = 0;
  RecompLauncherCNetplayPlanEntry have{}, other{};
  put(have.package_id, "pkg");
  put(have.name, "Pack");
  put(have.version, "1.0");
  have.installed = 1;
  put(other.package_id, "bee");
  put(other.name, "Bee");
  put(other.version, "2.1");
  put(other.status, "made for another image of the game");
  // Plan entries are known by their place in this list, so the download asked for below is 1, Bee.
  // An answer of -2 means that a download is already running, and it becomes the message in
  // mod_status.
  lobby.plan = {have, other};
  lobby.missing = 1;
  lobby.download_answer = -2;
  start(true, true);
  m_->lobby_mods_open = 1;
  std::vector<DrawnText> t = show();
  EXPECT_NE(find_text(t, "1 mod(s) unavailable."), nullptr) << all_texts(t);
  EXPECT_NE(find_text(t, "One or more mods target"), nullptr) << all_texts(t);
  // Bee's download arrow, at the row's end.
  const DrawnText* bee = exact_text(t, "Bee");
  ImGuiWindow* list = drawn_child("lobby_plan_list");
  ASSERT_TRUE(bee && list);
  const ImVec2 arrow(list->ContentRegionRect.Max.x - 90.0f + 8.0f, bee->cy());
  show(&arrow);
  EXPECT_EQ(lobby.last("download_entry"), "1");
  EXPECT_STREQ(m_->mod_status, "Already downloading \xE2\x80\x94 let it finish, then get Bee.");

  // The host switches a feature for the room.
  lobby.host = 1;
  lobby.members = {member(0, "Ann", true, true), member(1, "Bob")};
  lobby.plan = {have};
  lobby.missing = 0;
  provider.features = {{"fa", "Feature A", false, {}}};
  t = show();
  const DrawnText* fa = exact_text(t, "FeatureA");
  ASSERT_NE(fa, nullptr) << all_texts(t);
  const ImVec2 box(fa->x0 - 29.0f, fa->cy());
  lobby.calls.clear();
  show(&box);
  // Switching the feature in the mod provider is not enough: the service must also be told, once,
  // that the room's plan changed.
  EXPECT_EQ(lobby.count("feature_enable:fa=1"), 1);
  EXPECT_EQ(lobby.count("plan_changed"), 1);
}

TEST_F(Lobby, ModFilesNeededListsOneRowPerLabelAndComesBackOnlyForANewSet) {
  lobby.room_slots().plan_slots();
  lobby.members = {member(0, "Ann", true, true), member(1, "Bob")};
  RecompLauncherCNetplayPlanEntry e{};
  put(e.package_id, "pkg");
  put(e.name, "Pack");
  e.installed = 1;
  put(e.features, "fb;fc");
  lobby.plan = {e};
  provider.features = {{"fb", "Feature B", true, {TestMods::file("r1", "Other ROM")}},
                       {"fc", "Feature C", true, {TestMods::file("r2", "Other ROM")}},
                       {"fd", "Feature D", true, {TestMods::file("r3", "Third ROM")}}};
  start(true, true);
  std::vector<DrawnText> t = show();
  ASSERT_NE(find_text(t, "Mods enabled for this lobby use files"), nullptr) << all_texts(t);
  int rows = 0;
  for (const DrawnText& d : t) rows += d.text == "OtherROM";
  EXPECT_EQ(rows, 1) << all_texts(t);
  // fb and fc want files with the same label, so they make one entry, under the first feature
  // found. fd wants another file but is not in the plan, so it is not listed yet.
  const std::vector<LobbyMissingFile> missing = lobby_local_missing_files(m_.get(), &lobby.t);
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].feature_id, "fb");
  // fb and fc give one label between them, nofeature has no slash and is skipped, and pkg/none
  // names a feature the provider does not list, so its id stands in for a label.
  EXPECT_EQ(lobby_files_labels(m_.get(), "pkg/fb;pkg/fc;pkg/fd;nofeature;pkg/none"), "Other ROM, Third ROM, none");
  ASSERT_TRUE(press("Later"));
  EXPECT_FALSE(shows("Mods enabled for this lobby use files"));
  EXPECT_FALSE(shows("Mods enabled for this lobby use files"));
  // Later is remembered for the set of files, not for the room: two frames pass without the
  // dialog, and adding fd, with its Third ROM, makes a new set that is asked about.
  put(lobby.plan[0].features, "fb;fc;fd");
  EXPECT_TRUE(shows("Mods enabled for this lobby use files"));
}

// ---- Match settings, start and hand-off -------------------------------------------------------------------------------

TEST_F(Lobby, StartProcedureSetsDelayAndPredictionFromTheHighestOtherLatency) {
  lobby.room_slots().match_slots();
  start();
  struct Case {
    const char* name;
    int rollback, other_ms, self_ms;
    int delay, prediction;  // prediction 0: not sent
  } cases[] = {{"rollback at 50 ms", 1, 50, 0, 5, 9},          {"rollback below 50, own row slower", 1, 49, 300, 4, 8},
               {"rollback, latency unknown", 1, -1, 0, 4, 8},   {"rollback at 200 ms", 1, 200, 0, 10, 14},
               {"delay-sync at 0 ms", 0, 0, 0, 4, 0},           {"delay-sync at 1 ms", 0, 1, 0, 4, 0},
               {"delay-sync at 600 ms", 0, 600, 0, 20, 0}};
  // Only the other member counts: in the second row this player's own 300 ms leaves the delay at
  // 4. Between 49 and 50 ms the delay steps from 4 to 5. In the rollback rows prediction is delay
  // plus 4, so 200 ms gives 10 and 14. Without rollback no prediction is sent, and 600 ms ends at
  // 20, the same limit typed values meet.
  for (const Case& c : cases) {
    m_->rollback = c.rollback;
    lobby.members = {member(0, "Ann", true, true), member(1, "Bob")};
    lobby.members[0].latency_ms = c.self_ms;
    lobby.members[1].latency_ms = c.other_ms;
    lobby.calls.clear();
    np_start_match(m_.get());
    EXPECT_EQ(lobby.last("set_input_delay"), std::to_string(c.delay)) << c.name;
    EXPECT_EQ(lobby.last("set_input_prediction"), c.prediction ? std::to_string(c.prediction) : "") << c.name;
    EXPECT_EQ(lobby.count("start_match"), 1) << c.name;
    EXPECT_STREQ(m_->netplay_status, "Starting match\xE2\x80\xA6") << c.name;
  }
  lobby.match_answer = 1;
  np_start_match(m_.get());
  EXPECT_STREQ(m_->netplay_status, "Could not start lobby (need at least two players, or server rejected start).");
}

TEST_F(Lobby, LobbySettingsClampTypedFramesAndCopyTheRoomForGuestsEveryFrameForTheHostOnce) {
  lobby.room_slots().match_slots();
  lobby.members = {member(0, "Ann", true, true), member(1, "Bob")};
  lobby.delay = 13;
  start();
  footer_ = true;
  ASSERT_TRUE(press("Settings"));
  show();
  EXPECT_EQ(m_->input_delay, 13);
  lobby.delay = 15;
  show();
  EXPECT_EQ(m_->input_delay, 13);  // the host's copy is taken once per opening
  // Typed values, with the manual delay on.
  m_->manual_delay = 1;
  const DrawnText* field = exact_text(show(), "13");
  const DrawnText* title = find_text(show(), "MATCH SETTINGS");
  ASSERT_TRUE(field && title);
  const ImVec2 at(field->cx(), field->cy()), away(title->x1 + 40.0f, title->cy());
  struct Typed {
    const char* text;
    int stored;
  } typed[] = {{"25", 20}, {"1", 2}};
  for (const Typed& k : typed) {
    // 25 is cut to 20 and 1 is raised to 2, both in the model and in what the service is sent. The
    // 2 also shows that typing replaces the old number: joined to it, the 1 would have made
    // something far above.
    type_into(at, k.text, away);
    EXPECT_EQ(m_->input_delay, k.stored) << k.text;
    EXPECT_EQ(lobby.last("set_input_delay"), std::to_string(k.stored)) << k.text;
  }
  ASSERT_TRUE(press("Close"));
  ASSERT_TRUE(press("Settings"));
  show();
  // Opening the dialog again takes the room's value, still the 15 scripted above, and not the last
  // typed one.
  EXPECT_EQ(m_->input_delay, 15);
  ASSERT_TRUE(press("Close"));

  lobby.host = 0;
  lobby.members = {member(0, "Ann", true), member(1, "Bob", false, true)};
  ASSERT_TRUE(press("Room Info"));
  for (int room_delay : {7, 9}) {
    lobby.delay = room_delay;
    show();
    EXPECT_EQ(m_->input_delay, room_delay);
  }
}

TEST_F(Lobby, HostPlaySaysTheFirstReasonItWaitsForAndStartsWhenNoneIsLeft) {
  lobby.room_slots().match_slots().plan_slots();
  start(true, true);
  body_ = false;  // the footer alone: the room's dialogs would lie over it
  footer_ = true;
  RecompLauncherCNetplayPlanEntry e{};
  put(e.package_id, "pkg");
  e.installed = 1;
  put(e.features, "fb");
  provider.features = {{"fb", "Feature B", true, {TestMods::file("r1", "Other ROM")}}};
  struct Case {
    const char* reason;  // "" enabled
    bool alone, launchable, local_file, guest_ready, guest_files;
  } cases[] = {
      {"Waiting for another player to join", true, false, true, false, true},
      {"Select your copy of the game first", false, false, true, false, true},
      {"Select the files this lobby's mods need first", false, true, true, false, true},
      {"Waiting for every player to be ready (their copy of the game, or this lobby's mods)", false, true, false,
       false, true},
      {"Waiting for every player to select the files this lobby's mods need", false, true, false, true, true},
      {"", false, true, false, true, false},
  };
  // Each row takes away one more obstacle and leaves the later ones in place, so the text proves
  // the order in which they are checked: a second player, the host's own disc, the host's own
  // files, the guest's readiness, the guest's files. The last row has none left.
  for (const Case& c : cases) {
    lobby.members = {member(0, "Ann", true, true)};
    if (!c.alone) {
      lobby.members.push_back(member(1, "Bob"));
      lobby.members[1].ready = c.guest_ready;
      lobby.members[1].content_negotiated = 1;
      lobby.members[1].missing_files = c.guest_files;
      put(lobby.members[1].files, "pkg/fb");
    }
    launchable(c.launchable);
    lobby.plan = {e};
    if (!c.local_file) lobby.plan.clear();
    lobby.calls.clear();
    const std::vector<DrawnText> tip = hover("PLAY");
    // The 34 characters compared still tell the two longest reasons apart: both begin "Waiting for
    // every player to", and the cut falls after "be rea" in one and "select" in the other.
    if (c.reason[0]) {
      // The hover wraps at 360 px: its first line names the reason.
      EXPECT_NE(find_text(tip, std::string(c.reason).substr(0, 34)), nullptr) << c.reason << ": " << all_texts(tip);
      ASSERT_TRUE(press("PLAY"));
      EXPECT_EQ(lobby.count("start_match"), 0) << c.reason;
    } else {
      EXPECT_EQ(find_text(tip, "Waiting"), nullptr) << all_texts(tip);
      ASSERT_TRUE(press("PLAY"));
      EXPECT_EQ(lobby.count("start_match"), 1);
      EXPECT_EQ(lobby.last("set_mods_ready"), "1");
    }
  }
}

TEST_F(Lobby, HandOffCopiesTheRecordOnlyForALaunchableDiscAndAppliedMods) {
  lobby.room_slots().match_slots();
  lobby.members = {member(0, "Ann", true), member(1, "Bob", false, true)};
  lobby.host = 0;
  start(true, true);
  struct Case {
    const char* name;
    bool launchable;
    int commit;
    const char* error;
    int action, released;
    const char* status;
    const char* mod_status;
  } cases[] = {{"mods applied", true, 1, "", 1, 1, "", ""},
               {"no launchable disc", false, 1, "", 0, 1, "Cannot start: select your Disc first.", ""},
               {"mods refused", true, 0, "x", 0, 0, "Cannot start: x", "x"}};
  for (const Case& c : cases) {
    launchable(c.launchable);
    provider.commit_answer = c.commit;
    provider.error = c.error;
    lobby.seat = RecompLauncherCNetplayLaunch{};
    lobby.seat.active = 1;
    lobby.seat.local_slot = 1;
    put(lobby.seat.peer, "10.0.0.2:7777");
    lobby.launch = 1;
    lobby.calls.clear();
    m_->launch_action = 0;
    m_->netplay_status[0] = m_->mod_status[0] = '\0';
    m_->settings.netplay_launch = RecompLauncherCNetplayLaunch{};
    pass([&] { view(); }, ImVec2(-1000, -1000), false);
    EXPECT_EQ(m_->launch_action, c.action) << c.name;
    EXPECT_EQ(lobby.count("release_launch"), c.released) << c.name;
    // The record is released when the match starts and also when no disc is ready, but kept when
    // the mods are refused, where launch stays 1. A release therefore does not mean a start: only
    // launch_action and the copied record say that.
    EXPECT_EQ(lobby.launch, c.released ? 0 : 1) << c.name;
    EXPECT_STREQ(m_->netplay_status, c.status) << c.name;
    EXPECT_STREQ(m_->mod_status, c.mod_status) << c.name;
    EXPECT_EQ(m_->settings.netplay_launch.active, c.action) << c.name;
    if (c.action) {
      EXPECT_EQ(m_->settings.netplay_launch.local_slot, 1);
      EXPECT_STREQ(m_->settings.netplay_launch.peer, "10.0.0.2:7777");
      EXPECT_EQ(provider.committed, "/discs/game.cue");
    }
  }
}

TEST_F(Lobby, ErrorKeysBecomeTheirTextsAndAreClearedOnceShown) {
  lobby.match_slots();
  start();
  struct Case {
    const char* key;
    const char* automatch_error;
    const char* status;
  } cases[] = {{"cooldown", "", "Matchmaking: Cooldown For Declining"},
               {"cooldown", "Wait 30 s", "Matchmaking: Wait 30 s"},
               {"xyz", "", "Lobby error: xyz"},
               {"need_players", "", "Need two players before starting."},
               {"relay_unavailable", "",
                "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. "
                "Check port forwarding/UPnP and remove any spectators."}};
  for (const Case& c : cases) {
    lobby.error_key = c.key;
    lobby.automatch_err = c.automatch_error;
    lobby.calls.clear();
    m_->netplay_status[0] = '\0';
    np_ingest_last_error(m_.get());
    // The automatch text, when there is one, replaces the general wording, as the two cooldown
    // rows show. A key without a text of its own is shown as it came, so xyz still reaches the
    // player.
    EXPECT_STREQ(m_->netplay_status, c.status) << c.key;
    EXPECT_EQ(lobby.count("clear_last_error"), 1) << c.key;
    np_ingest_last_error(m_.get());  // consumed: nothing more
    EXPECT_EQ(lobby.count("clear_last_error"), 1) << c.key;
  }
  lobby.error_key = "name_rejected";
  np_ingest_last_error(m_.get());
  // A refused player name is not treated as a status: its text goes to name_error, the stored name
  // is emptied so that it is not used again, and the name dialog opens to ask for another.
  EXPECT_STREQ(m_->name_error, "That name can't be used. Please pick another one.");
  EXPECT_STREQ(m_->netplay_name, "");
  EXPECT_EQ(m_->name_dialog_open, 1);
}

}  // namespace
