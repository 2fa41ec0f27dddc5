#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks, for one purpose:
#   setup.sh run       building and running morvex and morvex-sim
#   setup.sh package   that, and building the Debian package
#   setup.sh [test]    everything that building and testing the whole project needs
# As root it installs with apt-get; otherwise it prints the command to run.
set -eu

run_packages=(cmake make g++ libsqlite3-dev libpq-dev)
package_packages=("${run_packages[@]}" dpkg-dev file)
test_packages=("${run_packages[@]}" clang libclang-rt-dev libgtest-dev libgmock-dev
               libbenchmark-dev libvterm-dev tmux python3 clang-format clang-tidy groff-base
               binutils srecord postgresql)

case "${1:-test}" in
run) packages=("${run_packages[@]}") ;;
package) packages=("${package_packages[@]}") ;;
test) packages=("${test_packages[@]}") ;;
*)
    echo "usage: setup.sh [run|package|test]" >&2
    exit 2
    ;;
esac

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >/dev/null
    apt-get install -y -q "${missing[@]}" >/dev/null
    exit 0
fi

echo "setup: these packages are missing: ${missing[*]}" >&2
echo "setup: install them with:" >&2
echo "    sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
exit 1
