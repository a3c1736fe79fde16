#pragma once
// The headers of an H.264 stream as its decoder reads them: sequence and picture parameter
// sets, and slice headers up to their reference picture marking. Read as hostile input: a
// set or header that does not read, or holds values out of range, is not taken.
#include <array>
#include <cstddef>
#include <cstdint>

#include "pipeline/source/ff_rbsp_bits.h"

// Sets kept at most, by id.
constexpr uint32_t kFfH264MaxSps = 32, kFfH264MaxPps = 256;

struct FfH264Sps {
    bool set = false;
    uint32_t profile = 0;
    int chroma_format = 1;      // chroma_format_idc
    int chroma_array_type = 1;  // 0 with separate colour planes
    bool separate_planes = false;
    int luma_depth = 8, chroma_depth = 8;
    int log2_max_frame_num = 4, poc_type = 0, log2_max_poc_lsb = 4;
    bool delta_pic_order_always_zero = false;
    int max_refs = 0;  // max_num_ref_frames
    bool gaps_allowed = false;
    uint64_t width_mbs = 0, height_map_units = 0;
    bool frame_mbs_only = true, mbaff = false;
    // Out of the ranges FFmpeg's decoder takes a set in (the colour planes coded apart, bit
    // depths above 14 or unlike): the set reads, but FFmpeg refuses it.
    bool refused_by_ffmpeg = false;

    uint32_t max_frame_num() const { return uint32_t(1) << log2_max_frame_num; }
};

struct FfH264Pps {
    bool set = false;
    uint32_t sps = 0;
    bool cabac = false, bottom_field_poc = false, slice_groups = false;
    uint32_t refs_default[2] = {1, 1};  // num_ref_idx_default_active
    bool weighted_pred = false;
    int weighted_bipred = 0;
    bool redundant_count = false;
};

struct FfH264ListOp {
    uint8_t idc;     // modification_of_pic_nums_idc: 0, 1 short-term down, up; 2 long-term
    uint32_t value;  // abs_diff_pic_num_minus1 or long_term_pic_num
};

struct FfH264Mmco {
    uint8_t op;
    uint32_t value;       // difference_of_pic_nums_minus1 (1, 3), long_term_pic_num (2),
                          // long_term_frame_idx (6), max_long_term_frame_idx_plus1 (4)
    uint32_t long_index;  // long_term_frame_idx of a command 3
};

// What a slice header says, through its reference picture marking.
struct FfH264Slice {
    int nal_type = 1;  // 1, or 5 for an IDR picture
    int ref_idc = 0;   // nal_ref_idc
    uint32_t first_mb = 0;
    uint32_t kind = 0;  // slice_type % 5: 0 P, 1 B, 2 I, 3 SP, 4 SI
    uint32_t pps_id = 0;
    const FfH264Sps *sps = nullptr;
    const FfH264Pps *pps = nullptr;
    uint32_t frame_num = 0;
    bool field = false, bottom = false;
    uint32_t redundant_count = 0;
    uint32_t refs[2] = {0, 0};  // num_ref_idx_active of each list (0: the list is not used)
    uint8_t ops_count[2] = {0, 0};
    std::array<FfH264ListOp, 33> ops[2];  // each list's modification
    bool long_term = false;               // an IDR picture's long_term_reference_flag
    bool adaptive = false;                // adaptive_ref_pic_marking_mode_flag
    uint8_t mmco_count = 0;
    std::array<FfH264Mmco, 66> mmco;

    bool idr() const { return nal_type == 5; }
    bool reference() const { return ref_idc != 0; }
    bool mmco5() const {
        for (int i = 0; i < mmco_count; ++i)
            if (mmco[size_t(i)].op == 5) return true;
        return false;
    }
};

struct FfH264Sets {
    std::array<FfH264Sps, kFfH264MaxSps> sps{};
    std::array<FfH264Pps, kFfH264MaxPps> pps{};
    // A sequence or picture parameter set unit (its header byte first), `n` bytes; false when
    // it does not read (the set it names, if any, is left as it was).
    bool read(const uint8_t *unit, size_t n);
};

// Reads a sequence parameter set's payload (after its header byte); false when it does not
// read. `id` is that of the set.
bool ff_h264_read_sps(FfRbspBits &b, FfH264Sps *out, uint32_t *id);
bool ff_h264_read_pps(FfRbspBits &b, FfH264Pps *out, uint32_t *id);
// Reads the header of a slice unit (`unit`: its header byte first, `n` bytes; types 1 and 5),
// its sets taken from `sets`; false when it does not read.
bool ff_h264_read_slice(const uint8_t *unit, size_t n, const FfH264Sets &sets, FfH264Slice *s);
