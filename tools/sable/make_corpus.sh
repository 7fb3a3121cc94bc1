#!/bin/sh
# Synthesises the speech of the training corpus with Debian's flite into
# OUT_DIR (default: build/sable/raw in the repository, which git ignores):
# every sentence of sentences.txt in two voices at four pitch targets, 16 kHz
# mono WAV. The voices of the test fixtures (slt, kal) are left out so that
# those stay unheard.
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
OUT=${1:-$HERE/../../build/sable/raw}
mkdir -p "$OUT"
n=0
while IFS= read -r line; do
    [ -z "$line" ] && continue
    n=$((n + 1))
    for voice in awb rms; do
        for f0 in 90 120 170 220; do
            file=$(printf '%s/%03d_%s_%d.wav' "$OUT" "$n" "$voice" "$f0")
            [ -s "$file" ] && continue
            flite -voice "$voice" --setf int_f0_target_mean="$f0" --setf duration_stretch=1.0 \
                -t "$line" -o "$file"
        done
    done
done < "$HERE/sentences.txt"
echo "$(ls "$OUT"/*.wav | wc -l) utterances in $OUT"
