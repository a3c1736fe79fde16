// Fill of the main-pass context from the render-queue task.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "engine/hap_process_task.h"
#include "engine/hap_standalone_process.h"
#include "engine/timecode_text.h"
#include "platform/core/errors.h"
#include "platform/core/file_create.h"
#include "platform/core/log.h"
#include "platform/foundation/file_io.h"

ZRational hap_custom_fps_of_setting(uint32_t index) {
    static const ZRational kRates[] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001}, {30, 1},
                                       {48, 1},       {50, 1}, {60000, 1001}, {60, 1}};
    if (index < sizeof(kRates) / sizeof(kRates[0])) return kRates[index];
    zdebug("Unknown fps mode : %u\n", index);
    return {25, 1};
}

namespace {

// A crop item through the geometry record: edges mode on the source size.
HapStandCropScale compute_item_geometry(const CropItem &item, uint32_t src_w, uint32_t src_h) {
    HapStandCropScale r;
    crop_scale_init(&r);
    r.crop_mode = 2;
    r.src_w = src_w;
    r.src_h = src_h;
    item.edit_crop_scale_values(&r);
    crop_scale_compute(&r);
    return r;
}

bool has_edges(uint32_t l, uint32_t t, uint32_t r, uint32_t b) { return l != 0 || t != 0 || r != 0 || b != 0; }

// The crop of one output from its computed geometry.
void set_crop_item(HAPStandalone_CropParamsItem &c, const HapStandCropScale &r, uint32_t transform_mode) {
    c.crop_l = r.crop_l;
    c.crop_t = r.crop_t;
    c.crop_r = r.crop_r;
    c.crop_b = r.crop_b;
    c.dst_width = r.transform_out_w;
    c.dst_height = r.transform_out_h;
    c.transform_mode = transform_mode;
}

// The source, with the image numbers of a sequence. Returns the warning line of a sequence
// cut short by missing images (the task reports it rather than passing off a short file
// as whole), or none.
std::optional<std::string> fill_source(HapStandaloneProcess *ctx, const RqTask &task, const MediaInfoObj &main) {
    ctx->src_info = clone_media_info(main.info);
    if (!ctx->src_info) throw_alloc_error();
    ctx->src_interpret =
        new HapStandMediaSrcInterpret(main.media_interpret ? main.media_interpret->obj : HapStandMediaSrcInterpret{});
    if (!main.is_img_seq()) return std::nullopt;
    // Image sequences number their frames from the first image.
    ctx->video_interp.start_frame = main.get_img_seq_start_f();
    ctx->video_interp.end_frame = main.get_img_seq_end_f();
    const ImagesSeqParserRef &seq = main.img_seq_parser;
    if (!seq || !seq->str_missing_frame || !task.have_target_hap) return std::nullopt;
    return "WARNING : Image sequence : " + *seq->str_missing_frame + " : only the images " +
           std::to_string(seq->start_f) + " to " + std::to_string(seq->end_f) + " are rendered";
}

// The external WAV inputs that give sound to the layout.
void fill_wav_inputs(HapStandaloneProcess *ctx, const RqTask &task) {
    alloc_wav_media_infos(ctx, static_cast<uint32_t>(task.arr_in_wav.size()));
    for (const MediaInfoObjRef &wav : task.arr_in_wav) {
        if (!wav || !wav->info || !wav->have_useful_audio_for_layout(task.audio_layout)) continue;
        MediaInfo *copy = clone_media_info(wav->info);
        if (!copy) throw_alloc_error();
        ctx->wav_infos[ctx->nb_wav_infos++] = copy;
    }
}

// The temporary files left over by runs that did not end which made an output skip names
// on its way to `unique`, the first free name from its default path (the same walk).
void add_left_over_parts(const OutputFilepath &output, const std::string &unique, std::vector<std::string> *parts) {
    const std::string start = output.get_start_path(), dot_ext = "." + output.ext();
    std::string candidate = start + dot_ext;
    for (unsigned long n = 1; candidate != unique && n <= 1000000; n++) {
        if (!path_entry_exists(candidate) && file_part_left_over(candidate)) parts->push_back(file_part_path(candidate));
        candidate = start + "_" + std::to_string(n) + dot_ext;
    }
}

// Returns the left-over temporary files that took names the outputs would have had.
std::vector<std::string> fill_output_paths(HapStandaloneProcess *ctx, const RqTask &task, bool audio) {
    std::vector<std::string> left_over;
    auto fill = [&](ArrayCrossStr *list, const std::vector<OutputFilepathRef> &outputs) {
        const std::vector<std::string> paths = RqTask::get_array_uniq_filepath(outputs);
        alloc_cross_str_array(list, static_cast<uint32_t>(paths.size()));
        for (const std::string &p : paths) cross_str_array_add(list, p.c_str());
        size_t k = 0;
        for (const OutputFilepathRef &o : outputs)
            if (o && k < paths.size()) add_left_over_parts(*o, paths[k++], &left_over);
    };
    fill(&ctx->out_hap_paths, task.arr_out_path_hap);
    if (audio) fill(&ctx->out_wav_paths, task.arr_out_path_wav);
    return left_over;
}

// Frame rate, in and out points.
void fill_timing(HapStandaloneProcess *ctx, const RqTask &task, const Setting &setting) {
    if (setting.vid_fps_mode == 1) {
        ctx->video_interp.use_custom_fps = true;
        ctx->video_interp.custom_fps = hap_custom_fps_of_setting(setting.vid_fps_custom);
    }
    ctx->video_interp.in_point = task.in_point;
    ctx->video_interp.out_point = task.out_point;
}

// One MOV output per crop item; their count must match the MOV paths.
void fill_multicrop(HapStandaloneProcess *ctx, const Setting &setting, uint32_t src_w, uint32_t src_h) {
    HAPStandalone_HapParams &hp = ctx->hap_params;
    hp.is_multicrop = true;
    const std::vector<CropItemRef> items = setting.get_array_crop_items();
    alloc_crop_params(ctx, static_cast<uint32_t>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i]) throw_process_error("Fail to create process. Invalid crop found in multicrop mode");
        const HapStandCropScale r = compute_item_geometry(*items[i], src_w, src_h);
        if (r.have_crop_error) {
            zlog("Invalid crop item in multicrop : %s", items[i]->description().c_str());
            throw_process_error("Fail to create process. Invalid crop found in multicrop mode");
        }
        set_crop_item(hp.crop_items[i], r, r.transform_mode);
    }
    if (ctx->out_hap_paths.count != hp.nb_crop_items) {
        zlog("Output hap path (%u) didn't match multicrop item count (%u)", ctx->out_hap_paths.count, hp.nb_crop_items);
        throw_process_error("Fail to create process. Invalid target hap files in multicrop");
    }
}

// The crop the analysis found, which also sets the output size.
void fill_autocrop(HapStandaloneProcess *ctx, RqTask &task, uint32_t src_w, uint32_t src_h) {
    HAPStandalone_HapParams &hp = ctx->hap_params;
    hp.is_multicrop = false;
    // The getter copies the analysed item under the task's results lock.
    const CropItemRef item = task.get_auto_crop_item_after_analyse();
    if (!item) throw_process_error("Fail to create process. Invalid crop found in autocrop mode");
    const HapStandCropScale r = compute_item_geometry(*item, src_w, src_h);
    if (r.have_crop_error) {
        zlog("Invalid crop item in autocrop : %s", item->description().c_str());
        throw_process_error("Fail to create process. Invalid crop found in autocrop mode");
    }
    if (has_edges(r.crop_l, r.crop_t, r.crop_r, r.crop_b)) {
        alloc_crop_params(ctx, 1);
        set_crop_item(hp.crop_items[0], r, 0);
        ctx->target_width = r.target_w;
        ctx->target_height = r.target_h;
    }
    hp.transform_mode = 0;
}

// The task's own crop edges and transform, on the size its geometry gives.
void fill_single_crop(HapStandaloneProcess *ctx, const RqTask &task, const Setting &setting) {
    HAPStandalone_HapParams &hp = ctx->hap_params;
    const HapStandCropScale &cs = task.target_crop_scale;
    if (has_edges(cs.crop_l, cs.crop_t, cs.crop_r, cs.crop_b)) {
        alloc_crop_params(ctx, 1);
        HAPStandalone_CropParamsItem &c = hp.crop_items[0];
        c.crop_l = cs.crop_l;
        c.crop_t = cs.crop_t;
        c.crop_r = cs.crop_r;
        c.crop_b = cs.crop_b;
    }
    hp.is_multicrop = false;
    hp.transform_mode = setting.vid_transform_mode;
}

void fill_timecode(HAPStandalone_HapParams &hp, const Setting &setting) {
    hp.timecode.tc_mode = setting.metadata_tc_mode;
    hp.timecode.drop_frame = setting.metadata_tc_force_drop_frame;
    if (!setting.metadata_start_tc_force || setting.metadata_start_tc_force->empty()) return;
    TimecodeTextValue tc;
    if (!parse_timecode_text(*setting.metadata_start_tc_force, &tc)) return;
    hp.timecode.start_hours = tc.hours;
    hp.timecode.start_minutes = tc.minutes;
    hp.timecode.start_seconds = tc.seconds;
    hp.timecode.start_frames = tc.frames;
    if (tc.has_drop_separator) hp.timecode.drop_frame = true;
}

// The MOV outputs: how the frames are made (copied or encoded), their crops and size,
// timecode, chunks and alpha.
void fill_hap_outputs(HapStandaloneProcess *ctx, RqTask &task, const Setting &setting) {
    HAPStandalone_HapParams &hp = ctx->hap_params;
    ctx->target_width = task.target_crop_scale.target_w;
    ctx->target_height = task.target_crop_scale.target_h;
    if (task.is_smart_rendering_possible()) {
        ctx->mode = kHapProcessModeSmart;
        ctx->conform_params.codec = task.target_codec_hap;
    } else {
        ctx->mode = kHapProcessModeEncode;
        ctx->encode_params.codec = task.target_codec_hap;
        ctx->encode_params.quality = setting.vid_hap_quality;
        ctx->encode_params.scale_quality = setting.vid_scale_quality;
    }
    const uint32_t src_w = ctx->src_info->width, src_h = ctx->src_info->height;
    if (task.is_multicrop())
        fill_multicrop(ctx, setting, src_w, src_h);
    else if (task.is_autocrop())
        fill_autocrop(ctx, task, src_w, src_h);
    else
        fill_single_crop(ctx, task, setting);
    fill_timecode(hp, setting);
    hp.nb_chunks = setting.vid_enable_snappy ? std::clamp<uint32_t>(setting.vid_chunks, 1, 64) : 0;
    hp.alpha_conversion = setting.vid_alpha_conversion;
    hp.no_alpha = setting.vid_alpha_mode == 1;
    hp.write_crop_box = setting.metadata_write_crop_box_metadata;
}

// The sound, in the MOV outputs and the WAV outputs.
void fill_audio_outputs(HapStandaloneProcess *ctx, const RqTask &task, const Setting &setting) {
    HAPStandalone_AudioParams &ap = ctx->audio_params;
    if (setting.aud_frequency == 0) {
        ap.frequency = 44100;
    } else if (setting.aud_frequency == 1) {
        ap.frequency = 48000;
    } else {
        zdebug("Unknown audio frequency : %u\n", setting.aud_frequency);
        ap.frequency = 48000;
    }
    if (setting.aud_quantif <= 2) {
        ap.sample_format = 2 * setting.aud_quantif + 1;
    } else {
        zdebug("Unknown audio setting quantif : %u\n", setting.aud_quantif);
        ap.sample_format = 1;
    }
    ap.layout = task.audio_layout;
    ap.embed_in_mov = task.have_target_hap && setting.aud_embed_in_hap;
    ap.write_wav = setting.aud_write_wav_file;
    ap.multi_mono = ap.write_wav && setting.aud_write_multi_mono_file;
    const uint32_t channels = audio_layout_channel_count(task.audio_layout);
    // A stored gain beyond the float range would not convert: it is capped (the gain
    // node caps its factor the same way).
    const double stored = task.get_audio_gain_after_analyse();
    const float gain = std::isnan(stored) ? static_cast<float>(stored)
                                          : static_cast<float>(std::clamp(stored, -double(FLT_MAX), double(FLT_MAX)));
    if (gain != 0.0f)
        for (uint32_t c = 0; c < channels && c < kHapStandMaxAudioGains; ++c) ap.gains[c] = gain;
}

}  // namespace

void HAPProcessTask::_set_process_data(RqTask &task) {
    HapStandaloneProcess *ctx = hap_process_;
    if (!ctx) throw_process_error("No process context");
    const MediaInfoObjRef main = task.in_main_file;
    if (!main || !main->info) throw_process_error("Invalid source media");
    const Setting *setting = task.setting.get();
    if (!setting) throw_process_error("Invalid setting");

    if (const std::optional<std::string> warning = fill_source(ctx, task, *main)) {
        add_str_to_log(warning->c_str());
        setHave_warning_processing(true);
    }
    const bool audio = task.have_audio_out_after_analyse();
    if (!audio && !task.have_target_hap) throw_process_error("Nothing to export");
    if (audio) fill_wav_inputs(ctx, task);
    for (const std::string &part : fill_output_paths(ctx, task, audio)) {
        // It would make every later run skip that name without a word.
        add_str_to_log("WARNING : Temporary file left by a render that did not end (it can be deleted) : " + part);
        setHave_warning_processing(true);
    }
    fill_timing(ctx, task, *setting);
    if (task.have_target_hap)
        fill_hap_outputs(ctx, task, *setting);
    else
        ctx->mode = kHapProcessModeNoVideo;
    if (audio) fill_audio_outputs(ctx, task, *setting);
}
