#pragma once
// FFmpeg's open and analysis of a source tried first in a child process: this program in
// a mode of its own, under limits of memory and processor time fair to the file's size.
// FFmpeg's work on a file follows what the file claims, in forms no check can foresee, and
// some of its loops hear no stop; the child is killed at once on a stop, and a child past
// its limits refuses the file before this process opens it (a watcher's open ahead starts
// only once the child's open passed at a small cost, and is let go with the refusal).
#include <cstdint>
#include <string>

#include "platform/core/errors.h"
#include "platform/core/file_identity.h"

struct MediaInfo;
struct MovPlainMovie;

// What opening a file of `bytes` may cost: a floor every small real file stays far below,
// and more with the file's size.
struct FfOpenBudget {
    uint64_t memory_bytes;  // the child's data (heap and private writable mappings)
    uint32_t cpu_seconds;   // processor time
    double wall_seconds;    // time the parent waits before it kills the child
};
FfOpenBudget ff_open_budget(uint64_t bytes);

// A file refused for what FFmpeg's work on it costs past its budget.
class FfCostRefusal : public ProcessError {
public:
    using ProcessError::ProcessError;
};
// Throws the refusal of a file of `bytes` whose work passed its budget's processor time.
[[noreturn]] void ff_refuse_processor_time(uint64_t bytes);

// First argument of the program's child mode.
extern const char kFfOpenCheckMode[];
// The failure of a check killed from outside the program before its processor time ran out
// (the system's out-of-memory killer, a user's kill): no judgement of the file.
extern const char kFfCheckKilledText[];

// The executable run as the child (one whose entry takes kFfOpenCheckMode); empty, the
// default, opens in this process alone. Set where the program starts.
void ff_open_guard_set_program(const std::string &path);
bool ff_open_guard_enabled();
// Starts the process that forks the checks (see ff_check_server.h): where the program starts,
// before any other thread exists. Without it each check starts the program anew.
void ff_open_guard_start_server();

// Runs the FFmpeg half of the probe (probe_media_info_ff with these halves) on `path` in the
// child and waits for it. Returns when it passed within the budget. Throws ProcessError:
// past the budget ("Fail to get information : Opening the file takes more than ..."), the
// child's own failure (the text this process's probe would give), the child killed from
// outside (kFfCheckKilledText), or a stop (the caller's FfStop or the program's, heard every
// 10 ms). Safe from any thread of a threaded process: the child is spawned, never forked.
// Does nothing without a program.
void ff_open_guard_check(const char *path, bool whole_file, bool take_video, bool take_audio);

// ff_open_guard_check of info->filepath whose child also gives what it found: it runs the
// FFmpeg half of the probe on a copy of `info`, and its record replaces `info` (but for
// info->file, kept), so that this process need not open and analyse the file again. False,
// `info` unchanged, when the file passed but this process must run that half itself: no
// program (then nothing is checked), debug lines on (they are printed here), a record too
// large to hand over, or a child that gave none back (one of another build). Throws as
// ff_open_guard_check, FileChangedError when the child found another file than info->file
// (when known), and "Fail to get information : The file's check gave an invalid record" for
// a record that does not read (media_info_from_bytes) or is not of this file as asked (its
// path, or the readers' settings).
// `plain`: the file's compressed movie as this process inflated it, handed to the child.
bool ff_open_guard_probe(MediaInfo *info, bool whole_file, bool take_video, bool take_audio,
                         const MovPlainMovie *plain = nullptr);

// What a watcher of the probes' checks hears, on the thread that runs the check.
enum class FfCheckStage {
    Opened,    // the child opened the file, for at most half a second of processor time and
               // 64 MB, and goes on to analyse it
    Analysed,  // after Opened: the child's analysis of the streams ended well within its budget
    Passed,    // the check passed
    Refused,   // it ended any other way: a refusal, the child's failure, a stop
};
// Told of the checks of ff_open_guard_probe that describe a video stream, but for a file whose
// compressed movie is handed over or with debug lines on: from Opened on the file may be
// opened here (and analysed where that analysis is bounded: see ff_open_ahead.h), from
// Analysed (or Passed) on analysed as the child did, and what was opened is let go at
// Refused. `file`
// is the file the check checks (info->file). Each check that told Opened tells Passed or
// Refused. Null, the default: none. Returns the watcher it replaces (a test's own may pass
// what it hears on to it).
using FfCheckWatcher = void (*)(const char *path, const FileIdentity &file, FfCheckStage stage);
FfCheckWatcher ff_open_guard_set_watcher(FfCheckWatcher watcher);

// The child's side, from the program's entry: argv as the program got it (argv[1] is
// kFfOpenCheckMode). Its exit status; its answer goes to descriptor 3.
int ff_open_guard_child_main(int argc, char **argv);
