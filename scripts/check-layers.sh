#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that includes between the client's folders run downward only, in the order of
# the layer tree below (lowest first), and that the two top folders, shell and ctl, do not
# include each other; the service wrapper includes nothing of the client. Only quoted
# includes of the project's own headers count; Version.h is generated for every layer.
# Prints each include that runs the wrong way and fails.      scripts/check-layers.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

layers=(text store secret net provider engine instance control app "shell ctl")
declare -A rank folderOf
for i in "${!layers[@]}"; do
    for folder in ${layers[$i]}; do
        rank[$folder]=$i
    done
done

# Where each header lives; a name found in two folders would make the check guess.
while IFS= read -r header; do
    name=${header##*/}
    folder=${header#client/}
    folder=${folder%%/*}
    if [[ -n ${folderOf[$name]:-} && ${folderOf[$name]} != "$folder" ]]; then
        echo "check-layers: $name is in client/${folderOf[$name]} and client/$folder" >&2
        exit 2
    fi
    [[ -n ${rank[$folder]:-} ]] || {
        echo "check-layers: client/$folder is not in the layer tree of this script" >&2
        exit 2
    }
    folderOf[$name]=$folder
done < <(git ls-files -- 'client/*.h')

wrong=0
while IFS=: read -r file line text; do
    name=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$text")
    name=${name##*/}
    target=${folderOf[$name]:-}
    [[ -n $target ]] || continue
    if [[ $file == service/* ]]; then
        echo "$file:$line: the service wrapper includes client/$target/$name" >&2
        wrong=$((wrong + 1))
        continue
    fi
    source=${file#client/}
    source=${source%%/*}
    if [[ $source != "$target" ]] && ((rank[$target] >= rank[$source])); then
        echo "$file:$line: client/$source includes client/$target/$name, which is not below it" >&2
        wrong=$((wrong + 1))
    fi
done < <(git grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' -- \
    'client/*.cpp' 'client/*.h' 'service/*.cpp' 'service/*.h')

if ((wrong > 0)); then
    echo "check-layers: $wrong include(s) run against the layer order: ${layers[*]}" >&2
    exit 1
fi
echo "check-layers: every include runs downward (${layers[*]})"
