/*
 * Finds data lost from the video stream of an ASF file by parsing the file's bytes directly.
 * read_layout turns the header into a data range, a fixed packet size and a stream number, which
 * must be known before a gap can be looked for. walk then reads the data packets between two
 * positions, and walk_packet hands the video payloads to a single Run, which remembers the object
 * number and offset reached. Of the results 1, 0 and -1, the public function reports only 1 as
 * loss.
 */
#include "pipeline/probe/ff_asf_object_gaps.h"

#include <cstring>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
}

#include "pipeline/probe/ff_io_restore.h"

namespace {

// Header objects read at most (a header holding more, such as cover pictures, is not read).
constexpr int64_t kMaxHeaderBytes = int64_t(4) << 20;
// Data packets read for one step at most, and the size of one.
constexpr int64_t kMaxPackets = 4096;
constexpr int64_t kMaxPacketSize = 1 << 20;

constexpr uint8_t kHeaderObject[16] = {0x30, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11,
                                       0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce, 0x6c};
constexpr uint8_t kDataObject[16] = {0x36, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11,
                                     0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce, 0x6c};
constexpr uint8_t kFileProperties[16] = {0xa1, 0xdc, 0xab, 0x8c, 0x47, 0xa9, 0xcf, 0x11,
                                         0x8e, 0xe4, 0x00, 0xc0, 0x0c, 0x20, 0x53, 0x65};
constexpr uint8_t kStreamProperties[16] = {0x91, 0x07, 0xdc, 0xb7, 0xb7, 0xa9, 0xcf, 0x11,
                                           0x8e, 0xe6, 0x00, 0xc0, 0x0c, 0x20, 0x53, 0x65};
constexpr uint8_t kVideoMedia[16] = {0xc0, 0xef, 0x19, 0xbc, 0x4d, 0x5b, 0xcf, 0x11,
                                     0xa8, 0xfd, 0x00, 0x80, 0x5f, 0x5c, 0x44, 0x2b};

// Reads `n` bytes at `pos`.
bool read_at(AVIOContext *pb, int64_t pos, uint8_t *to, int64_t n) {
    return avio_seek(pb, pos, SEEK_SET) == pos && avio_read(pb, to, int(n)) == n;
}

bool seekable(const AVFormatContext *ctx) {
    return ctx && ctx->pb && (ctx->pb->seekable & AVIO_SEEKABLE_NORMAL) && ctx->iformat && ctx->iformat->name &&
           strcmp(ctx->iformat->name, "asf") == 0;
}

FfAsfLayout read_layout(AVIOContext *pb) {
    FfAsfLayout layout;
    uint8_t head[30];
    if (!read_at(pb, 0, head, sizeof head) || memcmp(head, kHeaderObject, 16) != 0) return layout;
    const uint64_t header_size = AV_RL64(head + 16);
    const int64_t file_size = avio_size(pb);
    // Checked before the vector is sized from it, since the value comes straight from the file. A
    // negative file_size means the size is unknown and skips that comparison.
    if (header_size < sizeof head || header_size > uint64_t(kMaxHeaderBytes) ||
        (file_size >= 0 && header_size > uint64_t(file_size)))
        return layout;
    std::vector<uint8_t> header(header_size);
    if (!read_at(pb, 0, header.data(), int64_t(header_size))) return layout;
    int64_t packet_size = 0;
    int videos = 0, video_number = -1;
    // The objects are looked for by their identifiers, wherever they stand (stream properties
    // may stand inside the header extension).
    for (size_t at = sizeof head; at + 16 <= header.size(); ++at) {
        const uint8_t *o = header.data() + at;
        if (memcmp(o, kFileProperties, 16) == 0 && at + 100 <= header.size()) {
            const uint32_t min = AV_RL32(o + 92), max = AV_RL32(o + 96);
            // walk steps by one fixed stride, so differing minimum and maximum sizes leave the
            // layout unknown.
            if (min != max || min == 0 || min > kMaxPacketSize) return layout;
            packet_size = min;
        } else if (memcmp(o, kStreamProperties, 16) == 0 && at + 74 <= header.size()) {
            if (memcmp(o + 24, kVideoMedia, 16) != 0) continue;
            ++videos;
            // The low seven bits are the stream number, the same mask walk_packet puts on a
            // payload's stream byte.
            video_number = AV_RL16(o + 72) & 0x7f;
        }
    }
    if (videos != 1 || packet_size == 0) return layout;
    uint8_t data[50];
    if (!read_at(pb, int64_t(header_size), data, sizeof data) || memcmp(data, kDataObject, 16) != 0) return layout;
    const uint64_t data_size = AV_RL64(data + 16);
    layout.data_start = int64_t(header_size) + int64_t(sizeof data);
    // A stated size of 50 or less covers no packets, and a huge one would overflow the sum; both
    // fall back to the file's end. For a header of 5000 bytes and a data size of 32050, the
    // packets run from 5050 to 37050.
    layout.data_end = data_size > sizeof data && data_size < uint64_t(INT64_MAX) - header_size
                          ? int64_t(header_size + data_size)
                          : file_size;
    if (file_size >= 0 && (layout.data_end < 0 || layout.data_end > file_size)) layout.data_end = file_size;
    layout.packet_size = packet_size;
    layout.video_number = video_number;
    return layout;
}

// The video stream's payloads, checked one after another: each continues the object before it
// or starts the next one.
struct Run {
    bool have = false;
    uint32_t object = 0, end = 0;
    // A payload of `length` bytes at `offset` into object `number`, its number's field `mask`
    // wide: false when data was lost before it. The first one may continue an earlier object.
    bool take(uint32_t number, uint32_t mask, uint32_t offset, uint32_t length) {
        // After 1000 bytes of object 7 from offset 0, the next payload of object 7 must start at
        // 1000; 1400 would mean 400 bytes are gone.
        if (have && number == object) {
            if (offset != end) return false;
            end += length;
            return true;
        }
        // The mask lets numbers wrap: in a one-byte field, object 255 is followed by 0. A new
        // object must also begin at offset 0, or its start was lost.
        if (have && (number != ((object + 1) & mask) || offset != 0)) return false;
        have = true;
        object = number;
        end = offset + length;
        return true;
    }
};

// One data packet's payloads of the video stream, into `run`. 1: data lost, 0: none, -1: the
// packet does not read as one.
int walk_packet(const uint8_t *b, int64_t size, int video, Run *run) {
    int64_t at = 0;
    bool bad = false;
    // Past the packet's end this yields 0 and sets `bad`, which stays set, so several fields can
    // be read in a row and checked once afterwards.
    const auto byte = [&]() -> uint32_t {
        if (at >= size) {
            bad = true;
            return 0;
        }
        return b[at++];
    };
    // A field of 0, 1, 2 or 4 bytes, by two bits of a type.
    const auto field = [&](int type) -> uint32_t {
        switch (type & 3) {
        case 1: return byte();
        case 2: return byte() | byte() << 8;
        case 3: return byte() | byte() << 8 | byte() << 16 | byte() << 24;
        default: return 0;
        }
    };
    const auto mask_of = [](int type) -> uint32_t { return type == 1 ? 0xff : type == 2 ? 0xffff : 0xffffffff; };
    const uint32_t first = byte();
    // With the high bit set, the low four bits give a number of bytes to skip: 0x82 puts the flags
    // at index 3. Otherwise this byte is itself the flags byte and is read again.
    if (first & 0x80) {
        if (first & 0x60) return -1;
        at += first & 0x0f;
    } else {
        at = 0;
    }
    const uint32_t flags = byte(), property = byte();
    const int64_t packet_length = field(int(flags >> 5));
    field(int(flags >> 1));  // sequence
    const int64_t padding = field(int(flags >> 3));
    at += 6;  // send time, duration
    const bool multiple = flags & 1;
    uint32_t count = 1;
    int length_type = 0;
    if (multiple) {
        const uint32_t payload_flags = byte();
        count = payload_flags & 0x3f;
        length_type = int(payload_flags >> 6);
    }
    // A missing or oversized packet length falls back to the full size: with 3200 bytes, no length
    // and 200 of padding, payloads end at 3000.
    const int64_t end = (packet_length > 0 && packet_length <= size ? packet_length : size) - padding;
    for (uint32_t i = 0; i < count && !bad; ++i) {
        const uint32_t stream = byte() & 0x7f;
        const int number_type = int(property >> 4) & 3;
        const uint32_t number = field(number_type);
        const uint32_t offset = field(int(property >> 2));
        const uint32_t replicated = field(int(property));
        // A replicated length of 1 marks a compressed payload, whose offset field holds a time, so
        // `offset` goes unused for it.
        const bool compressed = replicated == 1;
        at += replicated;
        const int64_t length = multiple ? int64_t(field(length_type)) : end - at;
        // Keeps payloads inside the packet, as `end` is at most `size`; the direct reads of `b[s]`
        // below rely on it.
        if (bad || length < 0 || at + length > end) return -1;
        if (int(stream) == video) {
            const uint32_t mask = mask_of(number_type);
            if (compressed) {
                // Sub-payloads, each a whole object, numbered on.
                uint32_t n = number;
                // Each sub-payload is a length byte and its data: lengths 2 and 3 fill 7 bytes and
                // count as objects n and n + 1.
                for (int64_t s = at; s < at + length; n = (n + 1) & mask) {
                    const uint32_t sub = b[s];
                    if (s + 1 + sub > at + length) return -1;
                    if (!run->take(n, mask, 0, sub)) return 1;
                    s += 1 + sub;
                }
            } else {
                if (!run->take(number, mask, offset, uint32_t(length))) return 1;
            }
        }
        at += length;
    }
    // `bad` is set here if the packet ended before its first payload, since the loop then does not
    // run.
    return bad ? -1 : 0;
}

// 1: data lost, 0: none, -1: the packets do not read.
int walk(AVIOContext *pb, const FfAsfLayout &layout, int64_t before_pos, int64_t after_pos) {
    const int64_t size = layout.packet_size;
    if ((before_pos - layout.data_start) % size != 0 || (after_pos - layout.data_start) % size != 0) return -1;
    if ((after_pos - before_pos) / size > kMaxPackets || after_pos + size > layout.data_end) return -1;
    std::vector<uint8_t> packet(size_t(size), 0);
    // Shared by all the packets of the walk, because an object may be split across several.
    Run run;
    for (int64_t pos = before_pos; pos <= after_pos; pos += size) {
        if (!read_at(pb, pos, packet.data(), size)) return -1;
        const int lost = walk_packet(packet.data(), size, layout.video_number, &run);
        if (lost != 0) return lost;
    }
    return 0;
}

}  // namespace

FfAsfLayout ff_asf_read_layout(AVFormatContext *ctx) {
    if (!seekable(ctx)) return {};
    const FfIoRestore restore(ctx->pb);
    return restore.ok() ? read_layout(ctx->pb) : FfAsfLayout{};
}

bool ff_asf_objects_missing_between(AVFormatContext *ctx, const FfAsfLayout &layout, int64_t before_pos,
                                    int64_t after_pos) {
    // Two video packets that start in the same data packet leave no range to check.
    if (!seekable(ctx) || !layout.known() || before_pos < layout.data_start || after_pos <= before_pos) return false;
    const FfIoRestore restore(ctx->pb);
    return restore.ok() && walk(ctx->pb, layout, before_pos, after_pos) > 0;
}
