#pragma once
// The reference pictures an H.264 stream holds, by frame number, followed from its slice
// headers as a decoder marks them: the sliding window of max_num_ref_frames, the memory
// management commands (short-term pictures dropped or made long-term, long-term ones dropped,
// all dropped and the numbers restarted), fields paired into frames. A picture whose number
// steps past the one after the last reference picture's follows reference pictures that
// never came: a frame takes each skipped number, "missing", as the decoder puts one in
// (FFmpeg's a copy of the last short-term picture). Each slice's reference lists then tell
// whether the picture refers to what is missing.
#include <cstdint>
#include <vector>

#include "pipeline/source/ff_h264_headers.h"

class FfH264Dpb {
public:
    struct Ref {
        // The caller's number of the picture, or of the one a missing frame copies (-1: none).
        int64_t index = -1;
        uint32_t frame_num = 0;
        int32_t long_index = -1;   // LongTermFrameIdx of its long-term fields
        uint8_t short_fields = 0;  // the fields marked short-term: 1 top, 2 bottom (3: a frame)
        uint8_t long_fields = 0;   // the fields marked long-term
        bool missing = false;      // put in for a number skipped: no picture of the stream
    };

    // Nothing known: no picture held, no number to follow (the next reference picture's, or
    // an IDR picture, starts them).
    void clear();
    // The first slice of a picture, before the picture is marked: numbers skipped since the
    // last reference picture take missing frames (unless the picture is the second field of
    // a pair).
    void begin(const FfH264Slice &s);
    // Whether a slice of the picture begun may refer to a missing frame: one of its lists,
    // as many pictures as it uses, holds one. A B slice's lists are ordered by picture order
    // counts, not followed here: any place not set by its modification may hold one.
    bool refers_to_missing(const FfH264Slice &s) const;
    // Marks the picture begun (`s`: its first slice), numbered `index` by the caller. False
    // when the stream holds more pictures than its set allows, or its window cannot slide:
    // the decoder then drops one of its own choosing (as FFmpeg's does, followed here).
    bool mark(const FfH264Slice &s, int64_t index);

    const std::vector<Ref> &refs() const { return refs_; }
    bool holds_missing() const { return missing_ > 0; }

private:
    int64_t frame_num_wrap(const Ref &r, uint32_t current, uint32_t max_frame_num) const;
    // Frees room for one more frame: the short-term one of the smallest FrameNumWrap goes when
    // the window is full. False when none is short-term.
    bool slide(uint32_t current, uint32_t max_frame_num, int window);
    void drop_unused();
    void fix_over(int window, bool *ok);
    void apply_mmco(const FfH264Slice &s, int32_t *current_long, bool *reset);

    std::vector<Ref> refs_;
    int missing_ = 0;  // missing frames held
    bool started_ = false;
    uint32_t prev_ref_frame_num_ = 0;
    // The picture begun, and the field before it waiting for its pair.
    bool second_field_ = false;
    bool first_field_waits_ = false;
    bool first_field_bottom_ = false;
    uint32_t first_field_frame_num_ = 0;
    int64_t first_field_index_ = -1;
    bool first_field_reference_ = false;
};
