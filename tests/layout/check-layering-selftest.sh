#!/usr/bin/env bash
# Plants each kind of breach scripts/check-layering must catch in a copy of the
# tree and expects the check to fail naming it; the untouched copy, and code that
# only looks like a breach, must pass. Run by CTest ("layering-selftest").
set -uo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree/scripts"
cp -r "$source/src" "$source/tools" "$tree/"
cp "$source/scripts/check-layering" "$tree/scripts/"

failures=0
fail() {
  echo "FAIL: $*"
  cat "$work/out"
  failures=1
}

# plant NAME FILE TEXT EXPECTED: FILE (new, relative to the tree) holds TEXT; the
# check must fail with EXPECTED in its report, or pass when EXPECTED is "pass".
plant() {
  local name=$1 file=$2 text=$3 expected=$4
  # The highest folder the plant makes, removed with it.
  local made="" dir
  dir=$(dirname "$file")
  while [ ! -d "$tree/$dir" ]; do
    made="$tree/$dir"
    dir=$(dirname "$dir")
  done
  mkdir -p "$tree/$(dirname "$file")"
  printf '%s\n' "$text" >"$tree/$file"
  "$tree/scripts/check-layering" >"$work/out" 2>&1
  local status=$?
  if [ "$expected" = pass ]; then
    [ $status -eq 0 ] || fail "$name: refused"
  elif [ $status -eq 0 ]; then
    fail "$name: passed"
  elif ! grep -qF -- "$expected" "$work/out"; then
    fail "$name: the report does not say \"$expected\""
  fi
  rm -f "$tree/$file"
  [ -z "$made" ] || rm -rf "$made"
}

"$tree/scripts/check-layering" >"$work/out" 2>&1 || fail "the untouched tree is refused"

plant "views included with angle brackets from sync" src/sync/planted.cpp \
  '#include <views/sresourceview.h>' "includes src/views from src/sync"
plant "the shell included by a relative path from the views" src/views/planted.cpp \
  '#include "../app/smainwindow.h"' "includes src/app from src/views"
plant "the views included from the command-line tool" tools/cli/planted.cpp \
  '#include "views/scontentview.h"' "includes src/views from tools/cli"
plant "a statement split across two literals in the views" src/views/planted.cpp \
  $'const char* query = "SELECT name "\n                    "FROM loops";' "SQL outside the library"
plant "a statement in src/sync" src/sync/planted.cpp \
  'const QString query = QStringLiteral("DELETE FROM loops WHERE id = ?");' "SQL outside the library"
plant "a pragma in the shell" src/app/planted.cpp \
  'query.exec(QStringLiteral("PRAGMA foreign_keys = ON"));' "SQL outside the library"
plant "insert or replace in the views" src/views/planted.cpp \
  'query.prepare("INSERT OR REPLACE INTO loops (id) VALUES (?)");' "SQL outside the library"
plant "a raw string statement in the command-line tool" tools/cli/planted.cpp \
  $'const char* query = R"(UPDATE loops\n  SET Name = ?)";' "SQL outside the library"
plant "top-level widgets searched from the views" src/views/planted.cpp \
  'for (QWidget* each : QApplication::topLevelWidgets()) each->hide();' "main window through a global"
plant "the main window's instance from sync" src/sync/planted.cpp \
  'SMainWindow::instance()->show();' "main window through a global"
plant "the device worker's operations implemented in the views" src/views/planted.h \
  $'class SPlanted : public SDeviceOperations\n{\n};' "device worker's operations outside src/sync"
plant "the cancel flag read in src/sync" src/sync/planted.cpp \
  'bool stop() { return !SGlobals::continueOperation().load(); }' "cancel flag in src/sync"
plant "a new folder under src" src/extras/planted.cpp \
  'int planted = 0;' "src/extras is not in the layering table"
plant "a new folder under tools" tools/extra/planted.cpp \
  'int planted = 0;' "tools/extra is not in the layering table"

plant "user texts and comments that read like SQL" src/views/planted.cpp \
  $'// select the rows from the table, then update the model set\nconst QString a = tr("Delete from library only");\n/* DELETE FROM loops */ const char* b = "Update set";' pass
plant "the device worker's operations carried out in src/sync" src/sync/planted.h \
  $'class SPlanted final : public SDeviceOperations\n{\n};' pass
plant "statements in the library's repositories" src/library/planted.cpp \
  'const char* query = "DELETE FROM loops WHERE id = ?";' pass

[ $failures -eq 0 ] && echo "layering-selftest: every planted breach was caught"
exit $failures
