// The netplay start configuration: its defaults and the environment overrides. Called by the host front end at
// start-up, before its --net- options are applied. Main thread.
#include <cstdlib>
#include <cstring>

#include "core/machine_hook_calls.h"
#include "state/netplay.h"

namespace {

// The variable's value when it is set and not empty, else null.
const char* env_value(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

void env_signed(const char* name, int32_t* field) {
    if (const char* v = env_value(name)) *field = int32_t(std::strtol(v, nullptr, 10));
}

// On unless the value starts with '0'.
void env_flag(const char* name, int32_t* field) {
    if (const char* v = env_value(name)) *field = v[0] != '0';
}

void env_address(const char* name, char (&field)[64]) {
    if (const char* v = env_value(name)) {
        std::strncpy(field, v, sizeof field - 1);
        field[sizeof field - 1] = '\0';
    }
}

}  // namespace

extern "C" {

void psx_netplay_config_defaults(PsxNetplayConfig* config) {
    if (!config) return;
    std::memset(config, 0, sizeof *config);
    config->slots = 2;
    config->input_player = -1;
    config->delay = 2;
    config->prediction = 4;
    config->host_spectates = 0;
    config->session_id = 1;
    std::strcpy(config->bind, "0.0.0.0:7777");
}

void psx_netplay_apply_env(PsxNetplayConfig* config) {
    if (!config) return;
    env_flag("PSX_NETPLAY", &config->enabled);
    env_signed("PSX_NET_SLOT", &config->slot);
    env_signed("PSX_NET_SLOTS", &config->slots);
    env_signed("PSX_NET_INPUT_PLAYER", &config->input_player);
    env_signed("PSX_NET_DELAY", &config->delay);
    env_signed("PSX_NET_PREDICTION", &config->prediction);
    if (const char* v = env_value("PSX_NET_SESSION_ID")) config->session_id = uint32_t(std::strtoul(v, nullptr, 10));
    env_address("PSX_NET_BIND", config->bind);
    env_address("PSX_NET_PEER", config->peer);
    if (const char* v = env_value("PSX_NET_TRANSPORT")) {
        if (!std::strcmp(v, "ice") || !std::strcmp(v, "ICE")) config->transport = 1;
        else if (!std::strcmp(v, "lan") || !std::strcmp(v, "LAN")) config->transport = 2;
    }
    env_flag("PSX_NET_FORCE_TURN", &config->force_turn);
    if (const char* v = env_value("PSX_NET_MODE")) {
        if (!std::strcmp(v, "rollback") || !std::strcmp(v, "rb")) config->mode = 1;
        else if (!std::strcmp(v, "delay") || !std::strcmp(v, "delay-sync")) config->mode = 0;
    }
    env_flag("PSX_NET_GUEST_MEMCARD", &config->guest_memcard);
    env_flag("PSX_NET_HOST_SPECTATES", &config->host_spectates);
    // Rollback needs the title's netplay profile to re-simulate frames; without it every peer runs in lockstep.
    if (!psx_mod_netplay_rollback_supported()) config->mode = 0;
}

}  // extern "C"
