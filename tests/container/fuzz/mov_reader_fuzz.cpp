// libFuzzer target for the MOV reader: the walk over what a file claims (and the compressed
// movie it keeps), the container walk, the track tables, the frame index and the audio reads
// on arbitrary bytes. Built only by scripts/fuzz.sh (clang); crashes it finds are kept in
// tests/container/fuzz/inputs/mov_reader/ and replayed by ctest.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container/fuzz/scratch_file.h"
#include "container/mov/mov_reader.h"
#include "platform/core/errors.h"
#include "platform/core/file_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The reader takes a path, so every input is written to a file first.
    static const std::string path = fuzz_target::scratch_path("reader.mov");
    if (!fuzz_target::write_scratch(path, data, size)) return 0;
    // The first byte picks the option bits, so every path of the index build is reached.
    const uint64_t options[] = {0, MOV_FLAG_VFR_KEEP_SAMPLES, MOV_FLAG_VFR_LIMIT_FPS, MOV_FLAG_DESCRIBE_ONLY};
    MovReaderParams p;
    p.path = path.c_str();
    p.mov_intra_demuxer_flags = size ? options[data[size - 1] & 3] : 0;
    p.max_vfr_to_cfr_fps = ZRational{30, 1};
    try {
        // With the compressed movie kept (in a memory file), and searched for on its own.
        std::shared_ptr<const MovPlainMovie> plain;
        mov_check_file_claims(path.c_str(), &plain);
        mov_plain_movie(path.c_str());
    } catch (const ProcessError &) {
    } catch (const std::bad_alloc &) {}
    MovReader r;
    try {
        mov_reader_open(&r, &p);
        std::vector<uint8_t> buf;
        for (uint32_t t = 0; t < r.nb_audio_tracks; t++) {
            const MovAudioTrack &a = r.audio_tracks[t];
            if (!a.pcm_supported || a.bytes_per_frame > 64) continue;
            buf.resize(size_t(a.bytes_per_frame) * 256);
            try {
                mov_reader_read_audio(&r, buf.data(), t, 0, 256);
                if (a.nb_samples > 100) mov_reader_read_audio(&r, buf.data(), t, a.nb_samples - 100, 256);
            } catch (const ProcessError &) {}
        }
        if (r.seek_table && r.nb_frames) {
            const MovSeekEntry e = mov_reader_frame_entry(&r, r.nb_frames - 1);
            if (e.size <= (1u << 20)) {
                buf.resize(e.size);
                file_read_at(r.file, buf.data(), e.offset, e.size);
            }
        }
    } catch (const ProcessError &) {
    } catch (const std::bad_alloc &) {}
    mov_reader_close(&r);
    return 0;
}
