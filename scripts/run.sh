#!/usr/bin/env bash
# Installs what is needed, builds, and starts Tarvio Update.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
exec "$root/build/client/shell/tarvioupdate" "$@"
