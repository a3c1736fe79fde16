#pragma once
// Runs a program with its standard output and error on pipes (posix_spawn), for tests
// of the built executable: wait for a line, send it a signal, collect what it printed.
#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace testutil {

struct ProgramResult {
    int status = -1;  // exit status; -1 when it did not exit normally
    int signal = 0;   // the signal that ended it, if any
    std::string out;  // standard output
    std::string err;  // standard error
    // The program's peak resident memory, and the processor time it took (user and system):
    // unlike the time on the clock, no other load on the machine stretches it.
    long max_rss_kb = 0;
    double cpu_seconds = 0;
};

class SpawnedProgram {
public:
    // Starts exe with args (argv[0] is exe). A failed start records a test failure.
    SpawnedProgram(const std::string &exe, const std::vector<std::string> &args);
    ~SpawnedProgram();
    SpawnedProgram(const SpawnedProgram &) = delete;
    SpawnedProgram &operator=(const SpawnedProgram &) = delete;

    // Reads output until standard output holds text or the program ends or seconds pass.
    bool wait_for_output(const std::string &text, double seconds);
    // The same for standard error.
    bool wait_for_error_output(const std::string &text, double seconds);
    void send_signal(int sig);
    // Reads output until the program has ended (true) or seconds pass (false).
    bool wait_for_exit(double seconds);
    // Reads everything to the end and waits for the program.
    ProgramResult finish();
    const std::string &out() const { return result_.out; }
    const std::string &err() const { return result_.err; }
    pid_t pid() const { return pid_; }

private:
    bool pump(int timeout_ms);  // false once both pipes are closed
    bool wait_for_text(const std::string &of, const std::string &text, double seconds);
    void take_status(int wait_status, const struct rusage &usage);
    pid_t pid_ = -1;
    int out_fd_ = -1, err_fd_ = -1;
    ProgramResult result_;
};

// Runs exe with args to its end.
ProgramResult run_program(const std::string &exe, const std::vector<std::string> &args);

// The processor seconds (user and system) a process has used so far, from /proc; 0 once
// it is gone.
double process_cpu_seconds(pid_t pid);

// The processor seconds and peak memory of a program's own process (its threads, not the
// processes it starts), followed until it ends.
struct OwnCost {
    double cpu_seconds = 0;
    long peak_kb = 0;
};
OwnCost own_cost_to_the_end(SpawnedProgram &p);

// The first n processors this process may use, as taskset names them; how many it may use.
std::string first_processors(int n);
int processors_available();

}  // namespace testutil
