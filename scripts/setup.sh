#!/usr/bin/env bash
# Installs the Debian packages of the named sets, when any is missing.
#   demo  build the bundle and tovrane-render, and render the demo
#   play  tovrane-play, the JACK player (JACK with its dummy back end, libsamplerate)
#   test  the test suites and benchmarks, the editor's window tests, a comma locale, the
#         layout check of the C++ files and what pluginval needs to run; also the play set, for the player's tests
#   fuzz  the libFuzzer build (clang with its sanitizer runtimes) and the colour-stage
#         comparison benchmark (zita-convolver)
# Usage: scripts/setup.sh [SET...]   (default: demo)
set -euo pipefail

demo=(cmake g++ make pkg-config libsndfile1-dev libcairo2-dev libpng-dev libx11-dev libxcursor-dev libxfixes-dev libjpeg-dev
      fonts-roboto-unhinted fonts-dejavu-core)
play=(jackd2 libjack-jackd2-dev libsamplerate0-dev)
test=(libgtest-dev libgmock-dev libbenchmark-dev xvfb libxtst-dev libxres-dev locales clang-format
      libasound2 libfontconfig1 libfreetype6)
fuzz=(clang libzita-convolver-dev libfftw3-dev)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
updated=false
apt_update() {
  $updated || "${sudo_cmd[@]}" apt-get update -qq
  updated=true
}

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

install_missing() {
  local missing=()
  for p in "$@"; do
    installed "$p" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    apt_update
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# The sanitizer and libFuzzer runtimes of the installed clang: Debian's unversioned package
# where it has one, else the one named after clang's major version.
clang_runtime() {
  if installed libclang-rt-dev; then
    return
  fi
  apt_update
  if apt-cache show libclang-rt-dev >/dev/null 2>&1; then
    install_missing libclang-rt-dev
  else
    local major
    major=$(clang -dumpversion | cut -d. -f1)
    install_missing "libclang-rt-$major-dev"
  fi
}

# The test of value texts under a comma locale needs de_DE.UTF-8.
german_locale() {
  if locale -a 2>/dev/null | grep -qiE '^de_DE\.utf-?8$'; then
    return
  fi
  echo "Generating the de_DE.UTF-8 locale"
  if [ -f /etc/locale.gen ]; then
    "${sudo_cmd[@]}" sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen ||
      echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  fi
  "${sudo_cmd[@]}" locale-gen >/dev/null
}

sets=("$@")
((${#sets[@]})) || sets=(demo)
for set in "${sets[@]}"; do
  case "$set" in
    demo) install_missing "${demo[@]}" ;;
    play) install_missing "${play[@]}" ;;
    test) install_missing "${play[@]}" "${test[@]}"; german_locale ;;
    fuzz) install_missing "${fuzz[@]}"; clang_runtime ;;
    *) echo "setup.sh: unknown package set '$set' (demo, play, test, fuzz)" >&2; exit 2 ;;
  esac
done
