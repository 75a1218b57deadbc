// The controller behind each SIO0 port: the pad byte protocol (poll, configuration mode, the four pad kinds), the
// per-port pad state the host frame feeds once per vblank, the press history for mod readers and the netplay
// starting state. Called by the port's routing (pad_process_byte) and by the host frame, netplay, mods and the
// debug server through the setters and getters. Guest thread only.
//
// Index: state · kind changes and history · protocol: idle, command, reply · host setters · host getters ·
//        netplay · multitap
#include <cstring>

#include "input/sio_internal.h"

// ---- State ---------------------------------------------------------------------------------------------------------
SioPads g_pad;

namespace {

// The low digit of each identifier counts the 16-bit words that follow 0x5A: 0x41 announces one
// word (a 4-byte reply), 0x73 three words (8 bytes). The lengths set in fill_poll and command_byte
// must agree with it.
constexpr uint8_t kIdDigital = 0x41, kIdAnalog = 0x73, kIdJogcon = 0xE3, kIdNegcon = 0x23, kIdConfig = 0xF3;
// Kinds run from 0 to 3, so 0xFF cannot be mistaken for a request for a real kind.
constexpr uint8_t kNoRequest = 0xFF;

// The unsigned cast turns a negative port into a huge number, so one comparison rejects both -1
// and 2.
inline bool valid_port(int p) { return unsigned(p) <= 1; }
// The range check comes first, so the shift never sees a negative or oversized count.
inline bool connected(int p) { return valid_port(p) && (g_pad.connected >> p) & 1; }

// ---- Kind changes and history -----------------------------------------------------------------------------------
void clear_jogcon(int p) {
    g_pad.jogcon_motor_command[p] = 0;
    g_pad.jogcon_motor_strength[p] = 0;
    g_pad.jogcon_last_steering[p] = 0;
}

void clear_rumble(int p) {
    // 0xFF is neither 0 (small motor) nor 1 (large motor), so poll bytes drive no motor until the
    // guest maps one with command 0x4D.
    std::memset(g_pad.rumble_map[p], 0xFF, sizeof g_pad.rumble_map[p]);
    g_pad.rumble_small[p] = 0;
    g_pad.rumble_large[p] = 0;
}

// Switches port `p` to `kind` with the effects of a real change: a new press history and JogCon bytes, and when
// NeGcon is crossed (a different device altogether) configuration mode, the lock and the rumble map start over.
void change_kind(int p, uint8_t kind) {
    const uint8_t old = g_pad.analog[p];
    // Setting the kind a port already has keeps its press counts, so a host may repeat the same
    // setting without readers losing history.
    if (kind != old) {
        pad_reset_history(p);
        clear_jogcon(p);
    }
    // True when exactly one side is a NeGcon: analog to NeGcon crosses, digital to analog does not
    // and keeps the lock and rumble map.
    if ((kind == SIO_PAD_NEGCON) != (old == SIO_PAD_NEGCON)) {
        g_pad.in_config[p] = 0;
        g_pad.mode_locked[p] = 0;
        clear_rumble(p);
    }
    g_pad.analog[p] = kind;
}

// Runs only while the protocol is idle, so a host request never changes the kind halfway through a
// reply. A request that cannot be applied yet stays stored and is tried again at the next idle
// byte.
void apply_pending_requests() {
    for (int p = 0; p < 2; ++p) {
        const uint8_t req = g_pad.type_req[p];
        if (req == kNoRequest || g_pad.in_config[p]) continue;
        const bool crosses_negcon = (req == SIO_PAD_NEGCON) != (g_pad.analog[p] == SIO_PAD_NEGCON);
        if (g_pad.mode_locked[p] && !crosses_negcon) continue;  // the guest's lock holds it back
        change_kind(p, req);
        // Remembers which device command 0x44 returns to when the guest switches analog back on.
        // Digital and NeGcon requests leave it alone.
        if (req == SIO_PAD_ANALOG || req == SIO_PAD_JOGCON) g_pad.analog_device[p] = req;
        g_pad.type_req[p] = kNoRequest;
    }
}

uint8_t kind_id(int p) {
    // The order must follow the SIO_PAD kind values, since the kind is the index; the mask keeps
    // the index inside the table.
    static const uint8_t ids[4] = {kIdDigital, kIdAnalog, kIdJogcon, kIdNegcon};
    return ids[g_pad.analog[p] & 3];
}

// ---- Protocol ----------------------------------------------------------------------------------------------------
void end_conversation(uint8_t reply) {
    // Idling clears the response length and index, so the reply byte has to arrive by value and
    // not be looked up afterwards.
    pad_protocol_idle();
    sio_reply(reply, false);
}

void set_response(const uint8_t* bytes, uint8_t len) {
    std::memcpy(g_pad.response, bytes, len);
    // Clears the tail up to byte 7, so a shorter reply leaves no bytes of the previous one behind.
    if (len < 8) std::memset(g_pad.response + len, 0, 8 - len);
    g_pad.response_len = len;
}

// Identifier, 0x5A and the button word, low byte first.
void fill_poll_head(int p, uint8_t id) {
    g_pad.response[0] = id;
    g_pad.response[1] = 0x5A;
    // Buttons are active low: a 0 bit means pressed, and 0xFFFF means nothing is held.
    g_pad.response[2] = uint8_t(g_pad.buttons[p]);
    g_pad.response[3] = uint8_t(g_pad.buttons[p] >> 8);
}

void fill_jogcon_poll(int p, uint8_t id) {
    fill_poll_head(p, id);
    // Recentres the left X axis to -128..127, sent as a signed 16-bit value, low byte first: 0x90
    // gives 16 (10 00), 0x70 gives -16 (F0 FF).
    const int16_t s = int16_t(int(g_pad.stick[p][0]) - 128);
    const int16_t last = g_pad.jogcon_last_steering[p];
    g_pad.response[4] = uint8_t(s);
    g_pad.response[5] = uint8_t(uint16_t(s) >> 8);
    // The low bits give the direction since the previous poll: 1 when steering rose, 2 when it
    // fell, 0 when unchanged. The high digit echoes the motor command the guest last sent.
    g_pad.response[6] = uint8_t((g_pad.jogcon_motor_command[p] << 4) | (s > last ? 1 : 0) | (s < last ? 2 : 0));
    g_pad.response[7] = 0;
    // Updated whenever a poll reply is built, so the next direction is measured from here. The
    // value always fits in 8 bits.
    g_pad.jogcon_last_steering[p] = int8_t(s);
    g_pad.response_len = 8;
}

// A poll's reply: digital outside configuration mode stops after the buttons; analog (and digital in
// configuration mode) add right X, right Y, left X, left Y; a JogCon adds its steering bytes.
void fill_poll(int p, uint8_t id) {
    const uint8_t kind = g_pad.analog[p];
    if (kind == SIO_PAD_JOGCON) {
        fill_jogcon_poll(p, id);
        return;
    }
    fill_poll_head(p, id);
    if (kind == SIO_PAD_DIGITAL && !g_pad.in_config[p]) {
        g_pad.response_len = 4;
        return;
    }
    // The wire order is right stick before left, while stick[] holds left X, left Y, right X,
    // right Y; hence the indices 2, 3, 0, 1.
    g_pad.response[4] = g_pad.stick[p][2];
    g_pad.response[5] = g_pad.stick[p][3];
    g_pad.response[6] = g_pad.stick[p][0];
    g_pad.response[7] = g_pad.stick[p][1];
    g_pad.response_len = 8;
}

// Configuration replies after F3 5A: bytes 2-7 per command, for analog or digital pads and for a JogCon.
struct ConfigReply {
    uint8_t cmd;
    uint8_t pad[6], jogcon[6];
};
const ConfigReply kConfigReplies[] = {
    {0x44, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
    {0x45, {3, 0, 1, 2, 1, 0}, {1, 2, 1, 1, 1, 0}},  // pad byte 3 is the analog flag
    {0x46, {0, 0, 1, 2, 0, 0x0A}, {0, 0, 0, 0, 0, 0}},
    {0x47, {0, 0, 2, 0, 1, 0}, {0, 0, 2, 0, 1, 0}},
    {0x4C, {0, 0, 0, 4, 0, 0}, {0, 0, 0, 0, 0, 0}},
    {0x4D, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},  // the port's rumble map
    {0x4F, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
};
// The fixed legacy tables answer these in every mode, a JogCon included.
const ConfigReply kLegacyReplies[] = {
    {0x45, {3, 0, 1, 2, 1, 0}, {}},
    {0x46, {0, 0, 1, 2, 0, 0x0A}, {}},
    {0x47, {0, 0, 2, 0, 1, 0}, {}},
    {0x4C, {0, 0, 0, 4, 0, 0}, {}},
    {0x4D, {0, 0, 0, 0, 0, 0}, {}},
};

template <size_t N>
const ConfigReply* find_reply(const ConfigReply (&table)[N], uint8_t cmd) {
    for (const ConfigReply& r : table)
        if (r.cmd == cmd) return &r;
    return nullptr;
}

// Fills the configuration reply of `cmd`; false when this mode does not answer it.
bool fill_config_reply(int p, uint8_t cmd) {
    const bool legacy = g_pad.legacy_cfg;
    const ConfigReply* r = legacy ? find_reply(kLegacyReplies, cmd) : find_reply(kConfigReplies, cmd);
    // Legacy mode answers without configuration mode being entered, but its table lacks 0x44 and
    // 0x4F, so those are refused there.
    if (!r || (!legacy && !g_pad.in_config[p])) return false;
    const bool jogcon = !legacy && g_pad.analog[p] == SIO_PAD_JOGCON;
    uint8_t bytes[8] = {kIdConfig, 0x5A};
    std::memcpy(bytes + 2, jogcon ? r->jogcon : r->pad, 6);
    if (cmd == 0x45 && !jogcon) bytes[3] = g_pad.analog[p] != SIO_PAD_DIGITAL ? 1 : 0;
    // The reply carries a copy of the old map. The guest's new entries arrive during this same
    // command and go into rumble_map, so they show up only in the next 0x4D reply.
    if (cmd == 0x4D && !legacy) std::memcpy(bytes + 2, g_pad.rumble_map[p], 6);
    set_response(bytes, 8);
    return true;
}

void command_byte(uint8_t cmd) {
    g_pad.current_cmd = cmd;
    // Reply byte 0 goes out from this function, so reply_byte starts at index 1.
    g_pad.response_idx = 1;
    const int p = g_pad.active_logical;
    // Checked again because the host may have unplugged the pad since the address byte.
    if (!connected(p)) {
        end_conversation(0xFF);
        return;
    }
    const uint8_t kind = g_pad.analog[p];
    if (kind == SIO_PAD_NEGCON) {
        // A NeGcon has no configuration mode and answers polls only.
        const uint8_t bytes[8] = {kIdNegcon, 0x5A, uint8_t(g_pad.buttons[p]), uint8_t(g_pad.buttons[p] >> 8),
                                  g_pad.stick[p][0], g_pad.negcon[p][0], g_pad.negcon[p][1], g_pad.negcon[p][2]};
        set_response(bytes, 8);
        // Other commands get the identifier, and then the conversation ends.
        if (cmd != 0x42) {
            end_conversation(kIdNegcon);
            return;
        }
        g_pad.state = 2;
        sio_reply(g_pad.response[0], true);
        return;
    }
    // In configuration mode the identifier is 0xF3 whatever the kind, for polls too.
    const uint8_t id = g_pad.in_config[p] ? kIdConfig : kind_id(p);
    if (cmd == 0x42) {
        fill_poll(p, id);
    } else if (!g_pad.supports_config[p]) {
        end_conversation(kind == SIO_PAD_DIGITAL ? id : 0xFF);
        return;
    } else if (cmd == 0x43) {
        // Already in configuration mode, or in legacy mode, 0x43 answers F3 5A and six zeros.
        // Otherwise it looks like an ordinary poll, and parameter_byte enters configuration mode
        // while that reply is under way.
        if (g_pad.legacy_cfg || g_pad.in_config[p]) {
            const uint8_t bytes[8] = {kIdConfig, 0x5A};
            set_response(bytes, 8);
        } else {
            fill_poll(p, id);
        }
    } else if (!fill_config_reply(p, cmd)) {
        end_conversation(0xFF);
        return;
    }
    g_pad.state = 2;
    sio_reply(g_pad.response[0], true);
}

// What the byte at reply index `i` asks of the pad, before reply byte `i` goes back.
void parameter_byte(int p, uint8_t cmd, int i, uint8_t b) {
    const uint8_t kind = g_pad.analog[p];
    if (cmd == 0x42 && i >= 2 && i <= 7 && kind != SIO_PAD_NEGCON) {
        // The map says which motor each parameter byte drives. With a map starting 00 01, the poll
        // 01 42 00 FF 80 has FF at index 2 and 80 at index 3, so small becomes FF and large 80. A
        // 4-byte digital reply ends at index 3, so only the first two entries act there.
        const uint8_t m = g_pad.rumble_map[p][i - 2];
        if (kind == SIO_PAD_JOGCON && m == 0) {
            // One byte holds both values: 0x3A is command 3, strength 10.
            g_pad.jogcon_motor_command[p] = b >> 4;
            g_pad.jogcon_motor_strength[p] = b & 0x0F;
        } else if (m == 0) {
            g_pad.rumble_small[p] = b;
        } else if (m == 1) {
            g_pad.rumble_large[p] = b;
        }
    }
    if (cmd == 0x4D && i >= 2 && i <= 7) g_pad.rumble_map[p][i - 2] = b;
    // The parameter at index 2 selects what bytes 4 to 7 will say. They have not been sent yet, so
    // the stored response can still be patched.
    if (kind == SIO_PAD_JOGCON && i == 2) {
        uint8_t* r = g_pad.response;
        if (cmd == 0x46 && b == 0x01) r[4] = 0x01, r[5] = 0x01, r[6] = 0x01, r[7] = 0x14;
        if (cmd == 0x46 && b == 0x00) r[4] = 0x01, r[5] = 0x02, r[6] = 0x00, r[7] = 0x0A;
        if (cmd == 0x47 && b != 0) std::memset(r + 4, 0, 4);
        if (cmd == 0x4C && b == 0x01) r[4] = 0x03;
        if (cmd == 0x4C && b == 0x00) r[5] = 0x04;
    }
    // Legacy mode stops here: rumble bytes and the 0x4D map above are still taken, but the guest
    // cannot change configuration mode, the kind or the lock.
    if (g_pad.legacy_cfg) return;
    // Any value other than 1 leaves configuration mode. The current reply is already built, so the
    // change shows from the next command on.
    if (cmd == 0x43 && i == 2) g_pad.in_config[p] = b == 0x01;
    if (cmd == 0x44 && i == 2) {
        change_kind(p, b == 0x01 ? g_pad.analog_device[p] : uint8_t(SIO_PAD_DIGITAL));
        // The guest's own choice replaces a host request still waiting, which would otherwise undo
        // it later.
        g_pad.type_req[p] = kNoRequest;
    }
    if (cmd == 0x44 && i == 3) {
        // Values other than 2 and 3 leave the lock as it was.
        if (b == 0x03) g_pad.mode_locked[p] = 1;
        if (b == 0x02) g_pad.mode_locked[p] = 0;
    }
}

void reply_byte(uint8_t b) {
    const int i = g_pad.response_idx;
    const int p = g_pad.active_logical;
    if (valid_port(p)) parameter_byte(p, g_pad.current_cmd, i, b);
    if (i >= g_pad.response_len) {
        end_conversation(0xFF);
        return;
    }
    const uint8_t reply = g_pad.response[i];
    const bool last = i == g_pad.response_len - 1;
    // For a digital poll of length 4, indices 1 and 2 continue and index 3 ends the conversation.
    // The reply was copied out beforehand because idling resets the response state.
    if (last) pad_protocol_idle();
    else g_pad.response_idx = uint8_t(i + 1);
    sio_reply(reply, !last);
}

void store_sticks(int p, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    g_pad.stick[p][0] = lx;
    g_pad.stick[p][1] = ly;
    g_pad.stick[p][2] = rx;
    g_pad.stick[p][3] = ry;
}

}  // namespace

void pad_reset_history(int p) {
    PSXResolvedDigitalPad& h = g_pad.history[p];
    std::memset(h.press_counts, 0, sizeof h.press_counts);
    // The generation skips 0 when it wraps, so it is never 0 after a reset.
    if (++h.generation == 0) h.generation = 1;
    // Buttons already down count as held, so the next state update does not report them as new
    // presses.
    h.held = uint16_t(~g_pad.buttons[p]);
}

void pad_protocol_idle(void) {
    g_pad.state = 0;
    g_pad.response_len = 0;
    g_pad.response_idx = 0;
    g_pad.current_cmd = 0;
}

void pad_init(void) {
    // The assignment below wipes the whole record, so the generations are saved first; the resets
    // then advance them, 5 becoming 6.
    const PSXResolvedDigitalPad h0 = g_pad.history[0], h1 = g_pad.history[1];
    g_pad = SioPads{};
    // A power-on is a reset of the press history: its generation moves on, so a reader never mistakes the new
    // record for the one it saw before.
    g_pad.history[0].generation = h0.generation;
    g_pad.history[1].generation = h1.generation;
    pad_reset_history(0);
    pad_reset_history(1);
}

void pad_process_byte(uint8_t byte) {
    switch (g_pad.state) {
    case 0:
        apply_pending_requests();
        if (byte == 0x01 && connected(g_sio.selected_slot)) {
            // The port is latched for the whole conversation; later bytes use it and not the
            // selected slot.
            g_pad.active_logical = g_sio.selected_slot;
            g_pad.state = 1;
            sio_reply(0xFF, true);
        } else {
            sio_reply(0xFF, false);
        }
        return;
    case 1:
        command_byte(byte);
        return;
    default:
        reply_byte(byte);
        return;
    }
}

extern "C" {

// ---- Host setters --------------------------------------------------------------------------------------------------
void sio_set_pad_connected(int p, int on) {
    if (!valid_port(p)) return;
    const uint8_t bit = uint8_t(1u << p);
    const bool was = (g_pad.connected & bit) != 0;
    // Repeating the current state does nothing, so a host may call this every frame without
    // resetting the history.
    if (was == (on != 0)) return;
    if (on) g_pad.connected |= bit;
    else g_pad.connected &= uint8_t(~bit);
    pad_reset_history(p);
    if (!on) {
        g_pad.rumble_small[p] = 0;
        g_pad.rumble_large[p] = 0;
        clear_jogcon(p);
    }
}

void sio_connect_pad(int p) {
    // Unlike sio_set_pad_connected, this leaves the press history untouched.
    if (valid_port(p)) g_pad.connected |= uint8_t(1u << p);
}

void sio_set_pad_state_slot(int p, uint16_t buttons) {
    if (!valid_port(p)) return;
    PSXResolvedDigitalPad& h = g_pad.history[p];
    const uint32_t pressed = uint16_t(~buttons);
    // Counts only buttons that were up before: after 0xFFFF, a word of 0xFFFE adds one press to
    // button 0, and repeating 0xFFFE adds none.
    const uint32_t edges = pressed & ~h.held;
    for (int i = 0; i < 16; ++i)
        if (edges & (1u << i)) h.press_counts[i]++;
    h.held = pressed;
    g_pad.buttons[p] = buttons;
}

void sio_set_pad_state(uint16_t buttons) { sio_set_pad_state_slot(0, buttons); }

void sio_set_pad_sticks(int p, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (valid_port(p)) store_sticks(p, lx, ly, rx, ry);
}

void sio_set_pad_negcon(int p, uint8_t a0, uint8_t a1, uint8_t a2) {
    if (!valid_port(p)) return;
    g_pad.negcon[p][0] = a0;
    g_pad.negcon[p][1] = a1;
    g_pad.negcon[p][2] = a2;
}

void sio_set_pad_analog(int p, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!valid_port(p)) return;
    // Takes effect at once, even when the guest has locked the mode.
    change_kind(p, analog ? SIO_PAD_ANALOG : SIO_PAD_DIGITAL);
    if (analog) g_pad.analog_device[p] = SIO_PAD_ANALOG;
    g_pad.type_req[p] = kNoRequest;
    store_sticks(p, lx, ly, rx, ry);
}

void sio_set_pad_type(int p, int kind, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!valid_port(p)) return;
    // Negative or unknown kinds become digital.
    const uint8_t k = unsigned(kind) > 3 ? uint8_t(SIO_PAD_DIGITAL) : uint8_t(kind);
    if (k == SIO_PAD_JOGCON) g_pad.supports_config[p] = 1;
    change_kind(p, k);
    if (k == SIO_PAD_ANALOG || k == SIO_PAD_JOGCON) g_pad.analog_device[p] = k;
    g_pad.type_req[p] = kNoRequest;
    store_sticks(p, lx, ly, rx, ry);
}

void sio_request_pad_type(int p, int kind) {
    if (!valid_port(p)) return;
    const uint8_t k = unsigned(kind) > 3 ? uint8_t(SIO_PAD_DIGITAL) : uint8_t(kind);
    if (k == SIO_PAD_JOGCON) g_pad.supports_config[p] = 1;
    // Asking for the current kind cancels an earlier request that is still waiting.
    g_pad.type_req[p] = k == g_pad.analog[p] ? kNoRequest : k;
}

void sio_set_pad_config_capable(int p, int capable) {
    if (!valid_port(p)) return;
    g_pad.supports_config[p] = capable ? 1 : 0;
    if (!capable) {
        // Without configuration support 0x43 is refused, so a pad left in configuration mode could
        // never get out.
        g_pad.in_config[p] = 0;
        g_pad.rumble_small[p] = 0;
        g_pad.rumble_large[p] = 0;
    }
}

void sio_set_legacy_cfg(int on) {
    g_pad.legacy_cfg = on ? 1 : 0;
    g_pad.in_config[0] = 0;
    g_pad.in_config[1] = 0;
}

int sio_get_legacy_cfg(void) { return g_pad.legacy_cfg; }

// ---- Host getters --------------------------------------------------------------------------------------------------
uint16_t sio_get_pad_buttons(void) { return g_pad.buttons[0]; }

// An invalid port gives -1, the same bits as 0xFFFF: no button pressed.
int16_t sio_get_pad_buttons_slot(int p) { return valid_port(p) ? int16_t(g_pad.buttons[p]) : int16_t(-1); }

int sio_get_pad_connected(int p) { return connected(p) ? 1 : 0; }

int sio_get_pad_analog(int p) { return valid_port(p) ? g_pad.analog[p] : 0; }

void sio_get_pad_sticks(int p, uint8_t out[4]) {
    if (!out) return;
    if (!valid_port(p)) {
        std::memset(out, 0x80, 4);
        return;
    }
    std::memcpy(out, g_pad.stick[p], 4);
}

void sio_get_pad_negcon(int p, uint8_t out[3]) {
    if (!out) return;
    if (!valid_port(p)) {
        std::memset(out, 0, 3);
        return;
    }
    std::memcpy(out, g_pad.negcon[p], 3);
}

int sio_get_pad_mode_locked(int p) { return valid_port(p) ? g_pad.mode_locked[p] : 0; }

uint8_t sio_get_pad_rumble(int p, uint8_t* small_motor, uint8_t* large_motor) {
    // An unplugged pad reports 0 for both motors. Either pointer may be null; the small motor is
    // also the return value.
    const bool on = connected(p);
    const uint8_t s = on ? g_pad.rumble_small[p] : 0, l = on ? g_pad.rumble_large[p] : 0;
    if (small_motor) *small_motor = s;
    if (large_motor) *large_motor = l;
    return s;
}

uint8_t sio_get_pad_jogcon_motor(int p, uint8_t* command, uint8_t* strength) {
    const bool on = connected(p) && g_pad.analog[p] == SIO_PAD_JOGCON;
    const uint8_t c = on ? g_pad.jogcon_motor_command[p] : 0, s = on ? g_pad.jogcon_motor_strength[p] : 0;
    if (command) *command = c;
    if (strength) *strength = s;
    return c;
}

int32_t sio_get_resolved_digital_pad(int p, PSXResolvedDigitalPad* out) {
    // On 0 the output is left unwritten, so callers must check the result first.
    if (!out || !connected(p) || g_pad.analog[p] != SIO_PAD_DIGITAL) return 0;
    *out = g_pad.history[p];
    return 1;
}

// ---- Netplay -------------------------------------------------------------------------------------------------------
uint8_t sio_netplay_canonicalize_session_pads(void) {
    pad_protocol_idle();
    g_sio.selected_slot = 0;
    g_pad.active_logical = 0;
    std::memset(g_pad.response, 0, sizeof g_pad.response);
    // Releases the port, so the next byte is routed by its address again.
    if (g_sio.active_device == SIO_DEV_PAD) g_sio.active_device = SIO_DEV_NONE;
    for (int p = 0; p < 2; ++p) {
        std::memset(g_pad.stick[p], 0x80, 4);
        g_pad.supports_config[p] = 1;
        g_pad.analog_device[p] = SIO_PAD_ANALOG;
        // A port that is already digital keeps its press counts and generation.
        if (g_pad.analog[p] != SIO_PAD_DIGITAL) {
            pad_reset_history(p);
            clear_jogcon(p);
        }
        g_pad.analog[p] = SIO_PAD_DIGITAL;
        // Must follow the reset above, which derives held from the old buttons; 0 matches the
        // 0xFFFF set next.
        g_pad.history[p].held = 0;
        g_pad.buttons[p] = 0xFFFF;
        g_pad.in_config[p] = 0;
        g_pad.mode_locked[p] = 0;
        g_pad.type_req[p] = kNoRequest;
        clear_rumble(p);
    }
    g_pad.connected = 3;
    return g_pad.connected;
}

// ---- Multitap (an inert interface) ---------------------------------------------------------------------------------
void sio_set_multitap(int) {}
void sio_set_multitap_port(int) {}
int sio_get_multitap(void) { return 0; }
int sio_get_multitap_port(void) { return 0; }
int sio_pad_on_multitap(int) { return 0; }
int sio_set_multitap_analog(int on) {
    g_pad.multitap_analog_hack = on ? 1 : 0;
    return g_pad.multitap_analog_hack;
}
int sio_get_multitap_analog(void) { return g_pad.multitap_analog_hack; }

}  // extern "C"
