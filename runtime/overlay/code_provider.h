// The code provider table: how the runtime asks for overlay compiler runs. Automatic capture requests runs, the host
// frame polls, the debug server reads the status. Main thread.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxCodeProvider {
    const char* name;
    int (*configured)(void);  // a compiler command is stored
    int (*request)(void);     // start a run; 0 when refused
    int (*busy)(void);        // a run is active or its results are not yet collected
    void (*poll)(void);       // the main-thread step, once per host frame
} PsxCodeProvider;

// The active provider, or null when none is set up.
const PsxCodeProvider* code_provider_active(void);
// Replaces the provider automatic capture asks (null: code_provider_active again). Atomic.
void overlay_autocapture_set_provider(const PsxCodeProvider* provider);

#ifdef __cplusplus
}
#endif
