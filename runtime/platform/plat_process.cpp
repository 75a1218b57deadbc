// Outside programs through posix_spawn (fork and exec for a program that must die with us): own process group
// (the job-object role: the group is killed whole), merged output pipe, exit codes, line splitting. Thread:
// whoever owns the PlatProcess.
#include "platform/plat_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

struct PlatProcess {
  pid_t pid = -1;
  int out_fd = -1;
  bool exited = false;
  int status = 0;
};

static std::vector<std::string> merged_environment(const std::vector<std::string>& set) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  for (const std::string& kv : set) {
    size_t eq = kv.find('=');
    std::string name = kv.substr(0, eq);
    bool replaced = false;
    for (std::string& cur : env) {
      if (cur.compare(0, name.size() + 1, name + "=") == 0) {
        cur = kv;
        replaced = true;
      }
    }
    if (!replaced) env.push_back(kv);
  }
  return env;
}

// argv[0] as execve needs it: as given when it holds a "/", else the first executable regular file on PATH. Empty
// with errno set when there is none.
std::string plat_find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  int why = ENOENT;
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(at, end - at);
    const std::string full = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st{};
    if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::access(full.c_str(), X_OK) == 0) return full;
      why = EACCES;
    }
    at = end + 1;
  }
  errno = why;
  return {};
}

// fork and exec with the parent-death signal. Between fork and exec the child calls only async-signal-safe
// functions (this process has other threads); an exec failure comes back as errno through a close-on-exec pipe.
static pid_t fork_exec(const std::string& program, char* const* cargv, char* const* cenv, const PlatSpawnOptions& opt,
                       int out_fd, int* error) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    *error = errno;
    return -1;
  }
  const pid_t parent = ::getpid();
  const char* cwd = opt.cwd.empty() ? nullptr : opt.cwd.c_str();
  const pid_t pid = ::fork();
  if (pid < 0) {
    *error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return -1;
  }
  if (pid == 0) {
    int e = 0;
    ::setpgid(0, 0);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) e = errno;
    if (!e && ::getppid() != parent) ::_exit(127);  // the parent is already gone: nothing would kill us later
    if (!e && out_fd >= 0 && ::dup2(out_fd, STDOUT_FILENO) < 0) e = errno;
    if (!e && out_fd >= 0 && opt.capture_stderr && ::dup2(out_fd, STDERR_FILENO) < 0) e = errno;
    if (!e && cwd && ::chdir(cwd) != 0) e = errno;
    if (!e && opt.stdin_null) {
      const int null_fd = ::open("/dev/null", O_RDONLY);
      if (null_fd < 0 || ::dup2(null_fd, STDIN_FILENO) < 0) e = errno;
      if (null_fd > STDIN_FILENO) ::close(null_fd);
    }
    if (!e) {
      struct sigaction dfl{};
      dfl.sa_handler = SIG_DFL;
      for (int sig : {SIGPIPE, SIGINT, SIGTERM}) ::sigaction(sig, &dfl, nullptr);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      if (opt.below_normal_priority) ::setpriority(PRIO_PROCESS, 0, 10);
      ::execve(program.c_str(), cargv, cenv);
      e = errno;
    }
    while (::write(report[1], &e, sizeof e) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also here, so the group exists before anyone signals it
  ::close(report[1]);
  int child_error = 0;
  ssize_t n;
  while ((n = ::read(report[0], &child_error, sizeof child_error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof child_error)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    *error = child_error;
    return -1;
  }
  return pid;
}

int plat_process_start_detached(const std::vector<std::string>& argv, std::string* err) {
  if (argv.empty() || argv[0].empty()) {
    if (err) *err = "no program given";
    return -1;
  }
  std::vector<char*> cargv;
  for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  // Whatever this thread blocks is not the new program's business.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&at, &none);
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), nullptr, &at, cargv.data(), environ);
  posix_spawnattr_destroy(&at);
  if (rc != 0) {
    if (err) *err = "cannot start " + argv[0] + ": " + std::strerror(rc);
    errno = rc;
    return -1;
  }
  return static_cast<int>(pid);
}

PlatProcess* plat_process_start(const std::vector<std::string>& argv, const PlatSpawnOptions& opt, std::string* err) {
  if (argv.empty() || argv[0].empty()) {
    if (err) *err = "no program given";
    return nullptr;
  }
  int pipefd[2] = {-1, -1};
  if (opt.capture_output && ::pipe2(pipefd, O_CLOEXEC) != 0) {
    if (err) *err = "cannot create a pipe for " + argv[0] + ": " + std::strerror(errno);
    return nullptr;
  }
  std::vector<char*> cargv;
  for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  std::vector<std::string> envs = merged_environment(opt.env_set);
  std::vector<char*> cenv;
  for (std::string& e : envs) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  if (opt.die_with_parent) {
    int error = 0;
    const std::string program = opt.search_path ? plat_find_program(argv[0]) : argv[0];
    const pid_t pid = program.empty() ? (error = errno, -1)
                                      : fork_exec(program, cargv.data(), cenv.data(), opt,
                                                  opt.capture_output ? pipefd[1] : -1, &error);
    if (opt.capture_output) ::close(pipefd[1]);
    if (pid < 0) {
      if (opt.capture_output) ::close(pipefd[0]);
      if (err) *err = "cannot start " + argv[0] + ": " + std::strerror(error);
      errno = error;
      return nullptr;
    }
    auto* p = new PlatProcess;
    p->pid = pid;
    p->out_fd = opt.capture_output ? pipefd[0] : -1;
    return p;
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (opt.capture_output) {
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], STDOUT_FILENO);
    if (opt.capture_stderr) posix_spawn_file_actions_adddup2(&fa, pipefd[1], STDERR_FILENO);
  }
  if (opt.stdin_null) posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!opt.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, opt.cwd.c_str());
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  posix_spawnattr_setpgroup(&at, 0);
  sigset_t def;
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  sigaddset(&def, SIGINT);
  sigaddset(&def, SIGTERM);
  posix_spawnattr_setsigdefault(&at, &def);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&at, &none);
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  int rc = opt.search_path ? ::posix_spawnp(&pid, argv[0].c_str(), &fa, &at, cargv.data(), cenv.data())
                           : ::posix_spawn(&pid, argv[0].c_str(), &fa, &at, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&at);
  if (opt.capture_output) ::close(pipefd[1]);
  if (rc != 0) {
    if (opt.capture_output) ::close(pipefd[0]);
    if (err) *err = "cannot start " + argv[0] + ": " + std::strerror(rc);
    errno = rc;
    return nullptr;
  }
  if (opt.below_normal_priority) ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 10);
  auto* p = new PlatProcess;
  p->pid = pid;
  p->out_fd = opt.capture_output ? pipefd[0] : -1;
  return p;
}

int plat_process_read(PlatProcess* p, char* buf, int cap, int timeout_ms) {
  if (!p || p->out_fd < 0 || cap <= 0) return -1;
  for (;;) {
    struct pollfd pfd = {p->out_fd, POLLIN, 0};
    int r = ::poll(&pfd, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return -1;
    ssize_t n = ::read(p->out_fd, buf, static_cast<size_t>(cap));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    return static_cast<int>(n);
  }
}

static uint32_t decode_status(int status) {
  if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
  return PLAT_EXIT_CANNOT_START;
}

uint32_t plat_process_wait(PlatProcess* p, int timeout_ms, bool* timed_out) {
  if (timed_out) *timed_out = false;
  if (!p) return PLAT_EXIT_CANNOT_START;
  if (p->exited) return decode_status(p->status);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  int sleep_us = 200;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(p->pid, &status, timeout_ms < 0 ? 0 : WNOHANG);
    if (r == p->pid) {
      p->exited = true;
      p->status = status;
      return decode_status(status);
    }
    if (r < 0 && errno != EINTR) {
      p->exited = true;
      p->status = 0;
      return PLAT_EXIT_CANNOT_START;
    }
    if (timeout_ms >= 0 && std::chrono::steady_clock::now() >= deadline) {
      if (timed_out) *timed_out = true;
      return PLAT_EXIT_CANNOT_START;
    }
    if (timeout_ms >= 0) {
      ::usleep(static_cast<useconds_t>(sleep_us));
      if (sleep_us < 10000) sleep_us *= 2;
    }
  }
}

void plat_process_kill(PlatProcess* p) {
  if (!p || p->pid <= 0) return;
  // The group outlives its leader; kill it even after the leader was reaped.
  ::kill(-p->pid, SIGKILL);
  if (!p->exited) ::kill(p->pid, SIGKILL);
}

int plat_process_pid(const PlatProcess* p) { return p ? p->pid : -1; }

void plat_process_free(PlatProcess* p) {
  if (!p) return;
  if (!p->exited) {
    plat_process_kill(p);
    plat_process_wait(p, -1);
  }
  if (p->out_fd >= 0) ::close(p->out_fd);
  delete p;
}

void PlatLineSplitter::feed(const char* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char c = data[i];
    if (c == '\n') {
      if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
      on_line_(pending_);
      pending_.clear();
      continue;
    }
    pending_.push_back(c);
    if (pending_.size() >= max_line_) {
      on_line_(pending_);
      pending_.clear();
    }
  }
}

void PlatLineSplitter::finish() {
  if (!pending_.empty()) {
    on_line_(pending_);
    pending_.clear();
  }
}

PlatRunResult plat_run(const std::vector<std::string>& argv, const PlatSpawnOptions& opt,
                       const std::function<void(std::string_view)>& on_line, FILE* echo, int timeout_ms) {
  PlatRunResult res;
  PlatSpawnOptions o = opt;
  o.capture_output = true;
  PlatProcess* p = plat_process_start(argv, o, &res.error);
  if (!p) return res;
  PlatLineSplitter split([&](std::string_view line) {
    if (on_line) on_line(line);
  });
  auto start = std::chrono::steady_clock::now();
  char buf[511];
  for (;;) {
    int wait_ms = -1;
    if (timeout_ms >= 0) {
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      wait_ms = static_cast<int>(std::max<int64_t>(0, timeout_ms - spent.count()));
    }
    int n = plat_process_read(p, buf, static_cast<int>(sizeof buf), wait_ms);
    if (n > 0) {
      if (echo) {
        std::fwrite(buf, 1, static_cast<size_t>(n), echo);
        std::fflush(echo);
      }
      split.feed(buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) break;
    res.timed_out = true;  // only a time-out makes the read give up here
    break;
  }
  split.finish();
  if (res.timed_out) {
    plat_process_kill(p);
    plat_process_wait(p, -1);
    res.exit_code = PLAT_EXIT_CANNOT_START;
  } else {
    // The output closed; the program may still be running if it closed its output early.
    int remaining = -1;
    if (timeout_ms >= 0) {
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      remaining = static_cast<int>(std::max<int64_t>(0, timeout_ms - spent.count()));
    }
    bool to = false;
    res.exit_code = plat_process_wait(p, remaining, &to);
    if (to) {
      res.timed_out = true;
      plat_process_kill(p);
      plat_process_wait(p, -1);
    }
  }
  plat_process_kill(p);  // grandchildren left behind by a finished program end with it, as in a job
  plat_process_free(p);
  return res;
}

// ---- The calling thread's tool deadline ----

namespace {
thread_local bool t_deadline_set = false;
thread_local std::chrono::steady_clock::time_point t_deadline;
thread_local int64_t t_deadline_length_ms = 0;
thread_local std::string t_stopped_tool;
}  // namespace

void plat_tool_deadline_set(int64_t length_ms) {
  t_stopped_tool.clear();
  t_deadline_set = length_ms > 0;
  t_deadline_length_ms = length_ms > 0 ? length_ms : 0;
  if (t_deadline_set) t_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(length_ms);
}

int plat_tool_wait_ms() {
  if (!t_deadline_set) return -1;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(t_deadline - std::chrono::steady_clock::now()).count();
  if (left <= 0) return 0;
  return left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
}

bool plat_tool_deadline_passed() { return t_deadline_set && std::chrono::steady_clock::now() >= t_deadline; }

void plat_tool_note_stopped(const std::string& tool) {
  if (t_stopped_tool.empty()) t_stopped_tool = tool.empty() ? "A tool" : tool;
}

std::string plat_tool_take_stopped_message() {
  if (t_stopped_tool.empty()) return {};
  const int64_t minutes = (t_deadline_length_ms + 59999) / 60000;
  char text[512];
  std::snprintf(text, sizeof text, "%s did not finish within %d minutes and was stopped.", t_stopped_tool.c_str(),
                static_cast<int>(minutes));
  t_stopped_tool.clear();
  return text;
}
