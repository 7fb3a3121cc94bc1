#!/usr/bin/env bash
# Installs what is missing, builds Parlavox and starts it. Unless an account
# server is configured (the setting accountServer, or -accountServer on the
# command line), it first makes sure the local service runs: the account
# server, chat server and call manager on this machine, shared by every
# Parlavox started this way, and points the program at them.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPV_BUILD_TESTS=OFF
cmake --build build/release --target parlavox parlavox-local-service
local_settings=$(build/release/tests/peers/local_service/parlavox-local-service --ensure -- "$@")
local_args=()
if [ -n "$local_settings" ]; then mapfile -t local_args <<< "$local_settings"; fi
exec build/release/apps/parlavox/parlavox "${local_args[@]}" "$@"
