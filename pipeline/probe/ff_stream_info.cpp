#include "pipeline/probe/ff_stream_info.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

bool decodable(const AVCodecParameters *par) {
    return par->codec_id != AV_CODEC_ID_NONE && avcodec_find_decoder(par->codec_id) != nullptr;
}

// Puts the streams left out of the analysis aside while it lives: discarded (their packets
// are not read) and taken as data streams, whose parameters FFmpeg takes as complete, so
// that no decoder is opened and no packet awaited for them. Each gets its own back.
class StreamsAside {
public:
    StreamsAside(AVFormatContext *ctx, const std::vector<bool> &wanted) : ctx_(ctx) {
        for (unsigned i = 0; i < ctx->nb_streams && i < wanted.size(); ++i) {
            AVStream *st = ctx->streams[i];
            const AVMediaType type = st->codecpar->codec_type;
            if (wanted[i] || type == AVMEDIA_TYPE_UNKNOWN || type == AVMEDIA_TYPE_DATA) continue;
            aside_.push_back(Saved{i, type, st->discard});
            st->codecpar->codec_type = AVMEDIA_TYPE_DATA;
            st->discard = AVDISCARD_ALL;
        }
    }
    ~StreamsAside() {
        for (const Saved &s : aside_) {
            AVStream *st = ctx_->streams[s.index];
            st->codecpar->codec_type = s.type;
            st->discard = s.discard;
        }
    }
    StreamsAside(const StreamsAside &) = delete;
    StreamsAside &operator=(const StreamsAside &) = delete;

private:
    struct Saved {
        unsigned index;
        AVMediaType type;
        AVDiscard discard;
    };
    AVFormatContext *ctx_;
    std::vector<Saved> aside_;
};

}  // namespace

int ff_probe_video_stream(const AVFormatContext *ctx) {
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVCodecParameters *par = ctx->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && decodable(par)) return int(i);
    }
    return -1;
}

std::vector<bool> ff_probe_streams(const AVFormatContext *ctx, bool video, bool audio) {
    std::vector<bool> wanted(ctx->nb_streams, false);
    bool video_found = false;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVCodecParameters *par = ctx->streams[i]->codecpar;
        switch (par->codec_type) {
        case AVMEDIA_TYPE_UNKNOWN: wanted[i] = true; break;
        case AVMEDIA_TYPE_AUDIO: wanted[i] = audio; break;
        case AVMEDIA_TYPE_VIDEO:
            if (!video || video_found) break;
            // A codec the analysis identifies may turn out decodable: kept until one is.
            if (par->codec_id == AV_CODEC_ID_NONE) {
                wanted[i] = true;
            } else if (decodable(par)) {
                wanted[i] = true;
                video_found = true;
            }
            break;
        default: break;
        }
    }
    return wanted;
}

int ff_find_stream_info_of(AVFormatContext *ctx, const std::vector<bool> &wanted) {
    StreamsAside aside(ctx, wanted);
    return avformat_find_stream_info(ctx, nullptr);
}
