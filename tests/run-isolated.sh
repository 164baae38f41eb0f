#!/bin/sh
# Runs one test with a home, configuration, cache, runtime and temporary folder of its own,
# removed afterwards, so that no test reads or writes a user's files.
set -eu
root=$(mktemp -d "${TMPDIR:-/tmp}/mobilekt-test.XXXXXX")
trap 'rm -rf "$root"' EXIT INT TERM
for folder in home config cache data runtime tmp; do
    mkdir -m 700 "$root/$folder"
done
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache" \
    XDG_DATA_HOME="$root/data" XDG_RUNTIME_DIR="$root/runtime" TMPDIR="$root/tmp"
status=0
"$@" || status=$?
exit "$status"
