// The netplay pages over a scripted lobby service (support/test_lobby.h) in the views' own set-up
// (support/views_frame.h): the mode and sign-in pages, the Player Name dialog, the lobby list and its joins, the
// chat, players online and moderation (the launcher core's store in the case's folder), automatch, and emoji text.
// Texts and colours are read back from the draw data; the UI clock is the frames' step. Test thread only.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "launcher_imgui.h"
#include "launcher_netplay.h"
#include "recomp_emoji.h"
#include "recomp_moderation.h"
#include "support/test_lobby.h"
#include "support/views_frame.h"

using namespace views_test;

namespace {

// A file that is missing or can't be opened gives an empty string, so a store that was never
// written shows up as a failed search or comparison in the test.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Fixture shared by the cases below. A case that uses the service picks its slots on `lobby`
// first, then calls start(), then changes `lobby` or the model between frames and reads the next
// frame's texts. Nothing runs between frames, so a change shows only once a frame has been drawn.
class Netplay : public ViewsFrame {
 protected:
  // The moderation store is global to the process, so it is loaded from this case's folder, after
  // the base set-up, before a case adds its own entries. The window is 860 high to leave room for
  // the footer, which view() draws at 760, below the 700-high body.
  void SetUp() override {
    ViewsFrame::SetUp();
    win_size_ = ImVec2(1100, 860);
    recomp_moderation_load(dir_.c_str());
  }
  // The model with the lobby service, in `mode` (1 LAN, 2 online) on `view`, named, with an accepted disc.
  void start(uint32_t view, int mode = 2, bool netplay = true) {
    // Without netplay the table pointer is left as the base set it up, which is what the first
    // case relies on to find netplay_available at 0.
    if (netplay) {
      info_.netplay = &lobby.t;
      info_.netplay_enabled = 1;
    }
    init(info_);
    put(m_->netplay_name, "Ann");
    m_->rom_loaded = 1;
    m_->disc_verdict = 1;
    m_->disc_content_ok = 1;
    put(m_->disc_detail, "ok");
    m_->browse_mode = mode;
    launcher_model_set_view(m_.get(), view);
  }
  void view() override {
    LauncherModel* m = m_.get();
    // The page in a body of its own, as the shell draws it: a page filling the window would lie over the footer.
    ImGui::BeginChild("body", ImVec2(0.0f, 700.0f), false);
    // These are separate tests of m->view, not an else chain, and their order matters. A mode page
    // that switches from 8 to 9 gets the sign-in page drawn in the same frame, while a switch from
    // 8 or 9 to 3 is drawn only in the next frame.
    if (m->view == 3) draw_netplay(m, theme_);
    if (m->view == 8) draw_netplay_mode_choice(m, theme_);
    if (m->view == 9) draw_netplay_signin(m, theme_);
    if (menu_row_) {
      ImGui::TextUnformatted("Zoe");
      // The account and message id are fixed here because the report case expects exactly this
      // message id back from the service.
      np_player_menu(m, theme_, "acct-zoe", "Zoe", "msg-7");
    }
    ImGui::EndChild();
    if (footer_) draw_netplay_footer(m, theme_, 0.0f, 760.0f, 1000.0f);
    // Drawn after the page and the footer, and outside the body child, so a dialog that either of
    // them asks for can come up in the same frame.
    draw_netplay_modals(m, theme_);
  }
  // Each call draws a whole frame, so it also moves the UI clock on by one step and lets the pages
  // react to the service. Two checks in a row are two frames.
  bool shows(const std::string& t) { return find_text(show(), t) != nullptr; }
  // Presses the `n`th run (from 0) that reads exactly `label`: a button whose label also heads a column or titles
  // its dialog.
  bool press_nth(const std::string& label, int n) {
    // The runs are copied from one frame and the click is sent in the next, so the layout must not
    // move in between. The count drops only on a matching run, because && stops early: with n = 1
    // the first match lowers it to 0 and the second match is pressed.
    const std::vector<DrawnText> now = show();
    for (const DrawnText& t : now)
      if (t.text == squeeze(label) && n-- == 0) {
        const ImVec2 at(t.cx(), t.cy());
        show(&at);
        return true;
      }
    return false;
  }
  // One frame `seconds` long on the UI clock.
  void advance(float seconds) {
    // The long step lasts for one pass only, then the usual sixtieth of a second returns. The
    // pointer is parked far outside the window so that the pass neither hovers nor clicks
    // anything.
    delta_ = seconds;
    pass([&] { view(); }, ImVec2(-1000, -1000), false);
    delta_ = 1.0f / 60.0f;
  }
  // Right-clicks the run reading `label` (a player's name) and answers whether its menu opened.
  bool menu_of(const std::string& label) {
    const std::vector<DrawnText> now = show();
    const DrawnText* t = exact_text(now, label);
    if (!t) return false;
    // The position is copied out before the next frame. button_ is 1 only for the click itself and
    // goes back to 0, otherwise every later press in the case would be a right-click. The menu is
    // then looked for in a further frame.
    const ImVec2 at(t->cx(), t->cy());
    button_ = 1;
    show(&at);
    button_ = 0;
    return shows("Moderation list...");
  }
  static RecompLauncherCNetplayChatLine line(const char* name, const char* account, const char* text, int serial,
                                             int self = 0) {
    RecompLauncherCNetplayChatLine l{};
    put(l.name, name);
    put(l.account_id, account);
    put(l.text, text);
    // The message id follows from the serial, so serial 2 gives "msg-2" and lines with different
    // serials never share an id.
    put(l.message_id, (std::string("msg-") + std::to_string(serial)).c_str());
    l.serial = serial;
    l.is_self = self;
    return l;
  }
  static RecompLauncherCNetplayPresence presence(const char* name, const char* account, int self = 0) {
    RecompLauncherCNetplayPresence p{};
    put(p.name, name);
    put(p.account_id, account);
    p.is_self = self;
    return p;
  }
  static RecompLauncherCNetplayLobby row(const char* id, const char* name, int locked = 0, int max = 4) {
    RecompLauncherCNetplayLobby r{};
    put(r.id, id);
    put(r.name, name);
    r.players = 1;
    r.max_players = max;
    r.locked = locked;
    r.latency_ms = -1;
    return r;
  }
  // info_.netplay points into this object, so fields that a case changes after start() are what
  // the pages get on their next frame.
  TestLobby lobby;
  bool menu_row_ = false, footer_ = false;
};

// ---- Disabled: no table ----------------------------------------------------------------------------------------------

TEST_F(Netplay, WithoutATableViewsThreeEightAndNineDrawEmptyBodies) {
  start(0, 2, false);
  ASSERT_EQ(m_->netplay_available, 0);
  for (uint32_t v : {3u, 8u, 9u}) {
    m_->view = v;  // as the test host sets it: the model's own switch keeps out of netplay views without a table
    EXPECT_EQ(all_texts(show()), "") << "view " << v;
  }
}

// ---- Emoji text ----------------------------------------------------------------------------------------------------

TEST_F(Netplay, EmojiTextKeepsPlainTextMakesOneSpritePerSequenceAndRestoresTheBytes) {
  ASSERT_GT(g_emoji_px, 0);
  ASSERT_TRUE(recomp_emoji_flags_load(TOVRIK_VIEWS_ASSETS "/img/flags.png"));
  // The size counts the closing zero byte, so "hello" needs 6, and 4 leaves room for "hel". The
  // accented letter takes two bytes: in 3 only its first byte would fit, so the whole letter is
  // dropped and "h" remains, while 4 holds "h", both bytes and the zero.
  struct Cut {
    const char* text;
    size_t size;
    const char* out;
  } cuts[] = {{"hello", 6, "hello"}, {"hello", 4, "hel"}, {"h\xC3\xA9llo", 3, "h"}, {"h\xC3\xA9llo", 4, "h\xC3\xA9"},
              {"", 1, ""}};
  for (const Cut& c : cuts) {
    char out[16];
    // Filled with a non-zero byte so that a leftover zero can't pass for the terminator
    // emoji_display has to write, which matters most for the empty text in a buffer of 1.
    std::memset(out, 'x', sizeof out);
    emoji_display(c.text, out, c.size);
    EXPECT_STREQ(out, c.out) << c.text << " in " << c.size;
  }
  const std::string de = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // regional indicators D, E
  // The same flag appears twice in the text below, yet the list of sprites may grow by one only:
  // the second use has to find the first one's entry.
  const size_t before = g_emoji_sprites.size();
  char shown[128];
  emoji_display((de + " vs " + de).c_str(), shown, sizeof shown);
  ASSERT_EQ(g_emoji_sprites.size(), before + 1);
  const EmojiSprite& s = g_emoji_sprites.back();
  ASSERT_TRUE(s.ready);
  // Spells the sprite's code point as three-byte UTF-8, the form for values from 0x800 to 0xFFFF.
  // For example 0xE000 would become EE 80 80. The displayed text must hold this one character
  // wherever the flag's eight bytes stood.
  char cp[4] = {char(0xE0 | (s.codepoint >> 12)), char(0x80 | ((s.codepoint >> 6) & 0x3F)),
                char(0x80 | (s.codepoint & 0x3F)), 0};
  EXPECT_EQ(std::string(shown), std::string(cp) + " vs " + cp);
  // Sequences of several code points come back whole, drawn as sprites or (no renderer here) as their bytes.
  for (const std::string& text : {de + " vs " + de, std::string("ok \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!"),
                                  std::string("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB dev " + de)}) {
    char d[256], back[kEmojiTextMax];
    emoji_display(text.c_str(), d, sizeof d);
    emoji_restore(d, back);
    EXPECT_EQ(std::string(back), text);
  }
  // Flags: the sprite once the fonts are rebuilt with it, the letters in any case; a digit draws nothing; a
  // country the sheet does not hold reads as its letters (as every flag does without a sheet).
  apply_scale(theme_, 1.0f, launcher_font_paths());
  // Draws the flag alone in a frame, so the texts read back are the flag's own. all_texts puts
  // brackets round each run, so "[[US]]" below is one run that reads "[US]".
  auto flag = [&](const char* code) {
    return all_texts(frame([&] { np_draw_country_flag(theme_, code); }));
  };
  EXPECT_EQ(flag("de"), flag("DE"));
  EXPECT_EQ(flag("DE"), "[" + std::string(cp) + "]");
  EXPECT_EQ(flag("d1"), "");
  EXPECT_EQ(flag("us"), "[[US]]");
}

// ---- Chat, players online, moderation ------------------------------------------------------------------------------

TEST_F(Netplay, ServerChatSendsTrimmedTextKeepsWhatFailedAndHidesIgnoredLinesButNeverOnesOwn) {
  lobby.lobby_slots().chat_slots();
  lobby.connected = 1;
  // Level 1 is what Ignore Player sets and level 2 what Block Player sets. The third chat line
  // carries this same ignored account but is marked as one's own, so it must stay visible although
  // the store says to hide the account.
  recomp_moderation_set("acct-eve", "Eve", 1);
  lobby.chat = {line("Eve", "acct-eve", "hidden-words", 1), line("Bob", "acct-bob", "hello-there", 2),
                line("Me", "acct-eve", "my-own-line", 3, 1)};
  start(3);
  const std::string texts = all_texts(show());
  EXPECT_EQ(texts.find("hidden-words"), std::string::npos) << texts;
  EXPECT_NE(texts.find("hello-there"), std::string::npos) << texts;
  EXPECT_NE(texts.find("my-own-line"), std::string::npos) << texts;
  // Blank text is neither sent nor cleared. Accepted text goes out without its outer spaces and
  // empties the box. A non-zero answer keeps the text in the box, so the player can try again, and
  // sets the status line.
  struct Case {
    const char* typed;
    int answer;
    const char* sent;  // null: nothing sent
    const char* left;
    const char* status;
  } cases[] = {{"     ", 0, nullptr, "     ", ""},
               {"  hi there ", 0, "hi there", "", ""},
               {"refused", 1, "refused", "refused", "Server chat is not available right now."}};
  for (const Case& c : cases) {
    // The calls and the status are cleared for every row, so the count of 1 or 0 is this row's own
    // and an earlier message can't satisfy the check.
    lobby.calls.clear();
    lobby.send_answer = c.answer;
    m_->netplay_status[0] = '\0';
    put(m_->server_chat_input, c.typed);
    ASSERT_TRUE(press("Send")) << c.typed;
    EXPECT_EQ(lobby.count("server_chat_send"), c.sent ? 1 : 0) << c.typed;
    if (c.sent) EXPECT_EQ(lobby.last("server_chat_send"), c.sent);
    EXPECT_STREQ(m_->server_chat_input, c.left) << c.typed;
    EXPECT_STREQ(m_->netplay_status, c.status) << c.typed;
  }
}

// Follows one player through both levels on the live list: an ignored player stays listed with a
// mark, a blocked one disappears. The names are searched with their brackets, so only a run that
// is exactly the name counts.
TEST_F(Netplay, PlayersOnlineHideBlockedMarkIgnoredAndOwnRowAndTheMenuWritesTheStore) {
  lobby.lobby_slots().chat_slots();
  lobby.connected = 1;
  recomp_moderation_set("acct-mal", "Mal", 2);
  lobby.online = {presence("Zoe", "acct-zoe"), presence("Mal", "acct-mal"), presence("Ann", "acct-ann", 1)};
  start(3);
  std::string texts = all_texts(show());
  EXPECT_EQ(texts.find("[Mal]"), std::string::npos) << texts;
  EXPECT_NE(texts.find("[Ann][(you)]"), std::string::npos) << texts;
  EXPECT_EQ(texts.find("(ignored)"), std::string::npos) << texts;

  ASSERT_TRUE(menu_of("Zoe"));
  ASSERT_TRUE(press("Ignore Player"));
  EXPECT_EQ(recomp_moderation_level("acct-zoe"), 1);
  // The file is read straight after the click, so the store has to be written by the menu action
  // itself and not at some later save.
  EXPECT_NE(slurp(dir_ / "moderation.ini").find("acct-zoe"), std::string::npos);
  texts = all_texts(show());
  EXPECT_NE(texts.find("[Zoe][(ignored)]"), std::string::npos) << texts;

  ASSERT_TRUE(menu_of("Zoe"));
  ASSERT_TRUE(press("Block Player"));
  // Blocking replaces the level 1 entry of the same account. From the next frame the row is gone,
  // and with it this way to the player's menu.
  EXPECT_EQ(recomp_moderation_level("acct-zoe"), 2);
  const std::string ini = slurp(dir_ / "moderation.ini");
  EXPECT_NE(ini.find("[blocked]"), std::string::npos) << ini;
  EXPECT_EQ(find_text(show(), "Zoe"), nullptr);

}

TEST_F(Netplay, PlayerMenuAtLevelTwoKeepsIgnoreDisabledAndReportsOneMessageWithTheChosenReason) {
  lobby.lobby_slots().chat_slots();
  // The mode page lists no players, so the row that view() adds is the one "Zoe" the right-click
  // can find.
  start(8);
  // The menu as the lobby room's member rows carry it: a name with an account and a message id.
  menu_row_ = true;
  recomp_moderation_set("acct-zoe", "Zoe", 2);
  ASSERT_TRUE(menu_of("Zoe"));
  const std::vector<DrawnText> tip = hover("Ignore Player");
  EXPECT_NE(find_text(tip, "Already blocked, which includes this"), nullptr) << all_texts(tip);
  // The click on the disabled item must change nothing: if it went through, it would lower the
  // block from level 2 to the weaker level 1.
  ASSERT_TRUE(press("Ignore Player"));
  EXPECT_EQ(recomp_moderation_level("acct-zoe"), 2);

  // A click on a disabled item may leave the menu open, and the next right-click may then only
  // close it, so a second try is allowed.
  ASSERT_TRUE(menu_of("Zoe") || menu_of("Zoe"));
  ASSERT_TRUE(press("Report Message..."));
  ASSERT_TRUE(shows("Reporting a message from"));
  ASSERT_TRUE(press("Harassment"));  // the reason combo's preview opens its list
  ASSERT_TRUE(press("Spam"));
  put(m_->report_note, "flooding the chat");
  // A non-zero answer is a failed send. The dialog stays open with the reason and note intact,
  // which the second Send Report proves: it delivers both without their being entered again.
  lobby.report_answer = 1;
  ASSERT_TRUE(press("Send Report"));
  EXPECT_TRUE(shows("Could not send the report. Are you still connected?"));
  lobby.report_answer = 0;
  ASSERT_TRUE(press("Send Report"));
  // The reason travels as the lower-case id "spam", not as the label shown in the list.
  EXPECT_EQ(lobby.last("report_messages"), "1|msg-7|spam|flooding the chat");
  EXPECT_STREQ(m_->netplay_status, "Report sent to the moderation queue.");
  EXPECT_FALSE(shows("Reporting a message from"));
}

// The service is given the full list of blocked accounts when a connection begins and again when
// the list changes, but not on every frame.
TEST_F(Netplay, IgnoredAndBlockedRemovesOneEntryPerFrameAndBlocksAreSentOncePerConnection) {
  lobby.lobby_slots().chat_slots();
  recomp_moderation_set("acct-a", "Ava", 1);
  recomp_moderation_set("acct-b", "Ben", 2);
  recomp_moderation_set("acct-c", "Cy", 2);
  lobby.connected = 1;
  start(3);
  // Five frames with nothing changed must add up to one call. It names only the two level 2
  // accounts, joined by a semicolon; the ignored Ava is left out.
  for (int i = 0; i < 5; ++i) show();
  EXPECT_EQ(lobby.count("set_blocked_accounts"), 1);
  EXPECT_EQ(lobby.last("set_blocked_accounts"), "acct-b;acct-c");
  recomp_moderation_set("acct-d", "Di", 2);
  show();
  EXPECT_EQ(lobby.count("set_blocked_accounts"), 2);
  lobby.connected = 0;
  // This frame lets the page see the dropped connection. Without it, connected would go from 1 to
  // 1 as far as the page can tell, and the list would not be sent a third time.
  show();
  lobby.connected = 1;
  show();
  EXPECT_EQ(lobby.count("set_blocked_accounts"), 3);
  show();
  EXPECT_EQ(lobby.count("set_blocked_accounts"), 3);

  m_->moderation_dialog_open = 1;
  ASSERT_TRUE(shows("Ignored & Blocked"));
  ASSERT_TRUE(press("Remove"));
  // Four entries were stored and one click takes away one, the first. Had the removal gone on to
  // the entry that moves up into its place, fewer than three would be left.
  EXPECT_EQ(recomp_moderation_count(), 3);
  const std::string texts = all_texts(show());
  EXPECT_EQ(texts.find("[Ava]"), std::string::npos) << texts;
  EXPECT_NE(texts.find("[Ben]"), std::string::npos) << texts;
}

// ---- Mode, sign-in, names ------------------------------------------------------------------------------------------

TEST_F(Netplay, ASavedSignInBeingCheckedHoldsTheOnlineCardForFiveSecondsAndRetryComesAfterTen) {
  lobby.lobby_slots().signin_slots();
  lobby.signin = 1;
  start(8);
  ASSERT_TRUE(shows("Checking your saved sign-in\xE2\x80\xA6"));
  ASSERT_TRUE(press("Online Netplay"));
  EXPECT_EQ(m_->view, 8u);  // disabled while checking
  // The few short frames so far plus 4 seconds stay under the limit of five, and the further 1.5
  // seconds take the total past it.
  advance(4.0f);
  EXPECT_EQ(m_->view, 8u);
  EXPECT_TRUE(shows("Checking your saved sign-in\xE2\x80\xA6"));
  advance(1.5f);
  EXPECT_TRUE(shows("Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest."));
  EXPECT_TRUE(shows("Find players on the lobby server. Sign in with Discord"));
  ASSERT_TRUE(press("Online Netplay"));
  ASSERT_EQ(m_->view, 9u);

  EXPECT_TRUE(shows("Waiting for Discord"));
  EXPECT_FALSE(shows("Retry Discord Sign In"));
  // About 5.5 seconds have already passed on the mode page. Nine more without a Retry button show
  // that the sign-in page counts from its own opening; 1.5 more then cross the ten seconds.
  advance(9.0f);
  EXPECT_FALSE(shows("Retry Discord Sign In"));
  advance(1.5f);
  ASSERT_TRUE(press("Retry Discord Sign In"));
  EXPECT_EQ(lobby.count("start_signin"), 1);
  EXPECT_FALSE(shows("Retry Discord Sign In"));  // the wait starts again
  // The finished sign-in is noticed by the page while it draws, so one frame is enough to move on
  // to the lobby list in online mode.
  lobby.signin = 2;
  show();
  EXPECT_EQ(m_->view, 3u);
  EXPECT_EQ(m_->browse_mode, 2);
}

TEST_F(Netplay, PlayerNameRefusedStaysOpenAndAGuestRenameRenamesOnlyTheDefaultLobbyName) {
  lobby.lobby_slots().signin_slots();
  lobby.signin_offer = 0;
  start(8);
  // A lobby name counts as the default when it is the old player name with "'s Lobby" added, or
  // when it is empty. "Ann's Lobby" therefore follows the rename to Bob, and "Cozy room" is left
  // alone.
  struct Case {
    const char* lobby_before;
    const char* lobby_after;
  } cases[] = {{"Ann's Lobby", "Bob's Lobby"}, {"", "Bob's Lobby"}, {"Cozy room", "Cozy room"}};
  for (const Case& c : cases) {
    // The row before ended with the player named Bob, so the old name is put back each time; the
    // default lobby name is recognised by it.
    put(m_->netplay_name, "Ann");
    put(m_->host_lobby_name, c.lobby_before);
    put(m_->name_edit, "Bob");
    m_->name_dialog_open = 1;
    lobby.name_refused = 1;
    ASSERT_TRUE(press("Save")) << c.lobby_before;
    EXPECT_TRUE(shows("That name can't be used. Please pick another one."));
    EXPECT_EQ(m_->name_dialog_open, 1);
    EXPECT_STREQ(m_->netplay_name, "Ann");
    lobby.name_refused = 0;
    ASSERT_TRUE(press("Save"));
    EXPECT_EQ(m_->name_dialog_open, 0);
    EXPECT_STREQ(m_->netplay_name, "Bob");
    EXPECT_STREQ(m_->host_lobby_name, c.lobby_after) << c.lobby_before;
    EXPECT_EQ(lobby.last("set_player_name"), "Bob");
    // One frame with the flag at 0 lets the dialog close fully before the next row opens it again.
    show();
  }
}

// ---- Lobby browser --------------------------------------------------------------------------------------------------

TEST_F(Netplay, NetworkSettingsFileIsThreeLinesReadOncePerProcess) {
  lobby.lobby_slots();
  const fs::path file = np_network_settings_path();
  ASSERT_EQ(file, fs::path(asset("")) / "saves/netplay/network settings");
  fs::create_directories(file.parent_path());
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the page first reads it. The content mixes a carriage return, an empty value and an unknown
  // key: the address must come out without the return, and the unknown key must not disturb the
  // port after it.
  std::ofstream(file) << "lobby_url=wss://lobby.example\r\npreferred_ip=\nunknown=1\npreferred_port=7790\n";
  start(3, 1);
  show();
  EXPECT_STREQ(m_->lobby_url, "wss://lobby.example");
  EXPECT_STREQ(m_->host_port, "7790");
  EXPECT_EQ(lobby.count("set_lobby_url"), 1);
  EXPECT_EQ(lobby.count("page_switch_a"), 1);
  // No address from the service: nothing to host on.
  EXPECT_STREQ(m_->host_address, "Unavailable");
  put(m_->lobby_url, "wss://other.example");
  put(m_->preferred_address, "");
  put(m_->host_address, "192.168.1.5");
  // With no preferred address set, the host address is saved in its place. Saving writes the three
  // known keys afresh, so the unknown one is gone.
  np_save_network_settings(m_.get());
  EXPECT_EQ(slurp(file), "lobby_url=wss://other.example\npreferred_ip=192.168.1.5\npreferred_port=7790\n");
  launcher_model_set_view(m_.get(), 8);
  show();
  launcher_model_set_view(m_.get(), 3);
  // A marker value: if coming back to the page read the file again, it would be overwritten with
  // the saved address.
  put(m_->lobby_url, "kept");
  show();
  EXPECT_STREQ(m_->lobby_url, "kept");
  EXPECT_EQ(lobby.count("set_lobby_url"), 1);
  // This folder lies beside the assets and not in the case's own folder, so it has to be removed
  // here or its settings would reach later runs.
  fs::remove_all(fs::path(asset("")) / "saves");
}

TEST_F(Netplay, JoiningByRowPasswordAndAddressGivesEachAnswerItsLine) {
  lobby.lobby_slots();
  // The id tells the two kinds apart: "lan:" followed by the endpoint is a direct room, and any
  // other id is an online one.
  lobby.lobbies = {row("lan:10.0.0.2:7777", "Den"), row("srv-2", "Vault", 1, 1)};
  start(3, 1);
  show();
  struct Case {
    int answer;
    const char* status;
  } rows[] = {{-3, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list."},
              {-9, "Could not join lobby."},
              {0, ""}};
  for (const Case& c : rows) {
    lobby.join_answer = c.answer;
    // A successful join sets this flag, so it is cleared before every press to make the check
    // after the loop speak for the last join.
    m_->lan_room = 0;
    ASSERT_TRUE(press_nth("Join", 1));  // the first row's, under the column's head
    EXPECT_STREQ(m_->netplay_status, c.status) << c.answer;
  }
  EXPECT_EQ(m_->lan_room, 1);
  EXPECT_STREQ(m_->room_endpoint, "10.0.0.2:7777");
  EXPECT_EQ(m_->room_max_players, 4);
  // The recorded call holds the id, the password, here empty, and the local address with its port.
  // The port depends on what is free on the machine, so only the part before it is compared.
  EXPECT_EQ(lobby.last("join_lobby").rfind("lan:10.0.0.2:7777||0.0.0.0:", 0), 0u) << lobby.last("join_lobby");

  // A locked row asks for the password; -2 stays in the dialog.
  m_->lan_room = 0;
  m_->selected_lobby = 1;
  np_join_selected(m_.get());
  ASSERT_EQ(m_->password_dialog_open, 1);
  put(m_->join_password, "wrong");
  lobby.join_answer = -2;
  show();
  const std::vector<DrawnText> dlg = show();
  const DrawnText* join = nullptr;
  // The list's own "Join" texts are higher up in the window, so the height picks the dialog's
  // button. Its position is kept and pressed again after the wrong answer.
  for (const DrawnText& t : dlg)
    if (t.text == "Join" && t.cy() > 300) join = &t;
  ASSERT_NE(join, nullptr) << all_texts(dlg);
  const ImVec2 at(join->cx(), join->cy());
  show(&at);
  EXPECT_STREQ(m_->netplay_status, "Incorrect password.");
  EXPECT_TRUE(shows("Incorrect password."));
  lobby.join_answer = 0;
  show(&at);
  EXPECT_EQ(m_->password_dialog_open, 0);
  EXPECT_EQ(m_->lan_room, 0);  // an online row
  // Compared with the model's own figure and not with the row's max_players of 1, whereas the LAN
  // row above passed its 4 on to the room.
  EXPECT_EQ(m_->room_max_players, launcher_model_netplay_room_max_players(m_.get(), 0));
  EXPECT_NE(lobby.last("join_lobby").find("|wrong|"), std::string::npos);
}

// Goes from the port rule itself, through the dialog that applies it, to the local ports a join
// needs. A port text must be a number as a whole: "12a" is refused and not read as 12.
TEST_F(Netplay, JoinDirectNeedsAPortOfOneTo65535AndEveryGuestPortTakenSaysSo) {
  struct Port {
    const char* text;
    bool ok;
  } ports[] = {{"", false}, {"65536", false}, {"12a", false}, {"0", false}, {"65535", true}, {"7777", true}};
  for (const Port& p : ports) EXPECT_EQ(np_port_text_ok(p.text), p.ok) << p.text;
  lobby.lobby_slots();
  start(3, 1);
  put(m_->direct_host, "10.0.0.9");
  m_->direct_dialog_open = 1;
  for (const char* bad : {"", "65536", "12a"}) {
    put(m_->direct_port, bad);
    ASSERT_TRUE(press_nth("Join Direct", 1)) << bad;  // the button, under the title
    EXPECT_EQ(lobby.count("join_lobby"), 0) << bad;
  }
  put(m_->direct_port, "7790");
  // A host name the lobby id cannot hold whole: refused, never joined under a name cut short.
  put(m_->direct_host, "host-with-a-long-name.example.org");
  ASSERT_TRUE(press_nth("Join Direct", 1));
  EXPECT_EQ(lobby.count("join_lobby"), 0);
  EXPECT_STREQ(m_->netplay_status, "That host name is too long: enter the host's IP address.");
  put(m_->direct_host, "10.0.0.9");
  ASSERT_TRUE(press_nth("Join Direct", 1));
  EXPECT_EQ(lobby.last("join_lobby").rfind("lan:10.0.0.9:7790|", 0), 0u) << lobby.last("join_lobby");
  EXPECT_EQ(m_->lan_room, 1);
  EXPECT_STREQ(m_->room_endpoint, "10.0.0.9:7790");

  // Every guest port held: no join is tried.
  std::vector<int> held;
  // Takes the 32 UDP ports from 7778 to 7809. A bound socket holds its port without receiving
  // anything, and binding to every local address keeps the port taken whichever address the
  // launcher tries.
  for (int port = 7778; port <= 7809; ++port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
      held.push_back(fd);
    else
      close(fd);  // someone else holds it: just as taken
  }
  lobby.calls.clear();
  m_->lan_room = 0;
  m_->direct_dialog_open = 1;
  ASSERT_TRUE(press_nth("Join Direct", 1));
  // Released before the checks, so the ports are free again for other cases whatever the results
  // are.
  for (int fd : held) close(fd);
  EXPECT_STREQ(m_->netplay_status, "No free UDP port near 7778. Try again.");
  EXPECT_EQ(lobby.count("join_lobby"), 0);
}

// ---- Automatch ----------------------------------------------------------------------------------------------------

TEST_F(Netplay, MatchFoundOpensOncePerOfferCountsDownInWarnAndNamesWhoItWaitsFor) {
  lobby.lobby_slots().automatch_slots();
  start(3);
  // The footer's Automatch: one queue joins it at once, several ask which.
  footer_ = true;
  lobby.queues.resize(1);
  ASSERT_TRUE(press("Automatch"));
  EXPECT_EQ(lobby.count("join_queue"), 1);
  // The queue made by resize has an empty id, and that id is what the single-queue path passes on.
  EXPECT_EQ(lobby.last("join_queue"), "");
  EXPECT_FALSE(shows("Pick a queue."));
  lobby.queues.resize(2);
  // The first queue gets only a label and the second only an id, so the button pressed below shows
  // that a queue without a label is listed under its id.
  put(lobby.queues[0].label, "Ranked");
  put(lobby.queues[1].id, "casual-id");
  ASSERT_TRUE(press("Automatch"));
  ASSERT_TRUE(shows("Pick a queue."));
  ASSERT_TRUE(press("casual-id"));
  EXPECT_EQ(lobby.last("join_queue"), "casual-id");
  EXPECT_FALSE(shows("Pick a queue."));
  footer_ = false;

  // The script moves the state by hand: 1 is waiting in the queue, 2 an offer to answer, 3
  // accepted and waiting for the other side. Accept only records the answer, which is why the
  // state is set to 3 afterwards.
  lobby.automatch = 2;
  put(lobby.offer.name, "Rin");
  lobby.offer.seconds_left = 6;
  lobby.offer.latency_ms = -1;
  std::vector<DrawnText> t = show();
  const DrawnText* count = find_text(t, "Auto-declines in 6s");
  ASSERT_NE(count, nullptr) << all_texts(t);
  EXPECT_EQ(count->col, u32(theme_.text));
  lobby.offer.seconds_left = 5;
  t = show();
  // Looked up again because the new frame replaced the vector that the old pointer referred to.
  // The colour changes between 6 and 5 seconds, so 5 is the first value drawn in the warning
  // colour.
  count = find_text(t, "Auto-declines in 5s");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->col, u32(theme_.amber));
  EXPECT_EQ(m_->offer_popup_shown, 1);
  ASSERT_TRUE(press("Accept"));
  EXPECT_EQ(lobby.last("answer_match"), "1");
  lobby.automatch = 3;
  EXPECT_TRUE(shows("Waiting for Rin to accept..."));
  lobby.has_offer = 0;
  EXPECT_TRUE(shows("Waiting for the other player to accept..."));
  lobby.automatch = 1;  // back in the queue: the dialog goes, a new offer brings it back
  EXPECT_FALSE(shows("Waiting for"));
  EXPECT_EQ(m_->offer_popup_shown, 0);
  lobby.automatch = 2;
  EXPECT_TRUE(shows("An opponent is ready."));
}

}  // namespace
