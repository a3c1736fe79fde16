# Sourced by the fuzz scripts before they start a target: the targets that read through a
# path write their inputs below ZELQA_FUZZ_SCRATCH, a folder of this run removed at its end
# whatever ends it (a crash, a hang or Ctrl-C runs none of the target's exit handlers).
scratch_parent=/dev/shm
[ -w "$scratch_parent" ] || scratch_parent=${TMPDIR:-/tmp}
ZELQA_FUZZ_SCRATCH=$(mktemp -d "$scratch_parent/zelqa_fuzz_run.XXXXXX")
export ZELQA_FUZZ_SCRATCH
trap 'rm -rf "$ZELQA_FUZZ_SCRATCH"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
