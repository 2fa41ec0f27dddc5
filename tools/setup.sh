#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and testing the controller.
# As root it installs with apt-get; otherwise it prints the command to run.
set -eu

packages=(cmake make g++ clang libclang-rt-dev libgtest-dev libgmock-dev libbenchmark-dev
          libvterm-dev tmux python3 clang-format clang-tidy libsqlite3-dev libpq-dev postgresql)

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
