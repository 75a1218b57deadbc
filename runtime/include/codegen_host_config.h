/* The title's descriptor for the code-generation host: which project it belongs to, what the rebuild builds and the
 * texts the launcher shows for the generate actions. The generated game module defines one instance
 * (`kCodegenConfig`) and hands it to the host; the host only reads it. Shared by generated C and the runtime. */
#ifndef TOVRIK_CODEGEN_HOST_CONFIG_H
#define TOVRIK_CODEGEN_HOST_CONFIG_H

#ifdef __cplusplus
extern "C" {
#endif

/* Fields 0-8: null or empty selects the host's default. Fields 9 and 10 are required (a record without them counts
 * as no configuration). Fields 12 and 13: only a null pointer selects the default. Field 11 is not read by the host. */
typedef struct CodegenHostConfig {
    const char* display_name;          /* 0: name in the self-check report and the rebuild console title */
    const char* project_root_env;      /* 1: variable naming the project root */
    const char* build_dir_env;         /* 2: variable naming the build folder */
    const char* force_setup_env;       /* 3: variable forcing the setup wizard */
    const char* cli_script;            /* 4: code generator CLI script, relative to the root */
    const char* project_marker;        /* 5: file that (with the CLI script) marks a project root */
    const char* game_toml;             /* 6: title description given to the code generator */
    const char* game_dispatch_source;  /* 7: generated dispatch source, relative to the root; the generation marker */
    const char* build_dir_name;        /* 8: preferred build folder name under the root */
    const char* cmake_target;          /* 9: CMake target the rebuild builds */
    const char* exe_basename;          /* 10: base name of the product executable */
    const char* build_note_direct;     /* 11: description of a direct CMake build */
    const char* generate_rebuild_note; /* 12: description of "Generate & rebuild…" */
    const char* generate_only_note;    /* 13: description of "Generate sources…" without a build folder */
} CodegenHostConfig;

/* The title glue's code-generation actions, which the generated game module defines with the descriptor above
 * (a program built without a title has none: its callers take them as weak references and test them for null). */
struct RecompLauncherCGameInfo;
/* A set-up build without generated code hands the run to the product build (ends the process). */
void psx_game_codegen_forward_if_built(int argc, char** argv);
/* The code-generation actions of the launcher's game record (generate, rebuild, BIOS preparation offers). */
int psx_game_codegen_setup_apply(struct RecompLauncherCGameInfo* info);
/* Starts the build the launcher just generated or rebuilt, with `disc` (UTF-8), and ends this process; returns
 * only when that start failed. */
void psx_game_codegen_relaunch_or_exit(const char* disc);

#ifdef __cplusplus
}
#endif

#endif
