#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and checks what a desktop finds there:
# both programs run from the prefix (the console one hands over to the window one beside
# it), the desktop entry validates and names an icon of the hicolor theme, and the manual
# the help names stands where the help says.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
elsewhere=$(mktemp -d)
trap 'rm -rf "$prefix" "$elsewhere"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

for exe in zelqa_hap_encoder zelqa_hap_encoder_window; do
  [ -x "$prefix/bin/$exe" ] || { echo "missing: bin/$exe"; exit 1; }
done
version=$(cd "$elsewhere" && "$prefix/bin/zelqa_hap_encoder" --version)
[ -n "$version" ] || { echo "--version printed nothing"; exit 1; }
window_version=$(cd "$elsewhere" && "$prefix/bin/zelqa_hap_encoder_window" --version)
[ "$version" = "$window_version" ] || { echo "versions differ: '$version' / '$window_version'"; exit 1; }

entry="$prefix/share/applications/zelqa-hap-encoder.desktop"
[ -f "$entry" ] || { echo "missing: $entry"; exit 1; }
desktop-file-validate "$entry"
exec_cmd=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -x "$prefix/bin/$exec_cmd" ] || { echo "Exec names no installed program: $exec_cmd"; exit 1; }
icon=$(sed -n 's/^Icon=//p' "$entry")
ls "$prefix"/share/icons/hicolor/*/apps/"$icon".* >/dev/null || { echo "no hicolor icon named $icon"; exit 1; }
for page in $("$prefix/bin/zelqa_hap_encoder" --help | grep -o 'docs/[a-z-]*\.md'); do
  [ -s "$prefix/share/doc/zelqa_hap_encoder/$page" ] || { echo "the help names $page, not installed"; exit 1; }
done
[ -s "$prefix/share/doc/zelqa_hap_encoder/README.md" ] || { echo "missing: README.md"; exit 1; }
echo "installed and checked: $version"
