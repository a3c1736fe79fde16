/*
 * Runs one pipeline per frame slot, with slot k tied to worker k and frame k. A slot's state goes
 * to running when its job starts and back to free when the owner joins it; jobs never write it, so
 * it needs no lock. What owner and jobs share is the ends record, whose mutex guards the end
 * flags. Workers must exist before slots, and slots before pipelines; teardown waits for the
 * workers before it frees anything a job uses.
 */
#include "engine/mp_intra.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

#include "platform/core/cpu.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"

// Overwrites without freeing, so it is for a pool that owns nothing yet.
void mp_intra_reset(MPIntraVideoProcessing *pool) { *pool = MPIntraVideoProcessing{}; }

void mp_intra_alloc_frames(MPIntraVideoProcessing *pool, uint32_t n) {
    if (n == 0) throw_process_error("Invalid nb frames");
    pool->frames.array = new VideoFrame *[n]();
    // Set before the frames are made: if one throws, release_slots finds null for the entries not
    // reached.
    pool->frames.count = n;
    for (uint32_t i = 0; i < n; ++i) pool->frames.array[i] = video_frame_new();
}

void mp_intra_alloc_workers(MPIntraVideoProcessing *pool, uint32_t nb_threads) {
    pool->nb_threads = nb_threads == 0 ? 1 : nb_threads;
    // With 4 threads: 8 slots, 0 to 3 for half 0 and 4 to 7 for half 1.
    pool->nb_slots = 2 * pool->nb_threads;
    pool->nb_workers = pool->nb_slots;
    pool->half = 0;
    pool->workers = new ZThread[pool->nb_workers];
    for (uint32_t i = 0; i < pool->nb_workers; ++i) {
        pool->workers[i].user_data = nullptr;
        pool->workers[i].callback = nullptr;
        zthread_init(&pool->workers[i]);
    }
}

void mp_intra_limit_slots(MPIntraVideoProcessing *pool, uint32_t n) {
    // Must come before mp_intra_alloc_slots, which sizes its arrays from nb_slots. nb_threads
    // keeps its value, so a limited pool is driven slot by slot: with 4 threads and a limit of 3,
    // half 1 would begin at slot 4, which does not exist.
    pool->nb_slots = std::clamp<uint32_t>(n, 1, pool->nb_workers);
}

void mp_intra_alloc_slots(MPIntraVideoProcessing *pool) {
    mp_intra_alloc_frames(pool, pool->nb_slots);
    if (!pool->ends) pool->ends = new MPIntraJobEnds;
    pool->slots = new MPIntraVideoProcessThreadData[pool->nb_slots]();
    for (uint32_t k = 0; k < pool->nb_slots; ++k) pool->slots[k].ends = pool->ends;
}

void mp_intra_alloc(MPIntraVideoProcessing *pool) {
    mp_intra_alloc_workers(pool, cpu_count_available());
    mp_intra_alloc_slots(pool);
}

void mp_intra_create_graphs(MPIntraVideoProcessing *pool, uint32_t nb_filters_max) {
    for (uint32_t k = 0; k < pool->nb_slots; ++k) {
        if (!pool->slots[k].graph) pool->slots[k].graph = filter_graph_create(nb_filters_max, 1);
    }
}

VideoFrame **mp_intra_get_frames(MPIntraVideoProcessing *pool) {
    // The half changes in mp_intra_start_jobs, so the frames are fetched and filled before that
    // call.
    return pool->frames.array + size_t(pool->half) * pool->nb_threads;
}

namespace {

void start_job(MPIntraVideoProcessing *pool, uint32_t k) {
    MPIntraVideoProcessThreadData *slot = &pool->slots[k];
    slot->frame = pool->frames.array[k];
    slot->state = kFrameSlotRunning;
    // Cleared before the worker starts: later, it could wipe out the end of a quick job; not at
    // all, and the previous job's end would pass for this one's.
    if (slot->ends) {
        std::lock_guard<std::mutex> g(slot->ends->mutex);
        slot->job_ended = 0;
        slot->job_number = slot->ends->started++;
    }
    zthread_start(&pool->workers[k], mp_intra_job, slot);
}

}  // namespace

// The whole half is checked before any job starts, so a throw leaves states and half as they were.
// With 4 threads, half 1 and n = 3, slots 4 to 6 start, slot 7 becomes free and half returns to 0.
void mp_intra_start_jobs(MPIntraVideoProcessing *pool, uint32_t n) {
    const uint32_t first = pool->half * pool->nb_threads;
    for (uint32_t i = 0; i < pool->nb_threads; ++i) {
        // A job not yet joined would have its frame and pipeline replaced under it.
        if (pool->slots[first + i].state == kFrameSlotRunning) {
            zlog("ERREUR : In progress frame at index : %u", first + i);
            throw_process_error("Internal error : video slot still in use");
        }
    }
    for (uint32_t i = 0; i < pool->nb_threads; ++i) {
        const uint32_t k = first + i;
        MPIntraVideoProcessThreadData *slot = &pool->slots[k];
        if (i < n) {
            start_job(pool, k);
        } else {
            slot->state = kFrameSlotFree;
        }
    }
    pool->half = uint8_t(1 - pool->half);
}

void mp_intra_start_slot(MPIntraVideoProcessing *pool, uint32_t k) {
    MPIntraVideoProcessThreadData *slot = &pool->slots[k];
    if (slot->state == kFrameSlotRunning) {
        zlog("ERREUR : In progress frame at index : %u", k);
        throw_process_error("Internal error : video slot still in use");
    }
    start_job(pool, k);
}

bool mp_intra_collect_slot(MPIntraVideoProcessing *pool, uint32_t k) {
    // A demuxed slot also gives false and keeps its state.
    if (pool->slots[k].state != kFrameSlotRunning) return false;
    zthread_join(&pool->workers[k]);
    pool->slots[k].state = kFrameSlotFree;
    return true;
}

bool mp_intra_slot_ended(MPIntraVideoProcessing *pool, uint32_t k, double seconds) {
    MPIntraVideoProcessThreadData *slot = &pool->slots[k];
    if (slot->state != kFrameSlotRunning || !slot->ends) return true;
    std::unique_lock<std::mutex> l(slot->ends->mutex);
    // The flag is tested under the mutex before sleeping, so an end already said is not missed;
    // zero or negative seconds just poll. Other slots' ends wake this wait too, hence the test on
    // this slot's own flag. The slot stays running until collected.
    return slot->ends->ended.wait_for(l, std::chrono::duration<double>(std::max(0.0, seconds)),
                                      [slot] { return slot->job_ended != 0; });
}

// After mp_intra_start_jobs the current half is the older batch, so this collects that one, ready
// for refilling.
uint32_t mp_intra_collect(MPIntraVideoProcessing *pool, uint32_t *first) {
    *first = pool->half * pool->nb_threads;
    uint32_t count = 0;
    for (uint32_t i = 0; i < pool->nb_threads; ++i)
        if (mp_intra_collect_slot(pool, *first + i)) ++count;
    return count;
}

uint32_t mp_intra_switch_and_collect(MPIntraVideoProcessing *pool, uint32_t *first) {
    // Steps back to the half started last, to drain it when no further batch follows.
    pool->half = uint8_t(1 - pool->half);
    return mp_intra_collect(pool, first);
}

namespace {

// For tests of a stop while frames are encoded: with ZELQA_TEST_HOLD_ENCODE=N the job
// started Nth (from 0) says so on standard error and holds every thread of the global
// queue, as a slow encode's slices do, until its work is given up.
void hold_encode_for_tests(const MPIntraVideoProcessThreadData *slot) {
    static const char *const v = getenv("ZELQA_TEST_HOLD_ENCODE");
    // Text that is no number parses as 0 and so holds the first job.
    if (!v || !*v || !slot->ends || strtoull(v, nullptr, 10) != slot->job_number) return;
    fprintf(stderr, "TEST : the encode of frame %llu is held\n", static_cast<unsigned long long>(slot->job_number));
    fflush(stderr);
    dispatch_apply(dispatch_global_thread_count() + 1, [](size_t) {
        while (!work_given_up()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
}

}  // namespace

void mp_intra_job(void *data) {
    auto *slot = static_cast<MPIntraVideoProcessThreadData *>(data);
    // Said however the job ends, a failure included.
    struct EndSaid {
        // Declared before the scope below, so it is destroyed after it: the end is said last. The
        // worker itself may still be finishing, so a join is still needed.
        MPIntraVideoProcessThreadData *slot;
        ~EndSaid() {
            if (!slot->ends) return;
            std::lock_guard<std::mutex> g(slot->ends->mutex);
            slot->job_ended = 1;
            slot->ends->ended.notify_all();
        }
    } end_said{slot};
    const WorkGiveUpScope work(slot->ends ? &slot->ends->work : nullptr);
    hold_encode_for_tests(slot);
    // A slot holding both pipelines runs only its tree.
    if (slot->tree) {
        video_graph_tree_process(slot->tree);
        return;
    }
    if (slot->frame->error_flags != 0) throw_process_error(get_video_frame_error_text(slot->frame->error_flags));
    VideoFrame *inputs[] = {slot->frame};
    filter_graph_process(slot->graph, inputs, 1);
}

// Joins nothing: slots stay running until they are collected.
void mp_intra_give_up(MPIntraVideoProcessing *pool) {
    if (pool->ends) pool->ends->work.give_up();
}

void mp_intra_wait(MPIntraVideoProcessing *pool) {
    if (!pool->workers) return;
    for (uint32_t i = 0; i < pool->nb_workers; ++i) zthread_wait(&pool->workers[i]);
}

namespace {

// Can run twice, on the queue and again in mp_intra_free, so pointers are cleared and the arrays
// themselves stay.
void release_slots(MPIntraVideoProcessing *pool) {
    if (pool->frames.array) {
        for (uint32_t i = 0; i < pool->frames.count; ++i) video_frame_destroy(&pool->frames.array[i]);
    }
    if (pool->slots) {
        for (uint32_t i = 0; i < pool->nb_slots; ++i) {
            filter_graph_free(pool->slots[i].graph);
            pool->slots[i].graph = nullptr;
            free_video_graph_tree(&pool->slots[i].tree);
        }
    }
}

}  // namespace

void mp_intra_release_async(MPIntraVideoProcessing *pool) {
    // Stays set until mp_intra_free, so a second call does nothing.
    if (pool->release) return;
    mp_intra_wait(pool);
    // Most of the time goes to returning the pages of the pictures to the system.
    pool->release = new DispatchGroup;
    // The task keeps the pool's address: the pool must not move or go away before mp_intra_free
    // has waited.
    pool->release->async([pool] { release_slots(pool); });
}

void mp_intra_free(MPIntraVideoProcessing *pool) {
    // Workers first: a job still running uses its slot's frame and pipeline.
    mp_intra_wait(pool);
    delete[] pool->workers;
    pool->workers = nullptr;
    if (pool->release) {
        // Waited for before release_slots runs here, or two threads would free the same frames.
        pool->release->wait();
        delete pool->release;
        pool->release = nullptr;
    }
    release_slots(pool);
    if (pool->frames.array) {
        delete[] pool->frames.array;
        pool->frames = ArrayVideoFrame{};
    }
    if (pool->slots) {
        delete[] pool->slots;
        pool->slots = nullptr;
    }
    // Freed after the workers were waited for, since each job locks its mutex on the way out. With
    // the pointers now null, another call finds nothing to free.
    delete pool->ends;
    pool->ends = nullptr;
}
