#include "pipeline/source/ff_video_references.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

#include "pipeline/source/ff_h264_dpb.h"
#include "pipeline/source/ff_h264_headers.h"
#include "pipeline/source/ff_rbsp_bits.h"

namespace {

// Sets of parameters kept at most, by id.
constexpr uint32_t kMaxHevcSpsId = 16, kMaxHevcPpsId = 64;
// Bytes of a unit read: headers lie at its start, a parameter set holds a few hundred.
constexpr size_t kMaxUnitBytes = 64 << 10;
// Packets followed past a damaged picture at most, before its end is known.
constexpr size_t kMaxFollowed = 4096;

int ceil_log2(uint32_t v) {
    int n = 0;
    while ((uint32_t(1) << n) < v) ++n;
    return n;
}

// The units of a packet or extradata: after lengths of `prefix` bytes, or after start codes
// (0). `unit(first byte, size)`; false from it stops.
void each_unit(const uint8_t *p, size_t size, int prefix, const std::function<bool(const uint8_t *, size_t)> &unit) {
    if (prefix > 0) {
        for (size_t at = 0; at + size_t(prefix) <= size;) {
            size_t len = 0;
            for (int i = 0; i < prefix; ++i) len = len << 8 | p[at + size_t(i)];
            at += size_t(prefix);
            if (len == 0 || len > size - at) return;
            if (!unit(p + at, len)) return;
            at += len;
        }
        return;
    }
    size_t start = SIZE_MAX;
    for (size_t i = 0; i + 3 <= size; ++i) {
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
        if (start != SIZE_MAX) {
            size_t end = i;
            while (end > start && p[end - 1] == 0) --end;  // the next start code's leading zero
            if (!unit(p + start, end - start)) return;
        }
        start = i + 3;
        i += 2;
    }
    if (start != SIZE_MAX && start < size) unit(p + start, size - start);
}

// An avcC or hvcC configuration record's length prefix (0: start codes).
int length_prefix(const AVCodecParameters *par) {
    const uint8_t *x = par->extradata;
    const int n = par->extradata_size;
    if (!x || n < 4) return 0;
    if (par->codec_id == AV_CODEC_ID_H264) return x[0] == 1 && n >= 7 ? (x[4] & 3) + 1 : 0;
    const bool start_code = x[0] == 0 && x[1] == 0 && x[2] <= 1;
    return !start_code && n >= 23 ? (x[21] & 3) + 1 : 0;
}

// The parameter sets of a configuration record (avcC, hvcC) or of extradata in start codes.
void each_extradata_unit(const AVCodecParameters *par, const std::function<bool(const uint8_t *, size_t)> &unit) {
    const uint8_t *x = par->extradata;
    const size_t n = par->extradata_size > 0 ? size_t(par->extradata_size) : 0;
    if (!x || n < 4) return;
    if (length_prefix(par) == 0) {
        each_unit(x, n, 0, unit);
        return;
    }
    const auto sized = [&](size_t *at) {
        if (*at + 2 > n) return false;
        const size_t len = size_t(x[*at]) << 8 | x[*at + 1];
        *at += 2;
        if (len > n - *at) return false;
        const bool go = len == 0 || unit(x + *at, len);
        *at += len;
        return go;
    };
    if (par->codec_id == AV_CODEC_ID_H264) {
        size_t at = 6;
        for (int k = x[5] & 0x1f; k > 0; --k)
            if (!sized(&at)) return;
        if (at >= n) return;
        for (int k = x[at++]; k > 0; --k)
            if (!sized(&at)) return;
        return;
    }
    size_t at = 23;
    for (int arrays = n > 22 ? x[22] : 0; arrays > 0 && at + 3 <= n; --arrays) {
        at += 1;  // the units' type
        const int count = x[at] << 8 | x[at + 1];
        at += 2;
        for (int k = 0; k < count; ++k)
            if (!sized(&at)) return;
    }
}

}  // namespace

// What one codec's headers say: which pictures (by index) the stream holds for reference,
// and the state a picture may leave besides them.
struct FfDamageReferences::Codec {
    virtual ~Codec() = default;
    // False when the packet's headers cannot be followed.
    virtual bool sent(const uint8_t *p, size_t size, int64_t index, bool referred) = 0;
    // Whether a picture or state the stream holds is, or was built on, the damaged one.
    virtual bool holds(int64_t damaged) const = 0;
    // Codecs whose headers tell which pictures are built on the damage (see
    // FfDamageReferences::judges_by_headers).
    virtual bool judges() const { return false; }
    virtual void damaged_shown() {}
    virtual bool combine(int64_t, bool differs) { return differs; }
    virtual int64_t clear_after(int64_t) { return -1; }
};

namespace {

// ---- H.264 ----------------------------------------------------------------------------

class H264References : public FfDamageReferences::Codec {
public:
    explicit H264References(const AVCodecParameters *par) : prefix_(length_prefix(par)) {
        each_extradata_unit(par, [this](const uint8_t *u, size_t n) {
            if (n >= 2) sets_.read(u, n);
            return true;
        });
    }

    bool sent(const uint8_t *p, size_t size, int64_t index, bool) override {
        bool ok = true, picture = false;
        each_unit(p, size, prefix_, [&](const uint8_t *u, size_t n) {
            const int type = u[0] & 0x1f;
            if (type == 7 || type == 8) {
                if (n >= 2) sets_.read(u, n);
            } else if (type == 1 || type == 5) {
                FfH264Slice &s = picture ? other_ : first_;
                // A field, slice groups or a redundant slice are not followed.
                if (!ff_h264_read_slice(u, n, sets_, &s) || s.field || s.pps->slice_groups || s.redundant_count > 0) {
                    ok = false;
                    return false;
                }
                if (picture && s.first_mb == 0) ok = false;  // two pictures in a packet
                picture = true;
            }
            return ok;
        });
        if (!ok) return false;
        if (!picture) return true;
        dpb_.begin(first_);
        return dpb_.mark(first_, index);
    }

    bool holds(int64_t damaged) const override {
        return std::any_of(dpb_.refs().begin(), dpb_.refs().end(),
                           [damaged](const FfH264Dpb::Ref &r) { return r.index == damaged; });
    }

private:
    int prefix_;
    FfH264Sets sets_;
    FfH264Dpb dpb_;
    FfH264Slice first_, other_;
};

// ---- HEVC ------------------------------------------------------------------------------

// A short-term reference picture set: the deltas of the pictures before and after.
struct HevcRps {
    std::vector<int32_t> before, after;
};

struct HevcSps {
    bool set = false;
    bool separate_planes = false;
    int log2_max_poc_lsb = 4;
    std::vector<HevcRps> sets;
    bool long_term = false;
    std::vector<uint32_t> long_term_lsb;
};

struct HevcPps {
    bool set = false;
    uint32_t sps = 0;
    bool output_flag = false;
    int extra_bits = 0;
};

bool hevc_profile_tier_level(FfRbspBits &b, int sub_layers) {
    b.skip(88);
    b.u(8);
    bool profile[8] = {}, level[8] = {};
    for (int i = 0; i < sub_layers; ++i) {
        profile[i] = b.u(1);
        level[i] = b.u(1);
    }
    if (sub_layers > 0)
        for (int i = sub_layers; i < 8; ++i) b.u(2);
    for (int i = 0; i < sub_layers; ++i) {
        if (profile[i]) b.skip(88);
        if (level[i]) b.u(8);
    }
    return b.ok();
}

bool hevc_scaling_lists(FfRbspBits &b) {
    for (int size = 0; size < 4; ++size)
        for (int matrix = 0; matrix < 6; matrix += size == 3 ? 3 : 1) {
            if (!b.u(1)) {
                b.ue();
                continue;
            }
            const int coefs = std::min(64, 1 << (4 + (size << 1)));
            if (size > 1) b.se();
            for (int i = 0; i < coefs && b.ok(); ++i) b.se();
        }
    return b.ok();
}

// st_ref_pic_set(idx) of an SPS's `sets` (idx == sets.size(): a slice header's own).
bool hevc_rps(FfRbspBits &b, const std::vector<HevcRps> &sets, size_t idx, HevcRps *out) {
    constexpr uint32_t kMaxPictures = 16;
    if (idx != 0 && b.u(1)) {
        const uint32_t delta_idx = idx == sets.size() ? b.ue() + 1 : 1;
        if (delta_idx > idx) return false;
        const HevcRps &ref = sets[idx - delta_idx];
        const int sign = int(b.u(1));
        const uint32_t abs = b.ue() + 1;
        if (abs > 32768) return false;
        const int32_t delta = (1 - 2 * sign) * int32_t(abs);
        const size_t count = ref.before.size() + ref.after.size();
        std::vector<bool> use(count + 1);
        for (size_t j = 0; j <= count; ++j) {
            const bool used = b.u(1);
            use[j] = used || b.u(1);
        }
        const size_t neg = ref.before.size();
        HevcRps r;
        for (size_t j = ref.after.size(); j-- > 0;)
            if (ref.after[j] + delta < 0 && use[neg + j]) r.before.push_back(ref.after[j] + delta);
        if (delta < 0 && use[count]) r.before.push_back(delta);
        for (size_t j = 0; j < neg; ++j)
            if (ref.before[j] + delta < 0 && use[j]) r.before.push_back(ref.before[j] + delta);
        for (size_t j = neg; j-- > 0;)
            if (ref.before[j] + delta > 0 && use[j]) r.after.push_back(ref.before[j] + delta);
        if (delta > 0 && use[count]) r.after.push_back(delta);
        for (size_t j = 0; j < ref.after.size(); ++j)
            if (ref.after[j] + delta > 0 && use[neg + j]) r.after.push_back(ref.after[j] + delta);
        if (r.before.size() + r.after.size() > kMaxPictures) return false;
        *out = std::move(r);
        return b.ok();
    }
    const uint32_t neg = b.ue(), pos = b.ue();
    if (neg > kMaxPictures || pos > kMaxPictures || neg + pos > kMaxPictures) return false;
    HevcRps r;
    int32_t at = 0;
    for (uint32_t i = 0; i < neg; ++i) {
        at -= int32_t(std::min<uint32_t>(b.ue(), 32767)) + 1;
        b.u(1);
        r.before.push_back(at);
    }
    at = 0;
    for (uint32_t i = 0; i < pos; ++i) {
        at += int32_t(std::min<uint32_t>(b.ue(), 32767)) + 1;
        b.u(1);
        r.after.push_back(at);
    }
    *out = std::move(r);
    return b.ok();
}

bool hevc_read_sps(FfRbspBits &b, HevcSps *out, uint32_t *id) {
    HevcSps s;
    b.u(4);
    const int sub_layers = int(b.u(3));
    if (sub_layers > 6) return false;
    b.u(1);
    if (!hevc_profile_tier_level(b, sub_layers)) return false;
    *id = b.ue();
    if (*id >= kMaxHevcSpsId) return false;
    const uint32_t chroma = b.ue();
    if (chroma > 3) return false;
    if (chroma == 3) s.separate_planes = b.u(1);
    b.ue();
    b.ue();
    if (b.u(1))
        for (int i = 0; i < 4; ++i) b.ue();
    b.ue();
    b.ue();
    const uint32_t lsb = b.ue();
    if (lsb > 12) return false;
    s.log2_max_poc_lsb = int(lsb) + 4;
    const bool all_layers = b.u(1);
    for (int i = all_layers ? 0 : sub_layers; i <= sub_layers; ++i) {
        b.ue();
        b.ue();
        b.ue();
    }
    for (int i = 0; i < 6; ++i) b.ue();
    if (b.u(1) && b.u(1) && !hevc_scaling_lists(b)) return false;
    b.u(1);
    b.u(1);
    if (b.u(1)) {
        b.u(8);
        b.ue();
        b.ue();
        b.u(1);
    }
    const uint32_t sets = b.ue();
    if (sets > 64) return false;
    for (uint32_t i = 0; i < sets; ++i) {
        HevcRps r;
        if (!hevc_rps(b, s.sets, i, &r)) return false;
        s.sets.push_back(std::move(r));
    }
    s.long_term = b.u(1);
    if (s.long_term) {
        const uint32_t count = b.ue();
        if (count > 32) return false;
        for (uint32_t i = 0; i < count; ++i) {
            s.long_term_lsb.push_back(b.u(s.log2_max_poc_lsb));
            b.u(1);
        }
    }
    if (!b.ok()) return false;
    s.set = true;
    *out = std::move(s);
    return true;
}

bool hevc_read_pps(FfRbspBits &b, HevcPps *out, uint32_t *id) {
    HevcPps p;
    *id = b.ue();
    p.sps = b.ue();
    if (*id >= kMaxHevcPpsId || p.sps >= kMaxHevcSpsId) return false;
    b.u(1);
    p.output_flag = b.u(1);
    p.extra_bits = int(b.u(3));
    if (!b.ok()) return false;
    p.set = true;
    *out = p;
    return true;
}

class HevcReferences : public FfDamageReferences::Codec {
public:
    explicit HevcReferences(const AVCodecParameters *par) : prefix_(length_prefix(par)) {
        each_extradata_unit(par, [this](const uint8_t *u, size_t n) {
            parameter_set(u, n);
            return true;
        });
    }

    bool sent(const uint8_t *p, size_t size, int64_t index, bool) override {
        bool ok = true, picture = false;
        each_unit(p, size, prefix_, [&](const uint8_t *u, size_t n) {
            if (n < 3) return true;
            const int type = (u[0] >> 1) & 0x3f;
            if (type == 33 || type == 34) {
                parameter_set(u, n);
            } else if (type == 36 || type == 37) {
                after_end_ = true;                    // the end of a sequence, or of the stream
            } else if (type < 32 && (u[2] & 0x80)) {  // a picture's first slice segment
                if (picture) {
                    ok = false;
                    return false;
                }
                picture = true;
                ok = slice(u, n, index);
            }
            return ok;
        });
        return ok;
    }

    bool holds(int64_t damaged) const override {
        return std::any_of(dpb_.begin(), dpb_.end(), [damaged](const Pic &r) { return r.index == damaged; });
    }

private:
    struct Pic {
        int64_t index;
        int32_t poc;
    };

    void parameter_set(const uint8_t *u, size_t n) {
        if (n < 3) return;
        FfRbspBits b(u + 2, n - 2, false, kMaxUnitBytes);
        uint32_t id = 0;
        if (((u[0] >> 1) & 0x3f) == 33) {
            HevcSps s;
            if (hevc_read_sps(b, &s, &id)) sps_[id] = std::move(s);
        } else {
            HevcPps s;
            if (hevc_read_pps(b, &s, &id)) pps_[id] = s;
        }
    }

    bool slice(const uint8_t *u, size_t n, int64_t index) {
        const int type = (u[0] >> 1) & 0x3f;
        const int temporal_id = (u[1] & 7) - 1;
        if (temporal_id < 0) return false;
        const bool irap = type >= 16 && type <= 23, idr = type == 19 || type == 20;
        const bool rasl = type == 8 || type == 9;
        // The leading pictures of a random access point the stream starts at refer to
        // pictures before it: the decoder drops them.
        if (irap) skipping_rasl_ = !started_ || after_end_ || (type >= 16 && type <= 18);
        if (rasl && skipping_rasl_) return true;
        FfRbspBits b(u + 2, n - 2, false, kMaxUnitBytes);
        b.u(1);
        if (irap) b.u(1);
        const uint32_t pps_id = b.ue();
        if (pps_id >= kMaxHevcPpsId || !pps_[pps_id].set) return false;
        const HevcPps &pps = pps_[pps_id];
        const HevcSps &sps = sps_[pps.sps];
        if (!sps.set) return false;
        b.u(pps.extra_bits);
        if (b.ue() > 2) return false;
        if (pps.output_flag) b.u(1);
        if (sps.separate_planes) b.u(2);
        const uint32_t max_lsb = uint32_t(1) << sps.log2_max_poc_lsb;
        uint32_t lsb = 0;
        std::vector<int32_t> deltas;
        struct LongTerm {
            uint32_t lsb;
            bool msb;
            uint32_t cycle;
        };
        std::vector<LongTerm> long_terms;
        if (!idr) {
            lsb = b.u(sps.log2_max_poc_lsb);
            HevcRps rps;
            if (!b.u(1)) {
                if (!hevc_rps(b, sps.sets, sps.sets.size(), &rps)) return false;
            } else {
                if (sps.sets.empty()) return false;
                const uint32_t at = sps.sets.size() > 1 ? b.u(ceil_log2(uint32_t(sps.sets.size()))) : 0;
                if (at >= sps.sets.size()) return false;
                rps = sps.sets[at];
            }
            deltas = rps.before;
            deltas.insert(deltas.end(), rps.after.begin(), rps.after.end());
            if (sps.long_term) {
                const uint32_t from_sps = sps.long_term_lsb.empty() ? 0 : b.ue();
                const uint32_t own = b.ue();
                if (from_sps > sps.long_term_lsb.size() || own > 32 || from_sps + own > 32) return false;
                uint32_t cycle = 0;
                for (uint32_t i = 0; i < from_sps + own; ++i) {
                    LongTerm lt{};
                    if (i < from_sps) {
                        const uint32_t at =
                            sps.long_term_lsb.size() > 1 ? b.u(ceil_log2(uint32_t(sps.long_term_lsb.size()))) : 0;
                        if (at >= sps.long_term_lsb.size()) return false;
                        lt.lsb = sps.long_term_lsb[at];
                    } else {
                        lt.lsb = b.u(sps.log2_max_poc_lsb);
                        b.u(1);
                    }
                    lt.msb = b.u(1);
                    const uint32_t delta = lt.msb ? b.ue() : 0;
                    cycle = i == 0 || i == from_sps ? delta : cycle + delta;
                    lt.cycle = cycle;
                    long_terms.push_back(lt);
                }
            }
            if (!b.ok()) return false;
        }
        // The picture order count, from the previous picture of the lowest sub-layer.
        int32_t msb = 0;
        if (!(irap && (idr || !started_ || after_end_ || type <= 18))) {
            const int32_t prev_lsb = prev_poc_ & int32_t(max_lsb - 1), prev_msb = prev_poc_ - prev_lsb;
            msb = prev_msb;
            if (int32_t(lsb) < prev_lsb && prev_lsb - int32_t(lsb) >= int32_t(max_lsb / 2))
                msb = prev_msb + int32_t(max_lsb);
            else if (int32_t(lsb) > prev_lsb && int32_t(lsb) - prev_lsb > int32_t(max_lsb / 2))
                msb = prev_msb - int32_t(max_lsb);
        }
        const int32_t poc = msb + int32_t(lsb);
        const bool sub_layer_non_reference = type <= 14 && type % 2 == 0;
        if (temporal_id == 0 && !(type >= 6 && type <= 9) && !sub_layer_non_reference) prev_poc_ = poc;
        started_ = true;
        after_end_ = false;
        // The pictures its sets name stay; the others go.
        std::vector<Pic> kept;
        for (const Pic &r : dpb_) {
            bool named = std::find(deltas.begin(), deltas.end(), r.poc - poc) != deltas.end();
            for (const LongTerm &lt : long_terms) {
                if (lt.msb)
                    named |= r.poc == poc - int32_t(lt.cycle * max_lsb) - (int32_t(lsb) - int32_t(lt.lsb));
                else
                    named |= (uint32_t(r.poc) & (max_lsb - 1)) == lt.lsb;
            }
            if (named) kept.push_back(r);
        }
        dpb_ = std::move(kept);
        dpb_.push_back({index, poc});
        return true;
    }

    int prefix_;
    std::array<HevcSps, kMaxHevcSpsId> sps_{};
    std::array<HevcPps, kMaxHevcPpsId> pps_{};
    std::vector<Pic> dpb_;
    int32_t prev_poc_ = 0;
    bool started_ = false, after_end_ = false, skipping_rasl_ = false;
};

// ---- MPEG-1/2, MPEG-4 Part 2 -----------------------------------------------------------

// The two last reference pictures (I or P; MPEG-4 Part 2's S-VOPs too).
class TwoLastReferences : public FfDamageReferences::Codec {
public:
    explicit TwoLastReferences(const AVCodecParameters *par) : par_(par) {}

    bool sent(const uint8_t *p, size_t size, int64_t index, bool referred) override {
        if (par_->codec_id != AV_CODEC_ID_MPEG4) {
            // Told by the picture header: a packet without one is not followed.
            AVPacket pkt{};
            pkt.data = const_cast<uint8_t *>(p);
            pkt.size = int(std::min<size_t>(size, INT32_MAX));
            const FfPictureRole role = ff_packet_picture_role(par_, &pkt);
            if (role == FfPictureRole::Unknown) return false;
            referred = role == FfPictureRole::Reference;
        }
        if (!referred) return true;
        last_[0] = last_[1];
        last_[1] = index;
        return true;
    }

    bool holds(int64_t damaged) const override { return last_[0] == damaged || last_[1] == damaged; }

private:
    const AVCodecParameters *par_;
    int64_t last_[2] = {-1, -1};
};

// ---- VP9 -------------------------------------------------------------------------------

// What the uncompressed header of a VP9 frame says of the state it reads and writes.
struct Vp9Frame {
    bool show_existing = false;
    int existing = 0;  // the slot shown again
    bool key = false, intra_only = false, shown = false, error_resilient = false;
    int reset_context = 0;
    uint8_t refresh = 0;      // the slots it writes
    int refs[3] = {};         // the slots it reads (not intra)
    bool refresh_context = false;
    int context = 0;
    size_t at = 0, size = 0;  // its bytes in the packet
};

// A bit reader of a VP9 header (no emulation prevention).
class Vp9Bits {
public:
    Vp9Bits(const uint8_t *p, size_t n) : p_(p), n_(n) {}
    bool ok() const { return ok_; }
    uint32_t f(int bits) {
        uint32_t v = 0;
        for (int i = 0; i < bits; ++i) {
            if (at_ >= n_ * 8) {
                ok_ = false;
                return 0;
            }
            v = v << 1 | ((p_[at_ >> 3] >> (7 - (at_ & 7))) & 1);
            ++at_;
        }
        return v;
    }

private:
    const uint8_t *p_;
    size_t n_, at_ = 0;
    bool ok_ = true;
};

bool vp9_color_config(Vp9Bits &b, int profile) {
    if (profile >= 2) b.f(1);
    if (b.f(3) != 7) {  // not RGB
        b.f(1);
        if (profile == 1 || profile == 3) b.f(3);
    } else if (profile == 1 || profile == 3) {
        b.f(1);
    }
    return b.ok();
}

void vp9_render_size(Vp9Bits &b) {
    if (b.f(1)) b.f(32);
}

bool vp9_read_frame(const uint8_t *p, size_t n, Vp9Frame *out) {
    Vp9Bits b(p, n);
    Vp9Frame fr;
    if (b.f(2) != 2) return false;
    const int low = int(b.f(1)), profile = int(b.f(1)) << 1 | low;
    if (profile == 3) b.f(1);
    fr.show_existing = b.f(1);
    if (fr.show_existing) {
        fr.existing = int(b.f(3));
        *out = fr;
        return b.ok();
    }
    fr.key = b.f(1) == 0;
    fr.shown = b.f(1);
    fr.error_resilient = b.f(1);
    if (fr.key) {
        if (b.f(24) != 0x498342 || !vp9_color_config(b, profile)) return false;
        b.f(32);
        vp9_render_size(b);
        fr.refresh = 0xff;
    } else {
        fr.intra_only = fr.shown ? false : b.f(1);
        fr.reset_context = fr.error_resilient ? 0 : int(b.f(2));
        if (fr.intra_only) {
            if (b.f(24) != 0x498342) return false;
            if (profile > 0 && !vp9_color_config(b, profile)) return false;
            fr.refresh = uint8_t(b.f(8));
            b.f(32);
            vp9_render_size(b);
        } else {
            fr.refresh = uint8_t(b.f(8));
            for (int &r : fr.refs) {
                r = int(b.f(3));
                b.f(1);  // sign bias
            }
            bool found = false;
            for (int i = 0; i < 3 && !found; ++i) found = b.f(1);
            if (!found) b.f(32);
            vp9_render_size(b);
            b.f(1);               // high precision motion vectors
            if (!b.f(1)) b.f(2);  // interpolation filter
        }
    }
    if (!fr.error_resilient) {
        fr.refresh_context = b.f(1);
        b.f(1);  // frame parallel decoding mode
    }
    fr.context = int(b.f(2));
    if (!b.ok()) return false;
    *out = fr;
    return true;
}

// The frames of a VP9 packet: one, or those a superframe's index lists.
bool vp9_frames(const uint8_t *p, size_t size, std::vector<Vp9Frame> *out) {
    out->clear();
    if (size == 0) return false;
    const uint8_t marker = p[size - 1];
    std::vector<std::pair<size_t, size_t>> parts;
    if ((marker & 0xe0) == 0xc0) {
        const size_t bytes = ((marker >> 3) & 3) + 1, frames = (marker & 7) + 1;
        const size_t index = 2 + bytes * frames;
        if (index <= size && p[size - index] == marker) {
            size_t at = 0;
            for (size_t i = 0; i < frames; ++i) {
                size_t len = 0;
                for (size_t k = 0; k < bytes; ++k) len |= size_t(p[size - index + 1 + i * bytes + k]) << (8 * k);
                if (len == 0 || len > size - index - at) return false;
                parts.emplace_back(at, len);
                at += len;
            }
        }
    }
    if (parts.empty()) parts.emplace_back(0, size);
    for (const auto &[at, len] : parts) {
        Vp9Frame fr;
        if (!vp9_read_frame(p + at, len, &fr)) return false;
        fr.at = at;
        fr.size = len;
        out->push_back(fr);
    }
    return true;
}

// FFmpeg's VP9 decoder refuses a frame it cannot decode whole and keeps its state as it was:
// the slots and the probability context the frame would have written keep older contents,
// which the pictures reading them take (a second decoder without that frame decodes as the
// read does). A superframe's hidden frame refused, its shown one decoded: a second decoder
// given that shown frame into the hidden one's slots too (see ff_vp9_second_packet) holds
// other contents there, and decodes alike the pictures that do not read them. The contexts
// the refused frame would have written, and what a picture built on the damage writes, are
// followed by the headers: a picture reading such a context is built on the damage. With no
// picture of the damaged packet, its slots are followed the same way (a picture reading one
// of them, built on the damage; its slots and context then too).
class Vp9References : public FfDamageReferences::Codec {
public:
    explicit Vp9References(int64_t damaged) : damaged_(damaged) {}

    bool sent(const uint8_t *p, size_t size, int64_t index, bool) override {
        if (index < damaged_) return true;
        Packet pk{index, {}};
        if (!vp9_frames(p, size, &pk.frames)) return false;
        packets_.push_back(std::move(pk));
        return true;
    }
    bool holds(int64_t) const override { return true; }
    bool judges() const override { return true; }
    void damaged_shown() override { shown_ = true; }
    bool combine(int64_t index, bool differs) override {
        follow(index - 1);
        bool reached = differs || !shown_;
        if (!packets_.empty() && packets_.front().index == index) {
            // The contexts read up to its shown frame, and with no picture of the damaged
            // packet to compare with, the slots.
            bool contexts[4], slots[8];
            std::copy(std::begin(contexts_), std::end(contexts_), contexts);
            std::copy(std::begin(slots_), std::end(slots_), slots);
            reached = shown_ && differs;
            for (const Vp9Frame &fr : packets_.front().frames) {
                const bool pixels = shown_ && fr.shown && !fr.show_existing;
                reached = frame(fr, false, pixels ? std::optional<bool>(differs) : std::nullopt);
            }
            std::copy(std::begin(contexts), std::end(contexts), contexts_);
            std::copy(std::begin(slots), std::end(slots), slots_);
        }
        judged_.emplace_back(index, reached);
        if (judged_.size() > 64) judged_.erase(judged_.begin());
        return reached;
    }
    int64_t clear_after(int64_t judged) override {
        follow(judged);
        return clear_;
    }

private:
    struct Packet {
        int64_t index;
        std::vector<Vp9Frame> frames;
    };

    // Follows the packets up to `index` whose shown pictures were judged.
    void follow(int64_t index) {
        while (!packets_.empty() && packets_.front().index <= index) {
            const Packet &pk = packets_.front();
            std::optional<bool> pixels;
            if (pk.index != damaged_) {
                const auto at =
                    std::find_if(judged_.begin(), judged_.end(), [&pk](const auto &j) { return j.first == pk.index; });
                const bool has_shown = std::any_of(pk.frames.begin(), pk.frames.end(),
                                                   [](const Vp9Frame &fr) { return fr.shown && !fr.show_existing; });
                if (has_shown && shown_) {
                    if (at == judged_.end()) return;  // to be judged
                    pixels = at->second;
                }
            }
            for (const Vp9Frame &fr : pk.frames) {
                // The damaged packet: its hidden frames were refused, and its shown one too
                // unless its picture came out (then whole, and compared with).
                const bool failed = pk.index == damaged_ && (!fr.shown || !shown_);
                frame(fr, failed, fr.shown && !fr.show_existing ? pixels : std::nullopt);
            }
            packets_.pop_front();
            const bool holds = std::any_of(std::begin(slots_), std::end(slots_), [](bool t) { return t; }) ||
                               std::any_of(std::begin(contexts_), std::end(contexts_), [](bool t) { return t; });
            if (!holds && clear_ < 0) clear_ = pk.index;
        }
    }

    // A frame decoded (or, `failed`, refused): whether its picture is built on the damage;
    // `pixels`, what its picture compared with a second decoder's said (then its slots count
    // for nothing more).
    bool frame(const Vp9Frame &fr, bool failed, std::optional<bool> pixels) {
        if (fr.show_existing) return pixels.value_or(slots_[fr.existing & 7]);
        const bool intra = fr.key || fr.intra_only;
        const bool resets = intra || fr.error_resilient;
        const bool resets_all = fr.key || fr.error_resilient || fr.reset_context == 3;
        const int context = resets ? 0 : fr.context & 3;
        if (failed) {
            for (int i = 0; i < 8; ++i)
                if (fr.refresh & (1 << i)) slots_[i] = true;
            if (resets && resets_all)
                std::fill(std::begin(contexts_), std::end(contexts_), true);
            else if (resets && fr.reset_context == 2)
                contexts_[fr.context & 3] = true;
            if (fr.refresh_context) contexts_[context] = true;
            return true;
        }
        if (resets && resets_all)
            std::fill(std::begin(contexts_), std::end(contexts_), false);
        else if (resets && fr.reset_context == 2)
            contexts_[fr.context & 3] = false;
        // The probabilities a frame saves follow what it parsed with, not the pixels it read.
        const bool parsed_on_damage = contexts_[context];
        bool reached = parsed_on_damage;
        if (pixels)
            reached |= *pixels;
        else if (!intra)
            for (const int r : fr.refs) reached |= slots_[r & 7];
        for (int i = 0; i < 8; ++i)
            if (fr.refresh & (1 << i)) slots_[i] = reached;
        if (fr.refresh_context) contexts_[context] = parsed_on_damage;
        return reached;
    }

    int64_t damaged_;
    bool shown_ = false;
    std::deque<Packet> packets_;
    bool slots_[8] = {}, contexts_[4] = {};
    std::vector<std::pair<int64_t, bool>> judged_;
    int64_t clear_ = -1;
};

}  // namespace

FfDamageReferences::FfDamageReferences() = default;
FfDamageReferences::~FfDamageReferences() = default;

void FfDamageReferences::start(const AVCodecParameters *par, int64_t damaged) {
    codec_.reset();
    damaged_ = damaged;
    known_ = false;
    holds_ = true;
    live_.clear();
    tainted_ = {damaged};
    held_.clear();
    if (!par) return;
    switch (par->codec_id) {
    case AV_CODEC_ID_H264: codec_ = std::make_unique<H264References>(par); break;
    case AV_CODEC_ID_HEVC: codec_ = std::make_unique<HevcReferences>(par); break;
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG4: codec_ = std::make_unique<TwoLastReferences>(par); break;
    case AV_CODEC_ID_VP9: codec_ = std::make_unique<Vp9References>(damaged); break;
    default: return;
    }
    known_ = true;
}

void FfDamageReferences::sent(const AVPacket *pkt, int64_t index, bool referred) {
    if (!codec_ || !known_) return;
    const uint8_t *p = pkt && pkt->data && pkt->size > 0 ? pkt->data : nullptr;
    const size_t size = p ? size_t(pkt->size) : 0;
    if (!p || !codec_->sent(p, size, index, referred)) {
        known_ = false;
        held_.clear();
        return;
    }
    holds_ = index < damaged_ || codec_->holds(damaged_);
    if (index < damaged_ || codec_->judges()) return;
    if (referred) live_.push_back(index);
    std::erase_if(live_, [this](int64_t i) { return !codec_->holds(i); });
    // Past the pictures a stream may hold, nothing is followed: the damage is held.
    if (held_.size() >= kMaxFollowed) {
        known_ = false;
        held_.clear();
        return;
    }
    held_.push_back({index, live_});
}

void FfDamageReferences::taint(int64_t index) { tainted_.insert(index); }

bool FfDamageReferences::judges_by_headers(int codec_id) { return codec_id == AV_CODEC_ID_VP9; }

void FfDamageReferences::damaged_shown() {
    if (codec_) codec_->damaged_shown();
}

bool FfDamageReferences::judge(int64_t index, bool differs) {
    if (!codec_ || !codec_->judges()) return differs;
    return !known_ || codec_->combine(index, differs);
}

bool ff_vp9_second_frames(const AVPacket *damaged, const std::vector<const AVPacket *> &earlier,
                          std::vector<std::vector<uint8_t>> *out) {
    out->clear();
    std::vector<Vp9Frame> frames;
    if (!damaged || !damaged->data || damaged->size <= 0 || !vp9_frames(damaged->data, size_t(damaged->size), &frames))
        return false;
    uint8_t hidden = 0;
    for (const Vp9Frame &fr : frames)
        if (!fr.shown && !fr.show_existing) hidden |= fr.refresh;
    const Vp9Frame &last = frames.back();
    if (!hidden || !last.shown || last.show_existing) return false;
    for (auto it = earlier.rbegin(); it != earlier.rend(); ++it) {
        const AVPacket *pkt = *it;
        std::vector<Vp9Frame> before;
        if (!pkt || !pkt->data || pkt->size <= 0 || !vp9_frames(pkt->data, size_t(pkt->size), &before)) continue;
        for (const Vp9Frame &fr : before) {
            if (fr.shown || fr.show_existing || fr.key || fr.intra_only || (fr.refresh & hidden) != hidden) continue;
            out->emplace_back(pkt->data + fr.at, pkt->data + fr.at + fr.size);
            out->emplace_back(damaged->data + last.at, damaged->data + last.at + last.size);
            return true;
        }
    }
    return false;
}

int64_t FfDamageReferences::clear_after(int64_t judged) {
    if (!known_) return -1;
    if (codec_->judges()) return codec_->clear_after(judged);
    const auto tainted = [this](int64_t i) { return tainted_.count(i) != 0; };
    size_t done = 0;
    for (; done < held_.size() && held_[done].index <= judged; ++done) {
        if (std::none_of(held_[done].pictures.begin(), held_[done].pictures.end(), tainted)) return held_[done].index;
    }
    // Each of those held a picture found built on the damage: none of them is the end.
    held_.erase(held_.begin(), held_.begin() + ptrdiff_t(done));
    if (held_.empty())
        std::erase_if(tainted_, [this](int64_t i) { return std::find(live_.begin(), live_.end(), i) == live_.end(); });
    return -1;
}
