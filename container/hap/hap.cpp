/*
 * Packs block-compressed textures into HAP frames and unpacks them again. A frame is a tree of
 * sections, each a 4- or 8-byte header followed by its content; the top one is either a texture or
 * a wrapper around several. Encoding lays out the chunk tables first, compresses the chunks with
 * snappy, closes the gaps and writes the header last, when the content length is known. Reading
 * goes through read_section, which checks each length against the bytes left, then hap_get_section
 * picks a texture and its type byte selects the decoder. Chunked textures are validated and given
 * their output places in sequence before the chunks are decoded through the caller's parallel
 * callback. Nothing is kept between calls.
 */
#include "container/hap/hap.h"

#include <snappy-c.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/core/byte_order.h"
#include "platform/core/dispatch.h"

namespace {

constexpr uint32_t kSectionDecodeInstructions = 0x01;
constexpr uint32_t kSectionChunkCompressors = 0x02;
constexpr uint32_t kSectionChunkSizes = 0x03;
constexpr uint32_t kSectionChunkOffsets = 0x04;
constexpr uint32_t kSectionMultipleTextures = 0x0D;

// These fill the high four bits of a texture section's type byte, with the format in the low four:
// a chunked DXT1 texture is 0xCB. The encoder writes only the stored and chunked kinds, since even
// a single snappy chunk gets tables, but the readers accept all three.
constexpr uint32_t kNibbleStored = 0xA;
constexpr uint32_t kNibbleSnappy = 0xB;
constexpr uint32_t kNibbleChunked = 0xC;

// One such byte per chunk stands in the compressor table, so stored and snappy chunks can be mixed
// within a texture.
constexpr uint8_t kChunkStored = 0x0A;
constexpr uint8_t kChunkSnappy = 0x0B;

// The short header holds the length in 24 bits, so content of 16777216 bytes or more needs the
// 8-byte form.
constexpr uint64_t kShortHeaderLimit = 1u << 24;

// 4-byte form; the caller guarantees length < 2^24.
void write_short_header(uint8_t *p, uint32_t length, uint32_t type) {
    store_le24(p, length);
    p[3] = uint8_t(type);
}

// In the long form the three zero length bytes are the mark that a 32-bit length follows. Content
// of length 0 must therefore not use the short form: read_section would take it for a long header.
void write_section_header(uint8_t *p, uint32_t header_length, uint32_t content_length, uint32_t type) {
    if (header_length == 4) {
        write_short_header(p, content_length, type);
    } else {
        p[0] = p[1] = p[2] = 0;
        p[3] = uint8_t(type);
        store_le32(p + 4, content_length);
    }
}

// The next sibling section starts header_length + content_length bytes after this one; the loops
// below step by that sum.
struct Section {
    uint32_t header_length;
    uint32_t content_length;
    uint32_t type;
};

// Reads the section header at p with `available` bytes left; false when the header
// or its content does not fit in them.
bool read_section(const uint8_t *p, uint64_t available, Section *s) {
    if (available < 4) return false;
    uint32_t length = load_le24(p);
    s->type = p[3];
    s->header_length = 4;
    // Example: bytes 00 00 00 CB 00 00 00 02 give a long header of type 0xCB with 0x02000000
    // content bytes.
    if (length == 0) {
        if (available < 8) return false;
        length = load_le32(p + 4);
        s->header_length = 8;
    }
    s->content_length = length;
    // Summed in 64 bits: in 32 bits a header of 8 and a length of 0xFFFFFFFF would wrap to 7 and
    // pass.
    return uint64_t(s->header_length) + length <= available;
}

bool is_known_format(HapTextureFormat format) {
    switch (format) {
    case HapTextureFormat_RGB_DXT1:
    case HapTextureFormat_RGBA_DXT5:
    case HapTextureFormat_YCoCg_DXT5:
    case HapTextureFormat_A_RGTC1:
    case HapTextureFormat_RGBA_BPTC_UNORM: return true;
    default: return false;
    }
}

// Size of one 4x4 pixel block. A format not listed also counts as 16, so hap_encode_texture checks
// is_known_format before relying on this.
uint32_t block_bytes(HapTextureFormat format) {
    return (format == HapTextureFormat_RGB_DXT1 || format == HapTextureFormat_A_RGTC1) ? 8 : 16;
}

// Must stay the exact inverse of format_from_nibble, or frames written here would be read back as
// another format.
uint32_t format_nibble(HapTextureFormat format) {
    switch (format) {
    case HapTextureFormat_RGB_DXT1: return 0xB;
    case HapTextureFormat_RGBA_DXT5: return 0xE;
    case HapTextureFormat_YCoCg_DXT5: return 0xF;
    case HapTextureFormat_A_RGTC1: return 0x1;
    case HapTextureFormat_RGBA_BPTC_UNORM: return 0xC;
    default: return 0;
    }
}

// 0 for a nibble that names no texture format.
HapTextureFormat format_from_nibble(uint32_t nibble) {
    switch (nibble) {
    case 0xB: return HapTextureFormat_RGB_DXT1;
    case 0xE: return HapTextureFormat_RGBA_DXT5;
    case 0xF: return HapTextureFormat_YCoCg_DXT5;
    case 0x1: return HapTextureFormat_A_RGTC1;
    case 0xC: return HapTextureFormat_RGBA_BPTC_UNORM;
    default: return 0;
    }
}

// Largest d <= min(requested, cap) dividing the block count; 0 only for a request of 0.
uint32_t chunk_count_for(uint64_t length, HapTextureFormat format, uint32_t requested) {
    const uint64_t blocks = length / block_bytes(format);
    // The search ends at 1 at the latest, which divides any count. Example: 10 blocks with 4
    // chunks requested (and allowed by the cap) try 4 and 3, which leave remainders, and settle on
    // 2 chunks of 5 blocks.
    uint32_t d = std::min(requested, kHapMaxChunkCount);
    if (d == 0) return 0;
    while (blocks % d != 0) --d;
    return d;
}

}  // namespace

// Worst case for one texture section: each chunk at snappy's largest output, 5 table bytes per
// chunk (1 compressor, 4 size) and 20 fixed bytes, which are the 8-byte top header and three
// 4-byte headers for the instructions and their two tables. Four chunks thus add 40 bytes to the
// data.
uint64_t hap_max_texture_length(uint64_t length, HapTextureFormat format, uint32_t compressor, uint32_t chunk_count) {
    const uint32_t d = chunk_count_for(length, format, chunk_count);
    if (d == 0) return 0;
    uint64_t data = length;
    if (compressor == HapCompressorSnappy) data = uint64_t(snappy_max_compressed_length(length / d)) * d;
    return data + 5ull * d + 20;
}

// Gives a buffer size that suits hap_encode with either compressor, as snappy's bound is never
// below the raw length. The starting 8 bytes are the wrapper header of a two-texture frame and are
// spare for a single texture. Bad arguments give 0.
uint64_t hap_max_encoded_length(uint32_t count, const uint64_t *lengths, const HapTextureFormat *formats,
                                const uint32_t *chunk_counts) {
    if ((count != 1 && count != 2) || !lengths || !formats || !chunk_counts) return 0;
    uint64_t total = 8;
    for (uint32_t i = 0; i < count; ++i) {
        if (chunk_counts[i] == 0) return 0;
        total += hap_max_texture_length(lengths[i], formats[i], HapCompressorSnappy, chunk_counts[i]);
    }
    return total;
}

// Writes one complete texture section at out. The input and output must not overlap, because
// chunks that do not shrink are copied from the input again after out has been written. out_used
// is set only on success; a failure during compression leaves partial data in out.
HapResult hap_encode_texture(const void *buffer, uint64_t length, HapTextureFormat format, uint32_t compressor,
                             uint32_t chunk_count, void *out, uint64_t out_capacity, uint64_t *out_used) {
    if (!buffer || length == 0 || !is_known_format(format) || compressor > HapCompressorSnappy || !out || !out_used ||
        chunk_count == 0)
        return HapResult_Bad_Arguments;
    // A texture is whole blocks (otherwise equal chunks would drop the tail), and
    // every section length must fit the 32-bit header field.
    if (length % block_bytes(format) != 0 || length > 0xFFFFFFFFull - 16) return HapResult_Bad_Arguments;
    // Capacity is measured against the worst case, not the final size, because snappy chunks are
    // first spread out at their largest spacing. A buffer that would hold just the result can be
    // refused.
    if (hap_max_texture_length(length, format, compressor, chunk_count) > out_capacity)
        return HapResult_Buffer_Too_Small;

    const uint8_t *src = static_cast<const uint8_t *>(buffer);
    uint8_t *dst = static_cast<uint8_t *>(out);
    uint32_t h = length < kShortHeaderLimit ? 4 : 8;
    uint32_t compressor_nibble = kNibbleStored;
    uint64_t content_length = length;

    if (compressor == HapCompressorSnappy) {
        const uint32_t d = chunk_count_for(length, format, chunk_count);
        const uint64_t c = length / d;
        // The header size has to be settled before compression, as the tables and chunks are
        // placed right after it. A chunk never ends up larger than its raw size, so this sum is
        // the largest possible content; if the data then shrinks below the limit, the long form
        // simply stays.
        if (length + 5ull * d + 12 >= kShortHeaderLimit) h = 8;

        uint8_t *instructions = dst + h;
        // The instructions contain two 4-byte headers, d compressor bytes and 4 * d size bytes.
        // For d = 4 that is 28, and with the instructions' own header the chunk data begins 32
        // bytes after the top header, matching 5 * d + 12 below.
        write_short_header(instructions, 5 * d + 8, kSectionDecodeInstructions);
        write_short_header(instructions + 4, d, kSectionChunkCompressors);
        uint8_t *compressor_table = instructions + 8;
        write_short_header(compressor_table + d, 4 * d, kSectionChunkSizes);
        uint8_t *size_table = compressor_table + d + 4;

        const uint64_t tables_end = uint64_t(h) + 5ull * d + 12;
        // Chunks are compressed at once on the global queue, chunk i into its own room
        // of the largest compressed size at tables_end + i * room (the bound above leaves
        // that much), then moved down in order behind one another.
        const uint64_t room = snappy_max_compressed_length(size_t(c));
        // No real compressed size can equal this, so one slot per chunk carries both size and
        // failure.
        constexpr uint64_t kFailed = ~uint64_t(0);
        std::vector<uint64_t> sizes(d);
        // Each call touches only its own source range, output room and sizes slot, so the calls
        // need no lock. All of them must be finished before the loop that reads sizes.
        auto compress = [&](size_t i) {
            size_t compressed = size_t(room);
            const snappy_status st = snappy_compress(reinterpret_cast<const char *>(src + i * c), size_t(c),
                                                     reinterpret_cast<char *>(dst + tables_end + i * room),
                                                     &compressed);
            sizes[i] = st == SNAPPY_OK ? compressed : kFailed;
        };
        if (d == 1) {
            compress(0);
        } else {
            dispatch_apply(d, compress);
        }
        uint64_t used = tables_end;  // bytes of out written so far
        // Going upwards is what makes packing in place work. Each earlier chunk kept at most c
        // bytes, and c is at most room, so used never passes the chunk's own place, and writing
        // chunk i cannot reach the unread chunk i + 1. Example: with c = 1000, room is 1198; if
        // chunk 0 shrinks to 700 bytes, chunk 1 moves from tables_end + 1198 down to tables_end +
        // 700.
        for (uint32_t i = 0; i < d; ++i) {
            if (sizes[i] == kFailed) return HapResult_Internal_Error;
            uint64_t compressed = sizes[i];
            if (compressed >= c) {
                // No gain from snappy: keep the chunk as it is.
                std::memcpy(dst + used, src + i * c, size_t(c));
                // An equal size also counts as no gain, since a stored chunk is then read back by
                // a plain copy.
                compressor_table[i] = kChunkStored;
                compressed = c;
            } else {
                const uint64_t at = tables_end + i * room;
                // Source and target may overlap when the gap is smaller than the chunk, hence
                // memmove. Chunk 0 is already in place.
                if (used != at) std::memmove(dst + used, dst + at, size_t(compressed));
                compressor_table[i] = kChunkSnappy;
            }
            store_le32(size_table + 4ull * i, uint32_t(compressed));
            used += compressed;
        }
        const uint64_t chunked_length = used - h;
        // If the chunked form is at least h bytes longer than the raw texture, the tables and
        // chunks are overwritten with the raw bytes, and the stored nibble and length set at the
        // top remain in force. This happens whenever no chunk shrank, as the tables alone take 17
        // bytes or more and h is at most 8.
        if (chunked_length >= length + h) {
            std::memcpy(dst + h, src, size_t(length));
        } else {
            compressor_nibble = kNibbleChunked;
            content_length = chunked_length;
        }
    } else {
        std::memcpy(dst + h, src, size_t(length));
    }

    write_section_header(dst, h, uint32_t(content_length), compressor_nibble << 4 | format_nibble(format));
    *out_used = h + content_length;
    return HapResult_No_Error;
}

// One texture becomes the whole frame; two are written one after the other inside a wrapper
// section. If the second fails, the first is already in out, but out_used has not been set.
HapResult hap_encode(uint32_t count, const void *const *buffers, const uint64_t *lengths,
                     const HapTextureFormat *formats, const uint32_t *compressors, const uint32_t *chunk_counts,
                     void *out, uint64_t out_capacity, uint64_t *out_used) {
    if ((count != 1 && count != 2) || !buffers || !lengths || !formats || !compressors || !chunk_counts || !out ||
        !out_used || out_capacity == 0)
        return HapResult_Bad_Arguments;
    for (uint32_t i = 0; i < count; ++i)
        if (chunk_counts[i] == 0) return HapResult_Bad_Arguments;

    if (count == 1)
        return hap_encode_texture(buffers[0], lengths[0], formats[0], compressors[0], chunk_counts[0], out,
                                  out_capacity, out_used);

    // The only pair accepted is YCoCg colour with an RGTC1 alpha plane. Either order will do, and
    // the frame keeps the caller's order.
    const bool ycocg_rgtc1 = (formats[0] == HapTextureFormat_YCoCg_DXT5 && formats[1] == HapTextureFormat_A_RGTC1) ||
                             (formats[0] == HapTextureFormat_A_RGTC1 && formats[1] == HapTextureFormat_YCoCg_DXT5);
    if (!ycocg_rgtc1) return HapResult_Bad_Arguments;

    uint64_t estimate = 0;
    // A finished texture section takes at most 15 bytes more than its raw length (an 8-byte header
    // and content under length + 8), while at least 17 are added here per texture. The wrapper's
    // header size can therefore be fixed before encoding.
    for (uint32_t i = 0; i < 2; ++i) estimate += lengths[i] + 5ull * chunk_counts[i] + 12;
    const uint32_t h = estimate < kShortHeaderLimit ? 4 : 8;

    uint8_t *dst = static_cast<uint8_t *>(out);
    uint64_t content = 0;
    for (uint32_t i = 0; i < 2; ++i) {
        // Must come before the subtraction in the call below, which is unsigned and would wrap to
        // a huge capacity.
        if (out_capacity < h + content) return HapResult_Buffer_Too_Small;
        uint64_t section = 0;
        HapResult r = hap_encode_texture(buffers[i], lengths[i], formats[i], compressors[i], chunk_counts[i],
                                         dst + h + content, out_capacity - h - content, &section);
        if (r != HapResult_No_Error) return r;
        content += section;
    }
    // The estimate bounds the real sections, so the short form always fits; guard anyway.
    if ((h == 4 && content >= kShortHeaderLimit) || content > 0xFFFFFFFFull) return HapResult_Internal_Error;
    // Written last, into the h bytes left free at the front, because the content length is the sum
    // of the finished sections.
    write_section_header(dst, h, uint32_t(content), kSectionMultipleTextures);
    *out_used = content + h;
    return HapResult_No_Error;
}

namespace {

// Checks the top header of a frame.
HapResult read_top_section(const uint8_t *frame, uint32_t frame_length, Section *top) {
    if (!read_section(frame, frame_length, top)) return HapResult_Bad_Frame;
    return HapResult_No_Error;
}

}  // namespace

// Finds texture number index without copying: out_content points into the frame and is good only
// as long as the frame is. A frame without a wrapper is its own texture 0. The type is returned as
// the whole byte, compressor and format nibbles together.
HapResult hap_get_section(const void *frame, uint32_t frame_length, uint32_t index, const void **out_content,
                          uint32_t *out_length, uint32_t *out_type) {
    if (!frame || !out_content || !out_length || !out_type) return HapResult_Bad_Arguments;
    const uint8_t *bytes = static_cast<const uint8_t *>(frame);
    Section top;
    if (HapResult r = read_top_section(bytes, frame_length, &top); r != HapResult_No_Error) return r;

    if (top.type != kSectionMultipleTextures) {
        if (index != 0) {
            *out_content = nullptr;
            *out_length = 0;
            *out_type = 0;
            return HapResult_Bad_Arguments;
        }
        *out_content = bytes + top.header_length;
        *out_length = top.content_length;
        *out_type = top.type;
        return HapResult_No_Error;
    }

    const uint8_t *p = bytes + top.header_length;
    uint64_t remaining = top.content_length;
    for (uint32_t i = 0;; ++i) {
        // Running out of sections means the index is too high, which is the caller's mistake and
        // not a damaged frame. The loop must end, since each section takes at least its 4 header
        // bytes.
        if (remaining == 0) return HapResult_Bad_Arguments;
        Section s;
        if (!read_section(p, remaining, &s)) return HapResult_Bad_Frame;
        if (i == index) {
            *out_content = p + s.header_length;
            *out_length = s.content_length;
            *out_type = s.type;
            return HapResult_No_Error;
        }
        const uint64_t size = uint64_t(s.header_length) + s.content_length;
        p += size;
        remaining -= size;
    }
}

// Walks the section headers only, without checking that they hold known textures. An empty wrapper
// gives 0 with success.
HapResult hap_get_texture_count(const void *frame, uint32_t frame_length, uint32_t *out_count) {
    if (!frame || !out_count) return HapResult_Bad_Arguments;
    const uint8_t *bytes = static_cast<const uint8_t *>(frame);
    Section top;
    if (HapResult r = read_top_section(bytes, frame_length, &top); r != HapResult_No_Error) return r;
    if (top.type != kSectionMultipleTextures) {
        *out_count = 1;
        return HapResult_No_Error;
    }
    const uint8_t *p = bytes + top.header_length;
    uint64_t remaining = top.content_length;
    uint32_t count = 0;
    while (remaining > 0) {
        Section s;
        if (!read_section(p, remaining, &s)) return HapResult_Bad_Frame;
        const uint64_t size = uint64_t(s.header_length) + s.content_length;
        p += size;
        remaining -= size;
        ++count;
    }
    *out_count = count;
    return HapResult_No_Error;
}

HapResult hap_get_texture_format(const void *frame, uint32_t frame_length, uint32_t index,
                                 HapTextureFormat *out_format) {
    if (!frame || !out_format || index > 1) return HapResult_Bad_Arguments;
    const void *content;
    uint32_t length, type;
    if (HapResult r = hap_get_section(frame, frame_length, index, &content, &length, &type); r != HapResult_No_Error)
        return r;
    *out_format = format_from_nibble(type & 0x0F);
    // On an unknown nibble out_format has already been set to 0 when the error is returned.
    return *out_format ? HapResult_No_Error : HapResult_Bad_Frame;
}

// Takes the content of a chunked texture section and returns pointers to its tables inside the
// frame, plus the start of the chunk data right behind the instructions. The tables may come in
// any order, and offsets stays null when absent. chunk_count is set only on success, while the
// table pointers may already be filled when an error is returned.
HapResult hap_parse_decode_instructions(const void *content, uint32_t content_length, uint32_t *chunk_count,
                                        const uint8_t **compressors, const uint8_t **sizes, const uint8_t **offsets,
                                        const uint8_t **chunk_data_start) {
    if (!content || !chunk_count || !compressors || !sizes || !offsets || !chunk_data_start)
        return HapResult_Bad_Arguments;
    *compressors = *sizes = *offsets = nullptr;
    const uint8_t *bytes = static_cast<const uint8_t *>(content);
    Section outer;
    if (!read_section(bytes, content_length, &outer) || outer.type != kSectionDecodeInstructions)
        return HapResult_Bad_Frame;
    *chunk_data_start = bytes + outer.header_length + outer.content_length;

    const uint8_t *p = bytes + outer.header_length;
    uint64_t remaining = outer.content_length;
    uint32_t count = 0;
    uint32_t entries[3] = {0, 0, 0};  // compressors, sizes, offsets
    while (remaining > 0) {
        Section s;
        if (!read_section(p, remaining, &s)) return HapResult_Bad_Frame;
        const uint8_t *table = p + s.header_length;
        int slot = -1;
        uint32_t n = 0;
        switch (s.type) {
        case kSectionChunkCompressors:
            slot = 0;
            n = s.content_length;
            *compressors = table;
            break;
        case kSectionChunkSizes:
            slot = 1;
            // Compressors take one byte per chunk but sizes and offsets take four, so 4 chunks
            // mean tables of 4, 16 and 16 bytes.
            n = s.content_length / 4;
            *sizes = table;
            break;
        case kSectionChunkOffsets:
            slot = 2;
            n = s.content_length / 4;
            *offsets = table;
            break;
        // Other section types are stepped over by their length, not refused.
        default: break;
        }
        if (slot >= 0) {
            entries[slot] = n;
            // The first table with entries sets the count and later ones must agree. An empty
            // table passes here but fails the check after the loop if another table has entries.
            if (n != 0) {
                if (count != 0 && n != count) return HapResult_Bad_Frame;
                count = n;
            }
        }
        const uint64_t size = uint64_t(s.header_length) + s.content_length;
        p += size;
        remaining -= size;
    }
    // Compressors and sizes are required. Offsets are optional, as chunks without them follow one
    // another directly.
    if (!*compressors || !*sizes) return HapResult_Bad_Frame;
    // A table shorter than the chunk count would be read past its end.
    for (int slot = 0; slot < 3; ++slot) {
        const bool present = slot == 0 ? *compressors : slot == 1 ? *sizes : *offsets;
        if (present && entries[slot] != count) return HapResult_Bad_Frame;
    }
    // Every chunk takes at least one byte of chunk data, so the section bounds the count
    // (and the decoder's job list) before anything is allocated.
    if (count > uint64_t(bytes + content_length - *chunk_data_start)) return HapResult_Bad_Frame;
    *chunk_count = count;
    return HapResult_No_Error;
}

HapResult hap_get_chunk_count(const void *frame, uint32_t frame_length, uint32_t index, uint32_t *out_count) {
    // Cleared first so that a caller who ignores the result sees 0 chunks after a failure.
    if (out_count) *out_count = 0;
    if (!frame || !out_count || index > 1) return HapResult_Bad_Arguments;
    const void *content;
    uint32_t length, type;
    if (HapResult r = hap_get_section(frame, frame_length, index, &content, &length, &type); r != HapResult_No_Error)
        return r;
    switch (type >> 4) {
    case kNibbleChunked: {
        const uint8_t *compressors, *sizes, *offsets, *data;
        uint32_t count = 0;
        HapResult r = hap_parse_decode_instructions(content, length, &count, &compressors, &sizes, &offsets, &data);
        if (r != HapResult_No_Error) return r;
        *out_count = count;
        return HapResult_No_Error;
    }
    case kNibbleStored:
    case kNibbleSnappy: *out_count = 1; return HapResult_No_Error;
    default: return HapResult_Bad_Frame;
    }
}

// Decodes one entry of the job array and has the shape the parallel callback expects. It writes
// only to its own record and destination range, so jobs can run in any order or at the same time;
// errors are left in job.result for decode_chunked to collect.
void hap_decode_chunk(void *jobs, uint32_t index) {
    if (!jobs) return;
    HapChunkJob &job = static_cast<HapChunkJob *>(jobs)[index];
    if (job.compressor == kChunkStored) {
        if (job.source_length) std::memcpy(job.destination, job.source, size_t(job.source_length));
        job.result = HapResult_No_Error;
    } else if (job.compressor == kChunkSnappy) {
        // Goes in as the room available and comes back as the bytes written. decode_chunked set it
        // to the length the stream itself declares.
        size_t length = size_t(job.destination_length);
        snappy_status st = snappy_uncompress(reinterpret_cast<const char *>(job.source), size_t(job.source_length),
                                             reinterpret_cast<char *>(job.destination), &length);
        job.destination_length = length;
        job.result = st == SNAPPY_OK              ? HapResult_No_Error
                     : st == SNAPPY_INVALID_INPUT ? HapResult_Bad_Frame
                                                  : HapResult_Internal_Error;
    } else {
        // An unknown compressor byte is laid out like a stored chunk by decode_chunked and is
        // refused only here.
        job.result = HapResult_Bad_Frame;
    }
}

namespace {

// Works in two passes: first in sequence, checking each chunk's source range and assigning its
// output place, then decoding. No chunk is decoded until all of them are known to fit, so a layout
// error leaves out untouched. used is set only on success.
HapResult decode_chunked(const uint8_t *content, uint32_t content_length, HapDecodeCallback parallel_for, void *info,
                         uint8_t *out, uint64_t out_capacity, uint64_t *used) {
    const uint8_t *compressors, *sizes, *offsets, *data;
    uint32_t count = 0;
    HapResult r = hap_parse_decode_instructions(content, content_length, &count, &compressors, &sizes, &offsets, &data);
    if (r != HapResult_No_Error) return r;
    // Also keeps a count of 0 away from calloc, which may then return null and would be reported
    // as an internal error.
    if (count == 0) {
        *used = 0;
        return HapResult_No_Error;
    }
    // From here on errors set r and leave the loop instead of returning, so that the single free
    // below is reached.
    HapChunkJob *jobs = static_cast<HapChunkJob *>(std::calloc(count, sizeof(HapChunkJob)));
    if (!jobs) return HapResult_Internal_Error;

    // Every chunk must lie inside the section's chunk data; sums in 64 bits.
    const uint64_t data_length = uint64_t(content + content_length - data);
    uint64_t running = 0;
    uint64_t total = 0;
    r = HapResult_No_Error;
    for (uint32_t i = 0; i < count && r == HapResult_No_Error; ++i) {
        HapChunkJob &job = jobs[i];
        const uint64_t size = load_le32(sizes + 4ull * i);
        // Without an offsets table each chunk starts where the previous one ended: sizes 100, 50
        // and 70 give starts 0, 100 and 150. With one, chunks may lie in any order in the source,
        // but their output still follows the table order.
        const uint64_t start = offsets ? load_le32(offsets + 4ull * i) : running;
        running += size;
        if (start + size > data_length) {
            r = HapResult_Bad_Frame;
            break;
        }
        job.compressor = compressors[i];
        job.source = data + start;
        job.source_length = size;
        // Snappy streams begin with their decoded length, so the output position of the next chunk
        // is known without decompressing this one.
        if (job.compressor == kChunkSnappy) {
            size_t length = 0;
            snappy_status st =
                snappy_uncompressed_length(reinterpret_cast<const char *>(job.source), size_t(size), &length);
            if (st != SNAPPY_OK) {
                r = st == SNAPPY_INVALID_INPUT ? HapResult_Bad_Frame : HapResult_Internal_Error;
                break;
            }
            job.destination_length = length;
        } else {
            job.destination_length = size;
        }
        job.destination = out + total;
        total += job.destination_length;
        // Checked as it grows: pointers past the buffer are never formed.
        if (total > out_capacity) r = HapResult_Buffer_Too_Small;
    }

    if (r == HapResult_No_Error) {
        // A single chunk is decoded on the calling thread. Otherwise the callback has to run each
        // index from 0 to count - 1 and return only when all are done, because the results are
        // read and the jobs freed straight afterwards.
        if (count == 1)
            hap_decode_chunk(jobs, 0);
        else
            parallel_for(hap_decode_chunk, jobs, count, info);
        // The failed chunk with the lowest index decides the result, so it does not depend on
        // which job ended first.
        for (uint32_t i = 0; i < count; ++i) {
            if (jobs[i].result != HapResult_No_Error) {
                r = jobs[i].result;
                break;
            }
        }
    }
    std::free(jobs);
    if (r == HapResult_No_Error) *used = total;
    return r;
}

}  // namespace

// Works out how many bytes hap_decode will produce, so the caller can size the buffer, by reading
// headers, tables and snappy length prefixes without decompressing. The chunk walk must follow the
// same start and size rules as decode_chunked, or the two would disagree.
HapResult hap_get_decoded_length(const void *frame, uint32_t frame_length, uint32_t index, uint64_t *out_length,
                                 HapTextureFormat *out_format) {
    if (!frame || !out_length || !out_format || index >= 2) return HapResult_Bad_Arguments;
    const void *section;
    uint32_t length, type;
    if (HapResult r = hap_get_section(frame, frame_length, index, &section, &length, &type); r != HapResult_No_Error)
        return r;
    *out_format = format_from_nibble(type & 0x0F);
    if (!*out_format) return HapResult_Bad_Frame;
    const char *content = static_cast<const char *>(section);
    switch (type >> 4) {
    case kNibbleStored: *out_length = length; return HapResult_No_Error;
    case kNibbleSnappy: {
        size_t decoded = 0;
        if (snappy_uncompressed_length(content, length, &decoded) != SNAPPY_OK) return HapResult_Bad_Frame;
        *out_length = decoded;
        return HapResult_No_Error;
    }
    case kNibbleChunked: {
        const uint8_t *compressors, *sizes, *offsets, *data;
        uint32_t count = 0;
        HapResult r = hap_parse_decode_instructions(section, length, &count, &compressors, &sizes, &offsets, &data);
        if (r != HapResult_No_Error) return r;
        const uint64_t data_length = uint64_t(reinterpret_cast<const uint8_t *>(content) + length - data);
        uint64_t running = 0, total = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t size = load_le32(sizes + 4ull * i);
            const uint64_t start = offsets ? load_le32(offsets + 4ull * i) : running;
            running += size;
            if (start + size > data_length) return HapResult_Bad_Frame;
            if (compressors[i] == kChunkSnappy) {
                size_t decoded = 0;
                if (snappy_uncompressed_length(reinterpret_cast<const char *>(data + start), size_t(size), &decoded) !=
                    SNAPPY_OK)
                    return HapResult_Bad_Frame;
                total += decoded;
            } else {
                // Chunks with an unknown compressor byte count at their source size here too; the
                // error for them comes from hap_decode.
                total += size;
            }
        }
        *out_length = total;
        return HapResult_No_Error;
    }
    default: return HapResult_Bad_Frame;
    }
}

// Decodes one texture into out. out_used may be null and is set only on success, whereas
// out_format is set before the data is decoded and can hold a valid format even when an error is
// returned. The callback is required even for textures that end up not using it.
HapResult hap_decode(const void *frame, uint32_t frame_length, uint32_t index, HapDecodeCallback parallel_for,
                     void *info, void *out, uint64_t out_capacity, uint64_t *out_used, HapTextureFormat *out_format) {
    if (!frame || !parallel_for || !out || !out_format || index >= 2) return HapResult_Bad_Arguments;
    const void *section;
    uint32_t length, type;
    if (HapResult r = hap_get_section(frame, frame_length, index, &section, &length, &type); r != HapResult_No_Error)
        return r;
    *out_format = format_from_nibble(type & 0x0F);
    if (!*out_format) return HapResult_Bad_Frame;

    const uint8_t *content = static_cast<const uint8_t *>(section);
    uint8_t *dst = static_cast<uint8_t *>(out);
    uint64_t used = 0;
    switch (type >> 4) {
    case kNibbleStored:
        if (length > out_capacity) return HapResult_Buffer_Too_Small;
        std::memcpy(dst, content, length);
        used = length;
        break;
    case kNibbleSnappy: {
        // A stream snappy rejects is a bad frame, as in the chunked path.
        size_t decoded = 0;
        snappy_status st = snappy_uncompressed_length(reinterpret_cast<const char *>(content), length, &decoded);
        if (st != SNAPPY_OK) return st == SNAPPY_INVALID_INPUT ? HapResult_Bad_Frame : HapResult_Internal_Error;
        // Tested separately because the status mapping below would turn snappy's own refusal of a
        // small buffer into an internal error.
        if (decoded > out_capacity) return HapResult_Buffer_Too_Small;
        st =
            snappy_uncompress(reinterpret_cast<const char *>(content), length, reinterpret_cast<char *>(dst), &decoded);
        if (st != SNAPPY_OK) return st == SNAPPY_INVALID_INPUT ? HapResult_Bad_Frame : HapResult_Internal_Error;
        used = decoded;
        break;
    }
    case kNibbleChunked:
        if (HapResult r = decode_chunked(content, length, parallel_for, info, dst, out_capacity, &used);
            r != HapResult_No_Error)
            return r;
        break;
    default: return HapResult_Bad_Frame;
    }
    if (out_used) *out_used = used;
    return HapResult_No_Error;
}
