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

# Each command is shown as it runs; LISTEN.md quotes it as run from the project's folder.
quoted() {
  local words=() a
  for a in "$@"; do
    if [[ $a =~ ^[A-Za-z0-9_./=+:,@%-]+$ ]]; then
      words+=("$a")
    else
      a=${a//\\/\\\\}
      a=${a//\"/\\\"}
      a=${a//\$/\\\$}
      a=${a//\`/\\\`}
      words+=("\"$a\"")
    fi
  done
  printf '%s\n' "${words[*]}"
}
run() {
  quoted "$@" >&2
  "$@"
}

echo "Synthesizing drums.wav, bass.wav and mix.wav (8 bars at 120 BPM, 44.1 kHz) in $out/"
cmd=("$bin/tovrane-demo-material" "$out")
made_material=$(quoted "${cmd[@]}")
run "${cmd[@]}"

cmd=("$bin/tovrane-render" "$out/mix.wav" -o "$out/mix-threshold.wav"
  --plot "$out/mix-threshold.png" --plot-range 15 --set Threshold=6)
made_pumping=$(quoted "${cmd[@]}")
pumping=$(run "${cmd[@]}")

cmd=("$bin/tovrane-render" "$out/mix.wav" -o "$out/mix-auto.wav"
  --plot "$out/mix-auto.png" --plot-range 15 --set Threshold=6 --set "Time Constant=0.2ms - Auto")
made_auto=$(quoted "${cmd[@]}")
auto=$(run "${cmd[@]}")

cmd=("$bin/tovrane-render" "$out/bass.wav" -o "$out/bass-ducked.wav"
  --plot "$out/bass-ducked.png" --plot-range 15 --sidechain "$out/drums.wav"
  --preset "Bass Ducked by Kick" --trim-latency)
made_ducked=$(quoted "${cmd[@]}")
ducked=$(run "${cmd[@]}")

cmd=("$bin/tovrane-demo-material" --sum "$out/mix-ducked.wav" "$out/drums.wav"
  "$out/bass-ducked.wav")
made_sum=$(quoted "${cmd[@]}")
run "${cmd[@]}"

cmd=("$bin/tovrane-render" --quiet --editor-png "$out/editor.png")
made_editor=$(quoted "${cmd[@]}")
run "${cmd[@]}"

# The true length of the material, from the first summary ("input ... 16.50 s, ...").
seconds=$(sed -n 's/^  input .*Hz, \([0-9.]*\) s,.*/\1/p' <<<"$pumping" | head -n 1)

cat > "$out/LISTEN.md" <<TEXT
# What to listen for

The material is synthesized: \`drums.wav\` (kick on 1 and 3, snare on 2 and 4, hi-hats),
\`bass.wav\` (a sustained bass line, mono) and \`mix.wav\` (both together): 8 bars at 120 BPM
(16 s) and half a second for the last decay, $seconds s at 44.1 kHz, 24-bit. Every render
below is as long as its input. Each render has a picture beside it: input and output level
over time, and below it the gain reduction, measured against the same chain with its gain
held at unity. The three pictures show the same range of gain reduction, 0 to 15 dB
(\`--plot-range 15\`), so they compare side by side.

Every file was made by the command shown with it, run from the project's folder:

\`\`\`
$made_material
\`\`\`

\`editor.png\` shows the plug-in's editor as it opens at its defaults, drawn by the bundle
itself without a window, with the meter at rest:

\`\`\`
$made_editor
\`\`\`

Tovrane colours the sound even when it does not compress (a waveshaper and a convolution
stage), so compare the renders with one another as well as with the originals.

## 1. Threshold up: \`mix-threshold.wav\` (\`mix-threshold.png\`)

"Threshold" raised to 6 with the fastest time constant ("0.2ms - 0.3sec"). Listen to the
kick and the snare pushing the whole mix down, and the bass and hi-hats swelling back up in
the 0.3 s release before the next hit: the mix breathes, or pumps, in time. The picture shows
a saw-tooth of gain reduction on every beat.

\`\`\`
$made_pumping
\`\`\`

\`\`\`
$pumping
\`\`\`

## 2. Auto time constant: \`mix-auto.wav\` (\`mix-auto.png\`)

The same threshold with "0.2ms - Auto": a second, slow release (10 s) holds the reduction
between hits. The mix sits about as low as in 1 but moves much less; the pumping gives way to
a steady, dense hold. Compare the two pictures: the gain reduction here is a nearly flat band
with small ripples.

\`\`\`
$made_auto
\`\`\`

\`\`\`
$auto
\`\`\`

## 3. Bass keyed from the drums: \`bass-ducked.wav\`, \`mix-ducked.wav\` (\`bass-ducked.png\`)

The bass goes through Tovrane with the drums on the sidechain input, with the factory preset
"Bass Ducked by Kick" ("External Sidechain" on, "Threshold" 4, the fastest time constant,
"Output" +3 dB to give back some of the level the ducking takes): every kick and snare ducks
the bass, which swells back between the hits. \`bass-ducked.wav\` is the bass
alone; \`mix-ducked.wav\` puts it back under the untouched drums (rendered with
\`--trim-latency\` so it lines up), where the kick now punches through the bass instead of
sharing the low end with it. Compare it with \`mix.wav\`.

\`\`\`
$made_ducked
$made_sum
\`\`\`

\`\`\`
$ducked
\`\`\`
TEXT

echo
echo "Done: listen to the files in $out/ and read $out/LISTEN.md"
ls "$out"
