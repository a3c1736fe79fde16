/*
 * Reads parameter sets and slice headers field by field, in the order their bits come, so a value
 * nobody keeps must still be read or every later field would be misplaced. A set is built in a
 * local and copied out only once all of it has read, while a slice header is written straight into
 * the caller's struct, which may be half filled after a false. Slices find their picture set by id
 * and their sequence set through it, so both must have been read before. The slice then points
 * into the FfH264Sets it was given, which must outlive it.
 */
#include "pipeline/source/ff_h264_headers.h"

#include <initializer_list>

namespace {

// Bytes of a unit read: headers lie at its start, a parameter set holds a few hundred.
constexpr size_t kMaxUnitBytes = 64 << 10;

// Needs n of at least 1, since n - 1 would wrap at 0; the callers turn away units under two bytes
// first.
FfRbspBits unit_bits(const uint8_t *unit, size_t n) { return FfRbspBits(unit + 1, n - 1, true, kMaxUnitBytes); }

// These profiles put chroma format, bit depths and scaling lists right after the set's id. One
// missing here would have those bits taken for the frame_num length and all that follows.
bool high_profile(uint32_t profile) {
    for (uint32_t p : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u, 144u})
        if (profile == p) return true;
    return false;
}

// The list is only stepped over, but its values must be followed: once next becomes 0 no more
// deltas are coded. A first delta of -8 gives (8 - 8 + 256) % 256 = 0, so the other entries read
// no bits.
bool scaling_list(FfRbspBits &b, int size) {
    int last = 8, next = 8;
    for (int i = 0; i < size && b.ok(); ++i) {
        if (next) {
            const int32_t delta = b.se();
            // Within this range the sum below stays positive, so the remainder is never negative.
            if (delta < -128 || delta > 127) return false;
            next = (last + delta + 256) % 256;
        }
        last = next ? next : last;
    }
    return b.ok();
}

// ref_pic_list_modification of one list.
bool list_modification(FfRbspBits &b, FfH264Slice *s, int list) {
    if (!b.bit()) return true;
    // The end code 3 must come within the 33 turns, so at most 32 changes are accepted; a list
    // that fills all 33 entries falls out of the loop and is refused.
    for (size_t i = 0; i < s->ops[list].size() && b.ok(); ++i) {
        const uint32_t idc = b.ue();
        if (idc == 3) return b.ok();
        if (idc > 5) return false;
        const uint32_t value = b.ue();
        // 4 and 5 name views of another layer: no picture of this one.
        s->ops[list][i] = {uint8_t(idc), value};
        s->ops_count[list] = uint8_t(i + 1);
    }
    return false;
}

// Steps over the weight table to reach the marking behind it. `refs` must be the slice's active
// counts, as the table has one entry for each reference and no length of its own.
bool weights(FfRbspBits &b, const FfH264Sps &sps, const uint32_t refs[2], bool b_slice) {
    b.ue();
    if (sps.chroma_array_type != 0) b.ue();
    for (int list = 0; list < (b_slice ? 2 : 1); ++list)
        for (uint32_t i = 0; i < refs[list] && b.ok(); ++i) {
            if (b.bit()) {
                b.se();
                b.se();
            }
            if (sps.chroma_array_type != 0 && b.bit())
                for (int c = 0; c < 4; ++c) b.se();
        }
    return b.ok();
}

}  // namespace

bool ff_h264_read_sps(FfRbspBits &b, FfH264Sps *out, uint32_t *id) {
    FfH264Sps s;
    s.profile = b.u(8);
    b.u(16);  // constraints, level
    *id = b.ue();
    // The id becomes an array index in FfH264Sets::read, so it is bounded here.
    if (!b.ok() || *id >= kFfH264MaxSps) return false;
    if (high_profile(s.profile)) {
        const uint32_t chroma = b.ue();
        if (chroma > 3) return false;
        s.chroma_format = int(chroma);
        if (chroma == 3) s.separate_planes = b.bit();
        const uint32_t luma = b.ue(), chroma_depth = b.ue();
        if (luma > 6 || chroma_depth != luma || s.separate_planes) s.refused_by_ffmpeg = true;
        s.luma_depth = int(luma > 6 ? 14 : luma + 8);
        s.chroma_depth = int(chroma_depth > 6 ? 14 : chroma_depth + 8);
        b.bit();  // transform bypass
        // Lists 0 to 5 hold 16 values and the later ones 64; 4:4:4 has twelve lists instead of
        // eight.
        if (b.bit())
            for (int i = 0; i < (chroma == 3 ? 12 : 8); ++i)
                if (b.bit() && !scaling_list(b, i < 6 ? 16 : 64)) return false;
    }
    s.chroma_array_type = s.separate_planes ? 0 : s.chroma_format;
    const uint32_t frame_num_bits = b.ue();
    if (frame_num_bits > 12) return false;
    s.log2_max_frame_num = int(frame_num_bits) + 4;
    const uint32_t poc_type = b.ue();
    if (poc_type == 0) {
        const uint32_t lsb = b.ue();
        if (lsb > 12) return false;
        s.log2_max_poc_lsb = int(lsb) + 4;
    } else if (poc_type == 1) {
        s.delta_pic_order_always_zero = b.bit();
        b.se();
        b.se();
        const uint32_t cycle = b.ue();
        if (cycle > 255) return false;
        for (uint32_t i = 0; i < cycle && b.ok(); ++i) b.se();
    } else if (poc_type != 2) {
        return false;
    }
    s.poc_type = int(poc_type);
    const uint32_t refs = b.ue();
    if (refs > 16) return false;
    s.max_refs = int(refs);
    s.gaps_allowed = b.bit();
    // Added in 64 bits, so that the largest 32-bit code does not wrap to 0.
    s.width_mbs = b.ue64() + 1;
    s.height_map_units = b.ue64() + 1;
    s.frame_mbs_only = b.bit();
    if (!s.frame_mbs_only) s.mbaff = b.bit();
    if (!b.ok()) return false;
    s.set = true;
    *out = s;
    return true;
}

bool ff_h264_read_pps(FfRbspBits &b, FfH264Pps *out, uint32_t *id) {
    FfH264Pps p;
    *id = b.ue();
    p.sps = b.ue();
    if (!b.ok() || *id >= kFfH264MaxPps || p.sps >= kFfH264MaxSps) return false;
    p.cabac = b.bit();
    p.bottom_field_poc = b.bit();
    const uint32_t groups = b.ue() + 1;
    if (groups > 8) return false;
    p.slice_groups = groups > 1;
    if (p.slice_groups) {
        const uint32_t map = b.ue();
        if (map == 0) {
            for (uint32_t i = 0; i < groups && b.ok(); ++i) b.ue();
        } else if (map == 2) {
            // The last group has no rectangle of its own, hence one pair fewer than groups.
            for (uint32_t i = 0; i + 1 < groups && b.ok(); ++i) {
                b.ue();
                b.ue();
            }
        } else if (map >= 3 && map <= 5) {
            b.bit();
            b.ue();
        } else if (map == 6) {
            const uint32_t units = b.ue() + 1;
            // Bits of one group id, rounded up: 3 groups need 2 bits, 8 need 3.
            int bits = 0;
            while ((uint32_t(1) << bits) < groups) ++bits;
            if (units > (uint32_t(1) << 20)) return false;
            b.skip(size_t(units) * size_t(bits));
        } else if (map != 1) {
            return false;
        }
    }
    p.refs_default[0] = b.ue() + 1;
    p.refs_default[1] = b.ue() + 1;
    if (p.refs_default[0] > 32 || p.refs_default[1] > 32) return false;
    p.weighted_pred = b.bit();
    p.weighted_bipred = int(b.u(2));
    // From here to the redundant count the values are dropped, read only to reach that flag.
    b.se();
    b.se();
    b.se();
    b.bit();
    b.bit();
    p.redundant_count = b.bit();
    if (!b.ok()) return false;
    p.set = true;
    *out = p;
    return true;
}

bool FfH264Sets::read(const uint8_t *unit, size_t n) {
    if (n < 2) return false;
    FfRbspBits b = unit_bits(unit, n);
    uint32_t id = 0;
    if ((unit[0] & 0x1f) == 7) {
        FfH264Sps s;
        if (!ff_h264_read_sps(b, &s, &id)) return false;
        sps[id] = s;
        return true;
    }
    if ((unit[0] & 0x1f) == 8) {
        FfH264Pps p;
        if (!ff_h264_read_pps(b, &p, &id)) return false;
        pps[id] = p;
        return true;
    }
    return false;
}

bool ff_h264_read_slice(const uint8_t *unit, size_t n, const FfH264Sets &sets, FfH264Slice *s) {
    if (n < 2) return false;
    FfRbspBits b = unit_bits(unit, n);
    s->nal_type = unit[0] & 0x1f;
    s->ref_idc = (unit[0] >> 5) & 3;
    s->first_mb = b.ue();
    const uint32_t type = b.ue();
    s->pps_id = b.ue();
    if (!b.ok() || type > 9 || s->pps_id >= kFfH264MaxPps || !sets.pps[s->pps_id].set) return false;
    const FfH264Pps &pps = sets.pps[s->pps_id];
    const FfH264Sps &sps = sets.sps[pps.sps];
    if (!sps.set) return false;
    s->pps = &pps;
    s->sps = &sps;
    s->kind = type % 5;
    if (sps.separate_planes) b.u(2);
    s->frame_num = b.u(sps.log2_max_frame_num);
    // Each flag is in the stream only when the test before it holds; the short circuit keeps the
    // bit unread otherwise.
    s->field = !sps.frame_mbs_only && b.bit();
    s->bottom = s->field && b.bit();
    if (s->idr()) b.ue();
    if (sps.poc_type == 0) {
        b.u(sps.log2_max_poc_lsb);
        if (pps.bottom_field_poc && !s->field) b.se();
    } else if (sps.poc_type == 1 && !sps.delta_pic_order_always_zero) {
        b.se();
        if (pps.bottom_field_poc && !s->field) b.se();
    }
    s->redundant_count = pps.redundant_count ? b.ue() : 0;
    if (s->kind == 1) b.bit();  // direct_spatial_mv_pred_flag
    s->refs[0] = s->refs[1] = 0;
    // Cleared because list_modification sets a count only when it stores a change, and a reused
    // struct would keep the last slice's.
    s->ops_count[0] = s->ops_count[1] = 0;
    if (s->kind == 0 || s->kind == 1 || s->kind == 3) {
        s->refs[0] = pps.refs_default[0];
        if (s->kind == 1) s->refs[1] = pps.refs_default[1];
        // The slice may replace the picture set's default counts; the second is coded for B slices
        // alone.
        if (b.bit()) {
            s->refs[0] = b.ue() + 1;
            if (s->kind == 1) s->refs[1] = b.ue() + 1;
            if (s->refs[0] > 32 || s->refs[1] > 32) return false;
        }
    }
    if (s->kind != 2 && s->kind != 4) {
        if (!list_modification(b, s, 0)) return false;
        if (s->kind == 1 && !list_modification(b, s, 1)) return false;
    }
    // Only explicit weighting sends a table: a B slice with weighted_bipred 2 has none to step
    // over.
    if ((pps.weighted_pred && (s->kind == 0 || s->kind == 3)) || (pps.weighted_bipred == 1 && s->kind == 1))
        if (!weights(b, sps, s->refs, s->kind == 1)) return false;
    s->long_term = s->adaptive = false;
    s->mmco_count = 0;
    if (s->reference()) {
        if (s->idr()) {
            b.bit();  // no_output_of_prior_pics_flag
            s->long_term = b.bit();
        } else if ((s->adaptive = b.bit())) {
            for (size_t i = 0;; ++i) {
                const uint32_t op = b.ue();
                // Tested before the bound, so a full array of 66 commands may still be followed by
                // its end code.
                if (op == 0) break;
                if (op > 6 || i >= s->mmco.size() || !b.ok()) return false;
                FfH264Mmco m{uint8_t(op), 0, 0};
                if (op == 1 || op == 3) m.value = b.ue();
                if (op == 2) m.value = b.ue();
                // Command 3 has two operands, the difference first, so this read must stay after
                // the one above; command 5 has none.
                if (op == 3) m.long_index = b.ue();
                if (op == 4 || op == 6) m.value = b.ue();
                s->mmco[i] = m;
                s->mmco_count = uint8_t(i + 1);
            }
        }
    }
    return b.ok();
}
