#include "pipeline/probe/ff_ogg_pages.h"

#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
}

namespace {

constexpr int kPageHeaderBytes = 27;
// Theora's identification header: its first 7 bytes, and its length up to the granule
// position's shift (in its 41st and 42nd bytes), in versions 3.2.x.
constexpr uint8_t kTheoraMagic[7] = {0x80, 't', 'h', 'e', 'o', 'r', 'a'};
constexpr int kTheoraHeaderBytes = 42;

}  // namespace

bool ff_ogg_read_page(AVIOContext *pb, int64_t pos, FfOggPage *p) {
    if (pos < 0 || avio_seek(pb, pos, SEEK_SET) != pos) return false;
    uint8_t head[kPageHeaderBytes];
    if (avio_read(pb, head, kPageHeaderBytes) != kPageHeaderBytes) return false;
    if (memcmp(head, "OggS", 4) != 0 || head[4] != 0) return false;
    p->pos = pos;
    p->flags = head[5];
    p->granule = int64_t(AV_RL64(head + 6));
    p->serial = AV_RL32(head + 14);
    p->sequence = AV_RL32(head + 18);
    p->segments = head[26];
    if (p->segments > 0 && avio_read(pb, p->lacing, p->segments) != p->segments) return false;
    p->size = kPageHeaderBytes + p->segments;
    for (int i = 0; i < p->segments; ++i) p->size += p->lacing[i];
    return true;
}

FfOggClock FfOggClock::of(const AVFormatContext *ctx, int stream_index) {
    FfOggClock c;
    if (!ctx || !ctx->iformat || !ctx->iformat->name || strcmp(ctx->iformat->name, "ogg") != 0 || stream_index < 0 ||
        unsigned(stream_index) >= ctx->nb_streams)
        return c;
    const AVCodecParameters *par = ctx->streams[stream_index]->codecpar;
    if (par->codec_id == AV_CODEC_ID_VP8) {
        c.kind_ = Kind::Vp8;
    } else if (par->codec_id == AV_CODEC_ID_THEORA && par->extradata && par->extradata_size > 0) {
        // The demuxer keeps the stream's headers in its extradata, each after its length.
        const uint8_t *data = par->extradata;
        const size_t size = size_t(par->extradata_size);
        const uint8_t *h = nullptr;
        for (size_t at = 0; !h && at + kTheoraHeaderBytes <= size; ++at)
            if (memcmp(data + at, kTheoraMagic, sizeof kTheoraMagic) == 0) h = data + at;
        if (!h) return c;
        const uint32_t version = AV_RB24(h + 7);
        if (version < 0x030200 || version >= 0x030400) return c;
        c.shift_ = (AV_RB16(h + 40) >> 5) & 31;
        c.kind_ = Kind::Theora;
    }
    return c;
}

uint64_t FfOggClock::frames(int64_t granule) const {
    const uint64_t g = uint64_t(granule);
    if (kind_ == Kind::Theora) return (g >> shift_) + (g & ((uint64_t(1) << shift_) - 1));
    // VP8: the shown frames up to the page's last packet; FFmpeg's demuxer takes one off
    // where that packet is the first of frames not shown.
    if (kind_ == Kind::Vp8) return (g >> 32) - (((g >> 30) & 3) == 0 ? 1 : 0);
    return 0;
}

int FfOggClock::packet_frames(int first) const {
    if (kind_ == Kind::Theora) return 1;
    if (kind_ == Kind::Vp8) return first < 0 ? -1 : (first >> 4) & 1;
    return -1;
}

FfOggStreamPages::FfOggStreamPages(AVIOContext *pb, int64_t from, const FfOggClock *clock, int64_t file_size)
    : pb_(pb),
      clock_(clock && clock->known() ? clock : nullptr),
      reads_packets_(clock_ && clock_->reads_packets()),
      file_size_(file_size),
      at_(from) {}

bool FfOggStreamPages::next() {
    FfOggPage &p = pages_[1 - current_];
    while (pages_read_ < kMaxPages) {
        if (at_ < 0 || (file_size_ >= 0 && at_ >= file_size_)) return false;
        ++pages_read_;
        if (!ff_ogg_read_page(pb_, at_, &p) || (file_size_ >= 0 && p.size > file_size_ - at_)) return false;
        at_ += p.size;
        if (started_ && p.serial != page().serial) continue;
        take(p);
        current_ = 1 - current_;
        return true;
    }
    return false;
}

// Takes the stream's page `p`, read after page() (the page before it, when `started_`).
void FfOggStreamPages::take(const FfOggPage &p) {
    if (!started_) {
        // Its first packet went on from a page before it: not one starting there.
        in_packet_ = p.continued();
        start_ = -1;
        size_ = 0;
        first_byte_ = -1;
    } else {
        if (p.continued() != in_packet_) cut_ = true;
        if (p.sequence != page().sequence + 1) {
            skipped_ = true;
            // No page read before gave a granule position, though a packet ended there: no
            // time to count from.
            if (!clock_ || (!anchored_ && ended_any_))
                lost_ = true;
            else if (anchored_)
                open_ = true;
        }
    }
    started_ = true;
    carried_ = in_packet_;
    carried_start_ = start_;
    packets_ = 0;
    int64_t body = p.pos + kPageHeaderBytes + p.segments;
    for (int i = 0; i < p.segments; body += p.lacing[i], ++i) {
        if (!in_packet_) {
            in_packet_ = true;
            start_ = p.pos;
            size_ = 0;
            first_byte_ = p.lacing[i] > 0 ? body : -1;
        }
        size_ += p.lacing[i];
        if (p.lacing[i] == 255) continue;
        in_packet_ = false;
        ended_any_ = true;
        ended_[packets_++] = FfOggPacket{start_, size_};
        if (!anchored_) continue;
        if (reads_packets_)
            count(first_byte_);
        else
            ++frames_;  // Theora's: a frame each
    }
    if (!clock_ || p.granule == -1) return;
    const uint64_t frames = clock_->frames(p.granule);
    if (open_) {
        // Unsigned: a granule position that steps back, or far, tells frames lost as well.
        if (unknown_ || frames - anchor_ != frames_) lost_ = true;
        open_ = false;
    }
    anchored_ = true;
    anchor_ = frames;
    frames_ = 0;
    unknown_ = false;
}

// Adds the frames of a VP8 packet ended after the anchor, its first byte at `first_byte` (-1:
// none, an empty packet).
void FfOggStreamPages::count(int64_t first_byte) {
    // Read only where a skip is timed: the gap finder walks with a clock only there.
    uint8_t b = 0;
    if (first_byte < 0 || avio_seek(pb_, first_byte, SEEK_SET) != first_byte || avio_read(pb_, &b, 1) != 1) {
        unknown_ = true;
        return;
    }
    const int n = clock_->packet_frames(b);
    if (n < 0)
        unknown_ = true;
    else
        frames_ += uint64_t(n);
}
