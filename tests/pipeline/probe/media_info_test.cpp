/*
 * Checks the MediaInfo record as a caller uses it: its defaults, the channel masks of its audio
 * tracks, a deep copy, its form as bytes and the carrying of a mapping to a new probe. Most tests
 * build a record through Record and add_track, change a few fields, then pass it to the function
 * under test. The byte tests go through media_info_to_bytes and media_info_from_bytes, and compare
 * bytes again to tell whether two records hold the same values. When a read is refused, they
 * expect both the kind of fault and a target that is back to its defaults.
 */
#include "pipeline/probe/media_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "media/error_of.h"

namespace {

// Owns one record for the length of a scope, so that a failed ASSERT, which returns early, still
// frees it. It must not be copied, since both copies would free the same pointer.
struct Record {
    MediaInfo *m = new_media_info();
    ~Record() { free_media_info(&m); }
};

// Appends a track whose masks are the ones init_audio_info_channels gives, channel i holding bit i
// alone; tests that need other masks write over them afterwards.
void add_track(MediaInfo *m, uint32_t channels, uint32_t rate, AudioSampleFormat format) {
    AudioInfo *t = add_audio_info(m);
    init_audio_info_channels(t, channels);
    t->frequency = rate;
    t->format = format;
}

TEST(MediaInfo, Defaults) {
    Record r;
    // Refers to the record itself, so the tracks allocated later through r.m are seen through m as
    // well.
    const MediaInfo &m = *r.m;
    EXPECT_EQ(m.video_src_type, MediaInfoVideoSrc_None);
    EXPECT_EQ(m.audio_src_type, MediaInfoAudioSrc_None);
    EXPECT_EQ(m.fps.num, 25u);
    EXPECT_EQ(m.pixel_ratio.den, 1u);
    EXPECT_EQ(m.data_descriptor, VideoFrameUnknown);
    EXPECT_EQ(m.pix_fmt, PixFmt_Undefined);
    EXPECT_EQ(m.color_range, 2u);
    EXPECT_EQ(m.chroma_location, 6u);
    EXPECT_EQ(m.ff_codec_id, 0x18000);
    EXPECT_EQ(m.ff_pix_fmt, -1);
    EXPECT_EQ(m.hap_chunks, 1u);
    EXPECT_EQ(m.alpha_kind, 2u);
    EXPECT_EQ(m.max_vfr_to_cfr_fps.num, 50u);
    EXPECT_EQ(m.filepath, nullptr);
    // Tracks allocated in bulk must come out initialised too; the second is looked at, which an
    // initialisation of the first alone would leave wrong.
    alloc_audio_infos(r.m, 2);
    EXPECT_TRUE(m.audio_tracks[1].enable);
    EXPECT_TRUE(m.audio_tracks[1].is_valid);
    EXPECT_EQ(m.audio_tracks[1].format, AudioSampleFormat_Unsupported);
    EXPECT_EQ(m.audio_tracks[1].ff_codec_id, 0x18000);
}

TEST(MediaInfo, ChannelCountsAndMasks) {
    AudioInfo t;
    init_audio_info(&t);
    // The counts just outside the range: a mapping needs at least one channel, and a 64-bit mask
    // has no bit for a 65th.
    for (uint32_t n : {0u, 65u})
        EXPECT_EQ(mediatest::error_of([&] { init_audio_info_channels(&t, n); }), "Invalid audio channels count") << n;
    init_audio_info_channels(&t, 2);
    EXPECT_EQ(t.channel_mapping[0], 1u);
    EXPECT_EQ(t.channel_mapping[1], 2u);
    // The largest count taken: channel 63 gets the top bit, so the shift has to be done in 64
    // bits.
    init_audio_info_channels(&t, 64);
    EXPECT_EQ(t.channel_mapping[63], uint64_t(1) << 63);
    // This track stands outside any MediaInfo, so free_media_info never reaches its masks and they
    // are freed by hand.
    free(t.channel_mapping);
}

// Two stereo tracks of one format are mapped as four channels in a row: the first keeps bits 0 and
// 1 (masks 1 and 2), the second moves from those same bits to bits 2 and 3 (masks 4 and 8).
TEST(MediaInfo, DualStereoAndSharedFormat) {
    Record r;
    add_track(r.m, 2, 48000, AudioSampleFormat_S24LE);
    add_track(r.m, 2, 48000, AudioSampleFormat_S24LE);
    EXPECT_TRUE(audio_tracks_share_format(r.m));
    EXPECT_TRUE(map_dual_stereo_tracks(r.m));
    const AudioInfo *t = r.m->audio_tracks;
    EXPECT_EQ(t[0].channel_mapping[0], 1u);
    EXPECT_EQ(t[0].channel_mapping[1], 2u);
    EXPECT_EQ(t[1].channel_mapping[0], 4u);
    EXPECT_EQ(t[1].channel_mapping[1], 8u);

    // One differing rate is enough for the tracks no longer to share a format, though channels and
    // sample format still agree.
    r.m->audio_tracks[1].frequency = 44100;
    EXPECT_FALSE(audio_tracks_share_format(r.m));
    add_track(r.m, 2, 48000, AudioSampleFormat_S24LE);
    EXPECT_FALSE(map_dual_stereo_tracks(r.m));  // three tracks
    // The refused mapping leaves the new track the mask it was made with. The track is reached
    // through the record again, as t was taken before it was added.
    EXPECT_EQ(r.m->audio_tracks[2].channel_mapping[0], 1u);
}

// Every pointer in the copy must be its own, since the copy and the original are freed separately;
// the scalars are given values unlike the defaults, so that a field left out of the copy shows.
TEST(MediaInfo, CloneIsDeep) {
    Record r;
    r.m->filepath = clone_str("/a/clip.mov");
    r.m->ext = clone_str("mov");
    r.m->codec_name = clone_str("HAP");
    r.m->have_tc = true;
    r.m->tc_start_frame = 90000;
    r.m->tc_drop_frame = true;
    r.m->field_order = 1;
    r.m->force_ff = true;
    r.m->mov_intra_demuxer_flags = 0x14;
    r.m->max_vfr_to_cfr_fps = ZRational{30, 1};
    r.m->reserved[1] = true;
    add_track(r.m, 6, 48000, AudioSampleFormat_S16LE);
    r.m->audio_tracks[0].description = clone_str("PCM S16bits LE");
    // Channel 5 starts with bit 5 alone, 0x20; 0x30 therefore shows that the mask was copied and
    // not made anew from the channel count.
    r.m->audio_tracks[0].channel_mapping[5] = 0x30;

    MediaInfo *c = clone_media_info(r.m);
    EXPECT_STREQ(c->filepath, "/a/clip.mov");
    EXPECT_NE(c->filepath, r.m->filepath);
    EXPECT_STREQ(c->codec_name, "HAP");
    EXPECT_EQ(c->img_seq_path_base, nullptr);
    EXPECT_TRUE(c->have_tc);
    EXPECT_EQ(c->tc_start_frame, 90000u);
    EXPECT_TRUE(c->tc_drop_frame);
    EXPECT_EQ(c->field_order, 1u);
    EXPECT_TRUE(c->force_ff);
    EXPECT_EQ(c->mov_intra_demuxer_flags, 0x14u);
    EXPECT_EQ(c->max_vfr_to_cfr_fps.num, 30u);
    EXPECT_TRUE(c->reserved[1]);
    ASSERT_EQ(c->nb_audio_tracks, 1u);
    EXPECT_NE(c->audio_tracks, r.m->audio_tracks);
    EXPECT_STREQ(c->audio_tracks[0].description, "PCM S16bits LE");
    EXPECT_NE(c->audio_tracks[0].channel_mapping, r.m->audio_tracks[0].channel_mapping);
    EXPECT_EQ(c->audio_tracks[0].channel_mapping[5], 0x30u);
    // The copy is freed while the original is still alive, and Record frees the original at the
    // end: a string or mask array shared by the two would be freed twice.
    free_media_info(&c);
    EXPECT_EQ(c, nullptr);
    free_media_info(&c);  // already null
}

// The record handed between the program and its child: every field, string and track
// comes back, null strings stay null; bytes cut short or run on read as nothing, the record
// then back to its defaults.
TEST(MediaInfo, BytesGiveTheRecordBack) {
    Record r;
    r.m->filepath = clone_str("/a/clip \xc3\xa9.mkv");
    r.m->ext = clone_str("mkv");
    r.m->codec_name = clone_str("H.264");
    r.m->video_src_type = MediaInfoVideoSrc_Ffmpeg;
    r.m->have_video = true;
    r.m->width = 3840;
    r.m->fps = ZRational{30000, 1001};
    r.m->nb_frames = 1234;
    r.m->timestamp_jumps = -12.5;
    r.m->ff_pix_fmt = 4;
    r.m->max_vfr_to_cfr_fps = ZRational{30, 1};
    strcpy(r.m->unsupported_video_codec, "'abcd'");
    add_track(r.m, 6, 48000, AudioSampleFormat_S16LE);
    r.m->audio_tracks[0].description = clone_str("AC-3 5.1");
    r.m->audio_tracks[0].channel_mapping[5] = 0x30;
    add_track(r.m, 2, 44100, AudioSampleFormat_F32LE);
    // Leaves the track its count of 2 channels but no masks; the reader must accept this and give
    // back a null mapping, not an empty or default one.
    free(r.m->audio_tracks[1].channel_mapping);
    r.m->audio_tracks[1].channel_mapping = nullptr;
    // Past 32 bits, so a count narrowed on its way through the bytes would come back as 0.
    r.m->audio_tracks[1].nb_samples = uint64_t(1) << 40;

    const std::string bytes = media_info_to_bytes(r.m);
    Record back;
    ASSERT_TRUE(media_info_from_bytes(bytes, back.m));
    // Writing the read record again compares all that the bytes carry at once; the checks after it
    // look at single fields and at the ownership of the strings.
    EXPECT_EQ(media_info_to_bytes(back.m), bytes);
    EXPECT_STREQ(back.m->filepath, r.m->filepath);
    EXPECT_NE(back.m->filepath, r.m->filepath);
    EXPECT_EQ(back.m->img_seq_path_base, nullptr);
    EXPECT_EQ(back.m->nb_frames, 1234u);
    EXPECT_EQ(back.m->fps.den, 1001u);
    EXPECT_EQ(back.m->timestamp_jumps, -12.5);
    EXPECT_STREQ(back.m->unsupported_video_codec, "'abcd'");
    ASSERT_EQ(back.m->nb_audio_tracks, 2u);
    EXPECT_STREQ(back.m->audio_tracks[0].description, "AC-3 5.1");
    EXPECT_EQ(back.m->audio_tracks[0].channel_mapping[5], 0x30u);
    EXPECT_EQ(back.m->audio_tracks[1].channel_mapping, nullptr);
    EXPECT_EQ(back.m->audio_tracks[1].description, nullptr);
    EXPECT_EQ(back.m->audio_tracks[1].nb_samples, uint64_t(1) << 40);

    Record defaults;
    const std::string fresh = media_info_to_bytes(defaults.m);
    MediaInfoRecordFault fault = MediaInfoRecordFault::None;
    // Tries every proper prefix, from no bytes at all to one byte short of the whole.
    for (size_t n = 0; n < bytes.size(); ++n) {
        Record cut;
        // Something for the refused read to clear: were the target left untouched, this name would
        // make its bytes differ from the fresh ones.
        cut.m->codec_name = clone_str("old");
        EXPECT_FALSE(media_info_from_bytes(bytes.substr(0, n), cut.m, &fault)) << n;
        EXPECT_EQ(media_info_to_bytes(cut.m), fresh) << n;
        // Cut in its first field, the layout's; past it, anywhere, short of its length.
        EXPECT_EQ(fault, n < 8 ? MediaInfoRecordFault::Layout : MediaInfoRecordFault::Length) << n;
    }
    Record longer;
    // Adding a char appends one zero byte, so the record is whole but followed by a byte too many.
    EXPECT_FALSE(media_info_from_bytes(bytes + '\0', longer.m, &fault));
    EXPECT_EQ(fault, MediaInfoRecordFault::Length);
    // Another build's record: its size in the first field.
    std::string other = bytes;
    // Flips one bit within the first eight bytes and keeps the length, so the fault can only be
    // told from the layout field.
    other[2] ^= 1;
    EXPECT_FALSE(media_info_from_bytes(other, longer.m, &fault));
    EXPECT_EQ(fault, MediaInfoRecordFault::Layout);
    // A string holding a NUL, a channel count past the masks it claims.
    std::string inner = bytes;
    // Overwrites the middle letter of the first "mkv" found, in the path or the extension,
    // whichever is written first; the total length is unchanged, so the text itself has to be
    // checked.
    inner[inner.find("mkv") + 1] = '\0';
    EXPECT_FALSE(media_info_from_bytes(inner, longer.m, &fault));
    EXPECT_EQ(fault, MediaInfoRecordFault::Text);
    std::string masks = bytes;
    // Steps over the eight characters of the description to the count of masks written right after
    // it.
    const size_t desc = masks.find("AC-3 5.1") + 8;
    masks[desc] = 7;  // the first track's count of masks, 6
    EXPECT_FALSE(media_info_from_bytes(masks, longer.m, &fault));
    EXPECT_EQ(fault, MediaInfoRecordFault::Masks);
    // The same target has just refused four inputs; it must still take a good one, and the fault
    // must go back to None instead of keeping the last refusal.
    EXPECT_TRUE(media_info_from_bytes(bytes, longer.m, &fault));
    EXPECT_EQ(fault, MediaInfoRecordFault::None);
}

// Bytes over a bool, as a process gone wrong may leave them (never loaded as a bool here).
void spoil_bool(bool *field, uint8_t byte) { memcpy(field, &byte, 1); }

// The record from a process that let FFmpeg read a hostile file is read only when each of its
// values is one the probe gives: a bool other than 0 or 1, an enumeration's value past its
// names, an index past its range, a name without its NUL, a count or rate past what the
// readers take read as nothing, the record then back to its defaults.
TEST(MediaInfo, BytesHoldingAValueTheProbeNeverGivesDoNotRead) {
    using Fault = MediaInfoRecordFault;
    // Each case changes a record that is otherwise valid. The first changes nothing and must read,
    // which shows that the refusals after it come from the changed value and not from the record
    // they start with.
    const struct {
        const char *name;
        void (*spoil)(MediaInfo *);
        Fault fault;  // None: read
    } cases[] = {
        {"as the probe gives it", [](MediaInfo *) {}, Fault::None},
        {"a bool of 2", [](MediaInfo *m) { spoil_bool(&m->have_video, 2); }, Fault::Bool},
        {"a bool of 255", [](MediaInfo *m) { spoil_bool(&m->is_hap, 255); }, Fault::Bool},
        {"a track's bool of 2", [](MediaInfo *m) { spoil_bool(&m->audio_tracks[1].is_valid, 2); }, Fault::Bool},
        {"a video reader between the names", [](MediaInfo *m) { m->video_src_type = MediaInfoVideoSrc(2); },
         Fault::Enumeration},
        {"an audio reader past the names", [](MediaInfo *m) { m->audio_src_type = MediaInfoAudioSrc(5); },
         Fault::Enumeration},
        {"a frame descriptor past the names",
         [](MediaInfo *m) { m->data_descriptor = VideoFrameDataDescriptor(VideoFrameUnknown + 1); },
         Fault::Enumeration},
        {"a pixel layout past the names", [](MediaInfo *m) { m->pix_fmt = PixFmt(kPixFmtCount); }, Fault::Enumeration},
        {"a sample format past the names",
         [](MediaInfo *m) { m->audio_tracks[0].format = AudioSampleFormat(AudioSampleFormat_Unsupported + 1); },
         Fault::Enumeration},
        {"a codec name without its NUL",
         [](MediaInfo *m) { memset(m->unsupported_video_codec, 'a', sizeof m->unsupported_video_codec); },
         Fault::CodecName},
        {"a chroma location past unknown", [](MediaInfo *m) { m->chroma_location = 7; }, Fault::Range},
        {"a matrix the scale node does not take", [](MediaInfo *m) { m->color_matrix = 2; }, Fault::Range},
        {"a rotation of 360 degrees", [](MediaInfo *m) { m->display_rotation = 360; }, Fault::Range},
        {"11 digits of a frame number", [](MediaInfo *m) { m->img_seq_digits = 11; }, Fault::Range},
        {"FFmpeg's pixel format below none", [](MediaInfo *m) { m->ff_pix_fmt = -2; }, Fault::Range},
        {"a jump of no number of seconds", [](MediaInfo *m) { m->timestamp_jumps = NAN; }, Fault::Range},
        {"65 channels", [](MediaInfo *m) { m->audio_tracks[1].nb_channels = 65; }, Fault::Range},
        {"a rate past the readers' on a track read", [](MediaInfo *m) { m->audio_tracks[0].frequency = 768001; },
         Fault::Range},
        {"a rate past the readers' on a track left out",
         [](MediaInfo *m) {
             // The same rate is refused on a valid track in the case above; with is_valid false
             // the limit on the rate does not apply, and the record reads.
             m->audio_tracks[0].is_valid = false;
             m->audio_tracks[0].frequency = 768001;
         },
         Fault::None},
        {"an endless track", [](MediaInfo *m) { m->audio_tracks[0].duration = INFINITY; }, Fault::Range},
    };
    Record defaults;
    const std::string fresh = media_info_to_bytes(defaults.m);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Record r;
        r.m->filepath = clone_str("/a/clip.mkv");
        r.m->ext = clone_str("mkv");
        r.m->video_src_type = MediaInfoVideoSrc_Ffmpeg;
        r.m->have_video = true;
        r.m->pix_fmt = PixFmt_YUV420;
        r.m->ff_pix_fmt = 0;
        r.m->color_matrix = 1;
        r.m->display_rotation = 270;
        r.m->audio_src_type = MediaInfoAudioSrc_Ffmpeg;
        add_track(r.m, 2, 48000, AudioSampleFormat_F32LE);
        r.m->audio_tracks[0].duration = 2.5;
        add_track(r.m, 1, 44100, AudioSampleFormat_S16LE);
        // Without masks, as a track whose channels the probe could not give.
        free(r.m->audio_tracks[1].channel_mapping);
        r.m->audio_tracks[1].channel_mapping = nullptr;
        // No channels goes with no masks here. The case of 65 channels changes this track, so its
        // count is refused as out of range, with no masks involved.
        r.m->audio_tracks[1].nb_channels = 0;
        c.spoil(r.m);
        Record back;
        back.m->codec_name = clone_str("old");
        Fault fault = Fault::None;
        // The writer puts the spoiled value into the bytes as it stands, so it is the reader that
        // has to find it.
        const bool read = media_info_from_bytes(media_info_to_bytes(r.m), back.m, &fault);
        EXPECT_EQ(read, c.fault == Fault::None);
        EXPECT_EQ(fault, c.fault);
        if (read)
            EXPECT_STREQ(back.m->filepath, "/a/clip.mkv");
        else
            EXPECT_TRUE(media_info_to_bytes(back.m) == fresh) << "not back to its defaults";
    }
}

// Tracks are matched by index and channels by position, as far as both records have them: old
// tracks of 6 channels onto new ones of 2 carry two masks each, and the third new track has no old
// one to take from.
TEST(MediaInfo, MappingCarriesOverToANewProbe) {
    Record old_r, new_r;
    add_track(old_r.m, 6, 48000, AudioSampleFormat_S16LE);
    add_track(old_r.m, 6, 48000, AudioSampleFormat_S16LE);
    old_r.m->audio_tracks[0].enable = false;
    for (uint32_t c = 0; c < 6; c++) {
        // Masks from 0x100 and 0x200 match no default of a six-channel track, the highest of which
        // is 0x20, and they tell which track and channel each one came from.
        old_r.m->audio_tracks[0].channel_mapping[c] = 0x100 + c;
        old_r.m->audio_tracks[1].channel_mapping[c] = 0x200 + c;
    }
    for (int i = 0; i < 3; i++) add_track(new_r.m, 2, 48000, AudioSampleFormat_S16LE);
    // Set against the default, so that a third track reset to enabled, rather than left alone,
    // would be noticed.
    new_r.m->audio_tracks[2].enable = false;
    copy_audio_mapping(new_r.m, old_r.m);
    const AudioInfo *t = new_r.m->audio_tracks;
    EXPECT_FALSE(t[0].enable);
    EXPECT_TRUE(t[1].enable);
    EXPECT_FALSE(t[2].enable);  // keeps its own
    // Channel 1 of old track 0, 0x100 + 1; the old masks for channels 2 to 5 have no place in a
    // stereo track.
    EXPECT_EQ(t[0].channel_mapping[1], 0x101u);
    EXPECT_EQ(t[1].channel_mapping[0], 0x200u);
    EXPECT_EQ(t[2].channel_mapping[0], 1u);
    EXPECT_EQ(t[2].channel_mapping[1], 2u);
}

}  // namespace
