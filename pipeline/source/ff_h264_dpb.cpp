/*
 * Keeps the frames a decoder would hold as references, in order of arrival, so that a slice can be
 * tested for use of a frame that never came. Each picture goes through begin, then
 * refers_to_missing for its slices, then mark. begin settles whether the picture is the second
 * field of a pair and fills skipped numbers; mark relies on that and stores what the next begin
 * compares against. Both fields of a frame share one entry, whose two masks say which are still in
 * use. Erasing or adding entries can move the others, so pointers to them are short-lived.
 */
#include "pipeline/source/ff_h264_dpb.h"

#include <algorithm>
#include <span>

namespace {

// A field (1 top, 2 bottom) or frame (3) of a reference picture held, as a list holds it.
struct Pick {
    const FfH264Dpb::Ref *ref = nullptr;
    uint8_t parity = 3;
    bool long_term = false;
    bool operator==(const Pick &o) const { return ref == o.ref && parity == o.parity && long_term == o.long_term; }
};

uint8_t parity_of(const FfH264Slice &s) { return s.field ? (s.bottom ? 2 : 1) : 3; }

// The fields a field picture's lists take one by one, or a frame's.
constexpr uint8_t kFields[] = {1, 2}, kFrame[] = {3};
std::span<const uint8_t> parts(const FfH264Slice &s) {
    return s.field ? std::span<const uint8_t>(kFields) : std::span<const uint8_t>(kFrame);
}

// Fields of the frames in `frames` (in their order) alternately, the current field's parity
// first; the rest of one parity once the other runs out.
void alternate(const std::vector<const FfH264Dpb::Ref *> &frames, uint8_t same, bool long_term,
               std::vector<Pick> *out) {
    const uint8_t other = uint8_t(3 - same);
    const auto fields = [long_term](const FfH264Dpb::Ref *r) { return long_term ? r->long_fields : r->short_fields; };
    size_t a = 0, b = 0;
    bool want_same = true;
    for (;;) {
        while (a < frames.size() && !(fields(frames[a]) & same)) ++a;
        while (b < frames.size() && !(fields(frames[b]) & other)) ++b;
        if (a >= frames.size() && b >= frames.size()) return;
        // With same = 1, A holding both fields and B and C only their top: A top, A bottom, B top,
        // C top.
        if ((want_same && a < frames.size()) || b >= frames.size()) {
            out->push_back({frames[a++], same, long_term});
            want_same = false;
        } else {
            out->push_back({frames[b++], other, long_term});
            want_same = true;
        }
    }
}

}  // namespace

void FfH264Dpb::clear() {
    refs_.clear();
    missing_ = 0;
    started_ = false;
    prev_ref_frame_num_ = 0;
    second_field_ = first_field_waits_ = false;
}

int64_t FfH264Dpb::frame_num_wrap(const Ref &r, uint32_t current, uint32_t max_frame_num) const {
    // Numbers above the current one date from before the counter wrapped: with a maximum of 16 and
    // current 2, a held 14 becomes -2 and sorts older than a held 1.
    return r.frame_num > current ? int64_t(r.frame_num) - max_frame_num : int64_t(r.frame_num);
}

void FfH264Dpb::drop_unused() {
    std::erase_if(refs_, [](const Ref &r) { return !r.short_fields && !r.long_fields; });
    missing_ = int(std::count_if(refs_.begin(), refs_.end(), [](const Ref &r) { return r.missing; }));
}

bool FfH264Dpb::slide(uint32_t current, uint32_t max_frame_num, int window) {
    while (int(refs_.size()) >= window) {
        Ref *oldest = nullptr;
        for (Ref &r : refs_)
            if (r.short_fields && (!oldest || frame_num_wrap(r, current, max_frame_num) <
                                                  frame_num_wrap(*oldest, current, max_frame_num)))
                oldest = &r;
        if (!oldest) return false;
        // An entry that also has a long-term field survives this and still fills its place, so the
        // loop goes on to the next oldest.
        oldest->short_fields = 0;
        drop_unused();
    }
    return true;
}

// More than the window holds (a stream out of its bounds): FFmpeg's decoder drops its oldest
// short-term picture, or the first long-term one.
void FfH264Dpb::fix_over(int window, bool *ok) {
    while (int(refs_.size()) > window) {
        *ok = false;
        auto drop = std::find_if(refs_.begin(), refs_.end(), [](const Ref &r) { return r.short_fields != 0; });
        if (drop == refs_.end())
            drop = std::min_element(refs_.begin(), refs_.end(),
                                    [](const Ref &a, const Ref &b) { return a.long_index < b.long_index; });
        refs_.erase(drop);
        drop_unused();
    }
}

void FfH264Dpb::begin(const FfH264Slice &s) {
    second_field_ = s.field && first_field_waits_ && first_field_bottom_ != s.bottom &&
                    first_field_frame_num_ == s.frame_num;
    if (!second_field_) first_field_waits_ = false;
    if (s.idr() || !started_ || second_field_) return;
    const uint32_t max = s.sps->max_frame_num();
    const uint32_t prev = prev_ref_frame_num_ % max;
    if (s.frame_num == prev || s.frame_num == (prev + 1) % max) return;
    // Numbers skipped: a frame for each, copying the last short-term picture. The window holds
    // at most its size of them: those before drop out all the same.
    const int window = std::max(s.sps->max_refs, 1);
    // With max 16, prev 14 and frame_num 2, this gives 3: the numbers 15, 0 and 1.
    const uint32_t count = (s.frame_num + max - prev - 1) % max;
    int64_t copy = -1;
    for (auto it = refs_.rbegin(); it != refs_.rend(); ++it)
        if (it->short_fields) {
            copy = it->index;
            break;
        }
    bool ok = true;
    for (uint32_t k = count > uint32_t(window) ? count - uint32_t(window) : 0; k < count; ++k) {
        const uint32_t num = (prev + 1 + k) % max;
        // The result can be ignored: if only long-term entries fill the window, the frame pushed
        // next is the short-term one fix_over takes out again.
        slide(num, max, window);
        refs_.push_back({copy, num, -1, 3, 0, true});
        ++missing_;
        fix_over(window, &ok);
    }
    // Moves on as if the skipped frames had arrived, so a later picture with this same number does
    // not fill the gap twice.
    prev_ref_frame_num_ = (s.frame_num + max - 1) % max;
}

bool FfH264Dpb::refers_to_missing(const FfH264Slice &s) const {
    if (!missing_ || s.kind == 2 || s.kind == 4 || !s.sps) return false;
    const uint32_t max_frame_num = s.sps->max_frame_num();
    const uint8_t same = parity_of(s);
    // Picture numbers: a field's count the fields of its own parity odd.
    const int64_t curr = s.field ? 2 * int64_t(s.frame_num) + 1 : s.frame_num;
    const int64_t max_pic = s.field ? 2 * int64_t(max_frame_num) : max_frame_num;
    // For a field in frame 5 the current number is 11; a frame of FrameNumWrap 4 gives 9 for the
    // field of the same parity, 8 for the other.
    const auto pic_num = [&](const Pick &p) {
        const int64_t wrap = frame_num_wrap(*p.ref, s.frame_num, max_frame_num);
        return s.field ? 2 * wrap + (p.parity == same ? 1 : 0) : wrap;
    };
    const auto long_num = [&](const Pick &p) {
        return s.field ? 2 * int64_t(p.ref->long_index) + (p.parity == same ? 1 : 0) : int64_t(p.ref->long_index);
    };
    // Every field or frame a list may hold.
    std::vector<Pick> all;
    for (const Ref &r : refs_)
        for (uint8_t parity : parts(s)) {
            if ((r.short_fields & parity) == parity) all.push_back({&r, parity, false});
            if ((r.long_fields & parity) == parity) all.push_back({&r, parity, true});
        }
    for (int list = 0; list < (s.kind == 1 ? 2 : 1); ++list) {
        const size_t n = s.refs[list];
        std::vector<Pick> picks;
        bool unordered = false;  // the list's initial order is not followed
        if (s.kind == 1) {
            unordered = true;
        } else {
            std::vector<const Ref *> shorts, longs;
            for (const Ref &r : refs_) {
                if (s.field ? r.short_fields != 0 : r.short_fields == 3) shorts.push_back(&r);
                if (s.field ? r.long_fields != 0 : r.long_fields == 3) longs.push_back(&r);
            }
            // Latest first; the first field of the current frame, if marked short-term, leads when
            // the second field is read.
            std::stable_sort(shorts.begin(), shorts.end(), [&](const Ref *a, const Ref *b) {
                return frame_num_wrap(*a, s.frame_num, max_frame_num) > frame_num_wrap(*b, s.frame_num, max_frame_num);
            });
            std::stable_sort(longs.begin(), longs.end(),
                             [](const Ref *a, const Ref *b) { return a->long_index < b->long_index; });
            if (s.field) {
                alternate(shorts, same, false, &picks);
                alternate(longs, same, true, &picks);
            } else {
                for (const Ref *r : shorts) picks.push_back({r, 3, false});
                for (const Ref *r : longs) picks.push_back({r, 3, true});
            }
        }
        picks.resize(n);
        // The places the modification sets, from the first on; a picture it names that is not
        // held leaves its place empty (the decoder says so itself).
        size_t set = 0;
        int64_t pred = curr;
        for (int i = 0; i < s.ops_count[list]; ++i) {
            const FfH264ListOp &op = s.ops[list][size_t(i)];
            Pick target;
            if (op.idc <= 1) {
                const int64_t abs = int64_t(op.value) + 1;
                int64_t no_wrap = op.idc == 0 ? pred - abs : pred + abs;
                if (no_wrap < 0) no_wrap += max_pic;
                if (no_wrap >= max_pic) no_wrap -= max_pic;
                pred = no_wrap;
                // With curr 5, max_pic 16 and a value of 6, 5 - 7 = -2 wraps to 14 and comes back
                // here as -2, the number pic_num gives a held frame 14.
                const int64_t num = no_wrap > curr ? no_wrap - max_pic : no_wrap;
                for (const Pick &p : all)
                    if (!p.long_term && pic_num(p) == num) target = p;
            } else if (op.idc == 2) {
                for (const Pick &p : all)
                    if (p.long_term && long_num(p) == int64_t(op.value)) target = p;
            }
            if (set >= n) break;
            // The named picture takes the place and the rest shift down, losing their copy of it:
            // naming C in A B C gives C A B C, then C A B.
            picks.insert(picks.begin() + std::ptrdiff_t(set), target);
            ++set;
            if (target.ref)
                for (size_t j = set; j < picks.size(); ++j)
                    if (picks[j] == target) {
                        picks.erase(picks.begin() + std::ptrdiff_t(j));
                        break;
                    }
            picks.resize(n);
        }
        // missing_ is above zero here, so a place of unknown content counts as a possible
        // reference to a missing frame.
        if (unordered && set < n) return true;
        for (size_t i = 0; i < n; ++i)
            if (picks[i].ref && picks[i].ref->missing) return true;
    }
    return false;
}

// Runs the commands in order, each on the marks the earlier ones left. The current picture is not
// in refs_ yet, apart from a first field when this is its second; what concerns it goes back to
// mark through current_long and reset.
void FfH264Dpb::apply_mmco(const FfH264Slice &s, int32_t *current_long, bool *reset) {
    const uint32_t max_frame_num = s.sps->max_frame_num();
    const uint8_t same = parity_of(s);
    const int64_t curr = s.field ? 2 * int64_t(s.frame_num) + 1 : s.frame_num;
    // The field (or frame) of a picture number among those marked short-term, or long-term.
    const auto find = [&](int64_t num, bool long_term, uint8_t *parity) -> Ref * {
        for (Ref &r : refs_)
            for (uint8_t p : parts(s)) {
                if (((long_term ? r.long_fields : r.short_fields) & p) != p) continue;
                const int64_t base = long_term ? int64_t(r.long_index) : frame_num_wrap(r, s.frame_num, max_frame_num);
                if ((s.field ? 2 * base + (p == same ? 1 : 0) : base) == num) {
                    *parity = p;
                    return &r;
                }
            }
        return nullptr;
    };
    // A long-term index belongs to one frame, so it is taken from others before reuse; keep spares
    // the frame whose other field may hold it.
    const auto drop_long_index = [this](int32_t index, const Ref *keep) {
        for (Ref &r : refs_)
            if (&r != keep && r.long_fields && r.long_index == index) r.long_fields = 0;
    };
    for (int i = 0; i < s.mmco_count; ++i) {
        const FfH264Mmco &m = s.mmco[size_t(i)];
        uint8_t parity = 0;
        switch (m.op) {
        case 1:
            // With curr 5 and a value of 1 this drops picture 3; for a field picture only the
            // matching field goes.
            if (Ref *r = find(curr - (int64_t(m.value) + 1), false, &parity)) r->short_fields &= uint8_t(~parity);
            break;
        case 2:
            if (Ref *r = find(int64_t(m.value), true, &parity)) r->long_fields &= uint8_t(~parity);
            break;
        case 3:
            if (Ref *r = find(curr - (int64_t(m.value) + 1), false, &parity)) {
                drop_long_index(int32_t(m.long_index), r);
                // The two fields share one long_index, so a field held under another index must go
                // before it is overwritten.
                if (r->long_fields && r->long_index != int32_t(m.long_index)) r->long_fields = 0;
                r->short_fields &= uint8_t(~parity);
                r->long_fields |= parity;
                r->long_index = int32_t(m.long_index);
            }
            break;
        case 4:
            // A value of 2 keeps indices 0 and 1, and 0 drops every long-term field; the 64-bit
            // subtraction lets 0 become -1.
            for (Ref &r : refs_)
                if (r.long_fields && int64_t(r.long_index) > int64_t(m.value) - 1) r.long_fields = 0;
            break;
        case 5:
            refs_.clear();
            *reset = true;
            break;
        case 6: {
            const Ref *pair = nullptr;
            // The first field of this frame may already hold the index; without this exception its
            // mark would be dropped and the pair split.
            if (second_field_)
                for (const Ref &r : refs_)
                    if (r.index == first_field_index_ && !r.missing && r.frame_num == first_field_frame_num_) pair = &r;
            drop_long_index(int32_t(m.value), pair);
            *current_long = int32_t(m.value);
            break;
        }
        }
        drop_unused();
    }
}

// Three paths: an IDR picture restarts the set, a non-reference one leaves it alone, a reference
// one is stored after its commands or the sliding window have been applied. Each ends in
// wait_for_pair, which overwrites the first-field values that pair reads and so must come last.
bool FfH264Dpb::mark(const FfH264Slice &s, int64_t index) {
    const int window = std::max(s.sps->max_refs, 1);
    const uint8_t fields = parity_of(s);
    // Looked up afresh at each call because marking can erase or move entries. A missing frame may
    // carry the first field's index as its copy, hence the test of missing.
    const auto pair = [&]() -> Ref * {
        if (!second_field_) return nullptr;
        for (Ref &r : refs_)
            if (r.index == first_field_index_ && !r.missing && r.frame_num == first_field_frame_num_) return &r;
        return nullptr;
    };
    const auto wait_for_pair = [&](uint32_t frame_num) {
        first_field_waits_ = s.field && !second_field_;
        first_field_bottom_ = s.bottom;
        first_field_frame_num_ = frame_num;
        first_field_index_ = index;
    };
    bool ok = true;
    if (s.idr()) {
        Ref *first = pair();
        if (!first) {
            refs_.clear();
            // Set by hand, as drop_unused is not run here.
            missing_ = 0;
            refs_.push_back({index, 0, s.long_term ? 0 : -1, uint8_t(s.long_term ? 0 : fields),
                             uint8_t(s.long_term ? fields : 0), false});
        } else if (s.long_term) {
            first->long_fields |= fields;
            first->long_index = 0;
        } else {
            first->short_fields |= fields;
        }
        prev_ref_frame_num_ = 0;
        started_ = true;
        wait_for_pair(0);
        return true;
    }
    if (!s.reference()) {
        wait_for_pair(s.frame_num);
        return true;
    }
    started_ = true;
    int32_t current_long = -1;
    bool reset = false;
    // A second field joins its first one's entry and needs no new place, so the window slides only
    // without a pair.
    if (s.adaptive) {
        apply_mmco(s, &current_long, &reset);
    } else if (!pair() && !slide(s.frame_num, s.sps->max_frame_num(), window)) {
        ok = false;
    }
    // Commands may have dropped the first field; the second then gets an entry of its own. After a
    // reset the set is empty and numbering restarts at 0.
    const uint32_t frame_num = reset ? 0 : s.frame_num;
    if (Ref *first = reset ? nullptr : pair()) {
        if (current_long >= 0) {
            first->long_fields |= fields;
            first->long_index = current_long;
        } else {
            first->short_fields |= fields;
        }
    } else {
        refs_.push_back({index, frame_num, current_long, uint8_t(current_long < 0 ? fields : 0),
                         uint8_t(current_long >= 0 ? fields : 0), false});
    }
    prev_ref_frame_num_ = frame_num;
    // Commands may free too little, and a window full of long-term frames cannot slide; either way
    // the new entry can push the set over its limit.
    fix_over(window, &ok);
    wait_for_pair(frame_num);
    return ok;
}
