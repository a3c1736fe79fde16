/*
 * Runs a program for a test, with its standard output and error collected through two pipes. The
 * constructor starts it, and pump() is the one place that reads the pipes; the waiting methods
 * call it over and over, so the child cannot stall on a full pipe while the test waits. A positive
 * pid_ means the child has not been reaped yet, and take_status() ends that state. The free
 * functions at the end measure CPU time and memory through /proc and list the usable processors.
 */
#include "testutil/spawn.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

extern char **environ;

namespace testutil {

SpawnedProgram::SpawnedProgram(const std::string &exe, const std::vector<std::string> &args) {
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in the order added, so the pipe ends are copied to 1 and 2
    // before the originals are closed.
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(exe.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends: while it held them the pipes would never reach end of
    // file, and finish() would loop forever.
    close(out_pipe[1]);
    close(err_pipe[1]);
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    if (rc != 0) {
        // posix_spawn returns the error number itself. With pid_ at -1 the later kills and waits
        // do nothing.
        ADD_FAILURE() << "cannot start " << exe << ": " << strerror(rc);
        pid_ = -1;
    }
}

SpawnedProgram::~SpawnedProgram() {
    // A child still running is killed and then reaped, so that no process or zombie outlives the
    // object.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
}

// Returns false only when both pipes are closed; a timeout with nothing to read still gives true.
bool SpawnedProgram::pump(int timeout_ms) {
    pollfd fds[2];
    int n = 0;
    if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
    if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
    if (n == 0) return false;
    if (poll(fds, nfds_t(n), timeout_ms) <= 0) return true;
    for (int i = 0; i < n; ++i) {
        // A hang-up may come with unread data, so the pipe is read until read() returns no more,
        // and only then closed.
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[65536];
        const ssize_t got = read(fds[i].fd, buf, sizeof(buf));
        const bool is_out = fds[i].fd == out_fd_;
        if (got > 0) {
            (is_out ? result_.out : result_.err).append(buf, size_t(got));
        } else {
            close(fds[i].fd);
            (is_out ? out_fd_ : err_fd_) = -1;
        }
    }
    return true;
}

// `of` refers to one of the result_ strings, which pump() extends, so each search sees the new
// text. Text that came before the call counts too.
bool SpawnedProgram::wait_for_text(const std::string &of, const std::string &text, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (of.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= end || !pump(50)) return of.find(text) != std::string::npos;
    }
    return true;
}

bool SpawnedProgram::wait_for_output(const std::string &text, double seconds) {
    return wait_for_text(result_.out, text, seconds);
}

bool SpawnedProgram::wait_for_error_output(const std::string &text, double seconds) {
    return wait_for_text(result_.err, text, seconds);
}

void SpawnedProgram::send_signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
}

bool SpawnedProgram::wait_for_exit(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (pid_ > 0) {
        int st = 0;
        struct rusage usage {};
        if (wait4(pid_, &st, WNOHANG, &usage) == pid_) {
            take_status(st, usage);
            break;
        }
        if (std::chrono::steady_clock::now() >= end) return false;
        // Once both pipes are closed pump() returns at once, and the sleep keeps the loop from
        // spinning until the exit or the deadline.
        if (!pump(20)) usleep(20000);
    }
    return true;
}

void SpawnedProgram::take_status(int st, const struct rusage &usage) {
    result_.max_rss_kb = usage.ru_maxrss;
    result_.cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                          double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // A reaped pid may be given to another process, so it is forgotten here and never signalled
    // again.
    pid_ = -1;
    result_.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    result_.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
}

ProgramResult SpawnedProgram::finish() {
    // Reads to end of file before the blocking wait: a child with more output than a pipe holds
    // would otherwise never exit.
    while (pump(1000)) {}
    if (pid_ > 0) {
        int st = 0;
        struct rusage usage {};
        wait4(pid_, &st, 0, &usage);
        take_status(st, usage);
    }
    return result_;
}

ProgramResult run_program(const std::string &exe, const std::vector<std::string> &args) {
    SpawnedProgram p(exe, args);
    return p.finish();
}

double process_cpu_seconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself hold spaces or ')', so fields are
    // counted from the last ')'. The text after it starts with field 3; 14 and 15 are user and
    // system time in clock ticks, so 150 + 50 at 100 a second is 2 s.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string v;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> v; ++i) {
        if (i == 14) utime = std::stoull(v);
        if (i == 15) stime = std::stoull(v);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

OwnCost own_cost_to_the_end(SpawnedProgram &p) {
    OwnCost c;
    do {
        // Sampled about every 20 ms until the exit. The maximum keeps the last good figure when a
        // reading gives 0, and work done after the last sample is not counted.
        c.cpu_seconds = std::max(c.cpu_seconds, process_cpu_seconds(p.pid()));
        std::ifstream status("/proc/" + std::to_string(p.pid()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) c.peak_kb = std::max(c.peak_kb, std::stol(line.substr(6)));
    } while (!p.wait_for_exit(0.02));
    return c;
}

std::string first_processors(int n) {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Starts from the processors this process may use: with 2, 3 and 5 allowed, n = 2 gives "2,3".
    // The list is shorter when fewer than n are allowed.
    sched_getaffinity(0, sizeof(set), &set);
    std::string list;
    for (int c = 0; c < CPU_SETSIZE && n > 0; ++c) {
        if (!CPU_ISSET(c, &set)) continue;
        list += (list.empty() ? "" : ",") + std::to_string(c);
        --n;
    }
    return list;
}

int processors_available() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof(set), &set);
    return CPU_COUNT(&set);
}

}  // namespace testutil
