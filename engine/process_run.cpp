#include "engine/process_run.h"

#include <unistd.h>

#include <cinttypes>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/call_thread.h"
#include "engine/cmd_stop_watch.h"
#include "engine/process_outputs.h"
#include "engine/source_refusal.h"
#include "model/queue/rq_task.h"
#include "model/queue/rq_task_state.h"
#include "pipeline/probe/ff_interrupt.h"
#include "pipeline/probe/ff_open_guard.h"
#include "platform/core/dispatch.h"
#include "platform/core/errors.h"
#include "platform/core/file_identity.h"
#include "platform/core/log.h"

// --- Video ---------------------------------------------------------------------------------

namespace {

std::atomic<int> g_abandoned{0};  // releases of work a stop gave up on, under way
std::atomic<bool> g_abandon_record_fails{false};

}  // namespace

uint32_t process_video_group_size(const HapStandaloneProcess *ctx) {
    const MPIntraVideoProcessing &pool = ctx->frame_pool;
    const uint32_t n = ctx->video_demuxer ? ctx->video_demuxer->frames_per_call : pool.nb_threads;
    // Groups tile the slots; a demuxer that hands out another count goes by halves.
    if (n >= 1 && n <= pool.nb_slots && pool.nb_slots % n == 0) return n;
    return pool.nb_threads <= pool.nb_slots && pool.nb_slots % pool.nb_threads == 0 ? pool.nb_threads : 1;
}

namespace {

// Reads the next frames into `group` slots from `first` on. Takes what it uses, not the
// context: a read a stop gives up on goes on with them after the run has let them go.
uint32_t demux_into(VideoDemuxer *source, MPIntraVideoProcessThreadData *slots, VideoFrame **frames, uint32_t first,
                    uint32_t group) {
    for (uint32_t i = 0; i < group; ++i) {
        // A slot still busy would have its frame replaced under its job.
        if (slots[first + i].state != kHapSlotFree) {
            zdebug("ERREUR : In progress frame at index : %u\n", first + i);
            throw_process_error("Internal error : video slot still in use");
        }
    }
    const uint32_t n = video_demuxer_demux(source, frames + first);
    if (n > group) throw_process_error("Internal error : too many frames demuxed");
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t k = first + i;
        video_graph_tree_set_input_frames(slots[k].tree, &frames[k], 1);
        slots[k].state = kHapSlotDemuxed;
    }
    return n;
}

}  // namespace

uint32_t process_demux_video_group(HapStandaloneProcess *ctx, uint32_t first) {
    MPIntraVideoProcessing *pool = &ctx->frame_pool;
    return demux_into(ctx->video_demuxer, pool->slots, pool->frames.array, first, process_video_group_size(ctx));
}

void process_start_video_group(HapStandaloneProcess *ctx, uint32_t first) {
    MPIntraVideoProcessing *pool = &ctx->frame_pool;
    const uint32_t group = process_video_group_size(ctx);
    for (uint32_t k = first; k < first + group && pool->slots[k].state == kHapSlotDemuxed; ++k)
        mp_intra_start_slot(pool, k);
}

namespace {

const VideoFrame *slot_output(const HAPStandalone_ThreadData *slot, uint32_t j) {
    const ArrayVideoFrameRef &outputs = slot->tree->output_frames;
    const VideoFrame *frame = j < outputs.count ? outputs.array[j] : nullptr;
    if (!frame || !frame->data[0]) throw_process_error("Internal error : missing video output");
    return frame;
}

// Writes the frame of `slot`, or, when its picture was lost, the last good one again
// (from `last_good`, an earlier slot of the same half, else the copy kept from the half
// before), so that the frame keeps its place and the audio its timing.
void write_slot_outputs(HapStandaloneProcess *ctx, HAPStandalone_ThreadData *slot,
                        const HAPStandalone_ThreadData *last_good) {
    cmd_stop_watch_hold();  // a console job's stop keeps what is written
    const bool lost = video_graph_tree_lost_picture(slot->tree);
    const bool kept = ctx->repeat_frames.size() == ctx->nb_mov_writers && !ctx->repeat_frames.empty() &&
                      !ctx->repeat_frames[0].empty();
    for (uint32_t j = 0; j < ctx->nb_mov_writers; ++j) {
        if (lost && last_good) {
            const VideoFrame *frame = slot_output(last_good, j);
            ctx->mov_writers[j]->write_video_frame(frame->data[0], frame->data_size[0]);
        } else if (lost && kept) {
            const std::vector<uint8_t> &bytes = ctx->repeat_frames[j];
            ctx->mov_writers[j]->write_video_frame(bytes.data(), uint32_t(bytes.size()));
        } else {
            const VideoFrame *frame = slot_output(slot, j);
            ctx->mov_writers[j]->write_video_frame(frame->data[0], frame->data_size[0]);
        }
    }
}

// Keeps the frames of `slot` for the next half, whose slots may need them.
void keep_repeat_frames(HapStandaloneProcess *ctx, const HAPStandalone_ThreadData *slot) {
    ctx->repeat_frames.resize(ctx->nb_mov_writers);
    for (uint32_t j = 0; j < ctx->nb_mov_writers; ++j) {
        const VideoFrame *frame = slot_output(slot, j);
        ctx->repeat_frames[j].assign(frame->data[0], frame->data[0] + frame->data_size[0]);
    }
}

// Writes the frames of the slots just joined, in order, up to the first that failed;
// returns how many were joined, 0 when not writing. Frames that lost their picture before
// the source gave one are held, and written with the first picture: a source without any
// writes nothing.
uint32_t write_joined(HapStandaloneProcess *ctx, uint32_t first, uint32_t joined, bool write) {
    if (!write) return 0;
    MPIntraVideoProcessing *pool = &ctx->frame_pool;
    const HAPStandalone_ThreadData *last_good = nullptr;
    for (uint32_t k = first; k < first + joined; ++k) {
        // Nothing after a failed frame of the group reaches the files.
        if (zthread_has_error(&pool->workers[k])) break;
        HAPStandalone_ThreadData *slot = &pool->slots[k];
        const bool lost = video_graph_tree_lost_picture(slot->tree);
        slot->shows_first_picture = lost && ctx->nb_pictures_written == 0;
        if (slot->shows_first_picture) {
            ++ctx->nb_frames_held;
            continue;
        }
        for (; !lost && ctx->nb_frames_held > 0; --ctx->nb_frames_held) {
            write_slot_outputs(ctx, slot, nullptr);
            ++ctx->nb_frames_written;
        }
        write_slot_outputs(ctx, slot, last_good);
        if (!lost) {
            last_good = slot;
            ++ctx->nb_pictures_written;
        }
        ++ctx->nb_frames_written;
    }
    if (last_good) keep_repeat_frames(ctx, last_good);
    ctx->progress += joined;
    return joined;
}

}  // namespace

uint32_t process_collect_video_group(HapStandaloneProcess *ctx, uint32_t first, bool write) {
    const uint32_t group = process_video_group_size(ctx);
    uint32_t joined = 0;
    // The slots of a group are filled from its first on, so the running ones lead.
    while (joined < group && mp_intra_collect_slot(&ctx->frame_pool, first + joined)) ++joined;
    return write_joined(ctx, first, joined, write);
}

bool process_abandoned_work_pending() { return g_abandoned.load() != 0; }

void process_abandon_record_fails_for_tests(bool fails) { g_abandon_record_fails.store(fails); }

// --- Audio ---------------------------------------------------------------------------------

uint32_t process_audio_ring_size(const HapStandaloneProcess *ctx) {
    if (!ctx->audio_ring || ctx->nb_threads == 0) return 0;
    return audio_ring_size(ctx->audio_links, ctx->nb_audio_sources, ctx->audio_params.frequency, ctx->nb_threads);
}

bool process_start_audio_entry(HapStandaloneProcess *ctx) {
    const uint32_t ring = process_audio_ring_size(ctx);
    if (ring == 0 || ctx->audio_index >= ring) throw_process_error("Invalid audio intern data");
    HAPStandalone_AudioEncodeThreadData *entry = &ctx->audio_ring[ctx->audio_index];
    if (entry->state != kAudioEntryFree) zdebug("WARNING : invalid entry state for index : %u\n", ctx->audio_index);
    audio_ring_entry_start(entry, &ctx->frame_pool.workers[ctx->audio_index], ctx->audio_links);
    ctx->audio_samples_read += ctx->audio_samples_per_entry;
    ctx->audio_index = (ctx->audio_index + 1) % ring;
    return ctx->audio_samples_read < ctx->audio_end_sample;
}

namespace {

// The samples from `skip` on of one output frame, after checking it holds them.
const uint8_t *output_samples(const AudioFrame *frame, uint64_t skip, uint64_t count, uint32_t plane) {
    if (!frame || !frame->planes || plane >= frame->nb_planes || skip + count > frame->capacity)
        throw_process_error("Internal error : audio output too short");
    uint8_t *planes[kAudioFrameMaxPlanes] = {};
    get_audio_frame_planes_with_skip(planes, frame, uint32_t(skip));
    if (plane >= kAudioFrameMaxPlanes || !planes[plane]) throw_process_error("Internal error : audio output too short");
    return planes[plane];
}

uint32_t output_bytes_per_sample(const HapStandaloneProcess *ctx) {
    switch (ctx->audio_params.sample_format) {
    case 1: return 2;
    case 3: return 3;
    case 5: return 4;
    default: throw_process_error("Unsupported mov audio pcm");
    }
}

void write_entry_samples(HapStandaloneProcess *ctx, const HAPStandalone_AudioEncodeThreadData *entry, uint64_t skip,
                         uint64_t count) {
    cmd_stop_watch_hold();
    const uint32_t channels = audio_layout_channel_count(ctx->audio_params.layout);
    const uint32_t bps = output_bytes_per_sample(ctx);
    std::vector<uint8_t> silence;
    if (entry->failed) silence.assign(count * channels * bps, 0);

    if (ctx->mov_audio_output >= 0 && ctx->nb_mov_writers > 0) {
        const bool dual = ctx->audio_params.layout == 3;
        const AudioFilter *out = entry->out_converters[ctx->mov_audio_output];
        const void *track0 = entry->failed ? silence.data() : output_samples(out->output, skip, count, 0);
        const void *track1 =
            !dual ? nullptr : (entry->failed ? silence.data() : output_samples(out->output2, skip, count, 0));
        for (uint32_t j = 0; j < ctx->nb_mov_writers; ++j) {
            ctx->mov_writers[j]->write_audio_samples(track0, int64_t(count), 0);
            if (dual) ctx->mov_writers[j]->write_audio_samples(track1, int64_t(count), 1);
        }
    }
    if (ctx->wav_audio_output >= 0 && ctx->nb_wav_writers > 0) {
        const AudioFilter *out = entry->out_converters[ctx->wav_audio_output];
        if (ctx->nb_wav_writers == 1) {
            const void *data = entry->failed ? silence.data() : output_samples(out->output, skip, count, 0);
            wav_writer_add_samples(&ctx->wav_writers[0], data, count * channels * bps);
        } else {
            for (uint32_t i = 0; i < ctx->nb_wav_writers; ++i) {
                const void *data = entry->failed ? silence.data() : output_samples(out->output, skip, count, i);
                wav_writer_add_samples(&ctx->wav_writers[i], data, count * bps);
            }
        }
    }
}

}  // namespace

void process_collect_audio_entry(HapStandaloneProcess *ctx, HapProcessRunHost *host) {
    const uint32_t ring = process_audio_ring_size(ctx);
    if (ring == 0 || ctx->audio_index >= ring) throw_process_error("Invalid audio intern data");
    HAPStandalone_AudioEncodeThreadData *entry = &ctx->audio_ring[ctx->audio_index];
    const uint64_t left = ctx->progress < ctx->audio_end_sample ? ctx->audio_end_sample - ctx->progress : 0;
    const uint64_t length = std::min<uint64_t>(ctx->audio_samples_per_entry, left);
    if (!audio_ring_entry_join(entry, &ctx->frame_pool.workers[ctx->audio_index])) return;
    // Silence in place of the sound from the stop on: nothing of it, nor after it, is written.
    ctx->audio_read_stopped = ctx->audio_read_stopped || entry->stopped;
    if (ctx->audio_read_stopped) return;
    if (entry->failed && host) {
        host->run_task().add_str_to_log("ERROR Processing audio : failed second written as silence");
        host->setHave_error_processing(true);
    }
    if (ctx->audio_skip_left >= length) {
        ctx->audio_skip_left -= length;
    } else {
        const uint64_t skip = ctx->audio_skip_left;
        ctx->audio_skip_left = 0;
        write_entry_samples(ctx, entry, skip, length - skip);
    }
    ctx->progress += length;
}

void process_drain_audio_ring(HapStandaloneProcess *ctx, HapProcessRunHost *host) {
    const uint32_t ring = process_audio_ring_size(ctx);
    for (uint32_t i = 0; i < ring; ++i) {
        process_collect_audio_entry(ctx, host);
        ctx->audio_index = (ctx->audio_index + 1) % ring;
    }
}

void process_set_audio_end_from_frames(HapStandaloneProcess *ctx) {
    if (ctx->nb_frames_to_process == 0 || ctx->nb_audio_sources == 0) return;
    if (ctx->nb_frames_written == 0 || ctx->fps.num == 0) {
        zdebug("Warning no frame to process, no audio process\n");
        ctx->audio_end_sample = 0;
        return;
    }
    const double seconds = double(ctx->fps.den) / double(ctx->fps.num) * double(ctx->nb_frames_written);
    ctx->audio_end_sample =
        uint64_t(std::llround(double(ctx->audio_params.frequency) * seconds)) + ctx->audio_start_sample;
}

void process_set_audio_end_without_video(HapStandaloneProcess *ctx) {
    ctx->audio_end_sample += ctx->audio_start_sample;
}

// --- The run -------------------------------------------------------------------------------

namespace {

// How much of its sound a stopped run wrote, when the stop cut it short ("12.3 s of their
// 2400.0 s of sound"); empty when it was not cut. Tenths are rounded down: never more than
// the files hold.
std::string cut_sound_text(const HapStandaloneProcess *ctx) {
    if (!ctx || !ctx->audio_cut || ctx->audio_params.frequency == 0) return {};
    const uint64_t rate = ctx->audio_params.frequency;
    const uint64_t length =
        ctx->audio_end_sample > ctx->audio_start_sample ? ctx->audio_end_sample - ctx->audio_start_sample : 0;
    const uint64_t written = std::min(ctx->audio_cut_written, length);
    auto tenths = [rate](uint64_t samples) {
        return std::to_string(samples / rate) + "." + std::to_string(samples % rate * 10 / rate) + " s";
    };
    return tenths(written) + " of " + (ctx->nb_frames_to_process ? "their " : "") + tenths(length) + " of sound";
}

}  // namespace

std::string process_stopped_line(const HapStandaloneProcess *ctx, uint64_t frames_total, uint64_t frames_written) {
    const std::string sound = cut_sound_text(ctx);
    if (frames_total > 0)
        return "ERROR : Processing stopped : " + std::to_string(frames_written) + " of " +
               std::to_string(frames_total) + " frames written" + (sound.empty() ? "" : ", and " + sound);
    if (!sound.empty()) return "ERROR : Processing stopped : " + sound + " written";
    return "ERROR : Processing stopped";
}

namespace {

// Pause and stop between two units of work; true when the run must stop.
bool handle_requests(BaseProcessTask &task) {
    uint64_t request = task.get_request_state();
    if (request == RqTaskState_Pause) {
        task.set_new_state(RqTaskState_Pause);
        task.pause_loop();
        request = task.get_request_state();
    }
    if (request == RqTaskState_Cancel || request == RqTaskState_CancelDelete) {
        task.set_new_state(RqTaskState_Cancel);
        return true;
    }
    return false;
}

// Work a stop's grace left running is given up by that stop: the run is stopped.
bool given_up_by_stop(BaseProcessTask &task) {
    if (!handle_requests(task)) task.set_new_state(RqTaskState_Cancel);
    return true;
}

// For tests of what happens while a run is under way: with ZELQA_TEST_HOLD_BEFORE_FRAMES=1
// the video stage waits, its outputs made and no frame read, until it is asked to pause or
// stop; given an absolute path, it also goes on once that path exists.
void hold_before_frames_for_tests(BaseProcessTask &task) {
    const char *v = getenv("ZELQA_TEST_HOLD_BEFORE_FRAMES");
    if (!v || (strcmp(v, "1") != 0 && v[0] != '/')) return;
    const bool until_path = v[0] == '/';
    while (task.get_request_state() == RqTaskState_Progress && !(until_path && access(v, F_OK) == 0))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// For tests of a stop that comes while a picture is in FFmpeg's or the encoder's hands:
// with ZELQA_TEST_HOLD_PICTURE=N the read of frame N (of the frames rendered) says so on
// standard error and never ends, as the read of a huge picture seems not to.
void hold_picture_for_tests(uint64_t frame) {
    const char *v = getenv("ZELQA_TEST_HOLD_PICTURE");
    if (!v || !*v || strtoull(v, nullptr, 10) != frame) return;
    fprintf(stderr, "TEST : the read of frame %llu is held\n", static_cast<unsigned long long>(frame));
    fflush(stderr);
    for (;;) pause();
}

// What a stop leaves the work under way in the video stage (the source's read, the frames
// in flight): stop_frames_seconds from the stop, nothing after a stop at once. Its waits
// hear a stop within kStopPoll, as polls that pass no stop point.
class StopGrace {
public:
    StopGrace(const BaseProcessTask &task, double seconds) : task_(task), seconds_(seconds) {}
    // Waits for `ended(seconds)` to answer true, while the grace lasts; false once it is
    // over with the work not ended: that work is then given up.
    template <typename Ended>
    bool wait(const Ended &ended) {
        for (;;) {
            if (ended(kStopPoll)) return true;
            if (over()) return false;
        }
    }

private:
    static constexpr double kStopPoll = 0.02;
    bool over() {
        if (!end_ && task_.cancel_asked_in_wait())
            end_ = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                          std::chrono::duration<double>(seconds_));
        return end_ && (task_.stop_at_once() || std::chrono::steady_clock::now() >= *end_);
    }

    const BaseProcessTask &task_;
    double seconds_;
    std::optional<std::chrono::steady_clock::time_point> end_;
};

// Waits for the jobs of the group from `first` on; false when a stop's grace ended first.
bool wait_video_group(HapStandaloneProcess *ctx, uint32_t first, StopGrace &grace) {
    const uint32_t group = process_video_group_size(ctx);
    for (uint32_t k = first; k < first + group; ++k)
        if (!grace.wait([&](double s) { return mp_intra_slot_ended(&ctx->frame_pool, k, s); })) return false;
    return true;
}

// The thread of the source's reads, or null when they are made on the run's thread.
std::unique_ptr<CallThread> reads_thread(const HapStandaloneProcess *ctx) {
    const char *held = getenv("ZELQA_TEST_HOLD_PICTURE");  // holds a read as a huge picture would
    return ctx->reads_apart || (held && *held) ? std::make_unique<CallThread>() : nullptr;
}

// Reads the next group into the slots from `first` on, on the thread of the source's
// reads when there is one; 0 at the end of the range. nullopt when a stop's grace ended
// first: the read goes on alone, holding the video work's stop, which it and the source's contexts
// ask after the run (and its task) may be gone.
std::optional<uint32_t> read_video_group(HapStandaloneProcess *ctx, uint32_t first, uint64_t read, CallThread *reads,
                                         StopGrace &grace, const std::shared_ptr<FfStop> &stop) {
    if (!reads) return process_demux_video_group(ctx, first);
    auto n = std::make_shared<uint32_t>(0);
    reads->start([source = ctx->video_demuxer, slots = ctx->frame_pool.slots, frames = ctx->frame_pool.frames.array,
                 first, group = process_video_group_size(ctx), read, n, stop] {
        // The video work's stop: the run's, as on the run's own thread, and its own once
        // the work is given up.
        const FfStopScope reads_stop(stop.get());
        hold_picture_for_tests(read);
        *n = demux_into(source, slots, frames, first, group);
    });
    if (!grace.wait([&](double s) { return reads->wait_for(s); })) return std::nullopt;
    return *n;
}

// A process that ends while work a stop gave up on still runs (a picture in FFmpeg's or
// the encoder's hands) ends at once, its files already closed: its teardown would wait for
// that work, or pull the global queue from under it.
void end_without_abandoned_work(int status, void *) {
    if (g_abandoned.load() == 0) return;
    fflush(stdout);
    fflush(stderr);
    _exit(status);
}

// Gives up the work of the video stage a stop's grace left running (the frames in flight,
// the source's read): the slots, their pipelines and the source go with it, with the stop
// of that work, now stopped for good, which the read and the source's contexts ask; they are
// released on a thread of their own once it has ended, its encodes ending early. The run's
// thread never waits for that work: what cannot be handed over is left for the process's
// end, with its stop. The run then gets fresh workers for its sound (bad_alloc when
// they cannot be made, its pool left empty). Without `frames`, only the source and the read
// go (the frames were all collected).
void abandon_video_work(HapStandaloneProcess *ctx, std::unique_ptr<CallThread> reads,
                        std::shared_ptr<FfStop> stop, bool frames = true) {
    // Given up for good: a stop of the run reopened for the reads of its sound is not this
    // work's.
    stop->stop_now();
    static std::once_flag registered;
    std::call_once(registered, [] {
        // The global queue is made before: its teardown, which waits for its jobs, comes after.
        dispatch_global_thread_count();
        on_exit(end_without_abandoned_work, nullptr);
    });
    struct Abandoned {
        MPIntraVideoProcessing pool;
        VideoDemuxer *source;
        std::unique_ptr<CallThread> reads;
        std::shared_ptr<const FfStop> stop;  // goes last: the source asks it until freed
    };
    MPIntraVideoProcessing pool;
    mp_intra_reset(&pool);
    if (frames) pool = ctx->frame_pool;
    // Its encodes end after their unit of work under way, leaving the global queue's
    // threads to what comes after.
    mp_intra_give_up(&pool);
    g_abandoned.fetch_add(1);
    auto *gone = g_abandon_record_fails.load()
                     ? nullptr
                     : new (std::nothrow) Abandoned{pool, ctx->video_demuxer, std::move(reads), std::move(stop)};
    if (frames) mp_intra_reset(&ctx->frame_pool);
    ctx->video_demuxer = nullptr;
    if (!gone) {
        // Left running, with what it uses and the stop it asks, to the process's end; the
        // sound still gets its workers.
        (void)reads.release();
        ff_stop_keep(stop);
        if (frames) mp_intra_alloc_workers(&ctx->frame_pool, ctx->nb_threads);
        return;
    }
    const auto release = [gone] {
        gone->reads.reset();  // the read writes into the slots' frames
        mp_intra_free(&gone->pool);
        video_demuxer_free(gone->source);
        delete gone;
        g_abandoned.fetch_sub(1);
    };
    try {
        std::thread(release).detach();
    } catch (const std::system_error &) {
        // Left to the process's end rather than waited for here.
    }
    if (frames) mp_intra_alloc_workers(&ctx->frame_pool, ctx->nb_threads);
}

// Video stage; true when stopped by a request. The slots form a ring of groups, a group
// being the frames the source hands out per call: one frame, so that a slot is refilled
// as soon as its frame is written while the others run (an FFmpeg source keeps the
// pictures of as many frames as there are slots). The group after the one being filled
// holds the oldest frames.
bool run_video_stage(HapStandaloneProcess *ctx, HapProcessRunHost *host) {
    BaseProcessTask &task = host->run_task();
    ctx->stage = kHapProcessStageVideo;
    ctx->stage_length = ctx->nb_frames_to_process;
    ctx->progress = 0;
    ctx->frame_pool.half = 0;
    ctx->nb_frames_written = 0;
    ctx->nb_pictures_written = 0;
    ctx->nb_frames_held = 0;
    task.start_new_step(3);
    task.setDuration_f_process(ctx->nb_frames_to_process);
    hold_before_frames_for_tests(task);
    const uint32_t group = process_video_group_size(ctx);
    const uint32_t nb_slots = ctx->frame_pool.nb_slots;
    StopGrace grace(task, ctx->stop_frames_seconds);
    std::unique_ptr<CallThread> reads = reads_thread(ctx);
    // The stop of the work of this stage (the source's reads, the frames), which it may give up.
    const std::shared_ptr<FfStop> stop = std::make_shared<FfStop>(task.sources_stop());
    bool stopped = false;
    // Work under way that outlived a stop's grace: the read into the group `next`, a frame
    // in flight (and those after it).
    bool read_given_up = false, frames_given_up = false;
    uint32_t next = 0;  // first slot of the group filled next
    uint64_t read = 0;  // frames read from the source
    for (;;) {
        if (!wait_video_group(ctx, next, grace)) {
            frames_given_up = stopped = given_up_by_stop(task);
            break;
        }
        const uint32_t joined = process_collect_video_group(ctx, next, true);
        host->log_video_error_warning_processing_for_nb_frames(next, joined);
        if (host->have_error_processing()) {
            zdebug("Stop after error processing\n");
            break;
        }
        if (joined) task.update_progress_from_process_frames(ctx->progress);
        // Once the last frame is read a stop only hurries the end: the frames in flight
        // and their sound are written as after any stop, and the run that got them all
        // ends finished.
        const bool all_read = read >= ctx->nb_frames_to_process;
        if (!all_read && handle_requests(task)) {
            stopped = true;
            break;
        }
        const std::optional<uint32_t> got = read_video_group(ctx, next, read, reads.get(), grace, stop);
        if (!got) {
            read_given_up = stopped = given_up_by_stop(task);
            break;
        }
        const uint32_t n = *got;
        if (n == 0) {
            // A stop asked while FFmpeg read the frames ends its reads too.
            stopped = !all_read && task.cancel_asked() && handle_requests(task);
            break;
        }
        read += n;
        process_start_video_group(ctx, next);
        next = (next + group) % nb_slots;
    }
    // The frames in flight, oldest first (the group being collected when the loop ended
    // among them, not the one a read given up on goes on into). Once one outlives a stop's
    // grace, it and those after it are given up: the run is stopped, even with every frame
    // read. A failure meanwhile still leaves a read given up on to go on alone.
    try {
        for (uint32_t i = read_given_up ? group : 0; i < nb_slots && !frames_given_up; i += group) {
            const uint32_t first = (next + i) % nb_slots;
            if (!wait_video_group(ctx, first, grace)) {
                frames_given_up = stopped = given_up_by_stop(task);
                break;
            }
            const uint32_t joined = process_collect_video_group(ctx, first, !host->have_error_processing());
            host->log_video_error_warning_processing_for_nb_frames(first, joined);
        }
    } catch (...) {
        if (read_given_up) abandon_video_work(ctx, std::move(reads), stop);
        throw;
    }
    if (read_given_up || frames_given_up) abandon_video_work(ctx, std::move(reads), stop);
    // A stopped source's decoder may still be decoding pictures it was handed before the stop
    // (a huge picture's take seconds), which its release waits for: it goes on alone too.
    else if (stopped && ctx->video_demuxer) abandon_video_work(ctx, nullptr, stop, false);
    host->end_video_warnings();
    task.update_progress_from_process_frames(ctx->progress);
    process_set_audio_end_from_frames(ctx);
    task.end_step();
    return stopped;
}

// Audio stage. After a stop (in the video stage: `stop_seen`, or here) the frames written
// get their sound while it takes no more than stop_sound_seconds, or until a stop at once;
// the sound then ends where it got (audio_cut).
void run_audio_stage(HapStandaloneProcess *ctx, HapProcessRunHost *host, bool stop_seen) {
    BaseProcessTask &task = host->run_task();
    ctx->stage = kHapProcessStageAudio;
    ctx->stage_length = ctx->audio_end_sample;
    ctx->progress = 0;
    ctx->audio_index = 0;
    task.start_new_step(5);
    task.setDuration_f_process(ctx->audio_end_sample);
    const auto hold = std::chrono::duration<double>(ctx->stop_sound_seconds);
    auto cut_time = std::chrono::steady_clock::now() + hold;
    task.hold_sources_on_stop(ctx->stop_sound_seconds);
    host->audio_stage_started();
    for (;;) {
        process_collect_audio_entry(ctx, host);
        task.update_progress_from_process_frames(ctx->progress);
        if (ctx->audio_read_stopped) break;
        if (ctx->progress >= ctx->audio_end_sample) {
            zdebug("Warning : Enough audio sample process\n");
            task.end_step();
            break;
        }
        if (!stop_seen) {
            if (task.get_request_state() == RqTaskState_Pause) {
                task.set_new_state(RqTaskState_Pause);
                task.pause_loop();
            }
            if (task.cancel_asked()) {
                stop_seen = true;
                cut_time = std::chrono::steady_clock::now() + hold;
            }
        }
        if (stop_seen && (task.stop_at_once() || std::chrono::steady_clock::now() >= cut_time)) break;
        if (!process_start_audio_entry(ctx)) {
            task.end_step();
            break;
        }
    }
    process_drain_audio_ring(ctx, host);
    task.update_progress_from_process_frames(ctx->progress);
    if (ctx->progress < ctx->audio_end_sample) {
        ctx->audio_cut = true;
        ctx->audio_cut_written = ctx->progress > ctx->audio_start_sample ? ctx->progress - ctx->audio_start_sample : 0;
    }
}

// A source that gave fewer frames than it announced. MOV files and image sequences know
// their count exactly, so that is an error there; other sources estimate theirs.
void check_frames_written(HapStandaloneProcess *ctx, HapProcessRunHost *host) {
    if (ctx->nb_frames_written >= ctx->nb_frames_to_process) return;
    const uint32_t kind = ctx->src_info ? ctx->src_info->video_src_type : uint32_t(MediaInfoVideoSrc_None);
    const bool exact = kind == MediaInfoVideoSrc_Mov || kind == MediaInfoVideoSrc_Image;
    char line[160];
    snprintf(line, sizeof(line), "%s Processing video : source ended after %u of %u frames",
             exact ? "ERROR" : "WARNING", ctx->nb_frames_written, ctx->nb_frames_to_process);
    host->run_task().add_str_to_log(line);
    if (exact)
        host->setHave_error_processing(true);
    else
        host->setHave_warning_processing(true);
}

// Sound the source could not give: a file that ended before its announced sound (a cut
// download) or packets that do not decode. Their samples were written as silence, in
// time, so the run goes on with a WARNING each; a decoder that refused every packet it was
// given fails it.
void report_audio_source_damage(const HapStandaloneProcess *ctx, HapProcessRunHost *host) {
    const AudioDemuxer *d = ctx->main_audio_demuxer;
    if (!d) return;
    const AudioSourceDamage &damage = d->damage;
    if (damage.undecodable) throw_process_error("Fail to decode audio data");
    char line[160];
    if (damage.ended_early) {
        if (damage.announced > 0)
            snprintf(line, sizeof(line), "WARNING Processing audio : source ended after %.2f of %.2f seconds",
                     damage.ended_at, damage.announced);
        else
            snprintf(line, sizeof(line), "WARNING Processing audio : source ended after %.2f seconds", damage.ended_at);
        host->run_task().add_str_to_log(line);
        host->setHave_warning_processing(true);
    }
    if (damage.empty_tracks > 0) {
        snprintf(line, sizeof(line), "WARNING Processing audio : %u sound track%s no sound, written as silence",
                 damage.empty_tracks, damage.empty_tracks == 1 ? " holds" : "s hold");
        host->run_task().add_str_to_log(line);
        host->setHave_warning_processing(true);
    }
    if (damage.silenced_packets > 0) {
        snprintf(line, sizeof(line), "WARNING Processing audio : %" PRIu64 " undecodable packet%s written as silence",
                 damage.silenced_packets, damage.silenced_packets == 1 ? "" : "s");
        host->run_task().add_str_to_log(line);
        host->setHave_warning_processing(true);
    }
    if (damage.missing_places > 0) {
        snprintf(line, sizeof(line), "WARNING Processing audio : %" PRIu64 " gap%s in the sound's timestamps (%.3f s%s) written as silence",
                 damage.missing_places, damage.missing_places == 1 ? "" : "s", damage.missing_seconds,
                 damage.missing_places == 1 ? "" : " in all");
        host->run_task().add_str_to_log(line);
        host->setHave_warning_processing(true);
    }
    if (damage.concealed_frames > 0) {
        snprintf(line, sizeof(line), "WARNING Processing audio : %" PRIu64 " damaged frame%s concealed by the decoder",
                 damage.concealed_frames, damage.concealed_frames == 1 ? "" : "s");
        host->run_task().add_str_to_log(line);
        host->setHave_warning_processing(true);
    }
    if (damage.unusable_frames > 0) {
        snprintf(line, sizeof(line),
                 "WARNING Processing audio : %" PRIu64 " decoded frame%s in a layout that cannot be converted written as silence",
                 damage.unusable_frames, damage.unusable_frames == 1 ? "" : "s");
        host->run_task().add_str_to_log(line);
        host->setHave_warning_processing(true);
    }
}

// A source that gave no picture at all, its frames unreadable or undecodable: nothing of
// it can be rendered, so the run fails and names the source as unusable.
bool refuse_source_without_pictures(HapStandaloneProcess *ctx, HapProcessRunHost *host) {
    if (ctx->nb_pictures_written > 0) return false;
    ctx->unusable_source = "None of its " + std::to_string(ctx->nb_frames_to_process) + " frames can be read";
    host->run_task().add_refusal_to_log("ERROR Processing video : " + ctx->unusable_source);
    host->setHave_error_processing(true);
    return true;
}

// Whether a stopped run left anything worth keeping.
bool have_written_anything(const HapStandaloneProcess *ctx) {
    if (ctx->nb_frames_to_process != 0) return ctx->nb_frames_written != 0;
    return ctx->stage == kHapProcessStageAudio && ctx->progress > ctx->audio_start_sample;
}

}  // namespace

void hap_process_main_run(HapStandaloneProcess *ctx, HapProcessRunHost *host) {
    BaseProcessTask &task = host->run_task();
    if (!ctx) {
        zdebug("ERROR : No hap process\n");
        host->setHave_error_processing(true);
        task.set_end_state_with_error_and_warning(true, host->have_warning_processing());
        return;
    }
    const PassSources sources{ctx->src_info, ctx->wav_infos, ctx->nb_wav_infos};
    bool stopped = false;
    try {
        if (ctx->nb_frames_to_process == 0) {
            zdebug("No video to process\n");
            process_set_audio_end_without_video(ctx);
        } else {
            stopped = run_video_stage(ctx, host);
            // Every frame is in; the pipelines go while the sound is written.
            mp_intra_release_async(&ctx->frame_pool);
            if (!stopped && !host->have_error_processing() && !refuse_source_without_pictures(ctx, host))
                check_frames_written(ctx, host);
        }
        // Outputs of a failed run, or of a stop before any frame, are removed below.
        if (!host->have_error_processing() && (!stopped || have_written_anything(ctx))) {
            if (ctx->audio_end_sample != 0 && ctx->audio_ring) run_audio_stage(ctx, host, stopped);
            report_audio_source_damage(ctx, host);
            // Sound cut by a stop ends where it got, not filled out with silence.
            if (ctx->audio_cut)
                for (uint32_t j = 0; j < ctx->nb_mov_writers; ++j) ctx->mov_writers[j]->end_audio_where_written();
            // A source written while it was read (a recording still going on) gave a part of
            // what it holds, which the outputs would keep as if it were all.
            if (!stopped && !task.cancel_asked()) {
                const std::string written = source_written_since(sources);
                if (!written.empty()) throw SourceRefusal(written, kFileChangedText);
            }
            close_process_writers(ctx);
        }
    } catch (const std::bad_alloc &) {
        zdebug("Error Process A : OOM\n");
        task.add_str_to_log("Fatal error : Out Of Memory");
        host->setHave_error_processing(true);
    } catch (const FfCostRefusal &e) {
        // Reading the source costs past its budget: refused as the check refuses it.
        ctx->unusable_source = e.what();
        task.add_refusal_to_log("ERROR Processing video : " + ctx->unusable_source);
        host->setHave_error_processing(true);
    } catch (const std::exception &e) {
        zdebug("Error Process A : %s\n", e.what());
        if (const std::optional<std::string> path = refused_source_path(e, sources)) {
            ctx->unusable_source = e.what();
            ctx->unusable_path = *path;
            task.add_refusal_to_log(std::string("Fatal error : ") + e.what());
        } else {
            task.add_str_to_log(std::string("Fatal error : ") + e.what());
        }
        host->setHave_error_processing(true);
    } catch (...) {
        zdebug("Error Process A : Unknown\n");
        task.add_str_to_log("Fatal error : Unknown");
        host->setHave_error_processing(true);
    }
    // A stop that came once every frame was read, or once they were written, leaves the
    // files whole when their sound got written too: the run is then finished, whenever
    // the stop came. Otherwise it is stopped, shown so if it was not yet.
    const bool whole = !host->have_error_processing() && !stopped &&
                       ctx->nb_frames_written >= ctx->nb_frames_to_process && !ctx->audio_cut;
    if (!stopped && !whole && task.cancel_asked() && !host->have_error_processing()) {
        stopped = true;
        if (task.current_state() != RqTaskState_Cancel) task.set_new_state(RqTaskState_Cancel);
    }
    // A failed run leaves no file that looks finished; a stop keeps what it wrote.
    if (host->have_error_processing() || (stopped && !have_written_anything(ctx))) {
        for (const ProcessOutputRemoval &removal : discard_process_outputs(ctx))
            task.add_str_to_log(process_output_removal_line(removal));
    } else {
        host->outputs_kept(*ctx);
    }
    task.setGlobal_process_duration_frames(ctx->nb_frames_to_process);
    task.setGlobal_process_real_nb_frames_process(ctx->nb_frames_written);
    if (ctx->audio_cut) {
        const uint64_t length =
            ctx->audio_end_sample > ctx->audio_start_sample ? ctx->audio_end_sample - ctx->audio_start_sample : 0;
        if (length) task.set_sound_written_fraction(double(std::min(ctx->audio_cut_written, length)) / double(length));
    }
    // The window's log ends as the console does: with what the kept files hold.
    if (stopped && !host->have_error_processing() && task.ui_rendering())
        task.add_str_to_log(process_stopped_line(ctx, ctx->nb_frames_to_process, ctx->nb_frames_written));
    task.set_end_state_with_error_and_warning(host->have_error_processing(), host->have_warning_processing(), whole);
}
