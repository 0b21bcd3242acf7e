#!/usr/bin/env bash
# The catalogs' template is what README's command makes of the sources
# today (a text added to the code and not to the template would reach no
# catalog), and every catalog translates each text of it.
#
#   tests/po_template_test.sh SOURCE_DIR
set -euo pipefail
src=$1
for program in xgettext msgcmp; do
  command -v $program > /dev/null || { echo "skipped: $program is not installed (gettext)"; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
command=$(sed -n '/^    xgettext /,/[^\\]$/p' "$src/README.md" | sed 's/^    //; s/\\$//' | tr '\n' ' ')
[ -n "$command" ] || { echo "FAIL: README holds no xgettext command"; exit 1; }
(cd "$src" && eval "${command/-o po\/drovel.pot/-o \"\$tmp/made.pot\"}")
texts() { grep -v -e '^#' -e '^"POT-Creation-Date:' "$1"; }
if ! diff -u <(texts "$src/po/drovel.pot") <(texts "$tmp/made.pot"); then
  echo "FAIL: po/drovel.pot is not what README's command makes of the sources (regenerate it, then msgmerge)"
  exit 1
fi
status=0
for catalog in "$src"/po/*.po; do
  msgcmp "$catalog" "$src/po/drovel.pot" || { echo "FAIL: $catalog lacks texts of the template"; status=1; }
done
exit $status
