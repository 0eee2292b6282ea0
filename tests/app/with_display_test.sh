#!/usr/bin/env bash
# `make run` without a display: the user is told, and gets a screenshot of the main window
# instead of a program running where nobody can see it.
#   with_display_test.sh <source dir> <program folder>
set -uo pipefail
src=$1
bin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; cat "$work/err" 2>/dev/null; exit 1; }

# Without --screenshot: a clear message and a failure, nothing started.
env -u DISPLAY -u WAYLAND_DISPLAY "$src/tools/with-display" "$bin/brisko" 2>"$work/err" && fail "succeeded without a display"
grep -q "No display to show brisko on: DISPLAY is not set" "$work/err" || fail "no message"

# An unreachable display counts as none.
env -u WAYLAND_DISPLAY DISPLAY=:9876 "$src/tools/with-display" --screenshot "$work/shot/main.png" "$bin/brisko" \
  2>"$work/err" || fail "the screenshot run failed"
grep -q "DISPLAY is :9876 but cannot be reached" "$work/err" || fail "no message about the display"
grep -q "The main window as it looks: $work/shot/main.png" "$work/err" || fail "the file is not named"
size=$(identify -format '%wx%h' "$work/shot/main.png") || fail "no picture"
w=${size%x*}
h=${size#*x}
# The main window: 548 wide, 242 high plus its menu bar.
[ "$w" -eq 548 ] && [ "$h" -gt 242 ] && [ "$h" -lt 300 ] || fail "a picture of $size"
echo PASS
