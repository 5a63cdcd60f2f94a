#!/usr/bin/env bash
# Installs the build into a scratch folder as a packager would (DESTDIR, prefix /usr)
# and checks the tree: every file where a desktop expects it, nothing else (no tests,
# benchmarks or developers' tools), the menu entry and metainfo valid, the icons in
# their sizes, the udev rule naming the pedal's USB ids, man pages that cover every
# command spoolbox-cli lists in its help, the copyright and changelog, and shell
# completion that knows every command.
# Usage: check-install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
id=example.vantorra.SpoolboxHD
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
cd "$dest/usr"

expected=(
  bin/spoolbox-hd bin/spoolbox-cli
  lib/spoolbox-hd/modules/libspoolbox_audiosystem.so
  share/applications/$id.desktop
  share/metainfo/$id.metainfo.xml
  share/icons/hicolor/scalable/apps/$id.svg
  share/man/man1/spoolbox-hd.1.gz share/man/man1/spoolbox-cli.1.gz
  lib/udev/rules.d/70-spoolbox-pedal.rules
  share/doc/spoolbox-hd/copyright share/doc/spoolbox-hd/changelog.gz
  share/bash-completion/completions/spoolbox-cli share/zsh/vendor-completions/_spoolbox-cli
)
sizes=(16 22 24 32 48 64 128 256)
for size in "${sizes[@]}"; do expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png"); done

# Exactly these files, so a stray header, test or tool shows up here.
diff <(printf '%s\n' "${expected[@]}" | sort) <(find . -type f -printf '%P\n' | sort) >&2 ||
  fail "the install tree differs from the expected list (< expected, > installed)"

for program in bin/spoolbox-hd bin/spoolbox-cli; do
  [ -x "$program" ] || fail "$program is not executable"
done

out=$(desktop-file-validate "share/applications/$id.desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate warns: $out"
grep -qx "Exec=spoolbox-hd" "share/applications/$id.desktop" || fail "the menu entry does not start spoolbox-hd"
grep -qx "Icon=$id" "share/applications/$id.desktop" || fail "the menu entry does not name the installed icon"

out=$(appstreamcli validate --no-net --pedantic "share/metainfo/$id.metainfo.xml" 2>&1) ||
  fail "appstreamcli validate: $out"
grep -q "<screenshot type=\"default\">" "share/metainfo/$id.metainfo.xml" || fail "the metainfo has no screenshot"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "share/metainfo/$id.metainfo.xml" ||
  fail "the metainfo does not name the menu entry"

# PNG: width and height are the big-endian words at bytes 16 and 20.
for size in "${sizes[@]}"; do
  png="share/icons/hicolor/${size}x${size}/apps/$id.png"
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "$png is ${w}x${h}"
done

# The udev rule carries the ids the program looks for.
header="$source/src/device/susbportdiscovery.h"
vid=$(sed -n 's/.*pedalVendorId = 0x\([0-9A-Fa-f]*\).*/\1/p' "$header" | tr 'A-F' 'a-f')
pid=$(sed -n 's/.*pedalProductId = 0x\([0-9A-Fa-f]*\).*/\1/p' "$header" | tr 'A-F' 'a-f')
rule=lib/udev/rules.d/70-spoolbox-pedal.rules
grep -q "ATTRS{idVendor}==\"$vid\", ATTRS{idProduct}==\"$pid\", TAG+=\"uaccess\"" "$rule" ||
  fail "$rule does not give access to $vid:$pid"

# Man pages render without warnings and list every command of the help text.
for page in spoolbox-hd spoolbox-cli; do
  warnings=$(zcat "share/man/man1/$page.1.gz" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1) ||
    fail "$page.1 does not render"
  [ -z "$warnings" ] || fail "$page.1: $warnings"
done
help=$(bin/spoolbox-cli --help) || fail "spoolbox-cli --help failed"
manText=$(zcat share/man/man1/spoolbox-cli.1.gz)
for command in $(sed -n 's/^  \([a-z][a-z-]*\)\b.*/\1/p' <<<"$help"); do
  grep -Eq "^\.(B|BI|BR) \"?$command\b" <<<"$manText" ||
    fail "spoolbox-cli.1 does not describe the command '$command' (dist/linux/spoolbox-cli.1.in)"
done

zcat share/doc/spoolbox-hd/changelog.gz | head -1 | grep -q "^spoolbox-hd (" ||
  fail "the changelog does not start with a Debian changelog entry"
grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" share/doc/spoolbox-hd/copyright ||
  fail "the copyright file is not in Debian's machine-readable format"
for command in $(sed -n 's/^  \([a-z][a-z-]*\)\b.*/\1/p' <<<"$help"); do
  grep -q "^        $command)" share/bash-completion/completions/spoolbox-cli ||
    fail "the bash completion does not know '$command'"
  grep -q "^        $command)" share/zsh/vendor-completions/_spoolbox-cli ||
    fail "the zsh completion does not know '$command'"
done
bash -n share/bash-completion/completions/spoolbox-cli || fail "the bash completion does not parse"

[ "$failures" -eq 0 ] || exit 1
echo "install tree: ${#expected[@]} files, all in place"
