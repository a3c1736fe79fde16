#!/usr/bin/env bash
# The preview's read, upload and draw times per frame (pvw_bench) for a 1920x1080 HAP Q
# clip of our executable panned at 1:1 in 1280x720, then HAP and ProRes 4:2:2 10-bit,
# beside the ffmpeg tool's own decode of the HAP Q clip. Without a display it runs under
# xvfb-run (Mesa's llvmpipe); with one, on its GPU.
# Usage: bench/pvw_bench.sh [BUILD_DIR] [FRAMES] [THREADS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
frames=${2:-100}
threads=${3:-2}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --build "$build" --target pvw_bench zelqa_hap_encoder >/dev/null
ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=size=1920x1080:rate=25" -frames:v "$frames" -c:v ffv1 "$tmp/src.mov"
"$build/zelqa_hap_encoder" --cmd_line_render -i "$tmp/src.mov" -o "$tmp/hapq.mov" -codec hapq >/dev/null
"$build/zelqa_hap_encoder" --cmd_line_render -i "$tmp/src.mov" -o "$tmp/hap.mov" -codec hap >/dev/null
ffmpeg -v error -nostdin -y -i "$tmp/src.mov" -c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le "$tmp/prores.mov"
run() {
  if [ -n "${DISPLAY:-}" ]; then taskset -c "0-$((threads - 1))" "$@"
  else xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c "0-$((threads - 1))" "$@"; fi
}
export LP_NUM_THREADS=$threads
for f in hapq hap prores; do run "$build/bench/pvw_bench" "$tmp/$f.mov" "$frames" 1280 720 2>/dev/null; done
# Profile of the draw: without the background pass.
run "$build/bench/pvw_bench" "$tmp/hapq.mov" "$frames" 1280 720 5 2>/dev/null
echo "ffmpeg HAP Q decode to RGBA ($threads threads):"
taskset -c "0-$((threads - 1))" ffmpeg -nostdin -benchmark -threads "$threads" -i "$tmp/hapq.mov" -f null -pix_fmt rgba - 2>&1 |
  grep -o 'rtime=[0-9.]*s' | awk -v n="$frames" -F= '{ s = $2 + 0; printf "  %.2f ms per frame\n", 1000 * s / n }'
