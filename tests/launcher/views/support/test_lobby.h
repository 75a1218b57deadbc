// A lobby service for the netplay pages' tests: it stands in for the lobby server no part of this system supplies,
// not for the views. Every slot of the netplay table stays null until a case scripts its group; each slot answers
// from the fields below and records its call ("name" or "name:argument") in `calls`. One instance at a time (the slots find it through `g_test_lobby`). Test thread only.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "recomp_launcher.h"

namespace views_test {

struct TestLobby;
inline TestLobby* g_test_lobby = nullptr;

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

  TestLobby() { g_test_lobby = this; }
  ~TestLobby() { g_test_lobby = nullptr; }
  static TestLobby& L() { return *g_test_lobby; }
  static int log(const std::string& s, int answer = 0) {
    L().calls.push_back(s);
    return answer;
  }
  int count(const std::string& call) const {
    int n = 0;
    for (const std::string& c : calls) n += c == call || c.rfind(call + ":", 0) == 0;
    return n;
  }
  std::string last(const std::string& call) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->rfind(call + ":", 0) == 0) return it->substr(call.size() + 1);
    return "";
  }
  template <class R>
  static int get(const std::vector<R>& v, int i, R* out) {
    if (i < 0 || size_t(i) >= v.size()) return 0;
    *out = v[size_t(i)];
    return 1;
  }

  // The lobby server: connection, names, the lobby list, addresses, joining.
  TestLobby& lobby_slots() {
    t.pump = [](void*) {};
    t.lobby_url = [](void*) { return L().url.c_str(); };
    t.set_lobby_url = [](void*, const char* u) { log(std::string("set_lobby_url:") + u); };
    t.connect = [](void*) { log("connect"); };
    t.is_connected = [](void*) { return L().connected; };
    t.is_connecting = [](void*) { return L().connecting; };
    t.set_player_name = [](void*, const char* n) { log(std::string("set_player_name:") + n); };
    t.refresh_lobbies = [](void*) { log("refresh_lobbies"); };
    t.lobby_count = [](void*) { return int(L().lobbies.size()); };
    t.lobby_get = [](void*, int i, RecompLauncherCNetplayLobby* o) { return get(L().lobbies, i, o); };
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
    t.start_signin = [](void*) { return log("start_signin", L().start_answer); };
    t.signin_state = [](void*) { return L().signin; };
    t.account_name = [](void*) { return L().account.c_str(); };
    t.account_handle = [](void*) { return L().handle.c_str(); };
    t.signin_error = [](void*) { return L().signin_err.c_str(); };
    t.sign_out = [](void*) { log("sign_out"); };
    t.set_display_name = [](void*, const char* n) { return log(std::string("set_display_name:") + n); };
    t.name_rejected = [](void*, const char* n) { return log(std::string("name_rejected:") + n, L().name_refused); };
    return *this;
  }
  TestLobby& chat_slots() {
    t.server_chat_send = [](void*, const char* s) { return log(std::string("server_chat_send:") + s, L().send_answer); };
    t.server_chat_count = [](void*) { return int(L().chat.size()); };
    t.server_chat_get = [](void*, int i, RecompLauncherCNetplayChatLine* o) { return get(L().chat, i, o); };
    t.online_count = [](void*) { return int(L().online.size()); };
    t.online_get = [](void*, int i, RecompLauncherCNetplayPresence* o) { return get(L().online, i, o); };
    t.report_messages = [](void*, const char* const* ids, int n, const char* reason, const char* note) {
      std::string s = "report_messages:" + std::to_string(n);
      for (int i = 0; i < n; ++i) s += std::string("|") + ids[i];
      return log(s + "|" + reason + "|" + note, L().report_answer);
    };
    t.set_blocked_accounts = [](void*, const char* ids) { log(std::string("set_blocked_accounts:") + ids); };
    return *this;
  }
  TestLobby& automatch_slots() {
    t.automatch_offered = [](void*) { return 1; };
    t.queue_count = [](void*) { return int(L().queues.size()); };
    t.queue_get = [](void*, int i, RecompLauncherCNetplayQueue* o) { return get(L().queues, i, o); };
    t.join_queue = [](void*, const char* id) { return log(std::string("join_queue:") + id); };
    t.leave_queue = [](void*) { log("leave_queue"); };
    t.automatch_state = [](void*) { return L().automatch; };
    t.match_offer = [](void*, RecompLauncherCNetplayMatchOffer* o) {
      if (!L().has_offer) return 0;
      *o = L().offer;
      return 1;
    };
    t.answer_match = [](void*, int a) { log("answer_match:" + std::to_string(a)); };
    return *this;
  }
};

template <size_t N>
void put(char (&dst)[N], const char* text) {
  std::snprintf(dst, N, "%s", text);
}

}  // namespace views_test
