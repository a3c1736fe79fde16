#include "pipeline/probe/media_probe.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include <algorithm>

#include "container/hap/hap_frame.h"
#include "container/mov/mov_reader.h"
#include "pipeline/audio/audio_frame.h"
#include "pipeline/audio/wav_reader.h"
#include "pipeline/image/image_header.h"
#include "pipeline/probe/ff_alloc_ceiling.h"
#include "pipeline/probe/ff_log_level.h"
#include "pipeline/probe/ff_open_guard.h"
#include "pipeline/probe/ff_plain_movie.h"
#include "pipeline/probe/ff_probe.h"
#include "pipeline/probe/source_steps.h"
#include "platform/core/errors.h"
#include "platform/foundation/path.h"
#include "platform/core/log.h"

namespace {

constexpr uint32_t fourcc(const char s[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

void set_str(char **field, const char *text) {
    free(*field);
    *field = clone_str(text);
    if (!*field && text) throw_alloc_error();
}

bool ext_is(const char *ext, std::initializer_list<const char *> names) {
    for (const char *n : names)
        if (strcmp(ext, n) == 0) return true;
    return false;
}

// A reader of the probe opened another file than the one the probe began with.
[[noreturn]] void refuse_changed() {
    throw FileChangedError(std::string("Fail to get information : ") + kFileChangedText);
}

// Runs a reader step and turns its failure into "<prefix><message>", with "OOM" for an
// allocation failure and "Unknown error" for anything else.
template <typename Fn>
void with_prefix(const std::string &prefix, const std::string &lower_prefix, Fn fn) {
    try {
        fn();
    } catch (const FileChangedError &) { refuse_changed(); } catch (const MovUnusableError &e) {
        throw MovUnusableError(prefix + e.what());
    } catch (const ProcessError &e) {
        throw ProcessError(prefix + e.what());
    } catch (const std::bad_alloc &) {
        throw ProcessError(lower_prefix + "OOM");
    } catch (...) { throw ProcessError(lower_prefix + "Unknown error"); }
}

// --- Images --------------------------------------------------------------------------

// The image decoders make one block of 32 bits a pixel, lines of 64 bytes, of the size the
// header states before any row is read: held to the ceiling on FFmpeg's blocks, as a
// picture FFmpeg decodes is, so that a header's claim costs no more on this road.
void check_image_frame(uint32_t width, uint32_t height) {
    const uint64_t block = ((uint64_t(width) * 4 + 63) & ~uint64_t(63)) * height;
    if (block <= kFfMaxAlloc) return;
    char text[160];
    snprintf(text, sizeof text,
             "Frames too large : %ux%u at 32 bits a pixel take %llu bytes, more than the program reads (%zu)", width,
             height, static_cast<unsigned long long>(block), kFfMaxAlloc);
    throw_process_error(text);
}

void probe_image(MediaInfo *info, const char *kind) {
    const char *path = info->filepath;
    info->have_video = true;
    info->video_src_type = MediaInfoVideoSrc_Image;
    const std::string prefix = std::string("Fail to get ") + kind + " information : ";
    if (strcmp(kind, "png") == 0) {
        PngHeaderInfo h;
        with_prefix(prefix, prefix, [&] {
            read_png_header_info(path, &h);
            check_image_frame(h.width, h.height);
        });
        info->width = h.width;
        info->height = h.height;
        set_str(&info->codec_name, "PNG");
        info->data_descriptor = VideoFramePngData;
        if (h.has_alpha) {
            info->have_alpha = true;
            info->have_alpha_kind = true;
            info->alpha_kind = 1;
            info->pix_fmt = PixFmt_RGBA8;
        } else {
            info->pix_fmt = PixFmt_RGBX8;
        }
    } else if (strcmp(kind, "jpeg") == 0) {
        JpegHeaderInfo h;
        with_prefix(prefix, prefix, [&] {
            read_jpeg_header_info(path, &h);
            check_image_frame(h.width, h.height);
        });
        info->width = h.width;
        info->height = h.height;
        set_str(&info->codec_name, "JPEG");
        info->data_descriptor = VideoFrameJpegData;
        info->pix_fmt = PixFmt_RGBX8;
    } else {
        TiffHeaderInfo h;
        with_prefix(prefix, prefix, [&] {
            read_tiff_header_info(path, &h);
            check_image_frame(h.width, h.height);
        });
        info->width = h.width;
        info->height = h.height;
        set_str(&info->codec_name, "TIFF");
        info->data_descriptor = VideoFrameTiffData;
        info->have_alpha = h.has_alpha;
        info->pix_fmt = h.has_alpha ? PixFmt_RGBA8 : PixFmt_RGBX8;
    }
}

// Splits an image path into the part before the frame number and the number's digits.
void split_image_sequence(MediaInfo *info) {
    if (!info->filepath) {
        zdebug("No src path to parse\n");
        info->img_seq_digits = 0;
        set_str(&info->img_seq_path_base, nullptr);
        throw_process_error("Fail to get image sequence path information");
    }
    const std::string path = info->filepath;
    const std::string ext = path_extension(path);
    info->nb_frames = 1;
    if (ext.empty()) {
        zdebug("No name in image file\n");
        info->img_seq_digits = 0;
        set_str(&info->img_seq_path_base, path.c_str());
        return;
    }
    // The extension's dot ends the digit run (image paths have no trailing "/": the road
    // was chosen by their extension).
    size_t end = path.size() - ext.size() - 1;
    size_t start = end;
    while (start > 0 && end - start < kMediaInfoMaxSeqDigits && path[start - 1] >= '0' && path[start - 1] <= '9')
        start--;
    info->img_seq_digits = uint32_t(end - start);
    try {
        set_str(&info->img_seq_path_base, path.substr(0, start).c_str());
    } catch (const std::bad_alloc &) { throw_process_error("Fail to get image sequence path information"); }
}

// --- MOV -----------------------------------------------------------------------------

struct MovMissing {
    bool video = true;
    bool audio = true;
    // A DXV track whose first sample names no texture the decoder reads: every reader of
    // its samples refuses it, so the probe refuses the file as the render would.
    bool unknown_dxv = false;
};

struct MovReaderHolder {
    MovReader r;
    MovReaderHolder() { mov_reader_init(&r); }
    ~MovReaderHolder() { mov_reader_close(&r); }
};

struct CodecRow {
    uint32_t code;
    const char *name;
    VideoFrameDataDescriptor descriptor;
};

void set_range_chroma(MediaInfo *info, uint32_t range, uint32_t chroma) {
    info->color_range = range;
    info->chroma_location = chroma;
}

void mov_alpha(MediaInfo *info, const MovReader &r) {
    if (r.depth != 32) {
        info->have_alpha = false;
        return;
    }
    info->have_alpha = true;
    const uint32_t c = r.codec;
    const bool no_alpha_codec =
        c == fourcc("apch") || c == fourcc("apcn") || c == fourcc("apco") || c == fourcc("apcs") ||
        c == fourcc("2vuy") || c == fourcc("Hap1") || c == fourcc("HapY") || c == fourcc("jpeg") ||
        c == fourcc("v210") ||
        (c == fourcc("DXD3") && (r.codec_variant == fourcc("DXT1") || r.codec_variant == fourcc("YCG6")));
    if (no_alpha_codec) {
        zdebug("Warning mov bitdepth 32, with no alpha codec : %d\n", int(c));
        info->have_alpha = false;
        return;
    }
    int kind = -1;
    if (r.meta_set) {
        if (r.meta_alpha_mode == 1 || r.alfa_alpha_mode == 2)
            kind = 0;
        else if (r.meta_alpha_mode == 2 || r.alfa_alpha_mode == 3)
            kind = 1;
    } else if (r.alfa_alpha_mode == 3) {
        kind = 1;
    } else if (r.alfa_alpha_mode == 2) {
        kind = 0;
    }
    if (kind >= 0) {
        info->have_alpha_kind = true;
        info->alpha_kind = uint32_t(kind);
    }
}

// Fills the codec fields from the codec table; false when the system does not decode it.
bool mov_codec(MediaInfo *info, const MovReader &r) {
    const uint32_t c = r.codec;
    const uint32_t sub = r.codec_variant;
    auto set = [&](const char *name, VideoFrameDataDescriptor d) {
        set_str(&info->codec_name, name);
        info->data_descriptor = d;
    };
    auto hap = [&](const char *name, bool alpha) {
        set(name, VideoFrameHapData);
        info->have_alpha = alpha;
        info->pix_fmt = alpha ? PixFmt_RGBA8 : PixFmt_RGBX8;
    };
    if (c == fourcc("Hap1")) {
        hap("HAP", false);
    } else if (c == fourcc("Hap5")) {
        hap("HAPA", true);
    } else if (c == fourcc("Hap7")) {
        hap("HAPR", r.depth != 24);
    } else if (c == fourcc("HapA")) {
        hap("HAP Alpha Only", false);
    } else if (c == fourcc("HapM")) {
        hap("HAPQA", true);
    } else if (c == fourcc("HapY")) {
        hap("HAPQ", false);
    } else if (c == fourcc("apch") || c == fourcc("apcn") || c == fourcc("apco") || c == fourcc("apcs")) {
        set(c == fourcc("apch")   ? "Prores 422 HQ"
            : c == fourcc("apcn") ? "Prores 422"
            : c == fourcc("apco") ? "Prores 422 Proxy"
                                  : "Prores 422 LT",
            VideoFrameProresData);
        info->pix_fmt = r.prores_422_tag_444 ? PixFmt_YUV444_10 : PixFmt_YUV422_10;
        set_range_chroma(info, 0, 0);
    } else if (c == fourcc("ap4h") || c == fourcc("ap4x")) {
        set(c == fourcc("ap4h") ? "Prores 4444" : "Prores 4444 XQ", VideoFrameProresData);
        info->pix_fmt = info->have_alpha ? PixFmt_YUVA444_12 : PixFmt_YUV444_12;
        set_range_chroma(info, 0, 0);
    } else if (c == fourcc("2vuy")) {
        set("Uncompress 4:2:2 8 Bits", VideoFrameUnknown);
        info->pix_fmt = PixFmt_UYVY;
        set_range_chroma(info, 0, 0);
    } else if (c == fourcc("v210")) {
        set("Uncompress 4:2:2 10 Bits", VideoFrameUnknown);
        info->pix_fmt = PixFmt_V210;
        set_range_chroma(info, 0, 0);
    } else if (c == fourcc("jpeg")) {
        set("Photo JPEG", VideoFramePhotoJpegData);
        info->pix_fmt = PixFmt_YUV422;
        set_range_chroma(info, 1, 1);
    } else if (c == fourcc("nclc")) {
        set("Notch LC", VideoFrameNotchLcData);
        info->pix_fmt = info->have_alpha ? PixFmt_YUVA444_12 : PixFmt_YUV444_12;
        set_range_chroma(info, 1, 0);
    } else if (c == fourcc("DXD3")) {
        const char *name = sub == fourcc("DXT1")   ? "DXV3 (DXT1)"
                           : sub == fourcc("DXT5") ? "DXV3 (DXT5)"
                           : sub == fourcc("YCG6") ? "DXV3 (YCG6)"
                           : sub == fourcc("YG10") ? "DXV3 (YG10)"
                                                   : nullptr;
        set(name ? name : "DXV3 (Unknown)", VideoFrameDxv3Data);
        info->pix_fmt = info->have_alpha ? PixFmt_RGBA8 : PixFmt_RGBX8;
        set_range_chroma(info, 0, 0);
        return name != nullptr;
    } else if (c == fourcc("AVdn") || c == fourcc("AVdh")) {
        struct Family {
            uint32_t sub;
            const char *name;
            PixFmt fmt;
        };
        static const Family dnxhd[] = {{1, "DnxHD 422 8 bits", PixFmt_YUV422},
                                       {2, "DnxHD 422 10 bits", PixFmt_YUV422_10},
                                       {3, "DnxHD 444 10 bits", PixFmt_YUV444_10}};
        static const Family dnxhr[] = {{4, "DnxHR 422 8 bits", PixFmt_YUV422},
                                       {5, "DnxHR 422 10 bits", PixFmt_YUV422_10},
                                       {6, "DnxHR 422 12 bits", PixFmt_YUV422_12},
                                       {8, "DnxHR 444 10 bits", PixFmt_YUV444_10},
                                       {9, "DnxHR 444 12 bits", PixFmt_YUV444_12}};
        const bool hd = c == fourcc("AVdn");
        set(hd ? "DnxHD (Unknown)" : "DnxHR (Unknown)", hd ? VideoFrameDnxHDData : VideoFrameDnxHRData);
        set_range_chroma(info, r.have_color_range && r.is_full_range ? 1 : 0, 0);
        const Family *first = hd ? std::begin(dnxhd) : std::begin(dnxhr);
        const Family *last = hd ? std::end(dnxhd) : std::end(dnxhr);
        for (const Family *f = first; f != last; f++) {
            if (f->sub == sub) {
                set_str(&info->codec_name, f->name);
                info->pix_fmt = f->fmt;
                return true;
            }
        }
        return false;
    } else {
        return false;
    }
    return true;
}

// False when a texture of the frame decodes to another byte count than a texture of the
// declared size holds (a texture whose length cannot be read is left to the decoder).
bool hap_textures_fit(const HapFrame &frame, uint32_t width, uint32_t height) {
    const uint64_t blocks = (uint64_t(width) + 3) / 4 * ((uint64_t(height) + 3) / 4);
    for (uint32_t t = 0; t < frame.texture_count; t++) {
        uint64_t length = 0;
        HapTextureFormat format = 0;
        if (hap_get_decoded_length(frame.buffer, uint32_t(frame.capacity), t, &length, &format) != HapResult_No_Error)
            continue;
        const uint64_t block_bytes = format == HapTextureFormat_RGB_DXT1 || format == HapTextureFormat_A_RGTC1 ? 8 : 16;
        if (length != blocks * block_bytes) return false;
    }
    return true;
}

// Chunk count of the first texture of the first frame; 1 when it cannot be read. A first
// frame whose textures are not of the declared size refuses the file: the declared size
// is not the samples' size, and frames of it could be far larger than the file.
void mov_hap_chunks(MediaInfo *info, MovReader &r) {
    info->is_hap = true;
    info->hap_chunks = 1;
    HapFrame frame;
    hap_frame_init(&frame);
    bool fits = true;
    try {
        std::lock_guard<std::mutex> lock(*r.audio_mutex);
        if (!r.seek_table || r.nb_frames == 0) throw_process_error("No video sample");
        hap_frame_read_from_file(&frame, r.width, r.height, r.file, r.seek_table[0].offset, r.seek_table[0].size);
        info->hap_chunks = frame.chunk_counts[0];
        fits = hap_textures_fit(frame, r.width, r.height);
    } catch (const ProcessError &e) {
        zdebug("Error read first frame (%s)\n", e.what());
    } catch (const std::bad_alloc &) { zdebug("Error read first frame (%s)\n", "Memory error"); } catch (...) {
        zdebug("Error read first frame (%s)\n", "Unknown error");
    }
    hap_frame_free(&frame);
    if (!fits) {
        char text[96];
        snprintf(text, sizeof(text), "HAP texture size does not match the frame size (%ux%u)", r.width, r.height);
        throw MovRawSizeError(text);
    }
}

// Photo JPEG samples are full-range YCbCr with the BT.601 matrix, whatever their size,
// unless the file says otherwise; the first sample's header gives the chroma sampling,
// so that the decoder hands its pictures on without a conversion.
void mov_jpeg_sampling(MediaInfo *info, MovReader &r) {
    if (r.color_matrix == 2) info->color_matrix = 1;
    if (!r.seek_table || r.nb_frames == 0 || r.seek_table[0].size == 0) return;
    // The header comes first; a bounded read keeps a hostile sample size harmless.
    const uint32_t size = std::min<uint32_t>(r.seek_table[0].size, 1u << 20);
    std::vector<uint8_t> head;
    try {
        head.resize(size);
    } catch (const std::bad_alloc &) { return; }
    {
        std::lock_guard<std::mutex> lock(*r.audio_mutex);
        if (!r.file || fseeko(r.file, off_t(r.seek_table[0].offset), SEEK_SET) != 0) return;
        if (fread(head.data(), 1, size, r.file) != size) return;
    }
    switch (jpeg_memory_chroma_sampling(head.data(), size)) {
    case 444: info->pix_fmt = PixFmt_YUV444; break;
    case 420: info->pix_fmt = PixFmt_YUV420; break;
    default: break;
    }
}

uint64_t mask_of_label(uint32_t label, uint32_t channel, uint64_t current) {
    switch (label) {
    case 0: return uint64_t(1) << channel;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6: return uint64_t(1) << (label - 1);
    case 33: zdebug("Rear surround left found\n"); return 0x40;
    case 34: zdebug("Rear surround right found\n"); return 0x80;
    case 42: return 3;
    case 100: zdebug("Warning : Mov audio track with audio coordinates unsupported\n"); return current;
    case 0xFFFFFFFFu: return current;
    default: zdebug("Unknown val channel mov info (%u)\n", label); return current;
    }
}

void mov_audio(MediaInfo *info, const MovReader &r, MovMissing &missing) {
    for (uint32_t i = 0; i < r.nb_audio_tracks; i++)
        if (!r.audio_tracks[i].pcm_supported) return;
    if (info->force_ff_audio) return;
    info->audio_src_type = MediaInfoAudioSrc_Mov;
    missing.audio = false;
    if (r.nb_audio_tracks == 0) return;
    alloc_audio_infos(info, r.nb_audio_tracks);
    for (uint32_t i = 0; i < r.nb_audio_tracks; i++) {
        const MovAudioTrack &a = r.audio_tracks[i];
        AudioInfo *t = &info->audio_tracks[i];
        t->index_stream = i;
        t->track_id = a.track_id;
        init_audio_info_channels(t, a.channels);
        t->frequency = a.sample_rate;
        t->nb_samples = a.nb_samples;
        if (a.sample_rate) t->duration = float(a.nb_samples) / float(a.sample_rate);
        t->bytes_per_sample = a.bits_per_sample / 8;
        t->is_pcm = true;
        t->format = mov_reader_get_pcm_format(&a);
        set_str(&t->description, get_pcm_format_name(t->format));
        if (a.sample_rate > kWavMaxSampleRate) {
            // Buffers are sized by the rate: a hostile header must not choose them.
            zdebug("Invalid audio frequency %u\n", a.sample_rate);
            t->is_valid = false;
        }
        if (a.channel_labels)
            for (uint32_t c = 0; c < a.channels; c++)
                t->channel_mapping[c] = mask_of_label(a.channel_labels[c], c, t->channel_mapping[c]);
    }
}

MovMissing probe_mov(MediaInfo *info) {
    MovMissing missing;
    MovReaderHolder holder;
    MovReader &r = holder.r;
    with_prefix("Fail to get Mov information : ", "Fail to get mov information : ", [&] {
        MovReaderParams p;
        p.path = info->filepath;
        p.mov_intra_demuxer_flags = info->mov_intra_demuxer_flags;
        p.max_vfr_to_cfr_fps = info->max_vfr_to_cfr_fps;
        p.file = info->file;
        mov_reader_open(&r, &p);

        if (r.nb_video_tracks > 0) {
            info->video_src_type = MediaInfoVideoSrc_Ffmpeg;
            info->have_video = true;
            info->is_vfr = r.is_vfr;
            info->fps = r.fps_rational;
            info->nb_frames = r.nb_frames;
            info->codec_fourcc = r.codec;
            info->codec_sub_fourcc = r.codec_variant;
            info->width = r.width;
            info->height = r.height;
            info->color_matrix = media_yuv_matrix(r.color_matrix, r.width, r.height);
            info->color_primaries = r.color_primaries;
            info->color_transfer = r.color_transfer;
            info->display_rotation = r.display_rotation;
            info->pixel_ratio = r.pixel_aspect;
            if (mov_fiel_is_progressive(&r))
                info->field_order = 0;
            else if (mov_fiel_is_top_field_first(&r))
                info->field_order = 1;
            mov_alpha(info, r);
            if (mov_codec(info, r)) {
                missing.video = false;
                info->video_src_type = MediaInfoVideoSrc_Mov;
            } else if (info->codec_name) {
                info->video_src_type = MediaInfoVideoSrc_Mov;  // a known family, an unknown variant
                missing.unknown_dxv = r.codec == fourcc("DXD3");
            }
            const uint32_t c = r.codec;
            if (c == fourcc("Hap1") || c == fourcc("Hap5") || c == fourcc("Hap7") || c == fourcc("HapA") ||
                c == fourcc("HapM") || c == fourcc("HapY"))
                mov_hap_chunks(info, r);
            if (c == fourcc("jpeg")) mov_jpeg_sampling(info, r);
        }
        if (r.have_timecode) {
            info->have_tc = true;
            info->tc_start_frame = r.tc_start_frame;
            info->tc_drop_frame = (r.tc_flags & 1) != 0;
        }
        mov_audio(info, r, missing);
    });
    return missing;
}

// Any QuickTime or MP4 file, whatever its name and whichever reader takes it: a claim its
// tables or fragments make that the file cannot hold refuses it before a reader (FFmpeg
// builds an index entry per claimed sample) sizes anything by it.
// The file's compressed movie as the walk inflated it, if any.
std::shared_ptr<const MovPlainMovie> check_mov_claims(const MediaInfo *info) {
    std::shared_ptr<const MovPlainMovie> plain;
    try {
        mov_check_file_claims(info->filepath, &plain, &info->file);
    } catch (const FileChangedError &) {
        refuse_changed();
    } catch (const MovUnusableError &e) {
        throw MovUnusableError(std::string("Fail to get Mov information : ") + e.what());
    } catch (const MovStopped &) {
        throw;
    } catch (const ProcessError &) {}  // anything else is the readers' to refuse
    return plain;
}

// --- WAV -----------------------------------------------------------------------------

void probe_wav(MediaInfo *info) {
    WavReader r;
    wav_reader_init(&r);
    try {
        with_prefix("Fail to get wav information : ", "Fail to get wav information : ", [&] {
            wav_reader_open(&r, info->filepath, &info->file);
            alloc_audio_infos(info, 1);
            AudioInfo *t = &info->audio_tracks[0];
            init_audio_info_channels(t, r.channels);
            t->frequency = r.sample_rate;
            t->nb_samples = r.nb_samples;
            t->duration = r.duration;
            t->format = wav_reader_get_format(&r);
            set_str(&t->description, get_pcm_format_name(t->format));
            if (t->format > 10) throw_process_error("Unknown audio descriptor");
            t->bytes_per_sample = get_audio_sample_bytes(t->format);
            t->is_pcm = true;
            info->audio_src_type = MediaInfoAudioSrc_Wav;
        });
    } catch (...) {
        wav_reader_free(&r);
        throw;
    }
    wav_reader_free(&r);
}

// Forgets the audio a failed reader described, so FFmpeg's tracks stand alone.
void drop_audio(MediaInfo *info) {
    for (uint32_t i = 0; i < info->nb_audio_tracks; i++) {
        free(info->audio_tracks[i].description);
        free(info->audio_tracks[i].channel_mapping);
    }
    free(info->audio_tracks);
    info->audio_tracks = nullptr;
    info->nb_audio_tracks = 0;
    info->audio_src_type = MediaInfoAudioSrc_None;
}

}  // namespace

const char *get_pcm_format_name(AudioSampleFormat format) {
    static const char *const names[] = {"PCM U8bits",          "PCM S16bits LE",      "PCM S16bits BE",
                                        "PCM S24bits LE",      "PCM S24bits BE",      "PCM S32bits LE",
                                        "PCM S32bits BE",      "PCM Float 32bits LE", "PCM Float 32bits BE",
                                        "PCM Float 64bits LE", "PCM Float 64bits BE"};
    return format <= 10 ? names[format] : "Unknown";
}

void probe_media_info(MediaInfo *info, const char *path) {
    if (!path) throw_process_error("Invalid filepath");
    // Looked at before any reader opens it: the open of a named pipe waits for a writer.
    struct stat st;
    const bool found = stat(path, &st) == 0;
    if (found && !S_ISREG(st.st_mode)) throw_process_error("Not a regular file");
    ff_log_level_follow_debug();
    // Every reader below opens this file, or refuses it.
    info->file = found ? file_identity_of(st) : FileIdentity{};
    source_step(SourceStep::Probe, path);
    set_str(&info->filepath, path);
    const std::string ext = path_extension(path);
    set_str(&info->ext, ext.empty() ? nullptr : ext.c_str());

    const char *e = ext.c_str();
    const char *image = ext_is(e, {"png", "PNG"})                   ? "png"
                        : ext_is(e, {"jpg", "jpeg", "JPG", "JPEG"}) ? "jpeg"
                        : ext_is(e, {"tif", "tiff", "TIF", "TIFF"}) ? "tiff"
                                                                    : nullptr;
    if (image) {
        probe_image(info, image);
        split_image_sequence(info);
        return;
    }
    const std::shared_ptr<const MovPlainMovie> plain = check_mov_claims(info);
    bool whole = true, take_video = true, take_audio = true;
    ZRational mov_fps{0, 0};
    uint32_t mov_frames = 0;
    bool unknown_dxv = false;
    if (ext_is(e, {"mov", "MOV", "Mov", "mp4", "MP4", "Mp4"}) && !info->force_ff) {
        try {
            MovMissing missing = probe_mov(info);
            unknown_dxv = missing.unknown_dxv;
            if (!missing.video && !missing.audio) return;
            whole = false;
            take_video = missing.video;
            take_audio = missing.audio;
            if (take_video && info->have_video) {
                mov_fps = info->fps;
                mov_frames = info->nb_frames;
            }
            // A track the system's reader cannot decode is video only if FFmpeg decodes it.
            if (take_video) info->have_video = false;
        } catch (const MovUnusableError &) {
            throw;  // FFmpeg would take the same tables
        } catch (const MovStopped &) {
            throw;
        } catch (const FileChangedError &) {
            throw;
        } catch (const ProcessError &e) {
            zdebug("ERROR : Fail to get mov information : %s\n", e.what());
        } catch (...) { zdebug("ERROR : Fail to get mov information : Unknown\n"); }
        // The same line as the render's decoder gives, before FFmpeg is asked about the rest.
        if (unknown_dxv) throw_process_error("Unknown dxv codec");
    } else if (ext == "wav") {
        try {
            probe_wav(info);
            return;
        } catch (const FileChangedError &) {
            throw;
        } catch (const ProcessError &e) {
            zdebug("ERROR : Fail to get wav information : %s\n", e.what());
        } catch (...) { zdebug("ERROR : Fail to get wav information : Unknown\n"); }
        drop_audio(info);
    }
    // FFmpeg's open tried first in a child under a budget fair to the file's size, which
    // describes the file as this process would.
    // A compressed movie the walk inflated is kept, once the check passed, for FFmpeg's opens
    // of the file here.
    const bool described = ff_open_guard_probe(info, whole, take_video, take_audio, plain.get());
    ff_plain_movie_keep(path, plain);
    if (!described) probe_media_info_ff(info, whole, take_video, take_audio);
    // A rate FFmpeg's fractions (signed 32-bit) cannot hold, frames of 2^31 s or more: FFmpeg
    // approximates it and counts the frames from its own durations. The file's figures stand.
    const bool beyond_ff = mov_fps.num > uint32_t(INT32_MAX) || mov_fps.den > uint32_t(INT32_MAX);
    if (!whole && take_video && info->have_video && beyond_ff) {
        info->fps = mov_fps;
        info->nb_frames = mov_frames;
    }
}

namespace {

// A file the probe read, as the file system tells it apart: the same path, the same file
// and no write since (a write moves its change time).
struct ProbedFile {
    std::string path;
    uint64_t mov_intra_demuxer_flags;
    ZRational max_vfr_to_cfr_fps;
    bool force_ff;
    dev_t dev;
    ino_t ino;
    off_t size;
    timespec mtime, ctime;

    bool operator==(const ProbedFile &o) const {
        return path == o.path && mov_intra_demuxer_flags == o.mov_intra_demuxer_flags &&
               max_vfr_to_cfr_fps.num == o.max_vfr_to_cfr_fps.num &&
               max_vfr_to_cfr_fps.den == o.max_vfr_to_cfr_fps.den && force_ff == o.force_ff && dev == o.dev &&
               ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

std::optional<ProbedFile> probed_file(const char *path, const MediaInfoParams &params) {
    struct stat st;
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return ProbedFile{path,      params.mov_intra_demuxer_flags, params.max_vfr_to_cfr_fps, params.force_ff,
                      st.st_dev, st.st_ino,                      st.st_size,                st.st_mtim,
                      st.st_ctim};
}

// The last files probed with success: a source is probed as it is queued and again as its
// render starts, and each probe of a file FFmpeg reads analyses its streams (decoding
// pictures) in a child and then here. An unchanged file gives the same answer.
class ProbeCache {
public:
    MediaInfo *find(const ProbedFile &key) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry &e : entries_)
            if (e.key == key) return clone_media_info(e.info.get());
        return nullptr;
    }
    void keep(const ProbedFile &key, const MediaInfo *info) {
        MediaInfo *copy = nullptr;
        try {
            copy = clone_media_info(info);
        } catch (...) { return; }  // only a shortcut
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase_if(entries_, [&](const Entry &e) { return e.key == key; });
        if (entries_.size() >= kEntries) entries_.erase(entries_.begin());
        entries_.push_back(Entry{key, Owned(copy)});
    }

private:
    static constexpr size_t kEntries = 16;
    struct Free {
        void operator()(MediaInfo *info) const { free_media_info(&info); }
    };
    using Owned = std::unique_ptr<MediaInfo, Free>;
    struct Entry {
        ProbedFile key;
        Owned info;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

ProbeCache &probe_cache() {
    static ProbeCache cache;
    return cache;
}

}  // namespace

MediaInfo *get_media_info_with_params(const char *path, const MediaInfoParams &params) {
    const std::optional<ProbedFile> key = probed_file(path, params);
    if (key)
        if (MediaInfo *known = probe_cache().find(*key)) return known;
    MediaInfo *info = new_media_info();
    info->force_ff = params.force_ff;
    info->mov_intra_demuxer_flags = params.mov_intra_demuxer_flags;
    info->max_vfr_to_cfr_fps = params.max_vfr_to_cfr_fps;
    try {
        probe_media_info(info, path);
    } catch (...) {
        free_media_info(&info);
        throw;
    }
    // Kept only when the file did not change while it was read.
    if (key && probed_file(path, params) == key) probe_cache().keep(*key, info);
    return info;
}

MediaInfo *get_media_info(const char *path) { return get_media_info_with_params(path, MediaInfoParams{}); }
