#!/usr/bin/env bash
# Builds one libFuzzer target of the settings readers with clang and runs it by hand.
#   scripts/fuzz_settings.sh TARGET [SECONDS] [libFuzzer options...]
# TARGET: setting_reader, crop_list_reader, expression, prefs_reader (preferences file),
#         presets_export_reader (presets export file), json_exchange_reader (text replacement
#         and conditional preset files): each parses its input from memory;
#         settings_files: the same readers through their files (in /dev/shm when it can).
# The corpus grows in build-fuzz/<target>/corpus; a crash is written to build-fuzz/<target>/ and
# should be copied to tests/model_settings/fuzz/inputs/<target>/, where ctest replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
target=$1
seconds=${2:-120}
shift 2 || shift $#
case $target in
  setting_reader | crop_list_reader | expression | prefs_reader | presets_export_reader | json_exchange_reader | \
    settings_files) ;;
  *) echo "unknown target: $target" >&2; sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ is needed: apt-get install clang" >&2
  exit 1
fi
out=build-fuzz/$target
mkdir -p "$out/corpus"
# The media info object needs the whole pipeline; no target reaches it.
srcs=(tests/model_settings/fuzz/${target}_fuzz.cpp $(ls model/settings/*.cpp | grep -v media_info_obj)
      model/settings/randomcolor/*.cpp platform/foundation/*.cpp platform/core/log.cpp platform/core/errors.cpp)
clang++ -std=c++20 -O2 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=undefined -I. -Itests -Itests/model_settings $(pkg-config --cflags nlohmann_json) "${srcs[@]}" \
  -o "$out/fuzz" -lexpat $(pkg-config --libs icu-uc icu-i18n uuid) -lpthread
# Seeds: the factory presets and small files of every form. The crop list, JSON exchange
# and settings_files inputs end with the byte that picks the reader; it is not part of the file.
if [ ! -e "$out/corpus/.seeded" ]; then
  c=$out/corpus
  # An export file of the given presets.
  export_of() {
    printf '<?xml version="1.0" encoding="UTF-8" ?>\n<root>\n'
    for f in "$@"; do tail -n +2 "$f"; printf '\n'; done
    printf '</root>'
  }
  crop_csv='"A",origin_and_size,0,0,1920,1080,90\nB,edges_crop,1,2,3,4\r\n'
  crop_json='{"items":[{"name":"A","mode":"edges_crop","left":1,"top":2,"right":3,"bottom":4,"transform_mode":"flip_h"},{"name":"B","mode":"origin_and_size","x":0,"y":0,"w":8,"h":8}]}'
  replace_json='{"items":[{"find":"_v1","replace":"","match_case":0},{"find":"a/b","replace":"c"}]}'
  conditional_json='{"items":[{"is_enabled":1,"name":"n","preset_alpha":"A","preset_condition_items":[{"mode":"extension","contains":[".mov"],"match_case":false},{"mode":"width","compare_mode":">=","ref_value":1920}]}]}'
  case $target in
    setting_reader) cp tests/model_settings/presets/*.xml "$c/" ;;
    prefs_reader) cp tests/model_settings/prefs/*.xml "$c/" ;;
    presets_export_reader)
      # One or two presets a file: the parse costs its length, and more presets reach nothing new.
      i=0
      for f in tests/model_settings/presets/*.xml; do export_of "$f" > "$c/export_$i.zqp"; i=$((i + 1)); done
      export_of "tests/model_settings/presets/HAP(A) Fast.xml" "tests/model_settings/presets/Wav 16b 48Khz.xml" \
        > "$c/two.zqp" ;;
    json_exchange_reader)
      printf '%s\001' "$replace_json" > "$c/r.json"
      printf '%s\002' "$conditional_json" > "$c/c.json" ;;
    crop_list_reader)
      printf "$crop_csv"'\000' > "$c/a.csv"
      printf '%s\001' "$crop_json" > "$c/a.json" ;;
    expression)
      for e in '1920/2' '2^3^2' '-2^2' 'sqrt 16' 'pow(2,10)' 'ncr(5,2)*fac(3)' '(1,2)*3' 'atan2(1,1)+pi()' '1e3%7'; do
        printf '%s' "$e" > "$c/$(echo "$e" | md5sum | cut -c1-8)"
      done ;;
    settings_files)
      { cat "tests/model_settings/presets/HAPQ(A) Normal.xml"; printf '\000'; } > "$c/preset"
      { export_of "tests/model_settings/presets/HAPR Fast.xml"; printf '\001'; } > "$c/export"
      printf '%s\002' "$crop_json" > "$c/crop_json"
      printf "$crop_csv"'\003' > "$c/crop_csv"
      printf '%s\004' "$replace_json" > "$c/replace"
      printf '%s\005' "$conditional_json" > "$c/conditional"
      { cat tests/model_settings/prefs/default_prefs.xml; printf '\006'; } > "$c/prefs" ;;
  esac
  touch "$c/.seeded"
fi
cp -n tests/model_settings/fuzz/inputs/$target/* "$out/corpus/" 2>/dev/null || true
# The targets that read through a path write their inputs in a folder of this run.
. scripts/fuzz_scratch.sh
# A quarantine of 32 MiB instead of 256: on a machine where page faults are dear, touching
# fresh pages for every allocation cost more than the parse; it still holds the frees of
# thousands of runs.
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:detect_leaks=1:quarantine_size_mb=32}
"$out/fuzz" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 -close_fd_mask=3 \
  -artifact_prefix="$out/" "$@" "$out/corpus"
