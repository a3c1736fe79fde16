#include "pipeline/source/ff_video_restart.h"

#include <algorithm>
#include <cinttypes>
#include <utility>

#include "platform/core/errors.h"
#include "platform/core/log.h"

namespace {

AVFrame *frame_ref(const AVFrame *f) {
    AVFrame *r = av_frame_clone(f);
    if (!r) throw_alloc_error();
    return r;
}

}  // namespace

FfReadState FfReadState::of(const FfReadPosition &position, const FfDecodeStage &stage, const FfStartPacket &at,
                            const std::vector<FfStartPacket> &starts) {
    FfReadState s{
        .position = position,
        .damage = stage.damage,
        .held = {},
        .done = stage.done,
        .held_failure = stage.held_failure,
        .reorder = stage.ctx ? stage.ctx->has_b_frames : 0,
        .index = at.index,
        .sent_end = stage.damage.next_index(),
        .starts = starts,
    };
    for (const AVFrame *f : stage.held) s.held.emplace_back(f);
    return s;
}

void FfVideoRestarts::open(const AVCodec *codec, const AVCodecParameters *par, bool keeps, int64_t next_index) {
    codec_ = codec;
    par_ = par;
    keeps_ = keeps;
    if (keeps_) fast_from_ = next_index;
}

void FfVideoRestarts::read_again(bool keeps, int64_t horizon) {
    keeps_ = keeps;
    horizon_ = horizon;
}

void FfVideoRestarts::forget(FfDecodeStage &stage) {
    states_.clear();
    starts_.clear();
    watch_keys_.clear();
    exact_from_ = -1;
    fast_from_ = INT64_MAX;
    stage.drop_kept();
}

// Drops the kept packets no kept state or key packet sent still needs.
void FfVideoRestarts::drop_unneeded_packets(FfDecodeStage &stage) {
    int64_t from = INT64_MAX;
    if (!states_.empty()) from = states_.front().index;
    if (!starts_.empty()) from = std::min(from, starts_.front().index);
    stage.drop_kept(from);
}

void FfVideoRestarts::keep(FfDecodeStage &stage, const AVPacket *pkt) {
    if (!keeps_) {
        if (stage.road != FfDecodeRoad::Exact || !ff_watches_damage(par_->codec_id)) return;
        if ((pkt->flags & AV_PKT_FLAG_KEY) && ff_packet_start_point(par_, pkt).whole) {
            watch_keys_.push_back(stage.damage.next_index());
            if (watch_keys_.size() > 2) watch_keys_.erase(watch_keys_.begin());
            stage.drop_kept(watch_keys_.front());
        }
        if (watch_keys_.empty()) return;
        stage.keep(pkt);
        if (stage.kept_bytes > kMaxKeptBytes) {
            watch_keys_.clear();
            stage.drop_kept();
        }
        return;
    }
    // By its flag alone: the index of some files also names packets sent at a key packet's time.
    if (pkt->flags & AV_PKT_FLAG_KEY) {
        const FfStartPoint at = ff_packet_start_point(par_, pkt);
        if (at.whole) {
            starts_.push_back({stage.damage.next_index(), at.recovery, at.clean});
            if (starts_.size() > kMaxStarts) starts_.erase(starts_.begin());
        }
    }
    if (states_.empty() && starts_.empty()) return;
    stage.keep(pkt);
    while (stage.kept_bytes > kMaxKeptBytes) {
        // The oldest state or key packet goes; a group of pictures larger than the bound alone
        // keeps nothing.
        const bool state = !states_.empty() && (starts_.empty() || states_.front().index <= starts_.front().index);
        if (state) {
            states_.pop_front();
        } else if (starts_.size() > 1 || !states_.empty()) {
            starts_.erase(starts_.begin());
        } else {
            starts_.clear();
            stage.drop_kept();
            return;
        }
        drop_unneeded_packets(stage);
    }
}

void FfVideoRestarts::sent(FfDecodeStage &stage, const AVPacket *pkt) { stage.kept_sent(pkt); }

// On the exact road: the read comes back to the fast one at key packet `at`, whose pictures
// decoded since on the exact road are sent again to a decoder on the fast road, the pictures
// still to come out taken from it.
void FfVideoRestarts::come_back_to_fast_road(FfDecodeStage &stage, const FfStartPacket &at, int64_t next_out) {
    if (stage.change_road(codec_, par_, FfDecodeRoad::Fast, &park_) < 0) return;  // stays on the exact one
    fast_from_ = at.index;
    zdebug("Damage ended at frame %" PRId64 " : decoding on the fast road again from packet %" PRId64 "\n", next_out,
           at.index);
    const FfVideoDamage &damage = stage.damage;
    stage.send_again(at.index, damage.next_index(), [&damage](int64_t index) { return damage.awaited(index); });
}

void FfVideoRestarts::keep_ready(FfDecodeStage &stage, const FfReadPosition &position) {
    if (!keeps_ || starts_.empty()) return;
    const FfVideoDamage &damage = stage.damage;
    // A key packet whose picture came out built on others is no start.
    std::erase_if(starts_, [&damage](const FfStartPacket &p) { return damage.false_key(p.index); });
    size_t ready = starts_.size();
    for (size_t i = 0; i < starts_.size(); ++i) {
        const FfStartPacket &p = starts_[i];
        const int64_t whole = p.recovery >= 0 ? damage.recovery_at(p.index) : p.index;
        if (whole >= 0 && damage.first_awaited() > whole) ready = i;
    }
    if (ready == starts_.size()) return;
    const FfStartPacket at = starts_[ready];
    starts_.erase(starts_.begin(), starts_.begin() + ptrdiff_t(ready) + 1);
    if (!damage.damaged_since(at.index)) {
        states_.push_back(FfReadState::of(position, stage, at, starts_));
        if (states_.size() > kMaxRestarts) states_.pop_front();
        if (stage.road == FfDecodeRoad::Exact && at.clean && at.index >= horizon_)
            come_back_to_fast_road(stage, at, position.next_out);
    }
    drop_unneeded_packets(stage);
}

bool FfVideoRestarts::draining_at_idr(FfDecodeStage &stage) {
    if (exact_from_ < 0 || stage.damage.next_index() != exact_from_) return false;
    if (stage.road == FfDecodeRoad::Fast) {
        if (!stage.draining()) stage.drain_into(codec_, par_, FfDecodeRoad::Exact);
        return true;
    }
    exact_from_ = -1;
    fast_from_ = INT64_MAX;
    return false;
}

// The latest H.264 IDR among the packets kept from `from` to those the fast road sent (-1:
// none): a decoder started there gives what one that decoded every packet before it gives.
int64_t FfVideoRestarts::latest_idr_sent(const FfDecodeStage &stage, int64_t from, bool decode_times) const {
    if (par_->codec_id != AV_CODEC_ID_H264 || decode_times) return -1;
    int64_t idr = -1;
    for (const FfDecodeStage::Kept &k : stage.kept) {
        if (k.tag < 0 || k.index() < from || !(k.read->flags & AV_PKT_FLAG_KEY)) continue;
        const FfStartPoint at = ff_packet_start_point(par_, k.read);
        if (at.whole && at.clean && at.recovery < 0) idr = k.index();
    }
    return idr;
}

bool FfVideoRestarts::restart(FfDecodeStage &stage, FfReadPosition &position, std::vector<AVPacket *> *again) {
    if (stage.road != FfDecodeRoad::Fast || !keeps_) return false;
    const bool replayed = exact_from_ >= 0;  // the damage came before that IDR
    exact_from_ = -1;
    const int64_t fast_from = std::exchange(fast_from_, INT64_MAX);
    // The damage is in a packet whose picture was not placed (still to come out, held, or
    // the last one sent), or in one placed a frame now handed out shows.
    int64_t first = std::min(stage.damage.first_awaited(), stage.damage.next_index() - 1);
    for (const AVFrame *f : stage.held) first = std::min(first, FfVideoDamage::index_of(f));
    if (position.have_incoming) first = std::min(first, FfVideoDamage::index_of(position.incoming.get()));
    if (position.have_shown) first = std::min(first, FfVideoDamage::index_of(position.shown.get()));
    // The states kept once it was sent hold what the fast road made of it.
    while (!states_.empty() && states_.back().sent_end > first) states_.pop_back();
    if (states_.empty() || stage.kept.empty() || stage.kept.front().index() > states_.back().index) return false;
    const FfReadState &at = states_.back();
    // Only what came through the fast road with no sign is read there again.
    const int64_t idr = fast_from <= at.index ? latest_idr_sent(stage, at.sent_end, position.place.decode_times) : -1;
    if (idr >= 0) {
        zdebug("Damage seen at frame %" PRId64 " : decoding again from packet %" PRId64
               ", on the exact road from packet %" PRId64 "\n",
               position.next_out, at.index, idr);
    } else {
        zdebug("Damage seen at frame %" PRId64 " : decoding again on the exact road from packet %" PRId64 "\n",
               position.next_out, at.index);
    }
    FfDecodeStage exact;
    exact.errors->pools = stage.errors->pools;
    if (exact.open(codec_, par_, idr >= 0 ? FfDecodeRoad::Fast : FfDecodeRoad::Exact, at.reorder, &park_) < 0)
        return false;
    std::swap(exact.watch, stage.watch);  // its decoder, kept from one watch to the next
    exact.watch->alike.clear();
    // Read again, the fast road had sent more than it has now.
    horizon_ = replayed ? std::max(horizon_, stage.damage.next_index()) : stage.damage.next_index();
    exact_from_ = idr;
    std::swap(exact.kept, stage.kept);
    std::swap(exact.kept_bytes, stage.kept_bytes);
    exact.damage = at.damage;
    // The pictures decoded before `first` were placed; a picture's frame is told by its time.
    if (!position.place.decode_times) exact.handed_below = first;
    for (const FfPictureRef &f : at.held) exact.held.push_back(frame_ref(f.get()));
    exact.done = at.done;
    exact.held_failure = at.held_failure;
    const FfVideoDamage &there = at.damage;
    exact.send_again(at.index, at.sent_end, [&there](int64_t index) { return there.awaited(index); });
    stage = std::move(exact);
    exact.park(&park_);  // the decoder the read leaves
    position = at.position;
    starts_ = at.starts;
    // The packets sent after the state was kept are read again; those before stay kept for the
    // states kept before.
    std::vector<AVPacket *> since;
    std::deque<FfDecodeStage::Kept> &kept = stage.kept;
    while (!kept.empty() && (kept.back().tag < 0 || kept.back().index() >= at.sent_end)) {
        since.push_back(std::exchange(kept.back().read, nullptr));
        stage.kept_bytes -= size_t(std::max(since.back()->size, 0));
        kept.pop_back();
    }
    std::reverse(since.begin(), since.end());
    *again = std::move(since);
    return true;
}
