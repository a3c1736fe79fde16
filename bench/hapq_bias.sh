#!/usr/bin/env bash
# Colour bias of our HAP Q as the ffmpeg tool decodes it: flat greys, testsrc2 and the shared
# photographs (cropped to whole blocks, made rgb24 PNGs first so that both sides start from the
# same pixels) go through a console render (-codec hapq) at each quality, the ffmpeg tool decodes
# the MOV to rgba, and each line gives the mean signed error of R, G and B (decoded - source) and
# the RGB PSNR.
#   bench/hapq_bias.sh [executable] [qualities...]
# Run by hand after a Release build; pass another build's executable to compare two encoders.
set -euo pipefail
exe=$(realpath -m "${1:-$(dirname "$0")/../build/zelqa_hap_encoder}")
shift || true
cd "$(dirname "$0")/.."
qualities=("$@")
[ ${#qualities[@]} -gt 0 ] || qualities=(fast normal slow)
[ -x "$exe" ] || { echo "build first: $exe is missing" >&2; exit 1; }
photos=${HAPQ_BIAS_PHOTOS:-../shared/testdata/photos}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# name -> $tmp/name/src.png, rgb24 (one folder each: numbered names in one folder would be
# read as an image sequence)
make_png() {  # name ffmpeg-input-args...
  local name=$1
  shift
  mkdir "$tmp/$name"
  ffmpeg -v error -nostdin "$@" -frames:v 1 -vf "crop=trunc(iw/4)*4:trunc(ih/4)*4:0:0,format=rgb24" \
    "$tmp/$name/src.png"
}

names=()
for g in 0 1 2 3 64 100 127 128 129 200 253 254 255; do
  make_png "grey$g" -f lavfi -i "color=c=$(printf '0x%02X%02X%02X' "$g" "$g" "$g"):s=64x48"
  names+=("grey$g")
done
make_png testsrc2 -f lavfi -i "testsrc2=size=320x240"
names+=(testsrc2)
for p in "$photos"/*; do
  [ -f "$p" ] || continue
  n=$(basename "${p%.*}")
  make_png "$n" -i "$p"
  names+=("$n")
done

# Mean signed error per channel and RGB PSNR of two rgba byte streams (od columns side by side).
stats() {  # source.rgba decoded.rgba
  paste -d' ' <(od -An -v -tu1 -w4 "$1") <(od -An -v -tu1 -w4 "$2") | awk '
    { for (c = 1; c <= 3; c++) { d = $(c + 4) - $c; s[c] += d; q += d * d } n++ }
    END {
      if (n == 0) { print "no pixels"; exit 1 }
      mse = q / (3 * n)
      psnr = mse == 0 ? "inf" : sprintf("%.2f", 10 * log(255 * 255 / mse) / log(10))
      printf "%+7.3f %+7.3f %+7.3f %7s\n", s[1] / n, s[2] / n, s[3] / n, psnr
    }'
}

printf '%-10s %-7s %7s %7s %7s %7s\n' input quality "R" "G" "B" "PSNR"
for q in "${qualities[@]}"; do
  for n in "${names[@]}"; do
    ffmpeg -v error -nostdin -i "$tmp/$n/src.png" -f rawvideo -pix_fmt rgba "$tmp/src.rgba" -y
    "$exe" --cmd_line_render -i "$tmp/$n/src.png" -o "$tmp/out.mov" -codec hapq -enc_quality "$q" -disable_audio \
      >"$tmp/log.txt" 2>&1 || { echo "render failed for $n:" >&2; cat "$tmp/log.txt" >&2; exit 1; }
    ffmpeg -v error -nostdin -i "$tmp/out.mov" -frames:v 1 -f rawvideo -pix_fmt rgba "$tmp/dec.rgba" -y
    printf '%-10s %-7s %s\n' "$n" "$q" "$(stats "$tmp/src.rgba" "$tmp/dec.rgba")"
    rm -f "$tmp/out.mov"
  done
done
