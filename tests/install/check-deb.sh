#!/usr/bin/env bash
# Makes the .deb from the build tree with cpack (no second build) and checks it:
# its files, that they are stripped and owned by root, its dependencies (found by
# dpkg-shlibdeps, plus the SQLite driver the program loads as a plugin), and the
# script that applies the udev rule to a pedal already plugged in; and lintian's
# verdict, where lintian is installed (scripts/deps installs it).
# Usage: check-deb.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  exit 1
fi
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: cpack made no single .deb" >&2; exit 1; }
deb=${debs[0]}

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = spoolbox-hd ] || fail "package name $(field Package)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture $(field Architecture)"
depends=$(field Depends)
has() { grep -Eq "(^|, )$(sed 's/[+.]/\\&/g' <<<"$1")( \(>= [^)]+\))?(,|$)" <<<"$depends"; }
has libqt6sql6-sqlite || fail "Depends lacks libqt6sql6-sqlite (the library's database driver): $depends"
for analysis in libaubio5 libebur128-1 libchromaprint1 librubberband2; do
  has "$analysis" || fail "Depends lacks $analysis (the loops' analysis): $depends"
done
grep -Eq "libqt6test6|qt6-base-dev|juce" <<<"$depends" && fail "Depends names a build-only package: $depends"

contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/spoolbox-hd ./usr/bin/spoolbox-cli ./usr/share/applications/example.vantorra.SpoolboxHD.desktop \
  ./usr/share/metainfo/example.vantorra.SpoolboxHD.metainfo.xml \
  ./usr/share/icons/hicolor/256x256/apps/example.vantorra.SpoolboxHD.png \
  ./usr/share/icons/hicolor/scalable/apps/example.vantorra.SpoolboxHD.svg \
  ./usr/share/man/man1/spoolbox-cli.1.gz ./usr/lib/udev/rules.d/70-spoolbox-pedal.rules \
  ./usr/lib/spoolbox-hd/modules/libspoolbox_audiosystem.so; do
  grep -q " $path\$" <<<"$contents" || fail "the package lacks $path"
done
grep -Eq "/(tst_|bench-|spoolbox-pedalsim|spoolbox-demo|spoolbox-screenshot|spoolbox-svgrender)" <<<"$contents" &&
  fail "the package carries a test, benchmark or developers' tool"
awk '{print $2}' <<<"$contents" | grep -vqx "root/root" && fail "files not owned by root"

dpkg-deb --extract "$deb" "$work/root"
for program in bin/spoolbox-hd bin/spoolbox-cli lib/spoolbox-hd/modules/libspoolbox_audiosystem.so; do
  readelf -S "$work/root/usr/$program" | grep -q "\.debug_info" && fail "$program is not stripped"
done
# The sound output is a module the program loads from ../lib/spoolbox-hd/modules when it
# first plays: the program itself does not link the sound layer.
[ -f "$work/root/usr/bin/../lib/spoolbox-hd/modules/libspoolbox_audiosystem.so" ] ||
  fail "the sound module is not where the program looks for it"
readelf -d "$work/root/usr/bin/spoolbox-hd" | grep -q "NEEDED.*libQt6Multimedia" &&
  fail "spoolbox-hd links Qt Multimedia at start-up instead of loading the sound module on first use"
has libqt6multimedia6 || fail "Depends lacks libqt6multimedia6 (the sound module's): $depends"
# Every library the programs and the module link comes from a package the .deb depends on, with a version.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
for soname in $(readelf -d "$work/root/usr/bin/spoolbox-hd" "$work/root/usr/bin/spoolbox-cli" \
  "$work/root/usr/lib/spoolbox-hd/modules/libspoolbox_audiosystem.so" |
  sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u); do
  package=$(dpkg -S "*/$multiarch/$soname" 2>/dev/null | head -1 | cut -d: -f1)
  [ -n "$package" ] || { fail "no installed package provides $soname"; continue; }
  grep -Eq "(^|, )$(sed 's/[+.]/\\&/g' <<<"$package") \(>= [^)]+\)" <<<"$depends" ||
    fail "$soname comes from $package, which Depends lacks (with a version): $depends"
done
dpkg-deb --control "$deb" "$work/control"
grep -q "udevadm trigger" "$work/control/postinst" || fail "postinst does not apply the udev rule"
[ -x "$work/control/postinst" ] || fail "postinst is not executable"

if command -v lintian >/dev/null; then
  # Errors and warnings fail; notes (I:) do not.
  lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
  found=$(grep -E '^[EW]: ' "$work/lintian.log" || true)
  [ -z "$found" ] || fail "lintian: $found"
fi

[ "$failures" -eq 0 ] || exit 1
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes; Depends: $depends"
