#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the example and the benchmarks need.
# Safe to run again: apt skips what is already installed.
set -euo pipefail
packages=(
  build-essential cmake ninja-build ccache pkg-config
  python3-dev python3-numpy python3-pytest python3-hypothesis python3-networkx python3-h5py
  pybind11-dev xtensor-dev xtl-dev
  libboost-dev libboost-filesystem-dev
  libabsl-dev libcpp-httplib-dev libssl-dev zlib1g-dev
  rapidjson-dev libhdf5-dev tao-pegtl-dev
  libgtest-dev openssl
  clang libclang-rt-14-dev
  glpk-utils coinor-cbc
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
