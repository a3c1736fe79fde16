#include "engine/program_entry.h"
#include "ui/main/main_window.h"

int main(int argc, char **argv) { return program_main(argc, argv, run_main_application); }
