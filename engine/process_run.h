#pragma once
// The run of a built main pass: the video stage (groups of slots refilled in turn,
// written in source order), the audio stage (one second per ring entry, written in time
// order), the closing of the writers and the end state of the task. Everything but the
// worker jobs runs on the task's background thread.
#include <cstdint>
#include <string>

#include "engine/base_process_task.h"
#include "engine/hap_standalone_process.h"

// What the run needs of its conversion task besides BaseProcessTask.
class HapProcessRunHost {
public:
    virtual ~HapProcessRunHost() = default;
    virtual BaseProcessTask &run_task() = 0;
    virtual bool have_error_processing() const = 0;
    virtual void setHave_error_processing(bool value) = 0;
    virtual bool have_warning_processing() const = 0;
    virtual void setHave_warning_processing(bool value) = 0;
    // Logs the pipeline warnings and the first worker error of the slots first ..
    // first + nb - 1 and sets the task's flags.
    virtual void log_video_error_warning_processing_for_nb_frames(uint32_t first, uint32_t nb) = 0;
    // Logs what the frame warnings still hold back (a run of frames sharing one line);
    // called once the video stage has ended.
    virtual void end_video_warnings() {}
    // The sound stage has begun (its stop rules in place), before its first entry.
    virtual void audio_stage_started() {}
    // The run keeps its outputs, under the names their files got (the record's path lists);
    // called once the writers are closed, before the end state is set.
    virtual void outputs_kept(const HapStandaloneProcess &) {}
};

// The whole main pass and the task's end state; never throws. A null context logs
// "ERROR : No hap process".
void hap_process_main_run(HapStandaloneProcess *ctx, HapProcessRunHost *host);

// What a stopped run's files hold, as its last line says it: "ERROR : Processing stopped :
// 37 of 100 frames written", with ", and 12.3 s of their 1480.0 s of sound" when the stop
// cut the sound short ("ERROR : Processing stopped : 12.3 s of 60.0 s of sound written"
// without video). A null context (a stop before the main pass) gives the counts alone.
std::string process_stopped_line(const HapStandaloneProcess *ctx, uint64_t frames_total, uint64_t frames_written);

// Whether work a stop gave up on in a video stage (a picture in FFmpeg's or the encoder's
// hands, which no one can take back) is still to be released: its thread ends it, then
// releases its slots, pipelines and source. A process that ends meanwhile ends at once.
bool process_abandoned_work_pending();
// Tests: the record of the work a stop gives up cannot be made (as when memory runs out),
// which leaves that work to the process's end.
void process_abandon_record_fails_for_tests(bool fails);

// --- Steps, for the run and its tests ------------------------------------------------------

// Slots per group of the video stage: the frames the source hands out per call (a group
// is demuxed, started and collected at once; groups tile the slots).
uint32_t process_video_group_size(const HapStandaloneProcess *ctx);
// Frames demuxed into the group of slots from `first` on (0 at the end of the range).
uint32_t process_demux_video_group(HapStandaloneProcess *ctx, uint32_t first);
// Starts the demuxed slots of the group from `first` on.
void process_start_video_group(HapStandaloneProcess *ctx, uint32_t first);
// Joins the running slots of the group from `first` on, writing their frames when asked;
// returns how many were joined.
uint32_t process_collect_video_group(HapStandaloneProcess *ctx, uint32_t first, bool write);

// Entries of the audio ring in use: 1 when a source is resampled (its converter keeps
// state across seconds, so it must see them in order), else nb_threads.
uint32_t process_audio_ring_size(const HapStandaloneProcess *ctx);
// Reads the next second into the entry at audio_index and starts it; answers whether
// audio remains to be read.
bool process_start_audio_entry(HapStandaloneProcess *ctx);
// Joins the entry at audio_index and writes its samples (silence for a failed entry,
// reported through host when given).
void process_collect_audio_entry(HapStandaloneProcess *ctx, HapProcessRunHost *host);
void process_drain_audio_ring(HapStandaloneProcess *ctx, HapProcessRunHost *host);
void process_set_audio_end_from_frames(HapStandaloneProcess *ctx);
void process_set_audio_end_without_video(HapStandaloneProcess *ctx);
