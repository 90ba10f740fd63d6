#!/usr/bin/env bash
# Installs what is missing, builds, synthesizes a short drum-and-bass demo and renders it
# through the Tovrane bundle with three settings; the audio, the plots, a picture of the
# editor and LISTEN.md end up in demo-output/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh demo
# Only what the demo runs: no test or benchmark packages are needed.
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target tovrane_vst3 tovrane-render tovrane-demo-material

bin=build/release/host/render
out=demo-output
mkdir -p "$out"
rm -f "$out"/*.wav "$out"/*.png "$out"/LISTEN.md

echo "Synthesizing drums.wav, bass.wav and mix.wav (16 s, 44.1 kHz) in $out/"
"$bin/tovrane-demo-material" "$out"

render() {
  echo "tovrane-render $*" >&2
  "$bin/tovrane-render" "$@"
}

pumping=$(render "$out/mix.wav" -o "$out/mix-threshold.wav" --plot "$out/mix-threshold.png" \
  --set Threshold=6)
auto=$(render "$out/mix.wav" -o "$out/mix-auto.wav" --plot "$out/mix-auto.png" \
  --set Threshold=6 --set "Time Constant=0.2ms - Auto")
ducked=$(render "$out/bass.wav" -o "$out/bass-ducked.wav" --plot "$out/bass-ducked.png" \
  --sidechain "$out/drums.wav" --set Threshold=4 --set Output=6 --trim-latency)
"$bin/tovrane-demo-material" --sum "$out/mix-ducked.wav" "$out/drums.wav" "$out/bass-ducked.wav"
render --quiet --editor-png "$out/editor.png"

cat > "$out/LISTEN.md" <<TEXT
# What to listen for

The material is synthesized: \`drums.wav\` (kick on 1 and 3, snare on 2 and 4, hi-hats),
\`bass.wav\` (a sustained bass line, mono) and \`mix.wav\` (both together), 120 BPM, 16 s.
Each render has a picture beside it: input and output level over time, and below it the gain
reduction, measured against the same chain with its gain held at unity.

\`editor.png\` shows the plug-in's editor as it opens at its defaults (drawn by the bundle
itself, without a window).

Tovrane colours the sound even when it does not compress (a waveshaper and a convolution
stage), so compare the renders with one another as well as with the originals.

## 1. Threshold up: \`mix-threshold.wav\` (\`mix-threshold.png\`)

"Threshold" raised to 6 with the fastest time constant ("0.2ms - 0.3sec"). Listen to the
kick and the snare pushing the whole mix down, and the bass and hi-hats swelling back up in
the 0.3 s release before the next hit: the mix breathes, or pumps, in time. The picture shows
a saw-tooth of gain reduction on every beat.

\`\`\`
$pumping
\`\`\`

## 2. Auto time constant: \`mix-auto.wav\` (\`mix-auto.png\`)

The same threshold with "0.2ms - Auto": a second, slow release (10 s) holds the reduction
between hits. The mix sits about as low as in 1 but moves much less; the pumping gives way to
a steady, dense hold. Compare the two pictures: the gain reduction here is a nearly flat band
with small ripples.

\`\`\`
$auto
\`\`\`

## 3. Bass keyed from the drums: \`bass-ducked.wav\`, \`mix-ducked.wav\` (\`bass-ducked.png\`)

The bass goes through Tovrane with the drums on the sidechain input ("External Sidechain" on,
"Threshold" 4, "Output" +6 dB to give back some of the level the ducking takes): every kick
and snare ducks the bass, which swells back between the hits. \`bass-ducked.wav\` is the bass
alone; \`mix-ducked.wav\` puts it back under the untouched drums (rendered with
\`--trim-latency\` so it lines up), where the kick now punches through the bass instead of
sharing the low end with it. Compare it with \`mix.wav\`.

\`\`\`
$ducked
\`\`\`
TEXT

echo
echo "Done: listen to the files in $out/ and read $out/LISTEN.md"
ls "$out"
