#!/usr/bin/env bash
# Whole renders of ProRes clips with sound (pans across photographs): our executable (HAP
# fast, normal and slow, HAP Q normal) against the ffmpeg tool's HAP encoder (-format hap and
# hap_q, 8 chunks), side by side in one run. For each clip it first times the ffmpeg tool
# decoding the clip to RGBA alone: a renderer that decodes with FFmpeg cannot go below that
# floor. Each line gives frames per second (wall clock), the time against that floor, the
# CPU time over the wall time (also less the executable's start-up, timed first on its
# own: loading the libraries is one thread's work that every run pays once), and the
# PSNR of the result against the source in rgb24: "PSNR" with the ffmpeg tool's default
# conversion, "fci" with the source's chroma upsampled as our renderer does (bilinear, full
# horizontal interpolation), "truth" against the same pan made in RGB without the 4:2:2
# coding (which conversion of the source is right does not matter there). The clips are
# tagged BT.709.
#
#   bench/render_vs_ffmpeg.sh [seconds] [photo...]
#
# Clips: a 1920x1080 pan of each photo (default coffee.png and chelsea.png of the shared test
# data) and a 3840x2160 pan of the first one. The slow quality runs on the first second of
# each clip only (SLOW_SECONDS, 0 leaves it out). CORES=N pins every process to the first N
# processors (taskset), so that CPU time over wall time can be read against N; the line
# "burner" shows what N busy loops get at that moment on a shared machine. EXE=path runs
# another build of ours (to compare two builds on the same clips). H264=1 adds a 1920x1080
# pan of the first photo in H.264 4:2:0 (8 bits, as cameras and phones record), without the
# slow lines.
#
# LONG_GOP=1 times instead the sources whose decoding sets the pace, long-GOP and single-slice
# as users have them: H.264 (x264's defaults, one slice a picture) at 1920x1080 about 20 Mb/s
# and at 3840x2160, HEVC (x265) at 1920x1080, and MPEG-4 Part 2 with B-frames in AVI at
# 1920x1080. Each against its decode floor and the ffmpeg tool's HAP encoder, HAP fast, the
# best of REPEAT runs (default 2) taken side by side; BASE_EXE=path adds another build of
# ours to the same runs (the round before).
#
# LATE_DAMAGE=1 times instead damages in a long file (40 s unless the seconds are given): the
# 1920x1080 H.264 and HEVC clips of LONG_GOP (a key picture every 250), intact and with random
# bytes in one packet: a P picture at a tenth, at half (the first after a key picture there)
# and at nine tenths of the packets, and the last key picture; ours (and BASE_EXE's) against
# the intact render's time, best of REPEAT runs.
# Run by hand, on an idle machine, after a Release build (./test.sh or ./run.sh --help).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-$([ -n "${LATE_DAMAGE:-}" ] && echo 40 || echo 10)}
shift || true
photos=("$@")
[ ${#photos[@]} -gt 0 ] || photos=(../shared/testdata/photos/coffee.png ../shared/testdata/photos/chelsea.png)
slow_seconds=${SLOW_SECONDS:-1}
exe=${EXE:-$PWD/build/zelqa_hap_encoder}
[ -x "$exe" ] || { echo "build first: $exe is missing" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

pin=()
if [ -n "${CORES:-}" ]; then
  pin=(taskset -c "0-$((CORES - 1))")
fi

make_clip() {  # photo width height seconds output [h264] (and output.truth.mkv, the RGB pan)
  local w=$2 h=$3 s=$4
  local pan="scale=$((w * 3 / 2)):$((h * 16 / 9)):flags=lanczos,crop=$w:$h:x='(in_w-out_w)*t/$s':y='(in_h-out_h)*t/$s'"
  local format=yuv422p10le codec=(-c:v prores_ks -profile:v 2)
  if [ "${6:-}" = h264 ]; then
    format=yuv420p
    codec=(-c:v libx264 -preset medium -crf 18)
  fi
  ffmpeg -v error -nostdin -y -loop 1 -framerate 25 -i "$1" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" \
    -filter_complex "[0:v]$pan,scale=out_color_matrix=bt709,format=$format,setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709[v]" \
    -map '[v]' -map 1:a -t "$s" "${codec[@]}" -c:a pcm_s16le -ac 2 "$5"
  ffmpeg -v error -nostdin -y -loop 1 -framerate 25 -i "$1" -filter_complex "[0:v]$pan,format=rgb24[v]" \
    -map '[v]' -t "$s" -c:v ffv1 "$5.truth.mkv"
}

now() { date +%s.%N; }
to_seconds() { sed -E 's/([0-9]+)m([0-9.]+)s/\1 \2/' | awk '{print $1 * 60 + $2}'; }
# Runs a command (pinned when asked), leaving its wall and CPU seconds in $wall and $cpu.
timed() {
  local t0 t1 line
  t0=$(now)
  line=$( ("${pin[@]}" "$@" >"$tmp/log.txt" 2>&1; times) | tail -1)
  t1=$(now)
  wall=$(echo "$t1 - $t0" | bc -l)
  local u s
  u=$(echo "$line" | awk '{print $1}' | to_seconds)
  s=$(echo "$line" | awk '{print $2}' | to_seconds)
  cpu=$(echo "$u + $s" | bc -l)
}
psnr_of() {  # output source source-filter [seconds of the source]
  ffmpeg -nostdin -i "$1" ${4:+-t "$4"} -i "$2" \
    -lavfi "[0:v]format=rgb24[a];[1:v]$3format=rgb24[b];[a][b]psnr" -f null - 2>&1 |
    sed -n 's/.*average:\([0-9.inf]*\).*/\1/p' | tail -1
}
report() {  # name frames output source truth
  local psnr="" fci="" truth=""
  if [ -n "${3:-}" ]; then
    psnr="PSNR $(psnr_of "$3" "$4" "") dB"
    fci="fci $(psnr_of "$3" "$4" "scale=flags=bilinear+full_chroma_int,") dB"
    truth="truth $(psnr_of "$3" "$5" "" "$(echo "$2 / 25" | bc -l)") dB"
  fi
  # The CPU over wall time of the run less the executable's start-up (see startup below).
  local w0=${startup_wall[$tool]} c0=${startup_cpu[$tool]}
  printf '  %-22s %7.1f fps %7.2f s  %5.2fx floor  CPU/wall %4.2f (%4.2f less start-up)  %s  %s  %s\n' "$1" \
    "$(echo "$2 / $wall" | bc -l)" "$wall" "$(echo "$wall / $floor" | bc -l)" "$(echo "$cpu / $wall" | bc -l)" \
    "$(echo "($cpu - $c0) / ($wall - $w0)" | bc -l)" "$psnr" "$fci" "$truth"
}

# Start-up of an executable: loading its libraries (FFmpeg's brings some 150, relocated
# before main) and exiting, one thread, timed on a run that does nothing else (the
# fastest of five). Every render pays it once; "less start-up" leaves it out, which
# shows how busy the cores are while frames go through.
declare -A startup_wall startup_cpu
startup() {  # tool command...
  local tool=$1 best_wall="" best_cpu=0 i
  shift
  for i in 1 2 3 4 5; do
    timed "$@"
    if [ -z "$best_wall" ] || [ "$(echo "$wall < $best_wall" | bc -l)" = 1 ]; then
      best_wall=$wall
      best_cpu=$cpu
    fi
  done
  startup_wall[$tool]=$best_wall
  startup_cpu[$tool]=$best_cpu
  printf '  %-22s %7.3f s wall, %5.3f s CPU\n' "start-up of $tool" "$best_wall" "$best_cpu"
}

burner() {
  local n=${CORES:-$(nproc)}
  timed bash -c "for i in \$(seq $n); do timeout 2 sh -c 'while :; do :; done' & done; wait"
  printf '  %-22s %d busy loops: CPU/wall %4.2f\n' "burner" "$n" "$(echo "$cpu / $wall" | bc -l)"
}

run_clip() {  # label source frames short-source short-frames
  local src=$2 frames=$3
  echo "$1"
  burner
  timed ffmpeg -v error -nostdin -i "$src" -pix_fmt rgba -f null -
  floor=$wall
  tool=ffmpeg
  report "ffmpeg decode to rgba" "$frames"
  local name opts
  for name in fast normal q_normal; do
    case $name in
      fast) opts=() ;;
      normal) opts=(-enc_quality normal) ;;
      q_normal) opts=(-codec hapq -enc_quality normal) ;;
    esac
    rm -f "$tmp/ours.mov"
    timed "$exe" --cmd_line_render -i "$src" -o "$tmp/ours.mov" "${opts[@]}"
    tool=ours
    report "ours HAP ${name/q_/Q }" "$frames" "$tmp/ours.mov" "$src" "$src.truth.mkv"
  done
  local format
  for format in hap hap_q; do
    timed ffmpeg -v error -nostdin -y -i "$src" -c:v hap -format "$format" -chunks 8 -c:a copy "$tmp/ff.mov"
    tool=ffmpeg
    report "ffmpeg $format" "$frames" "$tmp/ff.mov" "$src" "$src.truth.mkv"
  done
  if [ -n "$4" ]; then
    # The floor of the short clip, for the slow lines.
    timed ffmpeg -v error -nostdin -i "$4" -pix_fmt rgba -f null -
    floor=$wall
    for name in slow q_slow; do
      case $name in
        slow) opts=(-enc_quality slow) ;;
        q_slow) opts=(-codec hapq -enc_quality slow) ;;
      esac
      rm -f "$tmp/ours.mov"
      timed "$exe" --cmd_line_render -i "$4" -o "$tmp/ours.mov" "${opts[@]}"
      tool=ours
      report "ours HAP ${name/q_/Q } (${slow_seconds} s)" "$5" "$tmp/ours.mov" "$4" "$2.truth.mkv"
    done
  fi
}

# Best of REPEAT runs, side by side: each line's command runs once a round.
run_long_gop_clip() {  # label source frames
  local src=$2 frames=$3 round k
  local -a names=("ffmpeg decode to rgba" "ours HAP fast") best=()
  [ -n "${BASE_EXE:-}" ] && names+=("base HAP fast")
  names+=("ffmpeg hap")
  echo "$1"
  burner
  for round in $(seq "${REPEAT:-2}"); do
    for k in "${!names[@]}"; do
      case ${names[$k]} in
        "ffmpeg decode to rgba") timed ffmpeg -v error -nostdin -i "$src" -pix_fmt rgba -f null - ;;
        "ours HAP fast") rm -f "$tmp/ours.mov"; timed "$exe" --cmd_line_render -i "$src" -o "$tmp/ours.mov" ;;
        "base HAP fast") rm -f "$tmp/base.mov"; timed "$BASE_EXE" --cmd_line_render -i "$src" -o "$tmp/base.mov" ;;
        "ffmpeg hap") timed ffmpeg -v error -nostdin -y -i "$src" -c:v hap -format hap -chunks 8 -an "$tmp/ff.mov" ;;
      esac
      if [ -z "${best[$k]:-}" ] || [ "$(echo "$wall < ${best[$k]%% *}" | bc -l)" = 1 ]; then best[$k]="$wall $cpu"; fi
    done
  done
  floor=${best[0]%% *}
  for k in "${!names[@]}"; do
    wall=${best[$k]%% *}
    cpu=${best[$k]##* }
    printf '  %-22s %7.1f fps %7.2f s  %5.2fx floor  CPU/wall %4.2f\n' "${names[$k]}" \
      "$(echo "$frames / $wall" | bc -l)" "$wall" "$(echo "$wall / $floor" | bc -l)" "$(echo "$cpu / $wall" | bc -l)"
  done
  if [ -n "${BASE_EXE:-}" ] && ! cmp -s "$tmp/ours.mov" "$tmp/base.mov"; then echo "  (ours and base differ)"; fi
}

make_long_gop_clip() {  # photo width height seconds output codec-options...
  local w=$2 h=$3 s=$4 out=$5
  shift 5
  local pan="scale=$((w * 3 / 2)):$((h * 16 / 9)):flags=lanczos,crop=$w:$h:x='(in_w-out_w)*t/$s':y='(in_h-out_h)*t/$s'"
  ffmpeg -v error -nostdin -y -loop 1 -framerate 25 -i "${photos[0]}" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
    -filter_complex "[0:v]$pan,format=yuv420p[v]" -map '[v]' -map 1:a -t "$s" "$@" "$out"
}

# Random bytes (seeded) in a clip's video packet, past its first 16 bytes: the first P picture
# from a fraction of the packets on (a B picture where the clip has no P picture there), or
# (key) the last key picture.
damage_packet() {  # input output fraction|key
  python3 - "$1" "$2" "$3" <<'PY'
import random, subprocess, sys
src, dst, where = sys.argv[1:4]
rows = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries', 'packet=pos,size,flags',
                       '-of', 'csv=p=0', src], capture_output=True, text=True).stdout.split()
packets = [r.split(',') for r in rows if r.count(',') >= 2]  # size,pos,flags
types = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries', 'frame=pict_type,pkt_pos',
                        '-of', 'csv=p=0', src], capture_output=True, text=True).stdout.split()
kinds = {}
for t in types:
    a, b = t.split(',')[:2]
    kind, pos = (a, b) if a.isalpha() else (b, a)
    kinds[pos] = kind
if where == 'key':
    n = [i for i, p in enumerate(packets) if 'K' in p[2]][-1]
else:
    first = int(len(packets) * float(where))
    later = [i for i in range(first, len(packets)) if 'K' not in packets[i][2]]
    n = next((i for i in later if kinds.get(packets[i][1]) == 'P'), later[0])
size, pos, _ = packets[n]
data = bytearray(open(src, 'rb').read())
r = random.Random(7)
for i in range(int(pos) + 16, int(pos) + int(size)):
    data[i] = r.randrange(256)
open(dst, 'wb').write(data)
print(f'  damaged: packet {n} of {len(packets)} (a {kinds.get(pos, "?")} picture, {size} bytes)')
PY
}

run_damage_clip() {  # label frames source damaged-sources...
  local label=$1 frames=$2 src=$3 round k
  shift 3
  local -a files=("$src" "$@") names=() exes=() best=()
  for k in "${!files[@]}"; do
    names+=("ours ${tags[$k]}")
    exes+=("$exe")
    if [ -n "${BASE_EXE:-}" ]; then
      names+=("base ${tags[$k]}")
      exes+=("$BASE_EXE")
    fi
  done
  local per=1
  [ -n "${BASE_EXE:-}" ] && per=2
  echo "$label"
  burner
  for round in $(seq "${REPEAT:-2}"); do
    for k in "${!names[@]}"; do
      rm -f "$tmp/damage.mov"
      timed "${exes[$k]}" --cmd_line_render -i "${files[$((k / per))]}" -o "$tmp/damage.mov"
      if [ -z "${best[$k]:-}" ] || [ "$(echo "$wall < ${best[$k]}" | bc -l)" = 1 ]; then best[$k]=$wall; fi
    done
  done
  for k in "${!names[@]}"; do
    local intact=${best[$((k % per))]}
    printf '  %-22s %7.1f fps %7.2f s  %5.2fx intact\n' "${names[$k]}" "$(echo "$frames / ${best[$k]}" | bc -l)" \
      "${best[$k]}" "$(echo "${best[$k]} / $intact" | bc -l)"
  done
}

if [ -n "${LATE_DAMAGE:-}" ]; then
  frames=$((seconds * 25))
  echo "$frames frames per clip${CORES:+, pinned to $CORES processors}, best of ${REPEAT:-2}"
  tags=(intact "P at 1/10" "P at 1/2" "P at 9/10" "last key")
  for codec in h264 hevc; do
    if [ $codec = h264 ]; then
      make_long_gop_clip "${photos[0]}" 1920 1080 "$seconds" "$tmp/$codec.mp4" \
        -c:v libx264 -preset medium -b:v 20M -maxrate 24M -bufsize 40M -c:a aac
      label="1920x1080 H.264 20 Mb/s"
    else
      make_long_gop_clip "${photos[0]}" 1920 1080 "$seconds" "$tmp/$codec.mp4" \
        -c:v libx265 -preset fast -b:v 10M -x265-params log-level=none -tag:v hvc1 -c:a aac
      label="1920x1080 HEVC 10 Mb/s"
    fi
    damaged=()
    for where in 0.1 0.5 0.9 key; do
      damage_packet "$tmp/$codec.mp4" "$tmp/${codec}_$where.mp4" "$where"
      damaged+=("$tmp/${codec}_$where.mp4")
    done
    run_damage_clip "$label, damaged in one packet" "$frames" "$tmp/$codec.mp4" "${damaged[@]}"
  done
  exit 0
fi

if [ -n "${LONG_GOP:-}" ]; then
  frames=$((seconds * 25))
  echo "$frames frames per clip${CORES:+, pinned to $CORES processors}, best of ${REPEAT:-2}"
  make_long_gop_clip "${photos[0]}" 1920 1080 "$seconds" "$tmp/h264.mp4" \
    -c:v libx264 -preset medium -b:v 20M -maxrate 24M -bufsize 40M -c:a aac
  run_long_gop_clip "1920x1080 H.264 20 Mb/s" "$tmp/h264.mp4" "$frames"
  make_long_gop_clip "${photos[0]}" 3840 2160 "$seconds" "$tmp/h264_uhd.mp4" \
    -c:v libx264 -preset fast -b:v 60M -maxrate 80M -bufsize 120M -c:a aac
  run_long_gop_clip "3840x2160 H.264 60 Mb/s" "$tmp/h264_uhd.mp4" "$frames"
  make_long_gop_clip "${photos[0]}" 1920 1080 "$seconds" "$tmp/hevc.mp4" \
    -c:v libx265 -preset fast -b:v 10M -x265-params log-level=none -tag:v hvc1 -c:a aac
  run_long_gop_clip "1920x1080 HEVC 10 Mb/s" "$tmp/hevc.mp4" "$frames"
  make_long_gop_clip "${photos[0]}" 1920 1080 "$seconds" "$tmp/mpeg4.avi" \
    -c:v mpeg4 -q:v 3 -bf 2 -g 250 -c:a libmp3lame
  run_long_gop_clip "1920x1080 MPEG-4 Part 2 AVI" "$tmp/mpeg4.avi" "$frames"
  exit 0
fi

frames=$((seconds * 25))
short_frames=$((slow_seconds * 25))
echo "$frames frames per clip${CORES:+, pinned to $CORES processors}"
startup ours "$exe" --version
startup ffmpeg ffmpeg -v error -nostdin -version
i=0
for photo in "${photos[@]}"; do
  make_clip "$photo" 1920 1080 "$seconds" "$tmp/src$i.mov"
  short=""
  if [ "$slow_seconds" -gt 0 ]; then
    short="$tmp/short$i.mov"
    ffmpeg -v error -nostdin -y -i "$tmp/src$i.mov" -t "$slow_seconds" -c copy "$short"
  fi
  run_clip "1920x1080 $(basename "$photo")" "$tmp/src$i.mov" "$frames" "$short" "$short_frames"
  rm -f "$tmp/src$i.mov" "$tmp/src$i.mov.truth.mkv" "$short"
  i=$((i + 1))
done
if [ -n "${H264:-}" ]; then
  make_clip "${photos[0]}" 1920 1080 "$seconds" "$tmp/h264.mov" h264
  run_clip "1920x1080 H.264 4:2:0 $(basename "${photos[0]}")" "$tmp/h264.mov" "$frames" "" 0
  rm -f "$tmp/h264.mov" "$tmp/h264.mov.truth.mkv"
fi
make_clip "${photos[0]}" 3840 2160 "$seconds" "$tmp/uhd.mov"
run_clip "3840x2160 $(basename "${photos[0]}")" "$tmp/uhd.mov" "$frames" "" 0
