#!/bin/sh
# Takes the README's pictures: the main window in the middle of demo
# reading, the setup pages and the review dialog, in a virtual X server at
# 1366 x 768. Usage: screenshots.sh PROGRAM-DIR OUT-DIR
set -eu
program=$1
out=$2
mkdir -p "$out"
if ! command -v xvfb-run >/dev/null; then
  echo "screenshots.sh: xvfb-run is missing (Debian package xvfb)" >&2
  exit 1
fi
KESTRELO_AUDIO_SINK="fakesink sync=true" xvfb-run -a -s "-screen 0 1366x768x24" \
  "$program/kestrelo" --screenshot "$out/main-window.png" --screenshot-rows 3
