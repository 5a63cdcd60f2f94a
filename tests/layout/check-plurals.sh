#!/usr/bin/env bash
# Every text that counts (tr() with %n) has its English singular and plural in
# translations/spoolbox_en.ts; without them the window shows "loop(s)".
# Usage: check-plurals.sh LUPDATE
set -euo pipefail
lupdate=${1:?usage: check-plurals.sh LUPDATE}
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp "$root/translations/spoolbox_en.ts" "$work/en.ts"
# Headers first, so that the classes are known when their sources are read.
(cd "$root" && { find src tools -name '*.h' | sort; find src tools -name '*.cpp' | sort; } | sed "s|^|$root/|") \
  > "$work/files"
if ! "$lupdate" -silent -pluralonly -locations none -no-obsolete -source-language en -target-language en \
  -I "$root/src" "@$work/files" -ts "$work/en.ts" 2>"$work/lupdate.log"; then
  cat "$work/lupdate.log"
  exit 1
fi

status=0
# A counting text lupdate found that has no English forms yet.
if grep -q 'type="unfinished"' "$work/en.ts"; then
  echo "counting texts without their English singular and plural (run the update_translations target, then"
  echo "write both forms in translations/spoolbox_en.ts):"
  grep -B3 'type="unfinished"' "$work/en.ts" | sed -n 's|.*<source>\(.*\)</source>.*|  \1|p'
  status=1
fi
if grep -q '<numerusform>.*(s).*</numerusform>\|<numerusform></numerusform>' "$work/en.ts"; then
  echo "English forms that are empty or still say (s):"
  grep '<numerusform>.*(s).*</numerusform>\|<numerusform></numerusform>' "$work/en.ts"
  status=1
fi
# The file kept in the repository is what lupdate makes of the sources (no stale or missing texts).
if ! diff -q "$root/translations/spoolbox_en.ts" "$work/en.ts" >/dev/null; then
  echo "translations/spoolbox_en.ts is behind the sources:"
  diff "$root/translations/spoolbox_en.ts" "$work/en.ts" || true
  status=1
fi
[ $status -eq 0 ] && echo "every counting text has its English forms"
exit $status
