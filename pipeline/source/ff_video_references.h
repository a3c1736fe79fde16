#pragma once
// Whether a stream may still refer to a damaged picture, or to what it left in the decoder,
// followed from its packets' headers from a key packet on: the pictures an H.264 stream keeps
// for reference (its sliding window and memory management commands), those an HEVC picture's
// reference picture set names, the two last reference pictures of MPEG-1/2 and MPEG-4 Part 2,
// the eight reference slots of VP9 and AV1 (and VP9's four probability contexts, AV1's
// state saved with each slot, which a picture takes from one of them). Once nothing holds it,
// a picture decoded from there on refers to nothing the damage reached but through the
// pictures held then.
//
// Headers are read as hostile input: what cannot be followed (a set not found, a field coded
// picture, a header that does not read, a codec not followed here) leaves the damage held
// until the caller's own end of it.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "pipeline/source/ff_video_damage.h"

class FfDamageReferences {
public:
    FfDamageReferences();
    ~FfDamageReferences();
    FfDamageReferences(const FfDamageReferences &) = delete;
    FfDamageReferences &operator=(const FfDamageReferences &) = delete;

    // Follows a stream of `par` (its parameter sets read from its extradata, which must
    // outlive this) from the key packet sent next, the picture of index `damaged` being the
    // damaged one.
    void start(const AVCodecParameters *par, int64_t damaged);
    // The packets in decoding order, each with its index in the damage rule and whether its
    // packet may hold a reference picture (see ff_packet_picture_role).
    void sent(const AVPacket *pkt, int64_t index, bool referred);
    // Whether the stream may still refer to the damaged picture, or to what it left.
    bool holds_damage() const { return !known_ || holds_; }
    // The picture of `index`, decoded after the damaged one, was found built on it: what the
    // stream holds of it carries the damage too.
    void taint(int64_t index);
    // The first packet, of those sent up to `judged` (every picture decoded up to it found
    // built on the damage or not), after which the stream holds nothing of the damaged
    // picture nor of a picture found built on it; -1 when there is none yet.
    int64_t clear_after(int64_t judged);

    // Whether the headers of a codec's stream take part in telling which pictures are built
    // on a damaged one: VP9, whose decoder keeps its state as it was across a frame it refuses
    // (a second decoder without that frame decodes as the read does).
    static bool judges_by_headers(int codec_id);
    // The picture of the damaged packet came out: the frame it shows was decoded, and only a
    // hidden frame before it refused.
    void damaged_shown();
    // Whether the picture of `index` is built on the damage, a second decoder having decoded it
    // otherwise (`differs`) or not: by what its headers say too, for a codec they judge with.
    bool judge(int64_t index, bool differs);

    struct Codec;  // what one codec's headers say (in the source file)

private:
    // The pictures decoded from the damaged one on that the stream holds after a packet.
    struct Held {
        int64_t index;
        std::vector<int64_t> pictures;
    };
    std::unique_ptr<Codec> codec_;
    int64_t damaged_ = -1;
    bool known_ = false;
    bool holds_ = true;
    std::vector<int64_t> live_;     // the pictures from the damaged one on held now
    std::set<int64_t> tainted_;     // the damaged picture and those found built on it
    std::vector<Held> held_;        // after each packet from the damaged one on, not yet cleared
};

// The frames a second decoder takes, one a packet, in place of a damaged VP9 superframe whose
// hidden frame the read's decoder refused: the latest hidden frame of the packets `earlier`
// (oldest first) that writes the same slots, then the superframe's shown frame alone. Those
// slots then hold other contents than the read's when its shown frame, and the pictures after
// it, read them. False without such frames.
bool ff_vp9_second_frames(const AVPacket *damaged, const std::vector<const AVPacket *> &earlier,
                          std::vector<std::vector<uint8_t>> *out);
