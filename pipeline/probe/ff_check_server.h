#pragma once
// A process forked where the program starts, before any other thread exists, that forks the
// open checks: a check then costs a fork of a small single-threaded process instead of
// starting the program again (loading its libraries is most of a small file's check).
//
// Each check is a grandchild of the server: a waiter forked for the request forks the check
// (whose parent is then that waiter, a single thread), reaps it and reports how it ended.
// A check that passed takes the program's next check in turn (a fresh process pays again for
// every page it touches, many times the open of a small file on some virtual machines): it
// is kept by the program once it has answered, and ends when its answers ever failed, after
// many checks, or once it has grown.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Forks the server; `child_main` is the check's entry (argv as the program's, argv[6] the
// pid of its parent). Call once, from the only thread. False when no server runs (checks
// are then spawned as programs of their own).
bool ff_check_server_start(int (*child_main)(int, char **));
bool ff_check_server_running();

// True in a check forked by the server: its answer ends with a byte of its own and its
// descriptor 3 stays open, as it may take more checks (its limits then count from there).
bool ff_check_server_in_check();

// Ends a check's answer: another check may follow, or the check ends after it.
constexpr char kFfCheckAnswerMore = '\0';
constexpr char kFfCheckAnswerLast = '\1';

// One check run by the server. Its answer (the check's descriptor 3) comes on `answer_fd`,
// up to one of the bytes above; `status_fd` gives its wait status and processor time once
// it has been reaped.
struct FfCheckRun {
    pid_t pid = -1;
    int answer_fd = -1;
    int status_fd = -1;
    // The processor seconds of the checks its process took before this one.
    double cpu_before = 0;
};

// Starts a check of `args` (the program's argv, argv[0] included): in a check kept from
// before, else in a new one. False when the server cannot take it (it is gone): nothing was
// started.
bool ff_check_server_run(const std::vector<std::string> &args, FfCheckRun *run);

// Keeps a check whose answer ended with kFfCheckAnswerMore for a next run, else closes it.
void ff_check_server_keep(FfCheckRun *run);

// The end of the run, once known (waiting up to `wait_ms`; -1 for ever): its wait status and
// processor seconds (those of this check). False while the check runs. A server that went away reads as a kill.
bool ff_check_server_ended(const FfCheckRun &run, int wait_ms, int *status, double *cpu_seconds);

// Closes the run's descriptors.
void ff_check_server_close(FfCheckRun *run);
