#include "engine/cmd_snapshot.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/scale/scale_filter.h"
#include "model/settings/global_settings.h"
#include "pipeline/filters/snapshot_encode.h"
#include "pipeline/probe/ff_open_guard.h"
#include "pipeline/probe/media_probe.h"
#include "pipeline/source/images_seq_parser.h"
#include "pipeline/source/video_frame_access.h"
#include "engine/cmd_rendering.h"
#include "engine/cmd_stop_watch.h"
#include "engine/hap_standalone_process.h"
#include "platform/core/errors.h"
#include "platform/core/file_create.h"
#include "platform/core/file_io.h"
#include "platform/core/log.h"
#include "platform/foundation/config_folder.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/number_text.h"
#include "platform/foundation/path.h"

namespace {

char *copy_text(const std::string &s) {
    char *p = static_cast<char *>(malloc(s.size() + 1));
    if (!p) throw std::bad_alloc();
    memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// A whole decimal number, after white space: "1.5", "12px" or "1e3" are no frame number,
// and reading their leading digits would run the job on another value than the one given.
bool whole_number(const std::string &text, int64_t *out) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    return number_text_to_int64(std::string_view(text).substr(i), out);
}

// The image number of an image path: the digits right before its last ".".
uint32_t image_number(const std::string &path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot <= name_start) {
        zdebug("No name in image file\n");
        return 0;
    }
    size_t d = dot;
    while (d > name_start && path[d - 1] >= '0' && path[d - 1] <= '9') --d;
    uint64_t v = 0;
    for (size_t i = d; i < dot && v <= 0xFFFFFFFFull; ++i) v = v * 10 + uint64_t(path[i] - '0');
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v);
}

// The frames a snapshot may take: a movie's whole length; an image is the one-image
// sequence of its own number, or with "-frame" the run of images around it.
struct SnapshotFrames {
    uint32_t first_img = 0, last_img = 0;  // image sources: the images served
    uint64_t count = 0;                    // what "-frame" may name; 0 when unknown
    uint64_t number = 0;                   // the number to read: past the end when frame >= count
};

SnapshotFrames snapshot_frames(const HapStandSnapshotCmdLine *snap) {
    const MediaInfo *info = snap->info;
    SnapshotFrames f;
    f.number = snap->frame;
    f.count = info->nb_frames;
    if (info->video_src_type != MediaInfoVideoSrc_Image) return f;
    if (!info->img_seq_path_base) throw_process_error("Fail to get image sequence path information");
    const uint32_t n = image_number(snap->input_path);
    f.first_img = f.last_img = n;
    f.count = 1;
    f.number = uint64_t(n) + (snap->frame_given ? snap->frame : 0);
    if (snap->frame_given && info->img_seq_digits > 0) {
        ImagesSeqParserRef seq = ImagesSeqParser::init_with_filepath(snap->input_path);
        seq->parse_folder();
        if (!seq->error && seq->start_f <= n && n <= seq->end_f) {
            f.first_img = seq->start_f;
            f.last_img = seq->end_f;
            f.count = uint64_t(seq->end_f) - seq->start_f + 1;
            f.number = uint64_t(seq->start_f) + snap->frame;
        }
    }
    return f;
}

bool frame_past_end(const HapStandSnapshotCmdLine *snap, const SnapshotFrames &f) {
    return snap->frame_given && f.count > 0 && uint64_t(snap->frame) >= f.count;
}

// Opens the source as the preview does and remembers the number to read.
void open_source(HapStandSnapshotCmdLine *snap, const SnapshotFrames &f) {
    if (frame_past_end(snap, f)) throw_process_error("Frame past the end of the source");
    VideoFrameAccessParams prm;
    prm.info = snap->info;
    prm.first_img = f.first_img;
    prm.last_img = f.last_img;
    snap->access = create_video_frame_access(prm);
    snap->read_number = uint32_t(f.number);
    snap->shown_frame = -1;
}

// Frame `k` of the source when it shows its own picture; null when it has none (a damaged
// sample) or cannot be read.
VideoFrame *own_picture(HapStandSnapshotCmdLine *snap, uint32_t k) {
    if (snap->stop_asked && snap->stop_asked()) throw_process_error("Processing stopped");
    try {
        return video_frame_access_get_frame(snap->access, k);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const FfCostRefusal &) {
        throw;
    } catch (const std::exception &) {
        return nullptr;
    }
}

// The frame asked as the render writes it. A frame of the MOV reader whose sample has no
// picture (damaged) shows the last picture before it, or, with none before, the first one
// after (the render holds those frames until it comes); the frame shown is kept in
// shown_frame. A frame that fails otherwise, or a source with no picture at all, throws what
// the frame asked threw.
VideoFrame *read_render_frame(HapStandSnapshotCmdLine *snap) {
    VideoFrameAccess *access = snap->access;
    if (snap->shown_frame >= 0) return video_frame_access_get_frame(access, uint32_t(snap->shown_frame));
    const uint32_t n = snap->read_number;
    std::exception_ptr lost;
    try {
        return video_frame_access_get_frame(access, n);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const FfCostRefusal &) {
        throw;
    } catch (const std::exception &) {
        if (snap->info->video_src_type != MediaInfoVideoSrc_Mov || !access->picture_lost) throw;
        lost = std::current_exception();
    }
    auto found = [&](uint32_t k, VideoFrame *frame) {
        snap->shown_frame = k;
        return frame;
    };
    // Frames that fail otherwise end the search that way: the render stops there.
    for (uint32_t k = n; k-- > 0;) {
        if (VideoFrame *frame = own_picture(snap, k)) return found(k, frame);
        if (!access->picture_lost) break;
    }
    for (uint64_t k = uint64_t(n) + 1; k < snap->info->nb_frames; ++k) {
        if (VideoFrame *frame = own_picture(snap, uint32_t(k))) return found(uint32_t(k), frame);
        if (!access->picture_lost) break;
    }
    // The reads since leave the access as the frame asked left it.
    own_picture(snap, n);
    std::rethrow_exception(lost);
}

// Whether a read of frame n found no picture there: a cut file ends before the frames it
// announces. A frame that is there but does not decode is not past the end; a read past the
// file's budget refuses the file.
bool read_past_end(VideoFrameAccess *access, uint32_t n) {
    try {
        video_frame_access_get_frame(access, n);
        return false;
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const FfCostRefusal &) {
        throw;
    } catch (const std::exception &) {
        return (access->demux_frame->error_flags & VideoFrameError_ReadFailed) != 0;
    }
}

// The frames a movie holds when frame `past` is past its end: the first number past the
// end, found by halving (a read each), so that a cut file names what it really holds.
uint64_t frames_held(VideoFrameAccess *access, uint32_t past) {
    uint32_t lo = 0, hi = past;  // lo is held unless it is past the end too
    if (read_past_end(access, 0)) return 0;
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        (read_past_end(access, mid) ? hi : lo) = mid;
    }
    return hi;
}

// "-frame" naming a frame the source does not hold stops the job: the last frame under
// another number would look right and not be.
// `held` is at least 1.
int refuse_frame(uint32_t frame, uint64_t held, uint64_t announced) {
    char accepted[160];
    snprintf(accepted, sizeof accepted, "a frame number from 0 to %llu, the source holds %llu frame%s",
             (unsigned long long)(held - 1), (unsigned long long)held, held == 1 ? "" : "s");
    char more[64] = "";
    if (announced > held) snprintf(more, sizeof more, " of the %llu it announces", (unsigned long long)announced);
    console_line("ERROR : value '%u' refused for parameter '-frame' (accepted values : %s%s)", frame, accepted, more);
    return 1;
}

bool layout_has_alpha(uint32_t f) {
    switch (f) {
    case PixFmt_ARGB8:
    case PixFmt_RGBA8:
    case PixFmt_RGBA16:
    case PixFmt_RGBA32F:
    case PixFmt_PlanarRGBA8:
    case PixFmt_PlanarRGBA16:
    case PixFmt_PlanarRGBA32F:
    case PixFmt_YUVA420:
    case PixFmt_YUVA444:
    case PixFmt_YUVA444_10:
    case PixFmt_YUVA444_12:
    case PixFmt_UYVYA:
    case PixFmt_CMYKA8: return true;
    default: return false;
    }
}

}  // namespace

// ---- engine record ----

HapStandSnapshotCmdLine *snapshot_cmd_line_create() {
    auto *snap = static_cast<HapStandSnapshotCmdLine *>(calloc(1, sizeof(HapStandSnapshotCmdLine)));
    if (!snap) throw std::bad_alloc();
    snap->jpg_quality = 90;
    snap->shown_frame = -1;
    snap->box_width = 1920;
    snap->box_height = 1080;
    return snap;
}

void snapshot_cmd_line_check(const HapStandSnapshotCmdLine *snap) {
    if (!snap) throw_process_error("Invalid snapshot object");
    if (!snap->input_path) throw_process_error("Unset input file");
    if (!snap->output_path) throw_process_error("Unset output file");
}

void snapshot_cmd_line_free(HapStandSnapshotCmdLine **snap) {
    if (!snap || !*snap) return;
    HapStandSnapshotCmdLine *s = *snap;
    free(s->input_path);
    free(s->output_path);
    free_media_info(&s->info);
    filter_graph_free(s->graph);
    free_video_frame_access(&s->access);
    free(s);
    *snap = nullptr;
}

void snapshot_cmd_line_process(HapStandSnapshotCmdLine *snap) {
    snapshot_cmd_line_check(snap);
    if (!snap->info) snap->info = get_media_info(snap->input_path);
    const MediaInfo *info = snap->info;
    if (!info || !info->have_video) throw_process_error("No video found in input file");
    for (const std::string &line : media_info_picture_notes(info)) console_line("%s", line.c_str());
    for (const std::string &line : media_info_picture_warnings(info)) console_line("%s", line.c_str());
    if (!snap->access) open_source(snap, snapshot_frames(snap));
    // The frame the source check read comes from the access's cache.
    VideoFrame *decoded = read_render_frame(snap);
    // A frame a damage reached shows another frame's picture, as the render writes it: said.
    const int64_t shown = snap->shown_frame >= 0 ? snap->shown_frame : snap->access->picture_shown;
    if (shown >= 0)
        console_line("WARNING : frame %u : Corrupt input frame (picture of frame %lld shown)", snap->frame,
                     (long long)shown);
    // What the decode said of the picture (a CMYK file), as the render says it.
    const char *note = nullptr;
    if (filter_graph_get_message(snap->access->graph, &note) && note && note[0])
        console_line("WARNING Processing video : frame %u : %s", decoded->frame_index, note);
    snap->graph = filter_graph_create(5, 1);
    uint32_t w = decoded->width, h = decoded->height, f = decoded->pix_fmt;

    const bool png = snap->output_format == 1;
    const bool ignore_alpha = snap->alpha_interpret == 3;
    uint32_t alpha_mode = info->alpha_kind;
    if (snap->alpha_interpret == 2) alpha_mode = ScaleAlphaMode_Straight;
    if (snap->alpha_interpret == 1) alpha_mode = ScaleAlphaMode_Premultiplied;
    const bool keep_alpha = !ignore_alpha && info->have_alpha;

    uint32_t tw = w, th = h;
    if (snap->scale_mode == 1 || snap->scale_mode == 2) {
        unsigned fw = 0, fh = 0;
        get_fit_dim_keep_ratio(&fw, &fh, w, h, snap->box_width, snap->box_height);
        tw = fw;
        th = fh;
    }
    const uint32_t target_fmt = keep_alpha ? PixFmt_RGBA8 : PixFmt_RGBX8;
    const uint32_t src_alpha = png && ignore_alpha ? uint32_t(ScaleAlphaMode_Straight) : alpha_mode;
    const uint32_t dst_alpha = png ? uint32_t(ScaleAlphaMode_Straight) : alpha_mode;
    const bool same = tw == w && th == h && target_fmt == f && (!layout_has_alpha(f) || src_alpha == dst_alpha);
    if (!same) {
        ScaleFilterParams sp = scale_filter_params_default(f, w, h, target_fmt, tw, th, src_alpha);
        sp.src_range = info->color_range;
        sp.src_chroma_loc = info->chroma_location;
        sp.src_matrix = sp.dst_matrix = info->color_matrix;
        sp.dst_alpha_mode = dst_alpha;
        filter_graph_add_filter_or_free(snap->graph, create_filter_scale(&sp));
    }

    SnapshotEncodeParams ep;
    ep.pix_fmt = target_fmt;
    ep.width = tw;
    ep.height = th;
    ep.png = png;
    ep.jpeg_quality = snap->jpg_quality;
    ep.merge_background = !png && keep_alpha && alpha_mode == ScaleAlphaMode_Straight;
    ep.alpha_mode = alpha_mode;
    ep.pad = snap->scale_mode == 2;
    ep.box_width = snap->box_width;
    ep.box_height = snap->box_height;
    snapshot_graph_add_encode(snap->graph, ep);

    VideoFrame *inputs[] = {decoded};
    filter_graph_process(snap->graph, inputs, 1);
    const VideoFrame *out = snap->graph->output;
    if (!out || !out->data[0] || out->data_size[0] == 0) throw_process_error("Fail to write empty frame");

    // From here the job ends its own stop: the image is written whole or not at all.
    cmd_stop_watch_hold();
    if (snap->stop_asked && snap->stop_asked()) throw_process_error("Processing stopped");
    // Exclusive creation: a file that appeared since the name was chosen is never touched.
    // Written under its temporary name, named once complete.
    std::string path = snap->output_path;
    FILE *file = file_create_part(path);
    if (!file) {
        const int err = errno;
        char msg[PATH_MAX + 256];
        snprintf(msg, sizeof msg, "Can't open file : %s. Error : %d. %s", path.c_str(), err, strerror(err));
        throw_process_error(msg);
    }
    if (path != snap->output_path) {
        char *copy = strdup(path.c_str());
        if (copy) {
            free(snap->output_path);
            snap->output_path = copy;
        }
    }
    // Named as it is created, as the render names its outputs.
    console_line("INFO : Output file : %s", path.c_str());
    const size_t size = out->data_size[0];
    const size_t written = fwrite(out->data[0], 1, size, file);
    const std::string asked = path;
    int removal = 0;
    if (written != size || !file_commit_part(file, path, &removal)) {
        const int err = errno;
        if (written != size) removal = file_abandon_part(file, path) ? 0 : errno;
        zdebug("Number of bytes to write : %zu. Number bytes write : %zu\n", size, written);
        // A cut image would pass for the snapshot: it never gets the name.
        console_line("%s", process_output_removal_line({file_part_path(asked), removal}).c_str());
        throw_file_write_error(asked, err);
    }
    if (path != asked) {
        char *copy = strdup(path.c_str());
        if (copy) {
            free(snap->output_path);
            snap->output_path = copy;
        }
    }
}

// ---- job ----

HapStandCmdSnapshot::HapStandCmdSnapshot()
    : glob_settings_(std::make_unique<GlobalSettings>()), obj_process_(snapshot_cmd_line_create()) {}

HapStandCmdSnapshot::~HapStandCmdSnapshot() { snapshot_cmd_line_free(&obj_process_); }

int32_t HapStandCmdSnapshot::parse_cmd_args_with_argv(int argc, char **argv) {
    cmd_install_stop_handlers();
    obj_process_->stop_asked = cmd_stop_signal_received;
    if (argc < 3) {
        console_line("ERROR : %s", "Not enough input arguments");
        return 1;
    }
    HapStandSnapshotCmdLine *snap = obj_process_;
    static const char *const kWithValue[] = {"-i",           "-o",          "-i_alpha", "-frame", "-output_format",
                                             "-jpg_quality", "-scale_mode", "-width",   "-height"};
    bool unknown_argument = false;  // reported one by one, then the job stops
    bool format_given = false;
    for (int i = 2; i < argc; ++i) {
        const std::string opt = argv[i];
        if (opt == "-NSDocumentRevisionsDebugMode") {
            ++i;
            continue;
        }
        bool with_value = false;
        for (const char *o : kWithValue) with_value = with_value || opt == o;
        if (!with_value) {
            console_line("ERROR : Unknown argument (the job stops) : '%s'", opt.c_str());
            unknown_argument = true;
            // An option of the render that takes a value ("-codec hapq") is refused with it.
            for (const CmdRenderOption &o : cmd_render_options())
                if (opt == o.name && o.kind != CmdRenderValue::None && i + 1 < argc) {
                    ++i;
                    break;
                }
            continue;
        }
        if (i + 1 >= argc) {
            console_line("ERROR : Not enough arguments. %s expect value.", opt.c_str());
            return 1;
        }
        const std::string value = argv[++i];
        // A value the job cannot use stops it: an image of other values than the ones asked
        // for would look right and not be.
        auto refuse = [&](const char *accepted) {
            console_line("ERROR : value '%s' refused for parameter '%s' (accepted values : %s)", value.c_str(),
                         opt.c_str(), accepted);
            return 1;
        };
        auto number_in = [&](int64_t lo, int64_t hi, uint32_t *field) {
            int64_t v = 0;
            if (!whole_number(value, &v) || v < lo || v > hi) return false;
            *field = uint32_t(v);
            return true;
        };
        auto choice = [&](std::initializer_list<std::pair<const char *, uint32_t>> table, uint32_t *field) {
            for (const auto &[name, code] : table) {
                if (value == name) {
                    *field = code;
                    return true;
                }
            }
            return false;
        };
        if (opt == "-i") {
            src_filepath_ = cmd_absolute_path(value);
        } else if (opt == "-o") {
            output_filepath_ = cmd_absolute_path(value);
        } else if (opt == "-i_alpha") {
            if (!choice({{"same_as_src", 0}, {"premult_black", 1}, {"straight", 2}, {"ignore", 3}},
                        &snap->alpha_interpret))
                return refuse("'same_as_src', 'premult_black', 'straight', 'ignore'");
        } else if (opt == "-frame") {
            if (!number_in(0, 4294967294LL, &snap->frame)) return refuse("a frame number from 0 to 4294967294");
            snap->frame_given = 1;
        } else if (opt == "-output_format") {
            if (!choice({{"png", 1}, {"jpg", 0}}, &snap->output_format)) return refuse("'png', 'jpg'");
            format_given = true;
        } else if (opt == "-jpg_quality") {
            if (!number_in(1, 100, &snap->jpg_quality)) return refuse("1 to 100");
        } else if (opt == "-scale_mode") {
            if (!choice({{"same_as_src", 0}, {"fit", 1}, {"fit_and_pad", 2}}, &snap->scale_mode))
                return refuse("'same_as_src', 'fit', 'fit_and_pad'");
        } else if (opt == "-width") {
            if (!number_in(4, 65535, &snap->box_width)) return refuse("4 to 65535");
        } else if (opt == "-height") {
            if (!number_in(4, 65535, &snap->box_height)) return refuse("4 to 65535");
        }
    }
    if (unknown_argument) return 1;
    if (src_filepath_.empty()) {
        console_line("ERROR : %s", "Unset input file");
        return 1;
    }
    if (output_filepath_.empty()) {
        console_line("ERROR : %s", "Unset output file");
        return 1;
    }
    // Without "-output_format", an image name ending in ".png" asks for PNG, and one in
    // ".jpg" or ".jpeg" for JPEG; any other name keeps the default.
    if (!format_given) {
        std::string ext = path_extension(output_filepath_);
        for (char &c : ext) c = char(tolower(static_cast<unsigned char>(c)));
        if (ext == "png") snap->output_format = 1;
        if (ext == "jpg" || ext == "jpeg") snap->output_format = 0;
    }
    return 0;
}

void HapStandCmdSnapshot::update_target_snapshot_name() {
    const std::string folder = path_folder(output_filepath_);
    std::string reason = "empty path";
    if (folder.empty() || !make_folder_with_parents(folder, &reason))
        throw_process_error(("Fail to create target folder : " + folder + " : " + reason).c_str());
    const std::string base = path_without_extension(output_filepath_);
    const std::string ext = obj_process_->output_format == 1 ? "png" : "jpg";
    const std::string first = base + "." + ext;
    std::string candidate = first;
    // A name whose temporary file exists is skipped as the writer will skip it; one left
    // by a run that did not end is named, since it can be deleted.
    for (unsigned long n = 1; file_output_name_taken(candidate); ++n) {
        if (!path_entry_exists(candidate) && file_part_left_over(candidate))
            console_line("WARNING : Temporary file left by a render that did not end (it can be deleted) : %s",
                         file_part_path(candidate).c_str());
        candidate = file_numbered_path(first, n);
    }
    output_filepath_uniq_ = candidate;
}

int32_t HapStandCmdSnapshot::stopped() {
    stopped_ = true;
    return cmd_report_stop();
}

int32_t HapStandCmdSnapshot::check_source() {
    const int32_t status = read_source();
    // FFmpeg gives up its reads at a stop: what they found does not describe the source.
    return cmd_stop_signal_received() ? stopped() : status;
}

int32_t HapStandCmdSnapshot::read_source() {
    HapStandSnapshotCmdLine *snap = obj_process_;
    const std::string &path = src_filepath_;
    if (const std::optional<std::string> why = cmd_input_path_refusal(path)) return cmd_refuse_input(path, *why);
    try {
        free(snap->input_path);
        snap->input_path = nullptr;
        snap->input_path = copy_text(path);
        free_media_info(&snap->info);
        snap->info = get_media_info(path.c_str());
        if (!snap->info->have_video) return cmd_refuse_input(path, cmd_no_video_reason(snap->info));
        const SnapshotFrames frames = snapshot_frames(snap);
        if (frame_past_end(snap, frames)) return refuse_frame(snap->frame, frames.count, 0);
        open_source(snap, frames);
    } catch (const std::bad_alloc &) {
        console_line("ERROR : OOM");
        return 3;
    } catch (const std::exception &e) {
        return cmd_refuse_input(path, e.what());
    }
    // The frame is read now, so that a source that cannot give it writes nothing; the
    // access keeps it for the conversion.
    try {
        read_render_frame(snap);
    } catch (const std::bad_alloc &) {
        console_line("ERROR : OOM");
        return 3;
    } catch (const FfCostRefusal &e) {
        return cmd_refuse_input(path, e.what());
    } catch (const std::exception &e) {
        const std::string why = "frame " + std::to_string(snap->frame) + " : " + e.what();
        const bool movie = snap->info->video_src_type != MediaInfoVideoSrc_Image;
        if (!movie || snap->frame == 0 || !(snap->access->demux_frame->error_flags & VideoFrameError_ReadFailed))
            return cmd_refuse_input(path, why);
        uint64_t held = 0;
        try {
            held = frames_held(snap->access, snap->read_number);
        } catch (const std::bad_alloc &) {
            console_line("ERROR : OOM");
            return 3;
        } catch (const FfCostRefusal &e) {
            return cmd_refuse_input(path, e.what());
        }
        if (held == 0) return cmd_refuse_input(path, why);
        return refuse_frame(snap->frame, held, snap->info->nb_frames);
    }
    return 0;
}

int32_t HapStandCmdSnapshot::process() {
    if (!obj_process_) {
        console_line("ERROR : %s", "Invalid processing");
        return 3;
    }
    if (src_filepath_.empty()) {
        console_line("ERROR : Unset input file");
        return 3;
    }
    if (output_filepath_.empty()) {
        console_line("ERROR : Unset output file");
        return 3;
    }
    if (cmd_stop_signal_received()) return stopped();
    try {
        update_target_snapshot_name();
        if (!obj_process_->input_path || src_filepath_ != obj_process_->input_path) {
            free_video_frame_access(&obj_process_->access);
            free_media_info(&obj_process_->info);
            free(obj_process_->input_path);
            obj_process_->input_path = nullptr;
            obj_process_->input_path = copy_text(src_filepath_);
        }
        free(obj_process_->output_path);
        obj_process_->output_path = nullptr;
        obj_process_->output_path = copy_text(output_filepath_uniq_);
        snapshot_cmd_line_check(obj_process_);
    } catch (const std::bad_alloc &) {
        console_line("ERROR : OOM");
        return 3;
    } catch (const std::exception &e) {
        console_line("ERROR : Invalid parameters : %s", e.what());
        return 3;
    }
    try {
        snapshot_cmd_line_process(obj_process_);
    } catch (const std::bad_alloc &) {
        if (cmd_stop_signal_received()) return stopped();
        console_line("ERROR : OOM");
        return 3;
    } catch (const std::exception &e) {
        if (cmd_stop_signal_received()) return stopped();
        console_line("ERROR : %s", e.what());
        return 3;
    } catch (...) {
        console_line("ERROR : Unknown");
        return 3;
    }
    output_filepath_uniq_ = obj_process_->output_path;
    return 0;
}
