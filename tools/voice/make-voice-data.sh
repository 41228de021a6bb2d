#!/bin/sh
# Lays out the voice data in the program folder: the pronunciation dictionary,
# the surname table, one recording per syllable, the digit, word and chime
# files.
#   make-voice-data.sh TOOL READINGS SURNAMES PROGRAM_DIR WORK_DIR STAMP
# TOOL is kestrelo-voice; READINGS is Unihan_Readings.txt (or .bz2); SURNAMES
# the surname readings (data/voice/surnames.txt). The recordings come from
# espeak-ng's Mandarin voice that reads numbered pinyin, two at a time. STAMP
# is written last, so an interrupted run starts again.
set -eu
tool=$1 readings=$2 surnames=$3 out=$4 work=$5 stamp=$6
voice=cmn-latn-pinyin
jobs=2
# Speaking rates in words per minute (espeak-ng's default is 175). A sheet's
# announcement is mostly digits, which stay clear when quick; names are
# spoken a little slower, as they are the harder part to catch.
number_rate=320
name_rate=280

rm -f "$stamp"
rm -rf "$work"
mkdir -p "$work" "$out/wav" "$out/DZ.dll"

case $readings in
  *.bz2) bzcat "$readings" > "$work/readings.txt" ;;
  *) cp "$readings" "$work/readings.txt" ;;
esac
"$tool" dictionary "$work/readings.txt" "$out/DZ.dll/47432789826.dlt" "$work/syllables.txt"
"$tool" surnames "$surnames" "$out/DZ.dll/surnames.txt" "$work/syllables.txt"
"$tool" ding "$out/wav/ding.wav"
"$tool" ready "$out/wav/ready.wav"

# Rate, tab, what to say, tab, where the trimmed recording goes.
tab=$(printf '\t')
{
  n=0
  for s in ling2 yi1 er4 san1 si4 wu3 liu4 qi1 ba1 jiu3; do
    echo "$number_rate$tab$s$tab$out/wav/$n.wav"
    n=$((n + 1))
  done
  echo "$number_rate${tab}dian3$tab$out/wav/dot.wav"
  echo "$number_rate${tab}hao4$tab$out/wav/号.wav"
  echo "$number_rate${tab}fen1$tab$out/wav/分.wav"
  echo "$name_rate${tab}cuo4$tab$out/wav/错.wav"
  while read -r s; do
    echo "$name_rate$tab$s$tab$out/DZ.dll/$s.dlt"
  done < "$work/syllables.txt"
} > "$work/speech.txt"

split -n r/$jobs "$work/speech.txt" "$work/part."

speak_part() {
  part=$1
  i=0
  : > "$part.trim"
  while IFS="$tab" read -r rate text dest; do
    raw="$part.$i.wav"
    espeak-ng -v "$voice" -s "$rate" -w "$raw" "$text"
    echo "$raw$tab$dest" >> "$part.trim"
    i=$((i + 1))
  done < "$part"
  "$tool" trim "$part.trim"
}

pids=""
for part in "$work"/part.*; do
  case $part in *.trim|*.wav) continue ;; esac
  speak_part "$part" &
  pids="$pids $!"
done
status=0
for pid in $pids; do
  wait "$pid" || status=1
done
[ "$status" -eq 0 ] || { echo "make-voice-data: a recording failed" >&2; exit 1; }

rm -rf "$work"
touch "$stamp"
