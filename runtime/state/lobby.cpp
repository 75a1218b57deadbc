// The lobby interface of this build, which has no lobby client: nothing connects, every list is empty and every
// record stays zero; the endpoint setting, seat range, spectator base, session BIOS answer and error texts are
// real. Called by the host front end around a session and by the launcher. Main thread.
#include "state/lobby.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Ours and on the loopback interface, so that nothing reaches the network: no lobby service exists for this build.
constexpr const char* kBuiltinLobbyUrl = "ws://127.0.0.1:7785/lobby";

void put_text(char* out, size_t size, const char* text) {
    if (out && size) std::snprintf(out, size, "%s", text);
}

}  // namespace

#define PSX_LOBBY_DEFINE_MINUS_ONE(ret, name, params, args) \
    ret name params { return -1; }
#define PSX_LOBBY_DEFINE_ZERO(ret, name, params, args) \
    ret name params { return 0; }
#define PSX_LOBBY_DEFINE_TEXT(name, params, args) \
    const char* name params { return ""; }
#define PSX_LOBBY_DEFINE_RECORD(type, name) \
    const type* name(void) {                \
        static const type record = {};      \
        return &record;                     \
    }
#define PSX_LOBBY_DEFINE_NOTHING(name, params, args) \
    void name params {}

extern "C" {

PSX_LOBBY_MINUS_ONE(PSX_LOBBY_DEFINE_MINUS_ONE)
PSX_LOBBY_ZERO(PSX_LOBBY_DEFINE_ZERO)
PSX_LOBBY_EMPTY_TEXT(PSX_LOBBY_DEFINE_TEXT)
PSX_LOBBY_RECORD(PSX_LOBBY_DEFINE_RECORD)
PSX_LOBBY_NOTHING(PSX_LOBBY_DEFINE_NOTHING)

const char* psx_lobby_default_url(void) {
    const char* v = std::getenv("PSX_NET_LOBBY_URL");
    return v && *v ? v : kBuiltinLobbyUrl;
}

const char* psx_lobby_game_version(void) { return "0.1.0"; }

int psx_lobby_seat_valid(int seat) { return unsigned(seat) < 8u; }

int psx_lobby_spectator_slot_base(void) { return 64; }

int psx_lobby_settle_session_bios(char* token, size_t token_size, uint32_t* crc, char* text, size_t text_size) {
    // "openbios" and its terminator: a shorter buffer could only hold a cut token, which names no BIOS.
    if (!token || token_size < 9) return -1;
    put_text(token, token_size, "openbios");
    if (crc) *crc = 0;
    put_text(text, text_size, "");
    return 0;
}

int psx_lobby_replay_room(const char*, char* text, size_t size, int) {
    put_text(text, size, "this build has no lobby client");
    return -1;
}

int psx_lobby_ingest_record(const char*, char* text, size_t size, int) {
    put_text(text, size, "this build has no lobby client");
    return -1;
}

int psx_lobby_json_str(const char*, const char*, char* text, size_t size) {
    put_text(text, size, "");
    return 0;
}

int psx_lobby_mod_xfer_failed(char* text, size_t size) {
    put_text(text, size, "");
    return 0;
}

}  // extern "C"
