#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test program as the unprivileged user "nobody", without capabilities, in a private network
# namespace. The program is copied to a world-readable scratch folder first, because the build tree
# may sit below a folder that only root can enter.
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "needs root to switch users"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
cp "$1" "$scratch/"
program="$scratch/$(basename "$1")"
chmod 755 "$program"
# A data folder of its own, as every user has one: history goes there.
mkdir "$scratch/data"
chown 65534:65534 "$scratch/data"
export XDG_DATA_HOME="$scratch/data"
cd "$scratch"
unshare --net -- setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all --bounding-set=-all "$program"
