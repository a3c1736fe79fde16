#pragma once
// A process forked where the program starts, before any other thread exists, that forks the
// open checks: a check then costs a fork of a small single-threaded process instead of
// starting the program again (loading its libraries is most of a small file's check).
//
// Each check is a grandchild of the server: a waiter forked for the request forks the check
// (whose parent is then that waiter, a single thread), reaps it and reports how it ended.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Forks the server; `child_main` is the check's entry (argv as the program's, argv[6] the
// pid of its parent). Call once, from the only thread. False when no server runs (checks
// are then spawned as programs of their own).
bool ff_check_server_start(int (*child_main)(int, char **));
bool ff_check_server_running();

// One check run by the server. Its answer (the check's descriptor 3) comes on `answer_fd`;
// `status_fd` gives its wait status and processor time once it has been reaped.
struct FfCheckRun {
    pid_t pid = -1;
    int answer_fd = -1;
    int status_fd = -1;
};

// Starts a check of `args` (the program's argv, argv[0] included). False when the server
// cannot take it (it is gone): nothing was started.
bool ff_check_server_run(const std::vector<std::string> &args, FfCheckRun *run);

// The end of the run, once known (waiting up to `wait_ms`; -1 for ever): its wait status and
// processor seconds. False while the check runs. A server that went away reads as a kill.
bool ff_check_server_ended(const FfCheckRun &run, int wait_ms, int *status, double *cpu_seconds);

// Closes the run's descriptors.
void ff_check_server_close(FfCheckRun *run);
