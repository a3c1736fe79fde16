#pragma once
// Ogg pages read beside FFmpeg's Ogg demuxer (their headers and lacing tables; the bodies only
// for a VP8 packet's first byte). A page holds segments of its logical stream's packets: one
// of fewer than 255 bytes ends a packet, a last one of 255 leaves it to go on on the stream's
// next page, which says so (its flags). Each page carries its sequence number, one past the
// stream's page before it, and its granule position: the time at the end of the last packet
// ending on it (-1: none ends there). The checksum is not checked: FFmpeg's demuxer drops a
// page whose checksum fails and tells it in its log (ff_demux_losses.h).
//
// FFmpeg's demuxer reads on over a page cut out of the file (its checksums intact) with no
// sign, but for the sequence numbers that skip it. A muxer may number its pages otherwise
// (skipping with every page there): what tells a page lost is what is missing across the
// skip. So where the sequence numbers of the stream's pages skip, the granule positions of
// its pages on either side are read as frames (Theora's and VP8's, as FFmpeg's demuxer reads
// them) and set against the frames of the packets between: other frames there than the
// granule positions step tell packets lost, and a page that does not go on with a packet the
// page before left open (or that goes on with none) tells data lost. A skip among the pages
// of one packet, with no packet ending before it among the pages read, is not timed: what is
// left of that packet is its decoder's to judge. One after packets that ended on pages with
// no granule position has no time to count from: a loss.
#include <cstdint>

struct AVFormatContext;
struct AVIOContext;

// One page's header and lacing table, as the file holds them.
struct FfOggPage {
    int64_t pos = -1;
    uint8_t flags = 0;
    int64_t granule = -1;
    uint32_t serial = 0, sequence = 0;
    int segments = 0;
    uint8_t lacing[255];  // its first `segments`
    int64_t size = 0;     // header, lacing table and body
    bool continued() const { return flags & 0x01; }
    bool last() const { return flags & 0x04; }  // the stream's last page
};

// Reads the page at `pos`: false when the bytes there are no page (capture pattern, version)
// or end within its header or lacing table.
bool ff_ogg_read_page(AVIOContext *pb, int64_t pos, FfOggPage *page);

// How a video stream's granule positions and packets count its frames, as FFmpeg's demuxer
// times them: Theora's (every packet a frame, empty ones too), VP8's (a packet a frame when
// shown). Not known for other streams: there a skip of the sequence numbers is a loss.
class FfOggClock {
public:
    // The clock of the stream `stream_index` of an Ogg input.
    static FfOggClock of(const AVFormatContext *ctx, int stream_index);
    bool known() const { return kind_ != Kind::None; }
    // The frames up to the end of the last packet ending on a page of granule position
    // `granule` (not -1), from the stream's own origin (differences alone mean anything).
    uint64_t frames(int64_t granule) const;
    // Whether a packet's frames are read from its first byte (VP8's).
    bool reads_packets() const { return kind_ == Kind::Vp8; }
    // The frames of a packet whose first byte is `first` (-1: an empty packet); -1 unknown.
    int packet_frames(int first) const;

private:
    enum class Kind { None, Theora, Vp8 };
    Kind kind_ = Kind::None;
    int shift_ = 0;  // Theora's: the bits of the frames since the last key frame
};

// A packet of the stream ending on a page: the page it starts on (-1: one before the first
// page read) and its bytes (those on the pages read).
struct FfOggPacket {
    int64_t start, size;
};

// The pages of one logical stream in file order from one of them, the other streams' pages
// between passed, the stream's packets taken apart from their lacing tables. Reads through
// `pb` and leaves it anywhere (see ff_io_restore.h).
class FfOggStreamPages {
public:
    // The pages of the stream whose page is at `from`; `file_size` >= 0: a page past it is cut
    // short. Skips of the sequence numbers are timed by `clock` (none: each a loss).
    FfOggStreamPages(AVIOContext *pb, int64_t from, const FfOggClock *clock, int64_t file_size = -1);
    // Reads the stream's next page (the one at `from` first): false where the bytes are no
    // page, at a page cut short or the end of the file, and past kMaxPages pages read.
    bool next();
    // Whether the pages ended at the end of the file (`file_size`).
    bool at_end() const { return file_size_ >= 0 && at_ == file_size_; }
    const FfOggPage &page() const { return pages_[current_]; }
    // The packets ending on the page read last, in order.
    int packets() const { return packets_; }
    const FfOggPacket &packet(int i) const { return ended_[i]; }
    // The packet going on from before onto the page read last (none: `carried` false).
    bool carried() const { return carried_; }
    int64_t carried_start() const { return carried_start_; }
    // Whether the last packet of the page read last goes on past it.
    bool goes_on() const { return in_packet_; }
    // What the pages read so far tell: the sequence numbers skip; data lost (a page that does
    // not go on as the stream's page before left off); frames lost across a skip (or a skip
    // not timed: no clock); a skip whose frames the pages read so far do not tell yet.
    bool skipped() const { return skipped_; }
    bool cut() const { return cut_; }
    bool lost() const { return lost_; }
    bool open() const { return open_; }

    static constexpr int kMaxPages = 4096;  // pages read at most, those of the other streams included

private:
    void take(const FfOggPage &p);
    void count(int64_t first_byte);

    AVIOContext *pb_;
    const FfOggClock *clock_;
    bool reads_packets_;
    int64_t file_size_;
    int64_t at_;  // the next page's position
    int pages_read_ = 0;
    FfOggPage pages_[2];  // the stream's page read last (`current_`), and the page read after it
    int current_ = 0;
    bool started_ = false;
    FfOggPacket ended_[255];  // its first `packets_`
    int packets_ = 0;
    bool in_packet_ = false;  // a packet goes on onto the next page
    bool ended_any_ = false;  // a packet ended on a page read
    int64_t start_ = -1, size_ = 0, first_byte_ = -1;  // that packet's
    bool carried_ = false;
    int64_t carried_start_ = -1;
    bool skipped_ = false, cut_ = false, lost_ = false, open_ = false;
    // The frames since the last page read with a granule position (`anchored`), at `anchor`.
    bool anchored_ = false, unknown_ = false;
    uint64_t anchor_ = 0, frames_ = 0;
};
