#pragma once
// The command-line snapshot: one frame of a source written as a PNG or JPEG file under
// a name no existing file holds. Everything runs on the calling thread.
#include <cstdint>
#include <memory>
#include <string>

#include "media/video_filter.h"
#include "media/video_frame.h"
#include "pipeline/probe/media_info.h"
#include "pipeline/source/video_frame_access.h"

class GlobalSettings;

// The engine's record: filled by the job, then by snapshot_cmd_line_process.
struct HapStandSnapshotCmdLine {
    char *input_path;          // owned
    char *output_path;         // owned
    uint32_t alpha_interpret;  // 0 as source, 1 premultiplied, 2 straight, 3 ignore
    uint32_t frame;
    uint32_t output_format;  // 0 JPEG, 1 PNG
    uint32_t jpg_quality;    // 1 to 100
    uint32_t scale_mode;     // 0 same as source, 1 fit, 2 fit and pad
    uint32_t box_width;
    uint32_t box_height;
    MediaInfo *info;
    VideoFrameAccess *access;  // the source, read and decoded
    FilterGraph *graph;        // scale, background merge or pad, and the image encode
    // "-frame" was given: an image sequence shows that frame of its run (the first is 0)
    // instead of the image named by the input path.
    uint8_t frame_given;
    uint32_t read_number;  // the number read from the source, set when it is opened
    // The frame whose picture the MOV reader's frame shows, as the render writes it, when it
    // has none of its own (a damaged sample): -1 until such a frame is read.
    int64_t shown_frame;
    // Asked before the file is created: a stop then ends the process with nothing written.
    bool (*stop_asked)();
};

HapStandSnapshotCmdLine *snapshot_cmd_line_create();
// Throws "Invalid snapshot object", "Unset input file" or "Unset output file".
void snapshot_cmd_line_check(const HapStandSnapshotCmdLine *snap);
// Reads the frame, converts and encodes it, writes the file. The source is probed and
// opened unless `info` and `access` are there already. A frame past the end of the source
// throws, as does a stop asked before the file is created. The file is created exclusively:
// a name taken meanwhile moves on to the next free one (output_path follows).
void snapshot_cmd_line_process(HapStandSnapshotCmdLine *snap);
void snapshot_cmd_line_free(HapStandSnapshotCmdLine **snap);

class HapStandCmdSnapshot {
public:
    HapStandCmdSnapshot();
    ~HapStandCmdSnapshot();
    HapStandCmdSnapshot(const HapStandCmdSnapshot &) = delete;
    HapStandCmdSnapshot &operator=(const HapStandCmdSnapshot &) = delete;

    // Reads argv from index 2; 0, or 1 for an argument error: a missing value or input or
    // output path, too few arguments, a value refused (printed). SIGINT and SIGTERM stop the
    // job from then on, as they stop the render.
    int32_t parse_cmd_args_with_argv(int argc, char **argv);
    // Probes the source and reads the frame asked for, before anything is written: 0, 1 for
    // a frame the source does not hold, 2 for a source it cannot use, 3 when out of memory
    // or stopped (printed). The render job refuses its sources with the same lines.
    int32_t check_source();
    // 0, or 3 on any failure or a stop before the file is created (printed).
    int32_t process();
    // A stop signal ended the job; its last line said so.
    bool was_stopped() const { return stopped_; }
    // Creates the output folder and picks the first free name; throws when the folder
    // cannot be had.
    void update_target_snapshot_name();

    const std::string &src_filepath() const { return src_filepath_; }
    void setSrc_filepath(const std::string &v) { src_filepath_ = v; }
    const std::string &output_filepath() const { return output_filepath_; }
    void setOutput_filepath(const std::string &v) { output_filepath_ = v; }
    const std::string &output_filepath_uniq() const { return output_filepath_uniq_; }
    void setOutput_filepath_uniq(const std::string &v) { output_filepath_uniq_ = v; }
    HapStandSnapshotCmdLine *obj_process() const { return obj_process_; }

private:
    int32_t read_source();
    // Prints the stop lines; returns 3.
    int32_t stopped();

    std::unique_ptr<GlobalSettings> glob_settings_;
    std::string src_filepath_;
    std::string output_filepath_;
    std::string output_filepath_uniq_;
    HapStandSnapshotCmdLine *obj_process_ = nullptr;
    bool stopped_ = false;
};
