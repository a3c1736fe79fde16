#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/program_entry.h"

namespace {

// The window is a program of its own beside this one (window_main.cpp), so that the
// console jobs load none of the interface's libraries (a fifth of the start-up). It takes
// this process over with the same arguments.
int run_window(int, char **argv) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string path = n > 0 ? std::string(self, size_t(n)) : std::string(argv[0] ? argv[0] : "");
    const size_t slash = path.rfind('/');
    path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "zelqa_hap_encoder_window";
    fflush(stdout);
    // A SIGTERM sent while the window program loads waits, blocked (the mask outlives the
    // exec), until that program can quit on it with the files written; it unblocks it.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);
    execv(path.c_str(), argv);
    const int error = errno;
    sigprocmask(SIG_UNBLOCK, &term, nullptr);
    fprintf(stderr, "Cannot start the window program %s: %s\n", path.c_str(), strerror(error));
    return 1;
}

}  // namespace

int main(int argc, char **argv) { return program_main(argc, argv, run_window); }
