#include "pipeline/probe/ff_open_guard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "container/mov/mov_reader.h"
#include "pipeline/probe/ff_check_server.h"
#include "pipeline/probe/ff_interrupt.h"
#include "pipeline/probe/ff_plain_movie.h"
#include "pipeline/probe/ff_probe.h"
#include "pipeline/probe/ff_stream_info.h"
#include "pipeline/probe/media_info.h"
#include "pipeline/probe/source_steps.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"

extern char **environ;

const char kFfOpenCheckMode[] = "--ff-open-check";
const char kFfCheckKilledText[] =
    "Fail to get information : The file's check was killed from outside the program (by the system short of "
    "memory, or a user) before it judged the file";

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizers reserve their shadow memory as writable mappings, and slow the work down.
constexpr bool kLimitData = false;
constexpr uint32_t kSlowdown = 4;
#else
constexpr bool kLimitData = true;
constexpr uint32_t kSlowdown = 1;
#endif

constexpr uint64_t kMemoryFloor = uint64_t(512) << 20;
constexpr uint64_t kMemoryPerByte = 16;
// A second a megabyte: the stream analysis decodes a first picture, an 8K ProRes 4444 frame
// of 7 MB taking 3 to 7 s alone.
constexpr uint32_t kCpuFloor = 2;
constexpr uint64_t kBytesPerCpuSecond = uint64_t(1) << 20;
constexpr uint32_t kCpuCeiling = 3600;
constexpr int kAnswerFd = 3;
// Written by the child, before its answer, once the file is open, when that cost it at most
// this processor time and memory: the program may then open the file too while the child
// analyses it (a costlier open is not paid twice).
constexpr char kFfCheckOpened = '\2';
constexpr uint64_t kOpenedCheapMs = 500;
constexpr uint64_t kOpenedCheapBytes = uint64_t(64) << 20;
// Written after it, once the analysis of the streams ended well within the budget (its data
// grown by at most half the memory): the same analysis then costs the program no more than
// the check allows, where one run beside the child's would cost what the child is refused.
constexpr char kFfCheckAnalysed = '\3';
// Seeks to the video's start a source's first read may make: to the start, from its first
// byte, to its first entry, and again for a second read of the same frame.
constexpr double kSourceSeeks = 4;
// The record handed to the child, in hexadecimal as one argument (far below the system's
// limit on one), and the most of the child's answer read.
constexpr size_t kStateLimit = size_t(64) << 10;
constexpr size_t kAnswerLimit = size_t(4) << 20;

std::mutex g_program_mutex;
std::string g_program;
std::atomic<FfCheckWatcher> g_watcher{nullptr};

std::string program() {
    std::lock_guard<std::mutex> lock(g_program_mutex);
    return g_program;
}

// The child's answer: a first line "passed" / "failed" / "memory" / "time", then its processor
// milliseconds and peak resident kilobytes, then for a failure its message.
struct Answer {
    std::string word;
    uint64_t cpu_ms = 0;
    uint64_t rss_kb = 0;
    std::string message;
};

Answer parse_answer(const std::string &text) {
    Answer a;
    const size_t eol = text.find('\n');
    const std::string head = text.substr(0, eol);
    char word[16] = {};
    unsigned long long cpu = 0, rss = 0;
    if (sscanf(head.c_str(), "%15s %llu %llu", word, &cpu, &rss) >= 1) a.word = word;
    a.cpu_ms = cpu;
    a.rss_kb = rss;
    if (eol != std::string::npos) {
        a.message = text.substr(eol + 1);
        while (!a.message.empty() && a.message.back() == '\n') a.message.pop_back();
    }
    return a;
}

std::string mib(uint64_t bytes) { return std::to_string((bytes + (uint64_t(1) << 20) - 1) >> 20) + " MB"; }

[[noreturn]] void refuse_cost(const std::string &what, uint64_t bytes) {
    throw FfCostRefusal("Fail to get information : Opening the file takes more than " + what +
                       ", more than its " + std::to_string(bytes) + " bytes allow");
}

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    bool actions_set = false, attr_set = false;
    ~SpawnSetup() {
        if (actions_set) posix_spawn_file_actions_destroy(&actions);
        if (attr_set) posix_spawnattr_destroy(&attr);
    }
};

// A check running: forked by the server (`run` set), or spawned by this process.
struct Child {
    pid_t pid = -1;
    int answer_fd = -1;
    FfCheckRun run;

    bool served() const { return run.status_fd >= 0; }

    // Its wait status and processor seconds once it has ended (waiting up to `wait_ms`).
    bool ended(int wait_ms, int *status, double *cpu) {
        if (served()) return ff_check_server_ended(run, wait_ms, status, cpu);
        struct rusage usage {};
        if (wait4(pid, status, WNOHANG, &usage) != pid) {
            if (wait_ms > 0) {
                struct timespec pause = {0, long(wait_ms) * 1000 * 1000};
                nanosleep(&pause, nullptr);
            }
            return false;
        }
        *cpu = double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec) +
               (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1e6;
        return true;
    }

    void kill_and_reap() {
        kill(pid, SIGKILL);
        if (served()) {
            int status;
            double cpu;
            ff_check_server_ended(run, 2000, &status, &cpu);
        } else {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        close_all();
    }

    void close_all() {
        if (served()) {
            ff_check_server_close(&run);
        } else if (answer_fd >= 0) {
            close(answer_fd);
        }
        answer_fd = -1;
    }
};

// The check as a program of its own: this executable in its check mode.
void spawn_check(const std::string &exe, const std::vector<char *> &args, Child *child) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw_process_error("Fail to get information : Can't start the file's check");
    SpawnSetup parts;
    int ok = posix_spawn_file_actions_init(&parts.actions);
    parts.actions_set = ok == 0;
    if (ok == 0) ok = posix_spawn_file_actions_addopen(&parts.actions, 0, "/dev/null", O_RDONLY, 0);
    if (ok == 0) ok = posix_spawn_file_actions_addopen(&parts.actions, 1, "/dev/null", O_WRONLY, 0);
    if (ok == 0) ok = posix_spawn_file_actions_addopen(&parts.actions, 2, "/dev/null", O_WRONLY, 0);
    if (ok == 0) ok = posix_spawn_file_actions_adddup2(&parts.actions, fds[1], kAnswerFd);
    // Nothing else this process holds reaches the check, as with the server's: a descriptor
    // opened without close-on-exec (by a library, or another thread) would stay open there.
    if (ok == 0) ok = posix_spawn_file_actions_addclosefrom_np(&parts.actions, kAnswerFd + 1);
    if (ok == 0) ok = posix_spawnattr_init(&parts.attr);
    parts.attr_set = parts.actions_set && ok == 0;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXCPU, SIGCHLD}) sigaddset(&defaults, s);
    if (ok == 0) ok = posix_spawnattr_setsigmask(&parts.attr, &none);
    if (ok == 0) ok = posix_spawnattr_setsigdefault(&parts.attr, &defaults);
    // A group of its own: a terminal's Ctrl-C reaches this process, which ends the child.
    if (ok == 0) ok = posix_spawnattr_setpgroup(&parts.attr, 0);
    if (ok == 0)
        ok = posix_spawnattr_setflags(&parts.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    if (ok == 0) ok = posix_spawn(&pid, exe.c_str(), &parts.actions, &parts.attr, args.data(), environ);
    close(fds[1]);
    if (ok != 0) {
        close(fds[0]);
        throw_process_error("Fail to get information : Can't start the file's check");
    }
    child->pid = pid;
    child->answer_fd = fds[0];
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

uint64_t peak_rss_kb() {
    struct rusage ru;
    return getrusage(RUSAGE_SELF, &ru) == 0 ? uint64_t(ru.ru_maxrss) : 0;
}

uint64_t cpu_ms() {
    struct rusage ru;
    if (getrusage(RUSAGE_SELF, &ru) != 0) return 0;
    return uint64_t(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000 +
           uint64_t(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000;
}

void write_all(int fd, const std::string &text) {
    const char *p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= size_t(n);
    }
}

std::string to_hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        out += digits[uint8_t(c) >> 4];
        out += digits[uint8_t(c) & 15];
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool from_hex(const std::string &text, std::string *bytes) {
    if (text.size() % 2) return false;
    bytes->clear();
    bytes->reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        *bytes += char(hi << 4 | lo);
    }
    return true;
}

// The check in the child of the file at `path`, which must be `file` when known; with a record
// (`state`, in hexadecimal), the child's record in *described as it answered (in hexadecimal,
// empty without one).
void run_check(const std::string &exe, const char *path, const FileIdentity &file, bool whole_file, bool take_video,
               bool take_audio, const std::string &state, std::string *described,
               const MovPlainMovie *plain = nullptr, bool watched = false);

// The identity as the child's argument, and back.
std::string identity_arg(const FileIdentity &id) {
    char text[128];
    snprintf(text, sizeof text, "%" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRId64, id.dev, id.ino, id.size, id.mtime_ns);
    return text;
}

FileIdentity identity_from_arg(const char *text) {
    unsigned long long dev = 0, ino = 0, size = 0;
    long long mtime = 0;
    int end = 0;
    if (sscanf(text, "%llu %llu %llu %lld%n", &dev, &ino, &size, &mtime, &end) != 4 || text[end] != '\0')
        return FileIdentity{};
    return FileIdentity{dev, ino, size, mtime};
}

}  // namespace

FfOpenBudget ff_open_budget(uint64_t bytes) {
    FfOpenBudget b;
    const uint64_t extra = bytes > (UINT64_MAX - kMemoryFloor) / kMemoryPerByte ? UINT64_MAX - kMemoryFloor
                                                                                 : bytes * kMemoryPerByte;
    b.memory_bytes = kMemoryFloor + extra;
    const uint64_t cpu = kCpuFloor + bytes / kBytesPerCpuSecond;
    b.cpu_seconds = uint32_t(std::min<uint64_t>(cpu, kCpuCeiling)) * kSlowdown;
    // Only for a child that waits without working (a file on a stalled disk): a loaded
    // machine stretches the processor time several times over.
    b.wall_seconds = 30.0 + 10.0 * b.cpu_seconds;
    return b;
}

void ff_refuse_processor_time(uint64_t bytes) {
    refuse_cost(std::to_string(ff_open_budget(bytes).cpu_seconds) + " s of processor time", bytes);
}

void ff_open_guard_set_program(const std::string &path) {
    std::lock_guard<std::mutex> lock(g_program_mutex);
    g_program = path;
}

bool ff_open_guard_enabled() { return !program().empty(); }

FfCheckWatcher ff_open_guard_set_watcher(FfCheckWatcher watcher) { return g_watcher.exchange(watcher); }

void ff_open_guard_start_server() {
#if !defined(__SANITIZE_THREAD__)  // its runtime's own thread makes a fork unsafe to go on from
    ff_check_server_start(ff_open_guard_child_main);
#endif
}

void ff_open_guard_check(const char *path, bool whole_file, bool take_video, bool take_audio) {
    const std::string exe = program();
    if (exe.empty() || !path) return;
    run_check(exe, path, FileIdentity{}, whole_file, take_video, take_audio, std::string(), nullptr);
}

namespace {

bool same_text(const char *a, const char *b) { return a == b || (a && b && strcmp(a, b) == 0); }

// What the child's half of the probe never changes: its answer is of this file, asked so.
bool same_source(const MediaInfo *asked, const MediaInfo *found) {
    return same_text(asked->filepath, found->filepath) && same_text(asked->ext, found->ext) &&
           same_text(asked->img_seq_path_base, found->img_seq_path_base) && asked->force_ff == found->force_ff &&
           asked->force_ff_audio == found->force_ff_audio &&
           asked->mov_intra_demuxer_flags == found->mov_intra_demuxer_flags &&
           asked->max_vfr_to_cfr_fps.num == found->max_vfr_to_cfr_fps.num &&
           asked->max_vfr_to_cfr_fps.den == found->max_vfr_to_cfr_fps.den;
}

}  // namespace

bool ff_open_guard_probe(MediaInfo *info, bool whole_file, bool take_video, bool take_audio,
                         const MovPlainMovie *plain) {
    const std::string exe = program();
    if (exe.empty() || !info->filepath) return false;
    const std::string state = media_info_to_bytes(info);
    const FileIdentity file = info->file;
    if (zlog_debug_enabled() || state.size() > kStateLimit) {
        run_check(exe, info->filepath, file, whole_file, take_video, take_audio, std::string(), nullptr, plain);
        return false;
    }
    std::string described;
    run_check(exe, info->filepath, file, whole_file, take_video, take_audio, to_hex(state), &described, plain,
              take_video && !plain);
    // A child that did not read this record (another build's) gives none: this process describes.
    if (described.empty()) return false;
    std::string bytes;
    MediaInfo *found = new_media_info();
    const bool ok = from_hex(described, &bytes) && media_info_from_bytes(bytes, found) && same_source(info, found);
    if (!ok) {
        free_media_info(&found);
        throw_process_error("Fail to get information : The file's check gave an invalid record");
    }
    clear_media_info(info);
    *info = *found;  // takes its strings and tracks
    info->file = file;
    free(found);
    return true;
}

namespace {

// Tells the watcher how a check that told it Opened ended.
struct WatchedCheck {
    FfCheckWatcher watcher;
    const char *path;
    FileIdentity file;
    bool opened = false;
    bool passed = false;

    void tell(FfCheckStage stage) { watcher(path, file, stage); }
    ~WatchedCheck() {
        if (opened) tell(passed ? FfCheckStage::Passed : FfCheckStage::Refused);
    }
};

void run_check(const std::string &exe, const char *path, const FileIdentity &file, bool whole_file, bool take_video,
               bool take_audio, const std::string &state, std::string *described, const MovPlainMovie *plain,
               bool watched) {
    struct stat st;
    if (stat(path, &st) != 0) return;  // the probe gives its own failure
    WatchedCheck watch{watched ? g_watcher.load() : nullptr, path, file};
    const uint64_t bytes = uint64_t(st.st_size);
    const FfOpenBudget budget = ff_open_budget(bytes);

    const std::string halves = std::string(whole_file ? "w" : "-") + (take_video ? "v" : "-") + (take_audio ? "a" : "-");
    const std::string memory = std::to_string(budget.memory_bytes), cpu = std::to_string(budget.cpu_seconds);
    const std::string parent = std::to_string(getpid());
    std::vector<char *> args = {const_cast<char *>(exe.c_str()),    const_cast<char *>(kFfOpenCheckMode),
                                const_cast<char *>(path),           const_cast<char *>(halves.c_str()),
                                const_cast<char *>(memory.c_str()), const_cast<char *>(cpu.c_str()),
                                const_cast<char *>(parent.c_str()), nullptr,
                                nullptr,                            nullptr,
                                nullptr};
    static char none[] = "-";
    if (!state.empty()) args[7] = const_cast<char *>(state.c_str());
    // A compressed movie this process inflated goes to the check, which maps it rather than
    // inflating it again.
    const std::string shared = plain ? ff_plain_movie_share(*plain) : std::string();
    if (!shared.empty()) {
        if (!args[7]) args[7] = none;
        args[8] = const_cast<char *>(shared.c_str());
    }
    // The file the probe began with, which the child must find at `path`.
    const std::string identity = file_identity_known(file) ? identity_arg(file) : std::string();
    if (!identity.empty()) {
        if (!args[7]) args[7] = none;
        if (!args[8]) args[8] = none;
        args[9] = const_cast<char *>(identity.c_str());
    }
    source_step(SourceStep::Check, path);

    // The check forked by the server, else spawned as a program of its own.
    Child child;
    if (ff_check_server_running()) {
        std::vector<std::string> strings;
        for (char *a : args)
            if (a) strings.emplace_back(a);
        if (ff_check_server_run(strings, &child.run)) {
            child.pid = child.run.pid;
            child.answer_fd = child.run.answer_fd;
        }
    }
    if (child.pid < 0) spawn_check(exe, args, &child);

    const auto start = std::chrono::steady_clock::now();
    std::string text;
    bool eof = false;
    int status = 0;
    double cpu_used = 0;
    // A served check's answer ends with a byte of its own, its process going on.
    bool answered = false;
    char end = 0;
    const auto take = [&](const char *buf, size_t n) {
        for (; text.empty() && n > 0 && (buf[0] == kFfCheckOpened || buf[0] == kFfCheckAnalysed); ++buf, --n) {
            if (!watch.watcher) continue;
            if (buf[0] == kFfCheckOpened && !watch.opened) {
                watch.opened = true;
                watch.tell(FfCheckStage::Opened);
            } else if (buf[0] == kFfCheckAnalysed && watch.opened) {
                watch.tell(FfCheckStage::Analysed);
            }
        }
        if (child.served()) {
            for (size_t i = 0; i < n; ++i)
                if (buf[i] == kFfCheckAnswerMore || buf[i] == kFfCheckAnswerLast) {
                    end = buf[i];
                    answered = true;
                    n = i;
                    break;
                }
        }
        if (text.size() < kAnswerLimit) text.append(buf, n);
    };
    for (;;) {
        if (ff_stop_now()) {
            child.kill_and_reap();
            throw_process_error("Fail to get information : Stopped while the file was opened");
        }
        if (seconds_since(start) > budget.wall_seconds) {
            child.kill_and_reap();
            char what[64];
            snprintf(what, sizeof what, "%.0f s", budget.wall_seconds);
            refuse_cost(what, bytes);
        }
        if (answered) break;
        if (child.ended(eof ? 5 : 0, &status, &cpu_used)) break;
        if (eof) continue;
        struct pollfd p = {child.answer_fd, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
            char buf[16384];
            const ssize_t n = read(child.answer_fd, buf, sizeof buf);
            if (n > 0)
                take(buf, size_t(n));
            else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                eof = true;
        }
    }
    // What was written before the exit.
    while (!answered && text.size() < kAnswerLimit) {
        char buf[16384];
        const ssize_t n = read(child.answer_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        take(buf, size_t(n));
    }
    if (answered) status = 0;  // as the exit of a check that passed

    const Answer a = parse_answer(text);
    if (answered && end == kFfCheckAnswerMore && a.word == "passed") {
        child.run.cpu_before = double(a.cpu_ms) / 1000;
        ff_check_server_keep(&child.run);
        child.answer_fd = -1;
    }
    child.close_all();
    // Past its processor time the child gets SIGXCPU, then SIGKILL. Its memory limit fails
    // its allocations, which it answers itself: a SIGKILL before its processor time ran out
    // came from outside the program (the system's out-of-memory killer, a user), and says
    // nothing of the file.
    if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU ||
                                (WTERMSIG(status) == SIGKILL && cpu_used >= double(budget.cpu_seconds))))
        ff_refuse_processor_time(bytes);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) throw_process_error(kFfCheckKilledText);
    if (a.word == "memory") refuse_cost(mib(budget.memory_bytes) + " of memory", bytes);
    if (a.word == "time") ff_refuse_processor_time(bytes);
    if (a.word == "failed" && a.message.find(kFileChangedText) != std::string::npos) throw FileChangedError(a.message);
    if (a.word == "failed" && !a.message.empty()) throw ProcessError(a.message);
    if (a.word == "passed" && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        if (described) *described = a.message;
        watch.passed = true;
        return;
    }
    // Killed by another signal (FFmpeg failed on the file), or no answer.
    if (ff_stop_now()) throw_process_error("Fail to get information : Stopped while the file was opened");
    throw_process_error("Fail to get information : FFmpeg failed on the file");
}

// Sends SIGXCPU once this process has worked `seconds` more.
bool arm_cpu_timer(rlim_t seconds) {
    static timer_t timer;
    static bool made = false;
    if (!made) {
        struct sigevent event {};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGXCPU;
        if (timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &timer) != 0) return false;
        made = true;
    }
    struct itimerspec when {};
    when.it_value.tv_sec = time_t(seconds);
    return timer_settime(timer, 0, &when, nullptr) == 0;
}

// Sets the soft limit, at most its hard one.
bool set_soft_limit(int resource, rlim_t value) {
    struct rlimit limit;
    if (getrlimit(resource, &limit) != 0) return false;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? value : std::min(value, limit.rlim_max);
    return setrlimit(resource, &limit) == 0;
}

// A field of the process's status in bytes (VmData: its data as its limit counts it), 0 when
// unknown.
uint64_t status_bytes(const char *field) {
    FILE *f = fopen("/proc/self/status", "re");
    if (!f) return 0;
    char line[256];
    unsigned long long kb = 0;
    const size_t n = strlen(field);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, field, n) == 0 && line[n] == ':' && sscanf(line + n + 1, "%llu kB", &kb) == 1) break;
    fclose(f);
    return uint64_t(kb) * 1024;
}

uint64_t data_bytes() { return status_bytes("VmData"); }

// Its resident memory at its peak (VmHWM) counts from here.
bool reset_peak_resident() {
    const int fd = open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool done = write(fd, "5", 1) == 1;
    close(fd);
    return done;
}

// Whether the check's resident memory, from `start_resident` (its data then `start_data`),
// grew at its peak to within a sixteenth of what its data limit left it.
bool near_the_limit(uint64_t start_resident, uint64_t start_data) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_DATA, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
    const uint64_t room = uint64_t(limit.rlim_cur) - std::min<uint64_t>(uint64_t(limit.rlim_cur), start_data);
    const uint64_t peak = status_bytes("VmHWM");
    const uint64_t grown = peak - std::min(peak, start_resident);
    return peak > 0 && grown >= room - room / 16;
}

// Files up to this size are read to their end in the child as well: what a small file
// claims past its first pictures (tables at its end, read as its last packet is) costs the
// program as much as its analysis, once for each reader that takes it.
constexpr uint64_t kReadThroughBytes = uint64_t(4) << 20;

// The check's processor time and data when it started, for its open's cost, and its memory budget.
uint64_t g_check_start_ms = 0, g_check_start_data = 0, g_check_memory = 0;
bool g_told_opened = false;

void tell_opened() {
    const uint64_t data = data_bytes();
    g_told_opened =
        cpu_ms() - g_check_start_ms <= kOpenedCheapMs && data - std::min(data, g_check_start_data) <= kOpenedCheapBytes;
    if (g_told_opened) write_all(kAnswerFd, std::string(1, kFfCheckOpened));
}

void tell_analysed() {
    const uint64_t data = data_bytes();
    if (g_told_opened && (data - std::min(data, g_check_start_data)) * 2 <= g_check_memory)
        write_all(kAnswerFd, std::string(1, kFfCheckAnalysed));
}

void read_through(const char *path, const FileIdentity &file) {
    struct stat st;
    if (stat(path, &st) != 0 || uint64_t(st.st_size) > kReadThroughBytes) return;
    AVFormatContext *ctx = nullptr;
    if (ff_open_input(&ctx, path, &file) < 0) return;
    // The streams the program reads: the probe's video and the sound.
    const int video = ff_probe_video_stream(ctx);
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (int(i) != video && ctx->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            ctx->streams[i]->discard = AVDISCARD_ALL;
    AVPacket *pkt = av_packet_alloc();
    while (pkt && av_read_frame(ctx, pkt) >= 0) av_packet_unref(pkt);
    av_packet_free(&pkt);
    ff_close_input(&ctx);
}

}  // namespace

int ff_open_guard_child_main(int argc, char **argv) {
    if (argc < 7) return 64;
    // Ends with the parent, which may be killed while it waits.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != pid_t(strtol(argv[6], nullptr, 10))) return 64;
    const char *path = argv[2];
    const char *halves = argv[3];
    if (strlen(halves) != 3) return 64;
    const uint64_t memory = strtoull(argv[4], nullptr, 10);
    const rlim_t cpu = rlim_t(strtoul(argv[5], nullptr, 10));

    struct rlimit core = {0, 0};
    setrlimit(RLIMIT_CORE, &core);
    if (ff_check_server_in_check()) {
        // Limits counted from what its checks before used; their hard limits left as they
        // are, so that the next check can set its own. The processor time's, in whole
        // seconds, only backs a timer of the process's own time that ends it as that limit
        // would.
        if (!arm_cpu_timer(cpu)) return 65;
        if (!set_soft_limit(RLIMIT_CPU, rlim_t((cpu_ms() + 999) / 1000) + cpu + 1)) return 65;
        static const uint64_t first_data = data_bytes();
        const uint64_t now_data = data_bytes();
        const uint64_t grown = now_data > first_data ? now_data - first_data : 0;
        if (kLimitData && !set_soft_limit(RLIMIT_DATA, rlim_t(memory + grown))) return 65;
    } else {
        struct rlimit cpu_limit = {cpu, cpu + 1};
        if (setrlimit(RLIMIT_CPU, &cpu_limit) != 0) return 65;
        if (kLimitData) {
            struct rlimit data = {rlim_t(memory), rlim_t(memory)};
            if (setrlimit(RLIMIT_DATA, &data) != 0) return 65;
        }
    }

    // A kept check's processor time counts from here.
    const uint64_t first_ms = cpu_ms();
    g_check_start_ms = first_ms;
    g_check_start_data = data_bytes();
    g_check_memory = memory;
    const bool peak_reset = reset_peak_resident();
    const uint64_t start_resident = status_bytes("VmRSS");
    g_told_opened = false;
    // The file the program's probe began with (argv[9]), when it says.
    const FileIdentity file = argc > 9 ? identity_from_arg(argv[9]) : FileIdentity{};
    std::string answer;
    bool passed = false;
    std::string message;
    bool out_of_memory = false, over_time = false;
    MediaInfo *info = nullptr;
    // The record of the parent's probe so far, described further here and given back.
    bool describe = argc > 7;
    try {
        info = new_media_info();
        std::string bytes;
        // A record of another build, not read, is not given back: the parent describes.
        if (!describe || !from_hex(argv[7], &bytes) || !media_info_from_bytes(bytes, info) || !info->filepath ||
            strcmp(info->filepath, path) != 0) {
            describe = false;
            clear_media_info(info);
            init_media_info(info);
            info->filepath = clone_str(path);
            if (!info->filepath) throw std::bad_alloc();
        }
        info->file = file;
        // The compressed movie the parent inflated, when it gave it and it is this file's.
        if (argc > 8) ff_plain_movie_take_shared(path, argv[8]);
        double seek = 0;
        probe_media_info_ff(info, halves[0] == 'w', halves[1] == 'v', halves[2] == 'a', &seek, tell_opened,
                            tell_analysed);
        read_through(path, file);
        // The source's first read seeks to the video's start, up to kSourceSeeks times: what
        // that costs this process too stays within the budget.
        over_time = double(cpu_ms() - first_ms) / 1000 + kSourceSeeks * seek > double(cpu);
        if (describe) message = to_hex(media_info_to_bytes(info));
        passed = true;
    } catch (const std::bad_alloc &) {
        out_of_memory = true;
    } catch (const std::exception &e) {
        message = e.what();
    } catch (...) { message = "Fail to get information : Unknown error"; }
    free_media_info(&info);
    // The movie its opens shared is not held for the next check.
    ff_plain_movie_forget();
    // An allocation the limit refused reads as whatever FFmpeg made of it.
    const uint64_t rss = peak_rss_kb();
    if (!passed && kLimitData && rss * 1024 * 2 >= memory) out_of_memory = true;
    // FFmpeg goes on past some allocations the limit refused (a fragment index's entries), and
    // may pass the file: that it came so near its limit says the same open unlimited, in the
    // program, costs more.
    if (passed && !over_time && kLimitData && peak_reset && near_the_limit(start_resident, g_check_start_data)) out_of_memory = true;
    const char *word = over_time ? "time" : out_of_memory ? "memory" : passed ? "passed" : "failed";
    answer = std::string(word) + " " + std::to_string(cpu_ms()) + " " + std::to_string(rss) + "\n" + message + "\n";
    write_all(kAnswerFd, answer);
    if (!ff_check_server_in_check()) close(kAnswerFd);
    return passed && !over_time && !out_of_memory ? 0 : 1;
}
