// Outside programs: start from an argument vector (never a shell string), read their merged output, wait, and
// end them together with every process they started. Used by the toolchain hosts (code generator, overlay
// compiler, BIOS module builder, VCDIFF decoder). A PlatProcess belongs to the thread that started it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Exit code reported for a program that could not be started at all.
constexpr uint32_t PLAT_EXIT_CANNOT_START = 0xFFFFFFFFu;

struct PlatSpawnOptions {
  std::filesystem::path cwd;           // empty: the caller's current folder
  bool below_normal_priority = false;  // nice 10, inherited by what the program starts
  bool capture_output = true;          // standard output and error on one pipe, in their order
  bool capture_stderr = true;          // false: only standard output is captured, standard error stays the caller's
  std::vector<std::string> env_set;    // "NAME=value" entries that override or extend the environment
  bool stdin_null = false;             // standard input from /dev/null instead of the caller's
  bool search_path = true;             // false: argv[0] is run as given, never looked up on PATH
  // The program is killed (SIGKILL) when the thread that started it ends, the program's crash included, so a
  // long-running child never outlives us. Linux's parent-death signal, which posix_spawn cannot ask for: this one
  // option starts the program with fork and exec instead. Its own children are reached only by the group kill.
  bool die_with_parent = false;
};

struct PlatProcess;

// The program plat_process_start runs for `name`: `name` itself when it holds a "/", else the first executable
// regular file of that name in a PATH folder (PATH unset or empty: /usr/local/bin, /usr/bin, /bin). Empty, with
// errno set, when there is none.
std::string plat_find_program(const std::string& name);

// Starts argv[0] (looked up on PATH when it has no "/" and `search_path` is set) in a process group of its own,
// standard input inherited unless `stdin_null`. Returns null when it cannot start (missing program, not
// executable, bad folder); `err` names the program and the reason, and errno holds the system's error number.
// Exec failures are seen here, through the start's own result, never as exit code 127.
PlatProcess* plat_process_start(const std::vector<std::string>& argv, const PlatSpawnOptions& opt, std::string* err);

// Reads at most `cap` bytes of the program's output, waiting up to `timeout_ms` (-1: no limit).
// Returns the byte count, 0 at the end of the output, -1 on time-out or when output is not captured.
int plat_process_read(PlatProcess* p, char* buf, int cap, int timeout_ms);

// Waits up to `timeout_ms` (-1: no limit) for the program to end. Returns its exit code (128 + signal number when
// a signal ended it); on time-out returns PLAT_EXIT_CANNOT_START and sets *timed_out (when given) to true.
uint32_t plat_process_wait(PlatProcess* p, int timeout_ms, bool* timed_out = nullptr);

// Ends the program and every process of its group at once (SIGKILL). Harmless after it has ended.
void plat_process_kill(PlatProcess* p);

int plat_process_pid(const PlatProcess* p);

// Starts the program at `argv[0]` (run as given, never looked up on PATH) with `argv` byte for byte, this
// process's environment and standard streams, in this process's group, and lets it go: nothing waits for it and
// nothing ends it with us. Returns its process id, or -1 when it cannot start (`err` names the program and the
// reason). The child is reaped by whoever inherits it once this process has ended.
int plat_process_start_detached(const std::vector<std::string>& argv, std::string* err);

// Releases the handle; a program still running is killed with its group first, so nothing outlives it.
void plat_process_free(PlatProcess* p);

// Splits a byte stream into lines at a line feed or every `max_line` characters, whichever comes first;
// a carriage return before the line feed is dropped. Fed in chunks of any size.
class PlatLineSplitter {
 public:
  explicit PlatLineSplitter(std::function<void(std::string_view)> on_line, size_t max_line = 1024)
      : on_line_(std::move(on_line)), max_line_(max_line) {}
  void feed(const char* data, size_t n);
  void finish();  // emits a last line that had no line feed
 private:
  std::function<void(std::string_view)> on_line_;
  size_t max_line_;
  std::string pending_;
};

struct PlatRunResult {
  uint32_t exit_code = PLAT_EXIT_CANNOT_START;
  bool timed_out = false;
  std::string error;  // why it could not start
};

// Runs a program to its end: output is read in chunks of up to 511 bytes, each chunk echoed to `echo` (when not
// null) and split into lines for `on_line` (when set). After `timeout_ms` (-1: none) the whole group is killed.
PlatRunResult plat_run(const std::vector<std::string>& argv, const PlatSpawnOptions& opt,
                       const std::function<void(std::string_view)>& on_line, FILE* echo, int timeout_ms);

// ---- The calling thread's tool deadline ----------------------------------------------------------------------
// A background job's outside tools must not run for ever (a hung tool would trap the player behind a modal with no
// way out): the job thread sets a deadline, and the tool waits on that thread give up there and kill the tool's
// whole group. Thread-local; a thread that set none waits without limit.

// Sets the deadline `length_ms` from now; <= 0 clears it (and any stopped-tool note).
void plat_tool_deadline_set(int64_t length_ms);
// The wait to hand a tool call: -1 without a deadline, else the milliseconds left (0 once it has passed).
int plat_tool_wait_ms();
// True once the deadline has passed.
bool plat_tool_deadline_passed();
// A call site that stopped `tool` at the deadline notes it; the job takes the message
// "<tool> did not finish within <n> minutes and was stopped." (n: the deadline's length, rounded up) once.
void plat_tool_note_stopped(const std::string& tool);
std::string plat_tool_take_stopped_message();
