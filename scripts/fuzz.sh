#!/usr/bin/env bash
# Builds one libFuzzer target with clang (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs it by hand. Not part of the gcc build or of ./test.sh.
#   scripts/fuzz.sh TARGET [SECONDS] [extra libFuzzer options...]
# TARGET: mov_reader (MOV reader), mov_demuxer (MOV frame demuxer), hap_frame (HAP frame
#         parser and texture unpacking), notchlc (Notch LC decoder), bc7 (BC7 block decoder),
#         wav_reader (WAV and RF64 reader), wav_source (WAV audio source), mov_pcm_source
#         (MOV PCM audio source), media_probe (media probe), image_seq_name (image-sequence
#         name parser), image_header (PNG, JPEG and TIFF headers), image_decode (their
#         decode nodes), ff_video_source (FFmpeg video source: probe, demux and decode),
#         ff_intra_decode (FFmpeg's decoding of MOV samples), ff_audio_source (FFmpeg audio
#         source: probe, demux and decode); setting_reader, crop_list_reader, expression,
#         prefs_reader, presets_export_reader, json_exchange_reader and settings_files go to
#         fuzz_settings.sh; queue_reader (render-queue file) goes to fuzz_queue.sh.
# The corpus grows in build-fuzz/TARGET/corpus; a crash is written to build-fuzz/TARGET/.
# Inputs worth keeping (crashes once fixed, small ones reaching new code) go to inputs/TARGET/
# beside the harness (tests/container/fuzz/ or tests/pipeline/fuzz/), where ctest replays
# them; the settings and queue scripts say where theirs go.
# Several targets may run at once (one process each).
set -euo pipefail
cd "$(dirname "$0")/.."
usage() { sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
[ $# -ge 1 ] || usage
target=$1
shift
case "$target" in
  setting_reader | crop_list_reader | expression | prefs_reader | presets_export_reader | json_exchange_reader | \
    settings_files) exec scripts/fuzz_settings.sh "$target" "$@" ;;
  queue_reader) exec scripts/fuzz_queue.sh "$@" ;;
esac
seconds=${1:-120}
shift || true

if ! command -v clang++ >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q clang
  else
    echo "clang++ is needed: apt-get install clang" >&2
    exit 1
  fi
fi

# The targets are built in a clang tree of their own (build-fuzz/tree, CMake's ZELQA_FUZZ), each
# linked with the library its replay test links: a file the code under test comes to need
# is built as the program builds it. One build of the tree at a time.
case "$target" in
  mov_reader | mov_demuxer | hap_frame | notchlc | bc7) harness=tests/container/fuzz/${target}_fuzz.cpp ;;
  wav_reader | wav_source | mov_pcm_source | media_probe | image_seq_name | image_header | image_decode | \
    ff_video_source | ff_intra_decode | ff_audio_source | media_info_record) harness=tests/pipeline/fuzz/${target}_fuzz.cpp ;;
  *) echo "unknown target: $target" >&2; usage ;;
esac
out=build-fuzz/$target
tree=build-fuzz/tree
mkdir -p "$out/corpus" "$tree"
(
  flock 9
  if [ ! -f "$tree/build.ninja" ]; then
    args=(-S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
          -DZELQA_SANITIZE=ON -DZELQA_FUZZ=ON -DZELQA_PCH=OFF -DZELQA_TEST_UNITY=OFF
          -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link)
    if command -v ccache >/dev/null 2>&1; then
      args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake "${args[@]}" >/dev/null
  fi
  cmake --build "$tree" --target "${target}_fuzz" fuzz_seeds -- -j"${FUZZ_BUILD_JOBS:-4}"
) 9>"$tree.lock"

# Seeds, once: small files made by the ffmpeg tool for the file readers, frames and blocks
# made by tests/container/fuzz/fuzz_seeds.cpp for the others; then the kept inputs.
# Seeds of the targets that read an option byte after the file get one (the image seeds
# the bytes that pick the reader and the decode size). Every seed fits -max_len=65536.
if [ ! -e "$out/corpus/.seeded" ]; then
  ff() { ffmpeg -v error -nostdin -y "$@"; }
  c=$out/corpus
  case $target in mov_* | wav_* | media_probe | image_header | image_decode | ff_*)
    command -v ffmpeg >/dev/null 2>&1 || { echo "ffmpeg is needed for the seeds" >&2; exit 1; } ;;
  esac
  tmp=$(mktemp -d)
  # with_byte FILE BYTE...: the file, then the bytes (octal escapes), into the corpus.
  with_byte() { local f=$1; shift; for b in "$@"; do { cat "$f"; printf "\\$b"; } > "$c/$(basename "$f").$b"; done; }
  wavs() {
    ff -f lavfi -i sine=duration=0.02 -c:a pcm_s16le "$tmp/s16.wav"
    ff -f lavfi -i sine=duration=0.02 -ac 6 -c:a pcm_f32le "$tmp/f32_6ch.wav"
    ff -f lavfi -i sine=duration=0.02 -c:a pcm_s24le -rf64 always "$tmp/rf64.wav"
    ff -f lavfi -i sine=duration=0.01:sample_rate=8000 -c:a pcm_u8 "$tmp/u8.wav"
  }
  movs() {
    src="-f lavfi -i testsrc2=size=32x16:rate=25"
    ff $src -frames:v 4 -c:v hap "$tmp/hap.mov"
    ff $src -f lavfi -i sine=duration=0.3 -frames:v 4 -c:v hap -c:a pcm_s24le -timecode 01:00:00:00 "$tmp/hap_audio_tc.mov"
    ff $src -f lavfi -i sine=duration=0.1:sample_rate=8000 -frames:v 3 -c:v rawvideo -pix_fmt uyvy422 -c:a pcm_f32be \
       -ac 6 "$tmp/uyvy_lpcm.mov"
    ff $src -frames:v 2 -c:v v210 "$tmp/v210.mov"
    ff -f lavfi -i testsrc2=size=32x16:rate=60 -frames:v 12 -vf "setpts='if(lt(N,6),N/60,0.1+(N-6)/20)/TB'" \
       -fps_mode passthrough -c:v hap "$tmp/vfr.mov"
  }
  case $target in
    wav_reader) wavs; cp "$tmp"/*.wav "$c/" ;;
    wav_source) wavs; for f in "$tmp"/*.wav; do with_byte "$f" 000 012 111 300; done ;;
    mov_reader) movs; cp "$tmp"/*.mov "$c/" ;;
    mov_demuxer) movs; for f in "$tmp"/*.mov; do with_byte "$f" 000 001 007 050 200; done ;;
    mov_pcm_source)
      movs
      src="-f lavfi -i testsrc2=size=32x16:rate=25 -f lavfi -i sine=duration=0.2:sample_rate=8000"
      ff $src -frames:v 5 -c:v hap -c:a pcm_s16le "$tmp/s16.mov"
      ff $src -frames:v 5 -c:v hap -c:a pcm_s16be -ac 2 "$tmp/s16be.mov"
      ff $src -frames:v 5 -c:v hap -c:a pcm_u8 "$tmp/u8.mov"
      ff $src -map 0:v -map 1:a -map 1:a -frames:v 5 -c:v hap -c:a pcm_s32le "$tmp/two_tracks.mov"
      for f in "$tmp"/*.mov; do with_byte "$f" 001 000 003 013 145; done ;;
    media_probe)
      movs; wavs
      ff -f lavfi -i testsrc2=size=16x16 -frames:v 1 "$tmp/a.png"
      ff -f lavfi -i testsrc2=size=16x16 -frames:v 1 "$tmp/a.jpg"
      ff -f lavfi -i testsrc2=size=16x16 -frames:v 1 "$tmp/a.tiff"
      ff -f lavfi -i testsrc2=size=32x16:rate=25 -frames:v 2 -c:v mjpeg "$tmp/mjpeg.avi"
      for f in "$tmp"/*.mov; do with_byte "$f" 000 001 010 020; done
      for f in "$tmp"/*.wav; do with_byte "$f" 002; done
      # Ogg pages read by the probe's gap finder: Theora with Vorbis, under a name FFmpeg reads.
      ff -f lavfi -i testsrc2=size=32x16:rate=25 -f lavfi -i sine=duration=0.3 -frames:v 6 -c:v libtheora -c:a libvorbis \
         "$tmp/theora_vorbis.ogg"
      with_byte "$tmp/a.png" 003; with_byte "$tmp/a.jpg" 004; with_byte "$tmp/a.tiff" 005; with_byte "$tmp/mjpeg.avi" 007
      with_byte "$tmp/theora_vorbis.ogg" 007 ;;
    ff_video_source)
      movs
      src="-f lavfi -i testsrc2=size=32x16:rate=25"
      ff $src -frames:v 3 -c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le "$tmp/prores4444.mov"
      ff $src -frames:v 3 -c:v libx264 -g 2 -pix_fmt yuv420p "$tmp/h264.mp4"
      ff $src -frames:v 3 -c:v mjpeg "$tmp/mjpeg.avi"
      ff $src -frames:v 3 -c:v ffv1 -pix_fmt yuv444p10le "$tmp/ffv1.mkv"
      ff $src -frames:v 3 -c:v mpeg4 -vf "setpts=N*N" -fps_mode passthrough "$tmp/mpeg4.mkv"
      ff $src -f lavfi -i sine=duration=0.2 -frames:v 4 -c:v wmv2 -c:a wmav2 "$tmp/wmv2.asf"
      ff $src -frames:v 4 -c:v libx264 -bf 0 -pix_fmt yuv420p "$tmp/h264.asf"
      # Reference follower and frame numbers: x264's pyramid (frame numbers of 4 bits wrap),
      # VP9 with hidden alt-ref frames in superframes, Ogg pages of Theora.
      ff -f lavfi -i testsrc2=size=32x16:rate=25 -frames:v 20 -c:v libx264 -x264-params bframes=3:b-pyramid=normal:ref=3 \
         -pix_fmt yuv420p "$tmp/h264_pyramid.mkv"
      ff $src -frames:v 10 -c:v libvpx-vp9 -auto-alt-ref 1 -lag-in-frames 8 -b:v 100k "$tmp/vp9_altref.webm"
      ff $src -frames:v 6 -c:v libtheora "$tmp/theora.ogg"
      for f in "$tmp"/*.mov; do with_byte "$f" 000 044 140 220; done
      with_byte "$tmp/h264.mp4" 003 103 213; with_byte "$tmp/mjpeg.avi" 002 036
      with_byte "$tmp/ffv1.mkv" 001 015; with_byte "$tmp/mpeg4.mkv" 001 301
      with_byte "$tmp/wmv2.asf" 000 100; with_byte "$tmp/h264.asf" 000 300
      with_byte "$tmp/h264_pyramid.mkv" 001 101; with_byte "$tmp/vp9_altref.webm" 001 101
      with_byte "$tmp/theora.ogg" 001 101 ;;
    ff_audio_source)
      # Option bytes: bits 0-2 the extension (mov, mp4, mkv, ogg, m4a, mp3, wav, avi), bits 3-4 reads - 1.
      sine="-f lavfi -i sine=duration=0.3:sample_rate=8000"
      ff $sine -c:a aac -movflags +faststart "$tmp/aac.mp4"
      head -c $(($(stat -c %s "$tmp/aac.mp4") * 2 / 3)) "$tmp/aac.mp4" > "$tmp/aac_cut.mp4"
      ff $sine -c:a adpcm_ima_qt "$tmp/ima4.mov"
      ff $sine -c:a libmp3lame "$tmp/a.mp3"
      ff -f lavfi -i sine=duration=0.3 -c:a libopus "$tmp/opus.mkv"
      ff $sine -c:a libvorbis "$tmp/vorbis.ogg"
      ff -f lavfi -i sine=duration=0.1:sample_rate=8000 -ac 2 -c:a pcm_s16le "$tmp/pcm.mkv"
      ff $sine -f lavfi -i sine=duration=0.2:sample_rate=11025 -map 0 -map 1 -c:a:0 flac -c:a:1 pcm_u8 "$tmp/two.mkv"
      with_byte "$tmp/aac.mp4" 001 004 031; with_byte "$tmp/aac_cut.mp4" 001 011; with_byte "$tmp/ima4.mov" 000 030
      with_byte "$tmp/a.mp3" 005 026; with_byte "$tmp/opus.mkv" 002 023; with_byte "$tmp/vorbis.ogg" 003 012
      with_byte "$tmp/pcm.mkv" 002 007; with_byte "$tmp/two.mkv" 042 102 212 ;;
    ff_intra_decode)
      # Samples written one after another by the raw muxer: one frame, one sample.
      sample() { local name=$1 size=$2 opt=$3 size_opt=$4; shift 4
        ff -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v 1 "$@" -f rawvideo "$tmp/$name"
        { cat "$tmp/$name"; printf "\\$opt\\$size_opt"; } > "$c/$name"; }
      for profile in 0 1 2 3; do sample "prores$profile" 32x16 "00$((3 - profile))" 010 -c:v prores_ks -profile:v $profile; done
      sample prores4444 32x16 005 013 -c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le
      sample prores4444_rgba 33x17 045 003 -c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le
      sample jpeg422 32x16 007 010 -c:v mjpeg -pix_fmt yuvj422p
      sample jpeg420 48x48 110 007 -c:v mjpeg -pix_fmt yuvj420p
      sample dnxhr_lb 256x120 023 016 -c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p
      sample dnxhr_444 256x120 025 006 -c:v dnxhd -profile:v dnxhr_444 -pix_fmt yuv444p10le ;;
    media_info_record) ;;  # its kept inputs: records of real files
    image_seq_name)
      printf '/shots/take_0042.png\ntake_0041.png\ntake_0043.png\ntake_0045.png\ntake_0039.png' > "$c/gaps"
      printf 'clip.tif\nclip.tif' > "$c/single"
      printf '/a/b/9.jpg\n10.jpg\n8.jpg\n7.jpg' > "$c/short"
      printf '/a/x4294967295.png\nx4294967294.png\nx0000000000.png' > "$c/edge" ;;
    image_header | image_decode)
      i=0
      for ext in png jpg tiff; do
        ff -f lavfi -i testsrc2=size=16x16 -frames:v 1 "$tmp/a.$ext"
        if [ "$target" = image_header ]; then
          { cat "$tmp/a.$ext"; printf "\\$(printf %o $i)"; } > "$c/a.$ext"
        else
          { cat "$tmp/a.$ext"; printf '\017'; printf "\\$(printf %o $i)"; } > "$c/a.$ext"
        fi
        i=$((i + 1))
      done ;;
    *)
      "$tree/fuzz/fuzz_seeds" "$target" "$out/corpus" ;;
  esac
  rm -rf "$tmp"
  touch "$out/corpus/.seeded"
fi
kept=$(dirname "$harness")/inputs/$target
if [ -d "$kept" ]; then
  cp -n "$kept"/* "$out/corpus/" 2>/dev/null || true
fi

# The targets that read through a path write their inputs in a folder of this run.
. scripts/fuzz_scratch.sh
# A quarantine of 32 MiB instead of 256: on a machine where page faults are dear, touching
# fresh pages for every allocation cost more than the parse; it still holds the frees of
# thousands of runs.
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:detect_leaks=1:quarantine_size_mb=32}
# An input that runs longer than -timeout seconds is reported as a hang, and kept.
"$tree/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
  -close_fd_mask=1 -artifact_prefix="$out/" "$@" "$out/corpus"
