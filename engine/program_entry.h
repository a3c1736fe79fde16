#pragma once
// Entry of the program: a console job for "--cmd_line_render" or "--cmd_line_snapshot",
// the version or help text, or the windowed application.
#include <cstdio>

// The windowed application, given by the executable (the engine knows no interface).
using WindowedApplication = int (*)(int argc, char **argv);

// Exit status of the process. Only the first argument is looked at here. Without a
// console job the program runs `run_window`; when there is none, it says so and fails.
int program_main(int argc, char **argv, WindowedApplication run_window = nullptr);

// For the window when Qt starts no platform: prints the line the program gives without a
// display, with how the console jobs run, and ends the process with status 1. `reason`, when
// not empty, is Qt's (a display that answers, a platform plugin that cannot load), carried in
// the line after what the environment names; it is cut at its first line.
[[noreturn]] void exit_without_display(const char *reason = nullptr);

// The command-line help, one entry a line.
void print_program_help(FILE *out);
