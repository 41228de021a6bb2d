#!/bin/sh
# kestrelo-grade --demo --session keeps every sheet in a session store and
# --pictures writes each marked sheet; kestrelo-export exports the store to
# the same CSV; a file that is no store is refused by both and left alone.
# Exit 77 (skipped) when the demo exam is missing.
set -u
grade=$1
export=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$grade" --demo --session "$dir/s.db" --pictures "$dir/pictures" --csv "$dir/a.csv" \
  >"$dir/out.txt" 2>&1
rc=$?
[ $rc -eq 4 ] && { echo "demo exam not built"; exit 77; }
[ $rc -eq 0 ] || { cat "$dir/out.txt"; echo "kestrelo-grade failed with $rc"; exit 1; }

fail=0
[ "$(ls "$dir/pictures" | wc -l)" -eq 5 ] || { ls "$dir/pictures"; echo "not 5 pictures"; fail=1; }
[ -s "$dir/pictures/2025080101_王小明.png" ] || { echo "no picture for 2025080101"; fail=1; }

"$export" --session "$dir/s.db" --csv "$dir/b.csv" || { echo "kestrelo-export failed"; fail=1; }
sort "$dir/a.csv" >"$dir/a.sorted"
sort "$dir/b.csv" >"$dir/b.sorted"
cmp -s "$dir/a.sorted" "$dir/b.sorted" || { echo "the session's CSV differs"; fail=1; }

cp "$dir/a.csv" "$dir/keep.csv"
"$export" --session "$dir/a.csv" --csv "$dir/c.csv" 2>"$dir/err.txt"
[ $? -eq 2 ] || { echo "kestrelo-export took a CSV for a store"; fail=1; }
grep -qF "not a Kestrelo session store" "$dir/err.txt" || { cat "$dir/err.txt"; fail=1; }
"$grade" --demo --session "$dir/a.csv" >/dev/null 2>&1
[ $? -eq 2 ] || { echo "kestrelo-grade took a CSV for a store"; fail=1; }
cmp -s "$dir/a.csv" "$dir/keep.csv" || { echo "the refused file was changed"; fail=1; }
exit $fail
