#pragma once
// Media objects missing from an ASF stream. Each payload of an ASF data packet names the stream
// it belongs to, the number of its media object (a picture, a sound frame: one past the
// stream's object before it) and its offset into that object. FFmpeg's ASF demuxer reads on
// over a data packet cut out of the file with no sign when the objects it held are whole there
// (the pictures it held are simply gone). So between two packets of the video stream, its
// payloads in the data packets from the one the first starts in to the one the second starts in
// are read: an object number that steps past the next one, or an offset other than the end of
// the object's data before it, tells data lost between.
//
// The file is read through the input's own I/O context, which is put back where it stood.
#include <cstdint>

struct AVFormatContext;

// Where an ASF file's data packets are, and the number of its one video stream.
struct FfAsfLayout {
    int64_t data_start = -1;  // the first data packet
    int64_t data_end = -1;    // past the last one
    int64_t packet_size = 0;  // every data packet's
    int video_number = -1;
    bool known() const { return data_start >= 0 && packet_size > 0 && video_number >= 0; }
};

// Read from the file's header objects; not known() when they do not read so, when data packets
// differ in size, or when the file has other than one video stream.
FfAsfLayout ff_asf_read_layout(AVFormatContext *ctx);

// Whether media objects (or parts of them) of the video stream are missing between its packet
// starting in the data packet at `before_pos` and its packet starting in the one at
// `after_pos`. False when the packets there do not read as data packets (nothing is known).
bool ff_asf_objects_missing_between(AVFormatContext *ctx, const FfAsfLayout &layout, int64_t before_pos,
                                    int64_t after_pos);
