#pragma once
// The console render job: one source file converted with the factory preset "HAP(A) Fast"
// or a preset file, changed by the options; run by one HAPProcessTask while the main
// thread serves the main queue and watches for SIGINT and SIGTERM.
#include <optional>
#include <string>
#include <vector>

#include "model/queue/rq_task.h"
#include "model/settings/global_settings.h"
#include "model/settings/media_src_interpret.h"
#include "model/settings/setting.h"

// What an option of the render job takes, and where its value goes.
enum class CmdRenderValue {
    None,             // a switch, given alone: `set_setting` runs with 0
    SettingChoice,    // one of `choices`: `set_setting` stores its value
    InterpretChoice,  // one of `choices`, stored in `interpret_field` of the source (after "-i")
    FrameRate,        // one of `choices`, else a custom rate (after "-i")
    InputFile,        // the source ("-i"; the first one counts)
    WavFile,          // an external WAV input, one per use
    PresetFile,       // a preset file, or a preset list file (its first preset)
    OutputPath,       // the output path of the next output, one per use
    GainDb,           // a gain in dB (its leading number)
    Timecode,         // a start timecode, checked against the frame rate at the end
};

struct CmdRenderChoice {
    const char *text;
    uint32_t value;
};

// One option of the render job. The help text lists every one of them.
struct CmdRenderOption {
    const char *name;
    CmdRenderValue kind;
    std::vector<CmdRenderChoice> choices;  // in the order the refusal line lists them
    // What the refusal line lists after the choices, or alone when there are none.
    const char *accepted_more = nullptr;
    void (*set_setting)(Setting &setting, uint32_t value) = nullptr;
    uint32_t HapStandMediaSrcInterpret::*interpret_field = nullptr;
};

// Every option the render job reads, in the order of the help.
const std::vector<CmdRenderOption> &cmd_render_options();
// The text between "(accepted values : " and ")" of an option's refusal line.
std::string cmd_render_accepted_values(const CmdRenderOption &option);

class HapStandCmdRendering {
public:
    // Default preferences (the preferences file is not read) and the factory preset.
    HapStandCmdRendering();

    // Reads argv from index 2: 0 ready, 1 argument error, 2 unusable input file.
    int parse_cmd_args_with_argv(int argc, const char *const *argv);
    // Runs the task to its end: 0 success, 3 failure (a stop by signal included).
    int process();
    // A stop signal ended the job, during parsing too; its last line said so.
    bool was_stopped() const { return stopped_; }

    const GlobalSettingsRef &glob_settings() const { return glob_settings_; }
    void setGlob_settings(const GlobalSettingsRef &s) { glob_settings_ = s; }
    const RqTaskRef &task() const { return task_; }
    void setTask(const RqTaskRef &t) { task_ = t; }
    const SettingRef &encoding_setting() const { return encoding_setting_; }
    void setEncoding_setting(const SettingRef &s) { encoding_setting_ = s; }

private:
    struct ArgsState;
    // One option with its value: 0 to go on, else the job's status.
    int take_option_value(const CmdRenderOption &option, const std::string &value, ArgsState &state);
    int parse_args(int argc, const char *const *argv);
    // Prints the stop lines for a stop that came before the run; returns 3.
    int stopped_before_run();
    int take_input_file(const std::string &value);
    int take_interpretation(const CmdRenderOption &option, const std::string &value);
    int take_preset_file(const std::string &value, ArgsState &state);
    // After the last argument: the WAV inputs, the usability of the source, the output paths.
    int finish_args(ArgsState &state);
    int take_wav_inputs(const std::vector<std::string> &wav_paths);

    GlobalSettingsRef glob_settings_;
    RqTaskRef task_;
    SettingRef encoding_setting_;
    bool stopped_ = false;
};

struct MediaInfo;

// The stop of both console jobs: SIGINT and SIGTERM are counted from the install on, and
// FFmpeg's reads outside a run give up at once.
void cmd_install_stop_handlers();
bool cmd_stop_signal_received();
// Prints the lines of a job stopped before its output ("Processing stopped"); returns 3.
int cmd_report_stop();

// What both console jobs say of a source they cannot use, before anything is written.
// Why a path cannot be read as a source at all: a folder, a missing file, or anything but
// a regular file (the open of a named pipe would wait for a writer); none otherwise.
std::optional<std::string> cmd_input_path_refusal(const std::string &path);
// Why a probed source gives no picture: its codec, named, when no decoder here reads it.
std::string cmd_no_video_reason(const MediaInfo *info);
// Prints "ERROR : Invalid input file : <path> : <reason>"; returns the status, 2. A check
// of the file killed from outside the program judged nothing: "ERROR : Can't check input
// file : <path> : <reason>", status 3, as a failure.
int cmd_refuse_input(const std::string &path, const std::string &reason);

// Relative paths are taken from the current directory; "." components and repeated
// separators are dropped. An empty or absolute path is returned as it is.
std::string cmd_absolute_path(const std::string &path);
