#pragma once
// The largest picture an H.264 stream's sequence parameter sets claim, read from its
// configuration record and packets as FFmpeg's decoder could find them: FFmpeg sizes its
// tables from a set before it allocates or refuses the picture, so the claim is the price of
// decoding the packets.
#include <cstddef>
#include <cstdint>

// Folds the sets found in `data` into a largest picture in pixels, as FFmpeg's decoder
// may read them: an avcC configuration record, NAL units after start codes, and NAL units
// after lengths of `length_size` bytes (0: none). The sets taken are counted in *found.
// False when one does not read as FFmpeg would take it (then nothing is known).
bool ff_h264_fold_largest_picture(const uint8_t *data, size_t size, int length_size, int64_t *largest,
                                  int *found);

// The bytes of the lengths before each NAL unit of packets with this configuration record (0:
// the packets use start codes).
int ff_h264_length_size(const uint8_t *extradata, size_t size);
