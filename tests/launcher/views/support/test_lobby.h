// A lobby service for the netplay pages' tests: it stands in for the lobby server no part of this system supplies,
// not for the views. Every slot of the netplay table stays null until a case scripts its group; each slot answers
// from the fields below and records its call ("name" or "name:argument") in `calls`. One instance at a time (the slots find it through `g_test_lobby`); with it a mod provider for the lobby's dialogs (TestMods). Test thread only.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "recomp_launcher.h"
#include "recomp_launcher_mod_provider.h"

namespace views_test {

// Scripts the netplay and mod provider tables with lambdas that capture nothing and reach their
// data through one global pointer per fixture. A test constructs TestLobby, sets its fields,
// installs the slot groups it needs, lets the code under test call through `t`, then reads the
// recorded calls back with `count` and `last`. Requests are recorded and answered but seldom
// change the scripted state, so the test itself moves the fields to the next state. TestMods fills
// its table at once in its constructor and records feature switches in the lobby's list, so a
// TestLobby must be alive when they are called.
struct TestLobby;
// Set by the constructor and cleared by the destructor. Being inline, it is one variable for all
// sources that include this header.
inline TestLobby* g_test_lobby = nullptr;

// Use the constructed object in place: a copy would not register itself, yet its destructor would
// clear the pointer the slots depend on.
struct TestLobby {
  RecompLauncherCNetplayCallbacks t{};
  std::vector<std::string> calls;
  // Connection and sign-in.
  int connected = 0, connecting = 0, signin_offer = 1, signin = 0, start_answer = 0, name_refused = 0;
  std::string account, handle, signin_err, url;
  // Lists.
  std::vector<RecompLauncherCNetplayLobby> lobbies;
  std::vector<RecompLauncherCNetplayAddress> addresses;
  std::vector<RecompLauncherCNetplayChatLine> chat;
  std::vector<RecompLauncherCNetplayPresence> online;
  std::vector<RecompLauncherCNetplayQueue> queues;
  int join_answer = 0, send_answer = 0, report_answer = 0;
  // Automatch.
  int automatch = 0, has_offer = 1;
  RecompLauncherCNetplayMatchOffer offer{};

  // The room: this launcher hosts unless `host` is 0; `members` answer member_get in order.
  int in_room = 1, host = 1, room = 2, spectators_on = 0, spectator_cap = 0, spectator_first = 8, kind = 0;
  int kinds = 0, may_spectate = 0, move_answer = 0, seat_answer = 0, swap_answer = 0, swap_state = 0;
  std::vector<RecompLauncherCNetplayMember> members;
  // While `pending` is 0, pending_swap answers 0 and leaves the caller's name and seat unwritten.
  int pending = 0, pending_from = -1;
  std::string pending_name;
  // Hosting: create_lobby's answer, the room sizes it offers and whether spectators are allowed.
  int create_answer = 0, max_players = 8, spectators_allowed = 0, set_max_answer = -1;
  // The match: the room's values, start_match's answer, the launch record local_seat gives while `launch` is set,
  // and the error key last_error gives until it is cleared.
  int delay = 6, prediction = 10, rollback_on = 1, match_answer = 0, launch = 0;
  RecompLauncherCNetplayLaunch seat{};
  std::string error_key, automatch_err;
  // The mod plan.
  std::vector<RecompLauncherCNetplayPlanEntry> plan;
  std::vector<int> entry_state;
  // `missing` and `progress` are answered as they stand and are not worked out from `plan` or
  // `entry_state`, so a case must keep them consistent itself.
  int missing = 0, downloads = 1, download_answer = 0, progress = -1;

  TestLobby() { g_test_lobby = this; }
  ~TestLobby() { g_test_lobby = nullptr; }
  static TestLobby& L() { return *g_test_lobby; }
  // Returns `answer` so that a slot can record its call and reply in one expression; slots that
  // pass no answer reply 0. It is static because the lambdas have no `this`.
  static int log(const std::string& s, int answer = 0) {
    L().calls.push_back(s);
    return answer;
  }
  // Matches the whole entry or the name followed by a colon, so count("set_lobby") does not take
  // in "set_lobby_kind:1". A full entry works too: count("kick_member:2") counts the kicks of slot
  // 2.
  int count(const std::string& call) const {
    int n = 0;
    for (const std::string& c : calls) n += c == call || c.rfind(call + ":", 0) == 0;
    return n;
  }
  // Searches from the newest entry back: after "set_input_delay:4" and "set_input_delay:6" it
  // gives "6". The result is also empty when the call was recorded without an argument, as
  // "connect" is, or not at all; `count` tells these apart.
  std::string last(const std::string& call) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->rfind(call + ":", 0) == 0) return it->substr(call.size() + 1);
    return "";
  }
  template <class R>
  static int get(const std::vector<R>& v, int i, R* out) {
    // An index outside the list answers 0 and leaves `*out` untouched; 1 means a record was copied
    // out.
    if (i < 0 || size_t(i) >= v.size()) return 0;
    *out = v[size_t(i)];
    return 1;
  }

  // The lobby server: connection, names, the lobby list, addresses, joining.
  TestLobby& lobby_slots() {
    // Does nothing and is not recorded, like the plain state reads below, so `calls` is not filled
    // by polling.
    t.pump = [](void*) {};
    // The pointer leads into the fixture's own string, so it holds only until the test changes
    // `url` or destroys the lobby. The other text getters work the same way.
    t.lobby_url = [](void*) { return L().url.c_str(); };
    t.set_lobby_url = [](void*, const char* u) { log(std::string("set_lobby_url:") + u); };
    // Only records the request; is_connected and is_connecting keep their answers until the test
    // changes the fields.
    t.connect = [](void*) { log("connect"); };
    t.is_connected = [](void*) { return L().connected; };
    t.is_connecting = [](void*) { return L().connecting; };
    t.set_player_name = [](void*, const char* n) { log(std::string("set_player_name:") + n); };
    t.refresh_lobbies = [](void*) { log("refresh_lobbies"); };
    t.lobby_count = [](void*) { return int(L().lobbies.size()); };
    t.lobby_get = [](void*, int i, RecompLauncherCNetplayLobby* o) { return get(L().lobbies, i, o); };
    // The arguments are joined by bars, and an empty one keeps its place: id "a1", no password and
    // bind "x" give "join_lobby:a1||x". None of them may be null, as they are appended as C
    // strings.
    t.join_lobby = [](void*, const RecompLauncherCNetplayLobby* l, const char* pw, const char* bind) {
      return log(std::string("join_lobby:") + l->id + "|" + pw + "|" + bind, L().join_answer);
    };
    t.host_address_get = [](void*, int i, RecompLauncherCNetplayAddress* o) { return get(L().addresses, i, o); };
    t.set_browse_mode = [](void*, int mode) { log("set_browse_mode:" + std::to_string(mode)); };
    t.page_switch_a = [](void*, int on) { log("page_switch_a:" + std::to_string(on)); };
    t.page_switch_b = [](void*, int on) { log("page_switch_b:" + std::to_string(on)); };
    return *this;
  }
  TestLobby& signin_slots() {
    t.signin_offered = [](void*) { return L().signin_offer; };
    // Answers `start_answer` without touching `signin`; the test sets `signin` to take the page
    // through the states of a sign-in.
    t.start_signin = [](void*) { return log("start_signin", L().start_answer); };
    t.signin_state = [](void*) { return L().signin; };
    t.account_name = [](void*) { return L().account.c_str(); };
    t.account_handle = [](void*) { return L().handle.c_str(); };
    t.signin_error = [](void*) { return L().signin_err.c_str(); };
    t.sign_out = [](void*) { log("sign_out"); };
    t.set_display_name = [](void*, const char* n) { return log(std::string("set_display_name:") + n); };
    // The same answer goes for whatever name is asked about, and the query is recorded, unlike the
    // other sign-in reads.
    t.name_rejected = [](void*, const char* n) { return log(std::string("name_rejected:") + n, L().name_refused); };
    return *this;
  }
  TestLobby& chat_slots() {
    // The sent text is not added to `chat`; a test that expects it to come back must append the
    // line.
    t.server_chat_send = [](void*, const char* s) { return log(std::string("server_chat_send:") + s, L().send_answer); };
    t.server_chat_count = [](void*) { return int(L().chat.size()); };
    t.server_chat_get = [](void*, int i, RecompLauncherCNetplayChatLine* o) { return get(L().chat, i, o); };
    t.online_count = [](void*) { return int(L().online.size()); };
    t.online_get = [](void*, int i, RecompLauncherCNetplayPresence* o) { return get(L().online, i, o); };
    // The number of ids comes first, so the end of the ids can be told: ids "a" and "b" with
    // reason "spam" and an empty note give "report_messages:2|a|b|spam|".
    t.report_messages = [](void*, const char* const* ids, int n, const char* reason, const char* note) {
      std::string s = "report_messages:" + std::to_string(n);
      for (int i = 0; i < n; ++i) s += std::string("|") + ids[i];
      return log(s + "|" + reason + "|" + note, L().report_answer);
    };
    t.set_blocked_accounts = [](void*, const char* ids) { log(std::string("set_blocked_accounts:") + ids); };
    return *this;
  }
  TestLobby& automatch_slots() {
    // Fixed at 1, so installing this group is what offers automatch.
    t.automatch_offered = [](void*) { return 1; };
    t.queue_count = [](void*) { return int(L().queues.size()); };
    t.queue_get = [](void*, int i, RecompLauncherCNetplayQueue* o) { return get(L().queues, i, o); };
    t.join_queue = [](void*, const char* id) { return log(std::string("join_queue:") + id); };
    t.leave_queue = [](void*) { log("leave_queue"); };
    t.automatch_state = [](void*) { return L().automatch; };
    t.match_offer = [](void*, RecompLauncherCNetplayMatchOffer* o) {
      // Without an offer the caller's record is left as it was, and the 0 tells it not to read the
      // record.
      if (!L().has_offer) return 0;
      *o = L().offer;
      return 1;
    };
    t.answer_match = [](void*, int a) { log("answer_match:" + std::to_string(a)); };
    return *this;
  }
  // The room and its seats.
  TestLobby& room_slots() {
    t.in_lobby = [](void*) { return L().in_room; };
    t.is_host = [](void*) { return L().host; };
    t.member_count = [](void*) { return int(L().members.size()); };
    t.member_get = [](void*, int i, RecompLauncherCNetplayMember* o) { return get(L().members, i, o); };
    t.room_size = [](void*) { return L().room; };
    t.room_has_spectators = [](void*) { return L().spectators_on; };
    t.spectator_capacity = [](void*) { return L().spectator_cap; };
    // The argument is ignored: `spectator_first` is given for any room size.
    t.spectator_base = [](void*, int) { return L().spectator_first; };
    t.lobby_kind = [](void*) { return L().kind; };
    t.lobby_kinds_offered = [](void*) { return L().kinds; };
    // Recorded as from>to, so moving seat 1 to seat 3 is "move_member:1>3". `members` keeps its
    // order.
    t.move_member = [](void*, int from, int to) {
      return log("move_member:" + std::to_string(from) + ">" + std::to_string(to), L().move_answer);
    };
    t.request_seat = [](void*, int to) { return log("request_seat:" + std::to_string(to), L().seat_answer); };
    t.request_swap = [](void*, int with) { return log("request_swap:" + std::to_string(with), L().swap_answer); };
    t.pending_swap = [](void*, char* name, size_t size, int* from) {
      if (!L().pending) return 0;
      // Cuts a long name to fit `size` and ends it with a null.
      std::snprintf(name, size, "%s", L().pending_name.c_str());
      *from = L().pending_from;
      return 1;
    };
    t.answer_swap = [](void*, int a) { log("answer_swap:" + std::to_string(a)); };
    t.swap_result = [](void*) { return L().swap_state; };
    // Only recorded: `swap_state` keeps its value, so swap_result goes on giving it until the test
    // resets the field.
    t.clear_swap_result = [](void*) { log("clear_swap_result"); };
    t.kick_member = [](void*, int slot) { log("kick_member:" + std::to_string(slot)); };
    t.host_may_spectate = [](void*) { return L().may_spectate; };
    return *this;
  }
  // Hosting a room.
  TestLobby& host_slots() {
    // The settings record is left out of the entry and the endpoint is only read. Name "Room", an
    // empty endpoint, password "x", lan 1 and max 4 give "create_lobby:Room||x|1|4".
    t.create_lobby = [](void*, const char* name, char* endpoint, const char* pw, RecompLauncherCSettings*, int lan,
                        int max) {
      return log(std::string("create_lobby:") + name + "|" + endpoint + "|" + pw + "|" + std::to_string(lan) + "|" +
                     std::to_string(max),
                 L().create_answer);
    };
    // This slot and lobby_kind are also set by room_slots with the same answers, so the two groups
    // can be installed together in either order.
    t.lobby_kinds_offered = [](void*) { return L().kinds; };
    t.lobby_kind = [](void*) { return L().kind; };
    t.set_lobby_kind = [](void*, int k) {
      // Stored as well as recorded, so the next lobby_kind gives the new value.
      L().kind = k;
      log("set_lobby_kind:" + std::to_string(k));
    };
    t.room_max_players = [](void*, int) { return L().max_players; };
    // Answers -1 unless the test sets `set_max_answer`, and leaves `max_players` as it is.
    t.set_max_players = [](void*, int n) { return log("set_max_players:" + std::to_string(n), L().set_max_answer); };
    t.spectators_allowed = [](void*) { return L().spectators_allowed; };
    // Stored but not recorded: check the `spectators_allowed` field, as `count` finds no entry for
    // it.
    t.set_spectators_allowed = [](void*, int on) { L().spectators_allowed = on; };
    return *this;
  }
  // Match settings, the start and the hand-off, error keys.
  TestLobby& match_slots() {
    t.leave_lobby = [](void*) { log("leave_lobby"); };
    t.input_delay = [](void*) { return L().delay; };
    // The new value does not reach `delay`, so input_delay still gives the scripted number;
    // prediction and rollback behave alike.
    t.set_input_delay = [](void*, int f) { log("set_input_delay:" + std::to_string(f)); };
    t.input_prediction = [](void*) { return L().prediction; };
    t.set_input_prediction = [](void*, int f) { log("set_input_prediction:" + std::to_string(f)); };
    t.rollback_enabled = [](void*) { return L().rollback_on; };
    t.set_rollback_enabled = [](void*, int on) { log("set_rollback_enabled:" + std::to_string(on)); };
    t.set_mods_ready = [](void*, int r) { log("set_mods_ready:" + std::to_string(r)); };
    // Does not raise `launch`. The test sets `launch` and `seat` when the hand-off should become
    // ready.
    t.start_match = [](void*, const RecompLauncherCSettings*) { return log("start_match", L().match_answer); };
    t.launch_ready = [](void*) { return L().launch; };
    t.local_seat = [](void*, RecompLauncherCNetplayLaunch* o) {
      if (!L().launch) return 0;
      *o = L().seat;
      return 1;
    };
    // Lowers the flag that launch_ready and local_seat both read, so after the release local_seat
    // answers 0 and writes nothing.
    t.release_launch = [](void*) {
      L().launch = 0;
      log("release_launch");
    };
    t.last_error = [](void*) { return L().error_key.c_str(); };
    t.clear_last_error = [](void*) {
      // Really empties the key, so an error is reported until it is cleared and then reads as "".
      // `automatch_err` is not affected.
      L().error_key.clear();
      log("clear_last_error");
    };
    t.automatch_error = [](void*) { return L().automatch_err.c_str(); };
    return *this;
  }
  // The lobby's mod plan and its downloads.
  TestLobby& plan_slots() {
    t.plan_changed = [](void*) { log("plan_changed"); };
    t.plan_count = [](void*) { return int(L().plan.size()); };
    t.plan_get = [](void*, int i, RecompLauncherCNetplayPlanEntry* o) { return get(L().plan, i, o); };
    t.plan_missing_count = [](void*) { return L().missing; };
    t.downloads_supported = [](void*) { return L().downloads; };
    t.download_all = [](void*) { return log("download_all", L().download_answer); };
    t.download_entry = [](void*, int i) { return log("download_entry:" + std::to_string(i), L().download_answer); };
    t.entry_download_state = [](void*, int i) {
      // A negative index turns into a huge size_t and fails the same test as one past the end:
      // with two states, both -1 and 2 give -1.
      return size_t(i) < L().entry_state.size() ? L().entry_state[size_t(i)] : -1;
    };
    t.download_progress = [](void*) { return L().progress; };
    return *this;
  }
};

// N comes from the array itself, so passing a plain pointer does not compile. Longer text is cut
// to N - 1 characters and a null: "pkgs" into char[4] leaves "pkg".
template <size_t N>
void put(char (&dst)[N], const char* text) {
  std::snprintf(dst, N, "%s", text);
}

// A mod provider for the lobby's dialogs: features of one package "pkg" with required files, commit_netplay's
// answer and the provider's error text. Test thread only.
struct TestMods;
inline TestMods* g_test_mods = nullptr;
struct TestMods {
  struct Feature {
    std::string id, name;
    bool enabled;
    std::vector<RecompLauncherCModResource> files;
  };
  RecompLauncherCModProvider p{};
  std::vector<Feature> features;
  // Commits succeed by default; a case for a refusal sets this to 0 and usually `error` with it.
  int commit_answer = 1;
  std::string error, committed;
  TestMods() {
    g_test_mods = this;
    p.feature_count = [](void*) { return int(M().features.size()); };
    p.feature_get = [](void*, int i, RecompLauncherCModFeature* o) {
      if (i < 0 || size_t(i) >= M().features.size()) return 0;
      const Feature& f = M().features[size_t(i)];
      *o = RecompLauncherCModFeature{};
      put(o->id, f.id.c_str());
      put(o->package_id, "pkg");
      put(o->package_name, "Pack");
      put(o->version, "1.0");
      put(o->name, f.name.c_str());
      o->enabled = f.enabled;
      return 1;
    };
    // Answers 1 and records the call whether or not the id is known, for example
    // "feature_enable:hd=0". The package id is ignored, as all features belong to one package.
    p.feature_enable = [](void*, const char*, const char* id, int on) {
      for (Feature& f : M().features)
        if (f.id == id) f.enabled = on;
      TestLobby::log(std::string("feature_enable:") + id + "=" + std::to_string(on));
      return 1;
    };
    p.feature_resource_count = [](void*, const char*, const char* id) {
      const Feature* f = M().find(id);
      // An unknown id counts as a feature without files.
      return f ? int(f->files.size()) : 0;
    };
    p.feature_resource_get = [](void*, const char*, const char* id, int j, RecompLauncherCModResource* o) {
      const Feature* f = M().find(id);
      if (!f || j < 0 || size_t(j) >= f->files.size()) return 0;
      *o = f->files[size_t(j)];
      return 1;
    };
    p.commit_netplay = [](void*, const char* disc) {
      // A null disc is stored as "", so `committed` does not tell it from an empty path. The
      // commit is not entered in `calls`.
      M().committed = disc ? disc : "";
      return M().commit_answer;
    };
    p.error = [](void*) { return M().error.c_str(); };
  }
  ~TestMods() { g_test_mods = nullptr; }
  static TestMods& M() { return *g_test_mods; }
  // Gives the first feature with this id, or null. The pointer leads into `features` and must not
  // be kept once that list changes.
  const Feature* find(const char* id) const {
    for (const Feature& f : features)
      if (f.id == id) return &f;
    return nullptr;
  }
  // Builds an entry for a feature's `files`; the fields not set here stay zero, and a test wanting
  // an optional file clears `required` afterwards.
  static RecompLauncherCModResource file(const char* id, const char* label) {
    RecompLauncherCModResource r{};
    put(r.id, id);
    put(r.label, label);
    r.required = 1;
    return r;
  }
};

}  // namespace views_test
