#include "pipeline/probe/ff_check_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The parent's end of the server's requests; -1 without a server.
std::atomic<int> g_requests{-1};
pid_t g_server = -1;
int (*g_child_main)(int, char **) = nullptr;

// Arguments of one request, at most.
constexpr uint32_t kArgsLimit = uint32_t(1) << 20;

// What the waiter says: first the check's pid, then how it ended.
struct Started {
    int32_t pid;
};
struct Ended {
    int32_t status;
    int32_t pad;
    int64_t cpu_us;
};

bool write_all(int fd, const void *data, size_t size) {
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool read_all(int fd, void *data, size_t size) {
    char *p = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// Ends with its parent; false when that parent is gone already.
bool follow_parent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    return getppid() == parent;
}

bool g_in_check = false;

// Checks one process takes at most, and the peak resident size past which it takes no more:
// what one file's open left behind stays small and short-lived.
constexpr int kChecksPerProcess = 256;
constexpr long kGrownKb = 128 * 1024;

// Checks kept for a next run by the program, at most.
constexpr size_t kKeptChecks = 8;
std::mutex g_kept_mutex;
std::vector<FfCheckRun> g_kept;

// The arguments of a request: each ended by a NUL.
bool split_args(const std::string &blob, std::vector<std::string> *args) {
    args->clear();
    for (size_t i = 0; i < blob.size();) {
        const size_t end = blob.find('\0', i);
        if (end == std::string::npos) return false;
        args->push_back(blob.substr(i, end - i));
        i = end + 1;
    }
    return true;
}

bool read_request(int fd, std::vector<std::string> *args) {
    uint32_t size = 0;
    std::string blob;
    if (!read_all(fd, &size, sizeof size) || size > kArgsLimit) return false;
    blob.resize(size);
    return read_all(fd, blob.data(), size) && split_args(blob, args) && args->size() >= 7;
}

bool write_request(int fd, const std::string &blob) {
    const uint32_t size = uint32_t(blob.size());
    return write_all(fd, &size, sizeof size) && write_all(fd, blob.data(), blob.size());
}

// The check: descriptor 3 is its answer, and brings the program's next checks; its parent
// is the waiter.
[[noreturn]] void run_child(int answer, std::vector<std::string> args) {
    if (answer != 3) {
        if (dup2(answer, 3) != 3) _exit(70);
        close(answer);
    }
    g_in_check = true;
    for (int done = 1;; ++done) {
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int status = g_child_main(int(args.size()), argv.data());
        if (status != 0) _exit(status);
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        const bool last = done >= kChecksPerProcess || usage.ru_maxrss > kGrownKb;
        const char end = last ? kFfCheckAnswerLast : kFfCheckAnswerMore;
        if (!write_all(3, &end, 1) || last) _exit(0);
        if (!read_request(3, &args)) _exit(0);
        args[6] = std::to_string(getppid());
    }
}

// Forks the check of the request on `status`, reaps it, and says how it ended.
[[noreturn]] void run_waiter(int answer, int status, pid_t server) {
    signal(SIGCHLD, SIG_DFL);
    if (!follow_parent(server)) _exit(0);
    std::vector<std::string> args;
    if (!read_request(status, &args)) _exit(0);
    args[6] = std::to_string(getpid());
    const pid_t child = fork();
    if (child == 0) {
        close(status);
        run_child(answer, std::move(args));
    }
    close(answer);
    const Started started{int32_t(child)};
    if (!write_all(status, &started, sizeof started) || child < 0) _exit(0);
    int wstatus = 0;
    struct rusage usage {};
    while (wait4(child, &wstatus, 0, &usage) < 0 && errno == EINTR) {
    }
    Ended ended{};
    ended.status = wstatus;
    ended.cpu_us = int64_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 +
                   int64_t(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    write_all(status, &ended, sizeof ended);
    _exit(0);
}

[[noreturn]] void serve(int requests, pid_t parent) {
    if (!follow_parent(parent)) _exit(0);
    // A group of its own: a terminal's Ctrl-C reaches the program, which ends the checks.
    setpgid(0, 0);
    // Nothing of the program's output held open: a reader of it sees its end with the program.
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd)
        if (null >= 0 && null != fd) dup2(null, fd);
    if (null > 2 && null != requests) close(null);
    if (requests > 3) close_range(3, unsigned(requests) - 1, 0);
    close_range(unsigned(requests) + 1, ~0u, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXCPU}) signal(s, SIG_DFL);
    signal(SIGCHLD, SIG_DFL);
    const pid_t self = getpid();
    for (;;) {
        // Waiters are reaped here, so that the checks' processor time reaches the program
        // when it reaps this process (and its own parent when it reaps the program).
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        char byte;
        struct iovec iov = {&byte, 1};
        alignas(struct cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
        struct msghdr msg {};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(requests, &msg, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {  // the program is ending
            while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
            }
            _exit(0);
        }
        int fds[2] = {-1, -1};
        for (struct cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(2 * sizeof(int)))
                memcpy(fds, CMSG_DATA(c), sizeof fds);
        if (fds[0] < 0 || fds[1] < 0) {
            if (fds[0] >= 0) close(fds[0]);
            if (fds[1] >= 0) close(fds[1]);
            continue;
        }
        if (fork() == 0) {
            close(requests);
            run_waiter(fds[0], fds[1], self);
        }
        close(fds[0]);
        close(fds[1]);
    }
}

// At the program's exit: the server ends once its checks have, and is reaped.
void end_server() {
    const int requests = g_requests.exchange(-1);
    if (requests < 0) return;
    {
        // A kept check ends as its descriptor closes.
        std::lock_guard<std::mutex> lock(g_kept_mutex);
        for (FfCheckRun &run : g_kept) ff_check_server_close(&run);
        g_kept.clear();
    }
    close(requests);
    for (int i = 0; i < 2000; ++i) {
        const pid_t done = waitpid(g_server, nullptr, WNOHANG);
        if (done == g_server || (done < 0 && errno != EINTR)) return;
        struct timespec pause = {0, 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace

bool ff_check_server_start(int (*child_main)(int, char **)) {
    if (g_requests.load() >= 0 || !child_main) return g_requests.load() >= 0;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
    g_child_main = child_main;
    const pid_t parent = getpid();
    const pid_t server = fork();
    if (server == 0) {
        close(ends[0]);
        serve(ends[1], parent);
    }
    close(ends[1]);
    if (server < 0) {
        close(ends[0]);
        return false;
    }
    g_server = server;
    g_requests.store(ends[0]);
    atexit(end_server);
    return true;
}

bool ff_check_server_running() { return g_requests.load() >= 0; }

bool ff_check_server_in_check() { return g_in_check; }

bool ff_check_server_run(const std::vector<std::string> &args, FfCheckRun *run) {
    const int requests = g_requests.load();
    if (requests < 0) return false;
    std::string blob;
    for (const std::string &a : args) {
        blob += a;
        blob += '\0';
    }
    if (blob.size() > kArgsLimit) return false;
    for (;;) {
        FfCheckRun kept;
        {
            std::lock_guard<std::mutex> lock(g_kept_mutex);
            if (g_kept.empty()) break;
            kept = g_kept.back();
            g_kept.pop_back();
        }
        // One that has ended meanwhile (killed from outside) is closed.
        struct pollfd ended = {kept.status_fd, POLLIN, 0};
        if (poll(&ended, 1, 0) == 0 && write_request(kept.answer_fd, blob)) {
            *run = kept;
            return true;
        }
        ff_check_server_close(&kept);
    }
    int answer[2], status[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, answer) != 0) return false;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, status) != 0) {
        close(answer[0]);
        close(answer[1]);
        return false;
    }
    char byte = 0;
    struct iovec iov = {&byte, 1};
    alignas(struct cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    struct msghdr msg {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    struct cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(2 * sizeof(int));
    const int theirs[2] = {answer[1], status[1]};
    memcpy(CMSG_DATA(c), theirs, sizeof theirs);
    ssize_t sent;
    do {
        sent = sendmsg(requests, &msg, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    close(answer[1]);
    close(status[1]);
    Started started{-1};
    if (sent != 1 || !write_request(status[0], blob) || !read_all(status[0], &started, sizeof started) ||
        started.pid <= 0) {
        close(answer[0]);
        close(status[0]);
        return false;
    }
    run->pid = started.pid;
    run->answer_fd = answer[0];
    run->status_fd = status[0];
    return true;
}

bool ff_check_server_ended(const FfCheckRun &run, int wait_ms, int *status, double *cpu_seconds) {
    struct pollfd p = {run.status_fd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&p, 1, wait_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    Ended ended{};
    if (!read_all(run.status_fd, &ended, sizeof ended)) {
        *status = SIGKILL;  // as the wait status of a process killed by it
        *cpu_seconds = 0;
        return true;
    }
    *status = ended.status;
    *cpu_seconds = std::max(0.0, double(ended.cpu_us) / 1e6 - run.cpu_before);
    return true;
}

void ff_check_server_keep(FfCheckRun *run) {
    if (run->answer_fd >= 0 && run->status_fd >= 0 && ff_check_server_running()) {
        std::lock_guard<std::mutex> lock(g_kept_mutex);
        if (g_kept.size() < kKeptChecks) {
            g_kept.push_back(*run);
            *run = FfCheckRun{};
            return;
        }
    }
    ff_check_server_close(run);
}

void ff_check_server_close(FfCheckRun *run) {
    if (run->answer_fd >= 0) close(run->answer_fd);
    if (run->status_fd >= 0) close(run->status_fd);
    run->answer_fd = run->status_fd = -1;
    run->pid = -1;
}
