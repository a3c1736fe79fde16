#pragma once
// The frame slots of both passes: a double-buffered pool of worker slots, each running its
// own pipeline on one frame. The owner fills the frames of one half, starts a job per
// filled slot and, while that half runs, collects and refills the other half (the main
// pass may instead start and collect the slots one group at a time, in turn). Frames,
// pipelines and workers are made once and reused for every batch; a slot is never handed
// a second job before its first was joined. Everything but mp_intra_job runs on the
// owner's thread.
//
// The analysis gives each slot a filter graph (its decode chain and the measurement); the
// main pass a graph tree (decode, then one branch per output), whose input it sets when it
// demuxes.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "media/video_filter.h"
#include "media/video_frame.h"
#include "media/zthread.h"
#include "pipeline/graph/video_graph_tree.h"
#include "platform/core/dispatch.h"

// Slot states.
constexpr uint32_t kFrameSlotFree = 0;
constexpr uint32_t kFrameSlotDemuxed = 1;  // holds a frame, job not started
constexpr uint32_t kFrameSlotRunning = 2;

// Where the slots' jobs say they have ended, for a wait that a stop may cut short (a join
// cannot be), and hear that their work was given up.
struct MPIntraJobEnds {
    std::mutex mutex;
    std::condition_variable ended;
    WorkGiveUp work;  // the jobs' work: given up, they end early and fail
    uint64_t started = 0;  // jobs started, on the owner's thread
};

struct MPIntraVideoProcessThreadData {
    uint32_t state;        // kFrameSlot*
    VideoFrame *frame;     // the slot's frame while a job runs; owned by the pool's frames
    FilterGraph *graph;    // owned; the analysis's pipeline
    VideoGraphTree *tree;  // owned; the main pass's pipeline
    // Set when the frame last collected lost its picture before the source gave one: it
    // is held, and written with the first picture once that comes.
    bool shows_first_picture;
    MPIntraJobEnds *ends;  // the pool's; null for a slot made otherwise
    uint8_t job_ended;     // under ends->mutex: the job started last has ended
    uint64_t job_number;   // of the job started last, from 0 in the order of starts
};

struct MPIntraVideoProcessing {
    ArrayVideoFrame frames;  // one per slot, owned
    ZThread *workers;        // one per slot, owned
    MPIntraVideoProcessThreadData *slots;
    uint8_t half;         // half used by the next batch
    uint32_t nb_threads;  // slots per half
    uint32_t nb_slots;    // 2 x nb_threads, or fewer (mp_intra_limit_slots)
    uint32_t nb_workers;  // 2 x nb_threads
    DispatchGroup *release = nullptr;  // the release of frames and pipelines under way, owned; null when none
    MPIntraJobEnds *ends = nullptr;    // owned, made with the slots
};

void mp_intra_reset(MPIntraVideoProcessing *pool);
// Workers, frames and slots for the processors available (analysis); pipelines come
// afterwards.
void mp_intra_alloc(MPIntraVideoProcessing *pool);
// The workers of nb_threads slots per half (at least 1), without slots yet.
void mp_intra_alloc_workers(MPIntraVideoProcessing *pool, uint32_t nb_threads);
// At most n slots (at least 1) for the frames and slots made next: fewer frames in flight
// than workers, for frames too large to have one per worker.
void mp_intra_limit_slots(MPIntraVideoProcessing *pool, uint32_t n);
// The frames and slots of the workers' pool.
void mp_intra_alloc_slots(MPIntraVideoProcessing *pool);
// n new frames; 0 throws "Invalid nb frames".
void mp_intra_alloc_frames(MPIntraVideoProcessing *pool, uint32_t n);
void mp_intra_create_graphs(MPIntraVideoProcessing *pool, uint32_t nb_filters_max);
// The nb_threads frames of the current half.
VideoFrame **mp_intra_get_frames(MPIntraVideoProcessing *pool);
// Starts jobs on the first n slots of the current half, marks the rest free, switches
// halves. A slot whose job was not joined throws "Internal error : video slot still in use".
void mp_intra_start_jobs(MPIntraVideoProcessing *pool, uint32_t n);
// Starts the job of slot k, which holds a demuxed frame. A slot whose job was not joined
// throws "Internal error : video slot still in use".
void mp_intra_start_slot(MPIntraVideoProcessing *pool, uint32_t k);
// Joins the job of slot k when one runs and frees the slot; true when there was one.
bool mp_intra_collect_slot(MPIntraVideoProcessing *pool, uint32_t k);
// Waits up to `seconds` for the job of slot k to end, without joining it: true once it
// has, or when none runs.
bool mp_intra_slot_ended(MPIntraVideoProcessing *pool, uint32_t k, double seconds);
// Joins the running jobs of the current half and frees their slots; they are slots
// first .. first + count - 1. A job's failure is read afterwards from its worker.
uint32_t mp_intra_collect(MPIntraVideoProcessing *pool, uint32_t *first);
uint32_t mp_intra_switch_and_collect(MPIntraVideoProcessing *pool, uint32_t *first);
// The job of one slot, on its worker. A graph slot fails on a flagged frame with the
// flag's text without running; a tree slot runs its tree, which reports its input's flags.
void mp_intra_job(void *slot);
// The jobs running and those started later end early, failed: their frames are not used.
// Any thread.
void mp_intra_give_up(MPIntraVideoProcessing *pool);
// Joins every worker (their slots keep their states).
void mp_intra_wait(MPIntraVideoProcessing *pool);
// Starts releasing the frames and pipelines of every slot on the global queue, once no job
// runs any more; the workers and slots stay for other jobs (the audio stage).
void mp_intra_release_async(MPIntraVideoProcessing *pool);
// Joins every worker and a release under way, then frees frames, pipelines and slots. Safe
// on a reset pool.
void mp_intra_free(MPIntraVideoProcessing *pool);
