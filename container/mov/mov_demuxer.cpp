// MOV frame demuxer.
#include "container/mov/mov_demuxer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "container/mov/mov_reader_internal.h"
#include "platform/core/errors.h"
#include "platform/core/file_io.h"
#include "platform/core/log.h"

using namespace movr;

namespace {

// Serves the stored samples of a MOV video track one frame at a time, in sequence or by index.
// create_video_demuxer_mov runs build, which opens the reader, settles the inclusive frame range
// and decides whether samples are raw pixels or compressed data, and only then installs the
// callbacks. Sequential and indexed reads both end in mov_demuxer_read_frame, but only the
// sequential one moves current_frame. Setup errors throw, while a failed read is recorded in the
// frame's error_flags, so a run goes on past it.
struct CodecMap {
    const char *code;
    bool raw;
    uint32_t value;  // VideoFrameDataDescriptor or PixFmt
};

// A codec without a row here makes build refuse the file. The raw flag tells which enum value
// belongs to, so the two must be set together.
const CodecMap kCodecs[] = {
    {"Hap1", false, VideoFrameHapData},
    {"Hap5", false, VideoFrameHapData},
    {"Hap7", false, VideoFrameHapData},
    {"HapA", false, VideoFrameHapData},
    {"HapM", false, VideoFrameHapData},
    {"HapY", false, VideoFrameHapData},
    {"apch", false, VideoFrameProresData},
    {"apcn", false, VideoFrameProresData},
    {"apco", false, VideoFrameProresData},
    {"apcs", false, VideoFrameProresData},
    {"ap4h", false, VideoFrameProresData},
    {"ap4x", false, VideoFrameProresData},
    {"jpeg", false, VideoFramePhotoJpegData},
    {"nclc", false, VideoFrameNotchLcData},
    {"DXD3", false, VideoFrameDxv3Data},
    {"AVdn", false, VideoFrameDnxHDData},
    {"AVdh", false, VideoFrameDnxHRData},
    {"2vuy", true, PixFmt_UYVY},
    {"v210", true, PixFmt_V210},
};

// Also works on a reader that was never opened or only partly opened, because mov_reader_init
// nulls the pointers released here.
void free_data(MovDemuxerData *m) {
    mov_reader_close_file(&m->reader);
    mov_reader_free_tables(&m->reader);
    delete m;
}

void build(VideoDemuxer *d, MovDemuxerData *m, const MovDemuxerParams *p) {
    // Later checks compare each bound only with the file's frame count, so a reversed range has to
    // be caught here.
    if (p->end_frame != 0xFFFFFFFF && p->start_frame > p->end_frame)
        throw_process_errorf("Invalid start frame %u (after the end frame %u)", p->start_frame, p->end_frame);
    m->start_frame = p->start_frame;
    m->end_frame = p->end_frame;
    m->reverse = p->reverse;
    m->data_descriptor = p->data_descriptor;

    MovReaderParams rp;
    rp.path = p->path;
    rp.mov_intra_demuxer_flags = p->mov_intra_demuxer_flags | MOV_FLAG_IGNORE_AUDIO;
    rp.max_vfr_to_cfr_fps = p->max_vfr_to_cfr_fps;
    rp.file = p->file;
    mov_reader_open(&m->reader, &rp);
    m->raw_width = m->reader.width;
    m->raw_height = m->reader.height;

    const uint32_t nb = m->reader.nb_frames;
    // The range is the probe's; a file that holds fewer frames says how many.
    if (m->start_frame >= nb)
        throw_process_errorf("Invalid start frame %u (outside the file's %u frames)", m->start_frame, nb);
    if (m->end_frame >= nb) {
        if (m->end_frame != 0xFFFFFFFF)
            throw_process_errorf("Invalid end frame %u (outside the file's %u frames)", m->end_frame, nb);
        zdebug("Force end f to end of file : (Duration : %u)\n", nb);
        // nb is at least 1 here, since the start check above refuses an empty file, so nb - 1
        // cannot wrap and is never below start_frame.
        m->end_frame = nb - 1;
    }
    m->current_frame = m->reverse ? m->end_frame : m->start_frame;

    const CodecMap *found = nullptr;
    for (const CodecMap &c : kCodecs)
        if (fourcc(c.code) == m->reader.codec) found = &c;
    if (!found) throw_process_error("Invalid mov format mov demux");
    if (found->raw) {
        m->is_raw = true;
        m->raw_pix_fmt = PixFmt(found->value);
    } else {
        // The file's codec replaces the caller's data_descriptor: an "apcn" file opened with the
        // HAP default is still tagged VideoFrameProresData.
        m->data_descriptor = VideoFrameDataDescriptor(found->value);
    }

    std::string msg;
    const uint64_t w = m->reader.warning_flags;
    if (w & MOV_WARNING_INVALID_DURATION) {
        zdebug("WARNING : Mov demuxer : File contains frame(s) with invalid duration\n");
        msg = "File contains frame(s) with invalid duration";
    }
    if (w & MOV_WARNING_FILE_INCOMPLETE) {
        // The user's one line about it: how much of the announced video is there.
        char text[96];
        // The max keeps the total from falling below the frames found: 120 found with 0 declared
        // prints "120 of 120".
        snprintf(text, sizeof text, "Incomplete mov file : source ends after %u of %u frames", nb,
                 std::max(nb, m->reader.declared_frames));
        zdebug("WARNING : Mov demuxer : %s\n", text);
        if (!msg.empty()) msg += " ; ";
        msg += text;
    }
    if (w & (MOV_WARNING_INVALID_DURATION | MOV_WARNING_FILE_INCOMPLETE)) {
        msg += ".";
        snprintf(d->message, sizeof(d->message), "%s", msg.c_str());
    }
}

}  // namespace

VideoDemuxer *create_video_demuxer_mov(const MovDemuxerParams *params, uint32_t frames_per_call) {
    VideoDemuxer *d = video_demuxer_new(frames_per_call, 1);
    MovDemuxerData *m = new (std::nothrow) MovDemuxerData;
    if (!m) {
        video_demuxer_free(d);
        throw_alloc_error();
    }
    // Must come before the try: build can throw on a bad range before mov_reader_open runs, and
    // free_data would then free uninitialised pointers.
    mov_reader_init(&m->reader);
    m->raw_pix_fmt = PixFmt_Undefined;
    m->raw_width = m->raw_height = 0;
    m->is_raw = false;
    try {
        build(d, m, params);
    } catch (...) {
        free_data(m);
        video_demuxer_free(d);
        throw;
    }
    // From here the handle carries m, to be released through mov_demuxer_close; until build
    // succeeds, the catch above frees both itself.
    d->priv_data = m;
    d->demux = mov_demuxer_demux;
    d->get_frame = mov_demuxer_get_frame;
    d->close = mov_demuxer_close;
    return d;
}

// Returns how many frames were filled, 0 once the range is used up. Frames whose read failed are
// counted too, so callers must look at error_flags.
uint32_t mov_demuxer_demux(void *priv, uint32_t count, VideoFrame **frames) {
    auto *m = static_cast<MovDemuxerData *>(priv);
    int64_t n;
    if (!m->reverse) {
        if (m->current_frame > int64_t(m->end_frame)) return 0;
        // Both ends are included, hence the + 1: with end_frame 14, current_frame 13 and count 4,
        // two frames are left and n is 2.
        n = std::min<int64_t>(count, int64_t(m->end_frame) - m->current_frame + 1);
    } else {
        // current_frame goes below start_frame (to -1 from frame 0), so the run ends.
        if (m->current_frame < int64_t(m->start_frame)) {
            zdebug("End of mov reverse\n");
            return 0;
        }
        n = std::min<int64_t>(count, m->current_frame - int64_t(m->start_frame) + 1);
    }
    for (int64_t i = 0; i < n; i++) {
        mov_demuxer_read_frame(m, uint32_t(m->current_frame), frames[i]);
        m->current_frame += m->reverse ? -1 : 1;
    }
    return uint32_t(n);
}

// Leaves current_frame alone, so it does not disturb a sequential run. With clamp and a range of
// 10 to 14, index 20 reads frame 14 and index 3 reads frame 10, and frame_index reports the frame
// actually read.
void mov_demuxer_get_frame(void *priv, uint32_t index, VideoFrame *frame, bool clamp) {
    auto *m = static_cast<MovDemuxerData *>(priv);
    if (index > m->end_frame) {
        if (!clamp) throw_process_error("Out of range frame");
        index = m->end_frame;
    } else if (index < m->start_frame) {
        if (!clamp) throw_process_error("Out of range frame");
        index = m->start_frame;
    }
    mov_demuxer_read_frame(m, index, frame);
}

void mov_demuxer_read_frame(MovDemuxerData *m, uint32_t index, VideoFrame *frame) {
    try {
        const MovSeekEntry e = mov_reader_frame_entry(&m->reader, index);
        // Frames are reused, and the raw path only adds to the flags, so an old error would
        // otherwise stick.
        frame->error_flags = 0;
        if (m->is_raw) {
            video_frame_realloc_if_changed(frame, m->raw_width, m->raw_height, m->raw_pix_fmt, 0);
            const uint32_t plane = frame->data_size[0];
            // Bounds the read by both sizes: a longer sample is cut to the plane, and a 900-byte
            // sample for a 1000-byte plane leaves 100 bytes to clear.
            const uint32_t n = std::min(plane, e.size);
            file_read_at(m->reader.file, frame->data[0], e.offset, n);
            if (n < plane) {
                // A short sample must not show the previous frame's pixels as if they were its own.
                std::memset(frame->data[0] + n, 0, plane - n);
                frame->error_flags |= VideoFrameError_Corrupt;
            }
            frame->is_raw = 1;
            frame->pix_fmt = m->raw_pix_fmt;
            frame->width = m->raw_width;
            frame->height = m->raw_height;
        } else {
            // Room for somewhat larger samples to come: a run of growing samples would get
            // fresh memory (and its page faults) for each otherwise.
            if (frame->is_external || !frame->data[0] || frame->alloc_size[0] < uint64_t(e.size) + 64) {
                // A quarter extra, at most 16 MiB: a 4 MiB sample gets room for 5 MiB, a 100 MiB
                // one for 116 MiB.
                const uint64_t room = uint64_t(e.size) + std::min<uint64_t>(e.size / 4, 16u << 20);
                // The size argument is 32 bits wide; when the padded size would not fit, the extra
                // room is skipped and the exact request below stands alone.
                if (room + 64 <= UINT32_MAX) video_frame_alloc_compressed(frame, uint32_t(room), m->data_descriptor);
            }
            video_frame_alloc_compressed(frame, e.size, m->data_descriptor);
            file_read_at(m->reader.file, frame->data[0], e.offset, e.size);
            frame->data_descriptor = m->data_descriptor;
        }
    } catch (const std::bad_alloc &) {
        // std::bad_alloc derives from std::exception, so this handler has to stay ahead of the
        // next one.
        zdebug("Error read image %u Memory error\n", index);
        frame->error_flags = VideoFrameError_ReadFailed;
    } catch (const std::exception &ex) {
        zdebug("Error read mov frame %u (%s)\n", index, ex.what());
        frame->error_flags = VideoFrameError_ReadFailed;
    } catch (...) {
        zdebug("Error read image %u Unknown error\n", index);
        frame->error_flags = VideoFrameError_ReadFailed;
    }
    // Set after failures too, so a frame that could not be read still tells which index it stands
    // for.
    frame->frame_index = index;
}

void mov_demuxer_close(void *priv) {
    if (!priv) {
        zdebug("Intern data mov intra NULL\n");
        return;
    }
    free_data(static_cast<MovDemuxerData *>(priv));
}
