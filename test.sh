#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
#   ./test.sh          Release build in build/, then the file-reader tests and the kept
#                      fuzz inputs with AddressSanitizer and UndefinedBehaviorSanitizer
#                      in build-asan-readers/ (only those two test binaries are built there)
#   ./test.sh --asan   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   ./test.sh --tsan-ui  ThreadSanitizer build of the interface test binaries only, in
#                      build-tsan/: labels "ui" (offscreen) and "gl" (under xvfb-run)
# Interface tests labelled "ui" run on Qt's offscreen platform with the others; those
# labelled "gl", "screenshot" and "e2e" need an X server and run one at a time under
# one xvfb-run. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")"
mode=release
dir=build
if [ "${1:-}" = "--asan" ]; then mode=asan; dir=build-asan; shift; fi
if [ "${1:-}" = "--tsan-ui" ]; then mode=tsan; dir=build-tsan; shift; fi

sanitizer_env() {
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
}

scripts/install-deps.sh
scripts/configure.sh "$dir" "$mode"
jobs=$(nproc)
if [ "$mode" = tsan ]; then
  cmake --build "$dir" --target zelqa_hap_encoder platform_ui_tests ui_toolkit_tests \
    ui_main_tests ui_taskparams_tests ui_prefs_tests ui_preview_tests ui_preview_pane_tests \
    ui_preview_gl_tests ui_preview_gl_objects_tests
  export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$PWD/tests/tsan.supp}
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" -L '^ui$' "$@"
  # On GL, Mesa's GLX library is loaded for good: the GL dispatcher unloads it at exit, and
  # the tool stops a process that unloads a library it ignores. Locks taken and released
  # on either side of the ignored libraries pile up in its deadlock detector: that is off.
  LD_PRELOAD=libGLX_mesa.so.0 TSAN_OPTIONS="$TSAN_OPTIONS:detect_deadlocks=0" \
    xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir "$dir" --output-on-failure -j1 -L '^gl$' "$@"
  exit 0
fi
cmake --build "$dir"
display_labels='^(gl|screenshot|e2e)$'
run_suite() {
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" -LE "$display_labels" "$@"
  xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir "$dir" --output-on-failure -j1 -L "$display_labels" --no-tests=ignore "$@"
}
if [ "$mode" = asan ]; then
  sanitizer_env
  run_suite "$@"
  exit 0
fi
run_suite "$@"

readers=build-asan-readers
scripts/configure.sh "$readers" asan-readers
cmake --build "$readers" --target container_reader_tests pipeline_reader_tests
sanitizer_env
ctest --test-dir "$readers" -L readers --output-on-failure -j"$jobs" "$@"
