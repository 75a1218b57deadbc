// The lobby interface: matchmaking (lobby server, rooms, seats, spectators, chat, readiness, automatic matching,
// ICE and relay connectivity, mod, BIOS and memory-card offers) and the match capabilities the mod runtime and the
// host front end read before a session. This build has no lobby client: every operation answers that nothing is
// connected and nothing is available. Real here: the lobby endpoint setting, the seat range, the spectator slot
// base, the session BIOS answer and the error texts. Main thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The capabilities agreed for a match. Nothing writes the record in this build, so `valid` is always 0 and every
// reader takes its no-offer branch.
typedef struct PsxLobbyMatchCaps {
    int32_t valid;                 // non-zero when the record holds the host's agreed offer
    int32_t aspect_width, aspect_height;
    char plan_fingerprint[65];     // 64 lower-case hexadecimal digits
    int32_t package_count;         // 0 to 12
    struct {
        char id[96];
        char version[96];
        char features[392];
    } packages[12];
} PsxLobbyMatchCaps;

// How the launcher joined a match: valid, and whether this peer is the relay hub of an ICE session.
typedef struct PsxLobbyJoinInfo {
    int32_t valid;
    int32_t relay_hub;
} PsxLobbyJoinInfo;
// The offers and credentials a lobby would exchange; always empty here.
typedef struct PsxLobbyOffer {
    int32_t valid;
} PsxLobbyOffer;

// ---- Real behaviours ----------------------------------------------------------------------------------------------
// PSX_NET_LOBBY_URL when set and not empty, else the built-in endpoint (a loopback WebSocket address: no lobby
// service exists for this build).
const char* psx_lobby_default_url(void);
const char* psx_lobby_game_version(void);  // "0.1.0"
int psx_lobby_seat_valid(int seat);        // 1 for seats 0 to 7
int psx_lobby_spectator_slot_base(void);   // spectators are numbered from slot 64
// The BIOS every player of the session boots: -1 when the token buffer is missing or shorter than 9 bytes;
// otherwise "openbios", *crc 0 (when given) and an empty text (when given), answer 0.
int psx_lobby_settle_session_bios(char* token, size_t token_size, uint32_t* crc, char* text, size_t text_size);
// Write "this build has no lobby client" and answer -1.
int psx_lobby_replay_room(const char* room, char* text, size_t size, int flags);
int psx_lobby_ingest_record(const char* record, char* text, size_t size, int flags);
// Write an empty text and answer 0.
int psx_lobby_json_str(const char* json, const char* key, char* text, size_t size);
int psx_lobby_mod_xfer_failed(char* text, size_t size);

// ---- Inert operations, by their answer -----------------------------------------------------------------------------
#define PSX_LOBBY_MINUS_ONE(X)                                                                            \
    X(int, psx_lobby_connect, (void), ()) X(int, psx_lobby_create, (void), ()) X(int, psx_lobby_join, (void), ()) \
    X(int, psx_lobby_leave, (void), ()) X(int, psx_lobby_ice_take_hub, (void), ())                        \
    X(int, psx_lobby_kick, (void), ()) X(int, psx_lobby_spectator_slot, (void), ())                        \
    X(int, psx_lobby_local_wire_slot, (void), ()) X(int, psx_lobby_move_member, (void), ())                \
    X(int, psx_lobby_mod_xfer_start, (void), ()) X(int, psx_lobby_mod_xfer_progress, (void), ())           \
    X(int, psx_lobby_set_match_caps, (void), ()) X(int, psx_lobby_member_latency_ms, (void), ())           \
    X(int, psx_lobby_send_server_chat, (void), ()) X(int, psx_lobby_send_signal, (void), ())               \
    X(int, psx_lobby_request_turn_credentials, (void), ()) X(int, psx_lobby_set_ready, (const void*), (nullptr)) \
    X(int, psx_lobby_send_chat, (void), ()) X(int, psx_lobby_report_chat, (void), ())                      \
    X(int, psx_lobby_set_blocks, (void), ()) X(int, psx_lobby_automatch_request_rulesets, (void), ())      \
    X(int, psx_lobby_automatch_queue, (void), ()) X(int, psx_lobby_automatch_cancel, (void), ())           \
    X(int, psx_lobby_automatch_accept, (void), ()) X(int, psx_lobby_seat_move_self, (void), ())            \
    X(int, psx_lobby_seat_swap_request, (void), ()) X(int, psx_lobby_seat_swap_respond, (void), ())        \
    X(int, psx_lobby_request_start, (void), ()) X(int, psx_lobby_ready_message, (void), ())                \
    X(int, psx_lobby_start_message, (void), ())

#define PSX_LOBBY_ZERO(X)                                                                                   \
    X(int, psx_lobby_connected, (void), ()) X(int, psx_lobby_connecting, (void), ())                        \
    X(int, psx_lobby_list_count, (void), ()) X(int, psx_lobby_list_get, (void), ())                         \
    X(int, psx_lobby_online_count, (void), ()) X(int, psx_lobby_online_get, (void), ())                     \
    X(int, psx_lobby_relay_host_pref, (void), ()) X(int, psx_lobby_host_relay_status, (void), ())           \
    X(int, psx_lobby_relay_via_ice_pref, (void), ()) X(int, psx_lobby_ice_available, (void), ())            \
    X(int, psx_lobby_host_ice_status, (void), ()) X(int, psx_lobby_ice_take_guest_agent, (void), ())        \
    X(int, psx_lobby_allow_spectators_pref, (void), ()) X(int, psx_lobby_allow_spectators, (void), ())      \
    X(int, psx_lobby_max_spectators, (void), ()) X(int, psx_lobby_spectator_count, (void), ())              \
    X(int, psx_lobby_local_is_spectator, (void), ()) X(int, psx_lobby_in_lobby, (void), ())                 \
    X(int, psx_lobby_is_host, (void), ()) X(int, psx_lobby_need_mods_count, (void), ())                     \
    X(int, psx_lobby_need_mods_get, (void), ()) X(int, psx_lobby_need_mods_can_transfer, (void), ())        \
    X(int, psx_lobby_encode_match_caps, (void), ()) X(int, psx_lobby_decode_match_caps, (void), ())         \
    X(int, psx_lobby_member_count, (void), ()) X(int, psx_lobby_member_get, (void), ())                     \
    X(int, psx_lobby_server_chat_count, (void), ()) X(int, psx_lobby_server_chat_get, (void), ())           \
    X(int, psx_lobby_member_is_host, (void), ()) X(int, psx_lobby_poll_signal, (void), ())                  \
    X(int, psx_lobby_local_ready, (void), ()) X(int, psx_lobby_all_ready, (void), ())                       \
    X(int, psx_lobby_automatch_available, (void), ()) X(int, psx_lobby_automatch_ruleset_count, (void), ()) \
    X(int, psx_lobby_automatch_ruleset_get, (void), ()) X(int, psx_lobby_automatch_state, (void), ())       \
    X(int, psx_lobby_automatch_queued_secs, (void), ()) X(int, psx_lobby_automatch_pool, (void), ())        \
    X(int, psx_lobby_automatch_found_get, (void), ()) X(int, psx_lobby_automatch_room, (void), ())          \
    X(int, psx_lobby_seat_swap_incoming, (void), ()) X(int, psx_lobby_seat_swap_outgoing, (void), ())       \
    X(int, psx_lobby_chat_count, (void), ()) X(int, psx_lobby_chat_get, (void), ())                         \
    X(int, psx_lobby_handoff_active, (void), ()) X(int, psx_lobby_launch_pending, (void), ())

#define PSX_LOBBY_EMPTY_TEXT(X)                                                                          \
    X(psx_lobby_display_name, (void), ()) X(psx_lobby_player_id, (void), ()) X(psx_lobby_disc_fp, (void), ()) \
    X(psx_lobby_ice_launch_error, (void), ()) X(psx_lobby_host_player_id, (void), ())                    \
    X(psx_lobby_automatch_error, (void), ())

// X(record type, name): each answers a static record that stays zero.
#define PSX_LOBBY_RECORD(X)                                                                     \
    X(PsxLobbyJoinInfo, psx_lobby_join_info) X(PsxLobbyMatchCaps, psx_lobby_match_caps)         \
    X(PsxLobbyOffer, psx_lobby_mod_offer) X(PsxLobbyOffer, psx_lobby_turn_credentials)          \
    X(PsxLobbyOffer, psx_lobby_bios_offer) X(PsxLobbyOffer, psx_lobby_memcard_offer)

#define PSX_LOBBY_NOTHING(X)                                                                               \
    X(psx_lobby_disconnect, (void), ()) X(psx_lobby_set_display_name, (const char*), (""))                 \
    X(psx_lobby_pump, (void), ()) X(psx_lobby_request_list, (void), ())                                    \
    X(psx_lobby_set_game_identity, (const char*), ("")) X(psx_lobby_set_disc_fp, (const char*), (""))      \
    X(psx_lobby_set_max_slots, (int), (2)) X(psx_lobby_set_relay_host_pref, (int), (1))                    \
    X(psx_lobby_host_relay_release_port, (void), ()) X(psx_lobby_set_relay_via_ice_pref, (int), (1))       \
    X(psx_lobby_ice_discard, (void), ()) X(psx_lobby_ice_destroy_agent, (void), ())                        \
    X(psx_lobby_set_allow_spectators, (int), (1)) X(psx_lobby_set_mod_offer, (const void*), (nullptr))     \
    X(psx_lobby_mod_xfer_cancel, (void), ()) X(psx_lobby_set_local_match_caps, (const PsxLobbyMatchCaps*), (nullptr)) \
    X(psx_lobby_resume_waiting_room_rtt, (void), ()) X(psx_lobby_clear_signals, (void), ())                \
    X(psx_lobby_set_ice_signal_accept, (int), (1)) X(psx_lobby_set_bios_offer, (const void*), (nullptr))   \
    X(psx_lobby_set_memcard_offer, (const void*), (nullptr)) X(psx_lobby_automatch_refuse_local, (void), ()) \
    X(psx_lobby_seat_swap_clear, (void), ()) X(psx_lobby_chat_clear, (void), ())                           \
    X(psx_lobby_set_last_error, (const char*), ("")) X(psx_lobby_clear_launch_pending, (void), ())

#define PSX_LOBBY_DECLARE_VALUE(ret, name, params, args) ret name params;
#define PSX_LOBBY_DECLARE_TEXT(name, params, args) const char* name params;
#define PSX_LOBBY_DECLARE_RECORD(type, name) const type* name(void);
#define PSX_LOBBY_DECLARE_NOTHING(name, params, args) void name params;
PSX_LOBBY_MINUS_ONE(PSX_LOBBY_DECLARE_VALUE)
PSX_LOBBY_ZERO(PSX_LOBBY_DECLARE_VALUE)
PSX_LOBBY_EMPTY_TEXT(PSX_LOBBY_DECLARE_TEXT)
PSX_LOBBY_RECORD(PSX_LOBBY_DECLARE_RECORD)
PSX_LOBBY_NOTHING(PSX_LOBBY_DECLARE_NOTHING)

#ifdef __cplusplus
}
#endif
