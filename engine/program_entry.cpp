#include "engine/program_entry.h"

#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/cmd_rendering.h"
#include "engine/cmd_snapshot.h"
#include "engine/cmd_stop_watch.h"
#include "container/mov/mov_reader.h"
#include "pipeline/probe/ff_alloc_ceiling.h"
#include "pipeline/probe/ff_interrupt.h"
#include "pipeline/probe/ff_log_level.h"
#include "pipeline/probe/ff_open_guard.h"
#include "pipeline/source/ff_open_ahead.h"
#include "platform/core/main_queue.h"
#include "platform/core/log.h"

#ifndef ZELQA_VERSION
#define ZELQA_VERSION "0"
#endif

namespace {

const char *const kHelpEntries[] = {
    "Zelqa HAP Encoder command line help :\n",
    "--version : print app version\n",
    "--help : print this help\n",
    "--cmd_line_render : run conversion of one file in console using the next parameters",
    "\tBasic usage : --cmd_line_render -i input_file -preset preset_path",
    "",
    "Input file params :",
    "\t-i input_file_path : video file path, or path of one image of an image sequence\n",
    "\t-i_fps value : if set force fps interpretation of the source file (same_as_src by default, or 25fps for image "
    "sequence",
    "\t\tvalid values : '24000/1001', '24', '25', '30000/1001', '30', '48', '60000/1001', '60' or double value for "
    "custom fps\n",
    "\t-i_alpha value : alpha interpretation (use file information or premultiply_black if unknown)",
    "\t\tvalid values : 'same_as_src', 'premult_black', 'straight', 'ignore'\n",
    "\t-i_video_range value : YUV level interpretation (use file information or Legal if unknown, only used with yuv "
    "src file)",
    "\t\tvalid values : 'same_as_src', 'legal', 'full'\n",
    "\t-i_wav wavPath : External wav file to use for audio (setting wav audio file will not ignored the main input "
    "file audio track(s))",
    "\t\tto set multiple input wav files use -i_wav first_wav_file -i_wav second_wav_file...",
    "\t\taudio channel assignment will be guess based on files suffix and audio track count\n",
    "Preset params :\n",
    "\t-preset presetPath : Preset to use (preset file can be create using the export option of the Standalone UI)",
    "\t\tBy default use the factory values of 'HAP(A) Fast' preset",
    "\t\tYou can customize only some part of the preset by setting custom values below\n",
    "\t-codec value : Set custom hap codec (equivalent than setting a codec, in Codec custom mode in the UI)",
    "\t\tvalid values : 'hap', 'hapa', 'hapq', 'hapq_alpha', 'hap_alpha_only_from_luma', 'hap_alpha_only_from_alpha', "
    "'hapr'\n",
    "\t-enc_quality value : Set hap encoding quality",
    "\t\tvalid values : 'fast', 'normal', 'slow'\n",
    "\t-disable_smart_rendering : if set, disable smart rendering features (disable smart rendering features is not "
    "recommended)\n",
    "\t-alpha_conversion value : Force target alpha mode (if this mode didn't match the input file alpha mode, an "
    "alpha conversion will occured (premultiply or unpremultiply alpha)",
    "\t\tvalid values : 'same_as_src', 'premult_black', 'straight'\n",
    "\t-disable_audio : if set, no audio will be write in the target HAP file (if not set, audio is write only if "
    "there are audio track in the source file (and/or external wav files are set)\n",
    "\t-audio_freq value : Set target audio frequency (default 48000 Hz)",
    "\t\tvalid values : '48000', '44100'\n",
    "\t-audio_quantif value : Set target audio quantification (default to PCM Signed 16 bits Little Endian ('16i'))",
    "\t\tvalid values : '16i', '24i', '32i' (Noted that audio can only be write in Little Endian)\n",
    "\t-audio_gain value (in Db) : set audio gain apply to each audio target track\n",
    "\t-write_tc : value : Choose when writing Timecode metadata in the target file",
    "\t\t'never' : never write timecode (default). Timecode track can create issue with some media servers",
    "\t\t'auto' : write timecode only if source file have one",
    "\t\t'always' : write source file timecode if exists (otherwise 00:00:00:00 wil be use as timecode)",
    "\t\t'overwrite' : ignore input file timecode and write the value choose by -overwrite_tc parameter\n",
    "\t-overwrite_tc value : if -write_tc is set to 'overwrite', set the target file timecode.",
    "\t\t : use timecode in the form HH:MM:SS:FF\n",
    "\t-disable_drop_frame_tc : if set, file in 29.97 or 59.94 fps, will not use drop frame TC (no effect for other "
    "file fps)\n",
    "\t-disable_crop_box_metadata : if set, disable Crop box metadata writing. If not set and if preset apply crop to "
    "a target file, a metadata storing the original size and position of the cropped data in this area are stored in "
    "the file.\n",
    "\t-o target_path : Set output path (by default use preset naming). Real output filepath can be different, if "
    "target file(s) already exists\n",
    "\n",
    "--cmd_line_snapshot : create snapshot from input file",
    "\tBasic usage : --cmd_line_snapshot -i input_file -o target_file",
    "",
    "\t-i_alpha value : alpha interpretation (use file information or premultiply_black if unknown)",
    "\t\tvalid values : 'same_as_src', 'premult_black', 'straight', 'ignore'\n",
    "\t-frame frame_num : frame number of the input file (first frame is 0, default : 0)",
    "\t-output_format : snapshot format (by default the output name's extension decides: '.png' gives png, any "
    "other jpg)",
    "\t\tvalid values : 'png', 'jpg'\n",
    "\t-jpg_quality value : jpeg quality (in range 1 to 100, default 90)\n",
    "\t-scale_mode : scaling mode (default same as source)",
    "\t\tvalid values : 'same_as_src', 'fit', 'fit_and_pad'\n",
    "\t-width v : target width (when using fit and fit and pad)",
    "\t-height v : target height (when using fit and fit and pad)",
    "",
    "Manual : docs/command-line.md (every option, outputs, snapshots) and docs/exit-statuses.md (exit statuses),",
    "\tin the source tree, or in share/doc/zelqa_hap_encoder/docs once installed",
};

bool environment_set(const char *name) {
    const char *v = getenv(name);
    return v && *v;
}

// Whether the window could find a display: one is named, or Qt is told which platform to
// use (an offscreen run, "-platform offscreen").
bool display_expected(int argc, char **argv) {
    if (environment_set("DISPLAY") || environment_set("WAYLAND_DISPLAY") || environment_set("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (!a) continue;
        if (a[0] == '-' && a[1] == '-') ++a;
        if (strcmp(a, "-platform") == 0) return true;
    }
    return false;
}

// Says that the window has no display, and how the console jobs run (they need none). In
// brackets, what the environment names, or that it names none; then Qt's reason, if given.
void print_no_display(const char *reason = nullptr) {
    std::string named;
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!environment_set(name)) continue;
        named += (named.empty() ? "" : ", ") + std::string(name) + "=" + getenv(name);
    }
    if (named.empty()) named = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    std::string why = reason ? std::string(reason) : std::string();
    why = why.substr(0, why.find_first_of("\r\n"));
    while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
    if (!why.empty()) why = " : " + why;
    fprintf(stderr,
            "ERROR : No display could be opened (%s)%s. Without one, run the console jobs: --cmd_line_render or "
            "--cmd_line_snapshot (see --help).\n",
            named.c_str(), why.c_str());
}

int run_application(WindowedApplication run_window, int argc, char **argv) {
    // Without a display Qt aborts with its own text (over SSH, say); the console jobs need
    // none, so say how they run instead. A display named that does not answer is found by
    // the window's start (exit_without_display).
    if (run_window && !display_expected(argc, argv)) {
        print_no_display();
        return 1;
    }
    if (run_window) return run_window(argc, argv);
    fprintf(stderr, "The windowed application is not available in this build; see --help for the console jobs.\n");
    return 1;
}

// The program that tries FFmpeg's opens in a child: this one, or the console program
// beside the window's, which starts without the interface's libraries.
std::string open_check_program() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return std::string();
    std::string path(self, size_t(n));
    const std::string window_suffix = "_window";
    if (path.size() > window_suffix.size() &&
        path.compare(path.size() - window_suffix.size(), window_suffix.size(), window_suffix) == 0) {
        const std::string console = path.substr(0, path.size() - window_suffix.size());
        if (access(console.c_str(), X_OK) == 0) return console;
    }
    return path;
}

// The last line of a console job that failed. A stop has said so already, with what the kept
// file holds; a source refused (status 2) has said why, naming it.
void say_failure(int status, bool stopped) {
    if (status == 3 && !stopped) console_line("ERROR : %s", "Processing failed");
}

}  // namespace

void exit_without_display(const char *reason) {
    print_no_display(reason);
    fflush(nullptr);
    _exit(1);
}

void print_program_help(FILE *out) {
    for (const char *entry : kHelpEntries) fprintf(out, "%s\n", entry);
}

int program_main(int argc, char **argv, WindowedApplication run_window) {
    // Before any other thread exists.
    main_queue::bind_to_current_thread();
    // Output to a reader that has gone (a pipe into `head`) fails as a write, not as the
    // end of the program; the outputs are still closed properly.
    struct sigaction ignore;
    memset(&ignore, 0, sizeof(ignore));
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    setlocale(LC_NUMERIC, "C");
    ff_log_level_follow_debug();
    ff_set_alloc_ceiling();
    mov_set_stop_check(ff_stop_now);
    if (argc >= 2 && strcmp(argv[1], kFfOpenCheckMode) == 0) return ff_open_guard_child_main(argc, argv);
    ff_open_guard_set_program(open_check_program());
    ff_open_guard_start_server();
    if (argc < 2) return run_application(run_window, argc, argv);
    const char *command = argv[1];
    // The console jobs read the file they probe: its video is opened ahead while it is checked.
    const bool console_job = strcmp(command, "--cmd_line_render") == 0 || strcmp(command, "--cmd_line_snapshot") == 0;
    if (console_job) ff_open_ahead_enable();
    // What was opened ahead and never taken (a job refused after its probe) is closed before
    // the exit, not left to the statics' teardown.
    struct AheadLetGo {
        ~AheadLetGo() { ff_open_ahead_drop(); }
    } ahead_let_go;
    if (strcmp(command, "--cmd_line_render") == 0) {
        setvbuf(stdout, nullptr, _IOLBF, 0);  // progress lines reach a pipe as they come
        console_line("INFO : %s", "Use command line render");
        int status;
        bool stopped;
        {
            HapStandCmdRendering job;
            status = job.parse_cmd_args_with_argv(argc, argv);
            if (status != 0) {
                cmd_stop_watch_hold();
                if (!job.was_stopped()) console_line("ERROR : %s", "Fail to process input arguments");
                fflush(stdout);
                return status;
            }
            status = job.process();
            stopped = job.was_stopped();
        }
        cmd_stop_watch_hold();
        say_failure(status, stopped);
        fflush(stdout);
        return status;
    }
    if (strcmp(command, "--version") == 0) {
        printf("%s\n", ZELQA_VERSION);
        return 0;
    }
    if (strcmp(command, "--help") == 0 || strcmp(command, "-h") == 0) {
        print_program_help(stdout);
        return 0;
    }
    if (strcmp(command, "--cmd_line_snapshot") == 0) {
        int status;
        bool stopped;
        {
            HapStandCmdSnapshot job;
            status = job.parse_cmd_args_with_argv(argc, argv);
            if (status == 0) status = job.check_source();
            if (status != 0) {
                cmd_stop_watch_hold();
                if (!job.was_stopped()) console_line("ERROR : %s", "Fail to process input arguments");
                fflush(stdout);
                return status;
            }
            status = job.process();
            stopped = job.was_stopped();
        }
        cmd_stop_watch_hold();
        say_failure(status, stopped);
        fflush(stdout);
        return status;
    }
    return run_application(run_window, argc, argv);
}
