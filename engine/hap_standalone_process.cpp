/*
 * Builds, fills and tears down the context that a Hap conversion runs on: the worker pool, the
 * path lists, the crop items, the WAV infos, the writers and the list of output files. Creation
 * sets the defaults and starts the pool; the array helpers can then be called again at will, since
 * each drops its old contents first. Outputs are noted when created and again when committed, and
 * that list decides what a discard removes and under which name. Both the discard and the release
 * wait for the pool before the writers go.
 */
#include "engine/hap_standalone_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "platform/core/cpu.h"
#include "platform/core/errors.h"
#include "platform/core/file_create.h"
#include "platform/core/log.h"

// Half the processors, rounded down, and at least one: 0, 1, 2 and 3 give 1, 8 gives 4.
uint32_t hap_process_threads_for_cpus(uint32_t cpus) {
    if (cpus == 0) cpus = 1;
    return cpus >= 2 ? cpus / 2 : cpus;
}

// The caller owns the returned context. The thread count set here also sizes the pool and is the
// entry count used to free the audio ring, so it must not change while either exists.
HapStandaloneProcess *create_hap_standalone_process() {
    auto *ctx = new HapStandaloneProcess();
    ctx->video_interp.custom_fps = ZRational{25, 1};
    ctx->video_interp.start_frame = -1;
    ctx->video_interp.end_frame = -1;
    ctx->mode = kHapProcessModeNoVideo;
    ctx->hap_params.timecode.drop_frame = true;
    ctx->hap_params.write_crop_box = true;
    ctx->mov_audio_output = -1;
    ctx->wav_audio_output = -1;
    ctx->stop_sound_seconds = 1.0;
    ctx->stop_frames_seconds = 1.0;

    // Processors this thread may use (sched_getaffinity, so taskset limits it).
    ctx->nb_threads = hap_process_threads_for_cpus(cpu_count_available());
    // If the pool can't be built, whatever part of it exists is released along with the context
    // before the exception goes on, so the caller never holds a half-built context.
    try {
        mp_intra_alloc_workers(&ctx->frame_pool, ctx->nb_threads);
    } catch (...) {
        mp_intra_free(&ctx->frame_pool);
        delete ctx;
        throw;
    }
    return ctx;
}

// Settings 4 and 5 both give the alpha-only codec. An unknown value is not an error: it prints a
// line and falls back to plain HAP.
HapCodec hap_codec_from_setting(uint32_t setting_codec) {
    switch (setting_codec) {
    case 0: return HapCodec_HAP;
    case 1: return HapCodec_HAPA;
    case 2: return HapCodec_HAPQ;
    case 3: return HapCodec_HAPQA;
    case 4:
    case 5: return HapCodec_HAPAlphaOnly;
    case 6: return HapCodec_HAPR;
    default: zdebug("Unknown hap codec mode : %u\n", setting_codec); return HapCodec_HAP;
    }
}

// --- Strings ---------------------------------------------------------------------------

void free_cross_str_array(ArrayCrossStr *array) {
    if (array->items) {
        // Walks the capacity, not the count: slots never filled are null from the allocation, and
        // delete[] on null does nothing.
        for (uint32_t i = 0; i < array->capacity; ++i) delete[] array->items[i];
        delete[] array->items;
    }
    *array = ArrayCrossStr{};
}

// Any strings already held are freed first, so pointers obtained from the array earlier become
// invalid. With n at 0 the array is just left empty.
void alloc_cross_str_array(ArrayCrossStr *array, uint32_t n) {
    free_cross_str_array(array);
    if (n == 0) return;
    array->items = new char *[n]();
    // Set only after the allocation succeeded, so a throwing new leaves an empty array that can
    // still be freed.
    array->capacity = n;
}

// Stores its own copy, so the caller keeps str. The array never grows: one string beyond the
// allocated capacity throws.
void cross_str_array_add(ArrayCrossStr *array, const char *str) {
    if (array->count >= array->capacity) {
        zlog("Not enough space in array const cross str (max nb : %u ; Used items : %u", array->capacity, array->count);
        throw_process_error("Not enough space in array str");
    }
    char *copy = nullptr;
    if (str) {
        const size_t size = strlen(str) + 1;
        copy = new (std::nothrow) char[size];
        if (copy)
            memcpy(copy, str, size);
        else
            zlog("Fail to alloc str clone : (%zu)", size);
    }
    // A null str ends here too and is reported like a failed allocation, so no null entry is ever
    // added.
    if (!copy) {
        zlog("Can't copy cross str to array");
        throw_alloc_error();
    }
    array->items[array->count++] = copy;
}

// Gives null past the count, even where the capacity has room. The array keeps ownership of the
// string.
const char *cross_str_array_get(const ArrayCrossStr *array, uint32_t i) {
    if (!array->items || i >= array->count) return nullptr;
    if (!array->items[i]) zlog("DEV ERROR : Index arr cross str is valid : %u but undefined", i);
    return array->items[i];
}

// --- Other arrays ------------------------------------------------------------------------

void alloc_crop_params(HapStandaloneProcess *ctx, uint32_t n) {
    delete[] ctx->hap_params.crop_items;
    // Cleared before the new allocation, so that if it throws the context holds an empty list and
    // not a dangling pointer.
    ctx->hap_params.crop_items = nullptr;
    ctx->hap_params.nb_crop_items = 0;
    if (n == 0) return;
    ctx->hap_params.crop_items = new HAPStandalone_CropParamsItem[n]();
    ctx->hap_params.nb_crop_items = n;
}

namespace {

// Frees only the first nb_wav_infos entries, so that count must cover each info stored in the
// array.
void free_wav_infos(HapStandaloneProcess *ctx) {
    if (ctx->wav_infos) {
        for (uint32_t i = 0; i < ctx->nb_wav_infos; ++i) free_media_info(&ctx->wav_infos[i]);
        delete[] ctx->wav_infos;
        ctx->wav_infos = nullptr;
    }
    ctx->nb_wav_infos = 0;
}

}  // namespace

// Leaves nb_wav_infos at 0 with n null slots; the count has to be raised as infos are stored, or
// they are not freed.
void alloc_wav_media_infos(HapStandaloneProcess *ctx, uint32_t n) {
    free_wav_infos(ctx);
    if (n == 0) return;
    ctx->wav_infos = new MediaInfo *[n]();
}

// --- Outputs -----------------------------------------------------------------------------

void process_note_created_output(HapStandaloneProcess *ctx, bool is_wav, uint32_t index, const std::string &path) {
    ctx->output_files.push_back(ProcessOutputFile{path, is_wav, index, false});
}

// Completes the first uncommitted note of the same kind and index; without one, nothing happens.
void process_note_committed_output(HapStandaloneProcess *ctx, bool is_wav, uint32_t index, const std::string &path) {
    for (ProcessOutputFile &f : ctx->output_files) {
        if (f.is_wav == is_wav && f.index == index && !f.committed) {
            f.path = path;
            f.committed = true;
            struct stat st;
            // Device and inode identify the file itself, so a later removal can tell whether
            // another file has since taken the name.
            if (lstat(path.c_str(), &st) == 0) f.dev = st.st_dev, f.ino = st.st_ino;
            return;
        }
    }
}

namespace {

// Drops the writers, which give up the files that got no name. When asked, what became of
// each writer's temporary file (wav_writer_abandon's answers).
void abandon_writers(HapStandaloneProcess *ctx, std::vector<int> *mov_dropped = nullptr,
                     std::vector<int> *wav_dropped = nullptr) {
    if (ctx->mov_writers) {
        for (uint32_t i = 0; i < ctx->nb_mov_writers; ++i) {
            // A missing writer still adds -1, which keeps position i in the answers equal to
            // writer index i, as discard_process_outputs relies on.
            const int dropped = ctx->mov_writers[i] ? ctx->mov_writers[i]->abandon() : -1;
            if (mov_dropped) mov_dropped->push_back(dropped);
            delete ctx->mov_writers[i];
        }
        delete[] ctx->mov_writers;
        ctx->mov_writers = nullptr;
    }
    ctx->nb_mov_writers = 0;
    if (ctx->wav_writers) {
        // Dropped, not finished: the sizes are never patched.
        for (uint32_t i = 0; i < ctx->nb_wav_writers; ++i) {
            const int dropped = wav_writer_abandon(&ctx->wav_writers[i]);
            if (wav_dropped) wav_dropped->push_back(dropped);
        }
        delete[] ctx->wav_writers;
        ctx->wav_writers = nullptr;
    }
    ctx->nb_wav_writers = 0;
}

// Removes a committed output by the name it got, while that name holds the file it got.
int remove_committed(const ProcessOutputFile &f) {
    struct stat st;
    if (lstat(f.path.c_str(), &st) != 0) return errno;
    // Another file now has this name: it is left alone, and the result is the same as if ours were
    // gone.
    if (uint64_t(st.st_dev) != f.dev || uint64_t(st.st_ino) != f.ino) return ENOENT;
    return unlink(f.path.c_str()) == 0 ? 0 : errno;
}

}  // namespace

// Returns one entry per removal tried, with 0 or an errno value. The list of outputs is emptied,
// so a second call has nothing left to report.
std::vector<ProcessOutputRemoval> discard_process_outputs(HapStandaloneProcess *ctx) {
    std::vector<ProcessOutputRemoval> removals;
    if (!ctx) return removals;
    // Workers first: none may still be writing into a buffer that goes.
    mp_intra_wait(&ctx->frame_pool);
    // A file not committed is under its temporary name, which its writer removes (or removed
    // when its close failed); the name it was to get is not ours. A committed file is removed
    // by the name it got.
    std::vector<int> mov_dropped, wav_dropped;
    abandon_writers(ctx, &mov_dropped, &wav_dropped);
    for (const ProcessOutputFile &f : ctx->output_files) {
        if (f.committed) {
            removals.push_back({f.path, remove_committed(f)});
            continue;
        }
        const std::vector<int> &dropped = f.is_wav ? wav_dropped : mov_dropped;
        // A negative answer means there was no temporary file to report on, so the output is
        // skipped.
        if (f.index < dropped.size() && dropped[f.index] >= 0)
            removals.push_back({file_part_path(f.path), dropped[f.index]});
    }
    ctx->output_files.clear();
    return removals;
}

std::string process_output_removal_line(const ProcessOutputRemoval &removal) {
    if (removal.error == 0) return "INFO : Removed unfinished output file : " + removal.path;
    return "WARNING : Could not remove unfinished output file : " + removal.path + " : " + strerror(removal.error);
}

// --- Release -----------------------------------------------------------------------------

void free_hap_standalone_process(HapStandaloneProcess *ctx) {
    // Releases the members but not the context itself. Pointers are nulled and counts zeroed along
    // the way, so no freed member stays reachable.
    if (!ctx) return;
    // Saved now because free_wav_infos resets the count to 0, which would leave the WAV demuxers
    // below unfreed.
    const uint32_t nb_wav_inputs = ctx->nb_wav_infos;  // size of wav_audio_demuxers
    free_media_info(&ctx->src_info);
    delete ctx->src_interpret;
    ctx->src_interpret = nullptr;
    free_wav_infos(ctx);
    free_cross_str_array(&ctx->out_hap_paths);
    free_cross_str_array(&ctx->out_wav_paths);
    ctx->output_files.clear();
    alloc_crop_params(ctx, 0);

    // Workers before anything a job may still be using.
    mp_intra_wait(&ctx->frame_pool);

    // A writer still open belongs to a run that did not end well: never named.
    abandon_writers(ctx);

    video_demuxer_free(ctx->video_demuxer);
    ctx->video_demuxer = nullptr;

    mp_intra_free(&ctx->frame_pool);

    delete[] ctx->audio_links;
    ctx->audio_links = nullptr;

    if (ctx->audio_ring) {
        // The ring has one entry per thread, hence nb_threads as its length.
        for (uint32_t i = 0; i < ctx->nb_threads; ++i) audio_ring_entry_free(&ctx->audio_ring[i]);
        delete[] ctx->audio_ring;
        ctx->audio_ring = nullptr;
    }

    delete[] ctx->channel_masks;
    ctx->channel_masks = nullptr;

    free_audio_demuxer(ctx->main_audio_demuxer);
    ctx->main_audio_demuxer = nullptr;
    if (ctx->wav_audio_demuxers) {
        for (uint32_t i = 0; i < nb_wav_inputs; ++i) free_audio_demuxer(ctx->wav_audio_demuxers[i]);
        delete[] ctx->wav_audio_demuxers;
        ctx->wav_audio_demuxers = nullptr;
    }
}
