#!/bin/bash
# Checks that every include between the program's folders points down the
# layers (README, "Layout"): a folder may include its own headers and those of
# lower layers, never those of a higher layer or of a neighbour on its level.
set -euo pipefail
cd "$(dirname "$0")/.."

# Folder and layer, lowest first.
layers="office:0 base:0 settings:1 startlist:1 timing:2 protocol:3 sources:3 event:4 exports:4 journal:5 session:6 results:7 live:8
base/gui:8 settings/gui:9 timing/gui:9 protocol/gui:9 app:10 sim:11"

rank_of() {
    local entry
    for entry in $layers; do
        if [ "${entry%%:*}" = "$1" ]; then echo "${entry##*:}"; return; fi
    done
    echo ""
}

faults=0
while IFS= read -r -d '' file; do
    from=$(dirname "$file")
    from_rank=$(rank_of "$from")
    [ -n "$from_rank" ] || { echo "$file: folder $from has no layer"; faults=$((faults + 1)); continue; }
    while IFS= read -r header; do
        to=$(dirname "$header")
        [ "$to" = "$from" ] && continue
        to_rank=$(rank_of "$to")
        if [ -z "$to_rank" ] || [ "$to_rank" -ge "$from_rank" ]; then
            echo "$file includes $header: layer ${to_rank:-?} is not below $from ($from_rank)"
            faults=$((faults + 1))
        fi
    done < <(sed -n 's/^#include "\([^"]*\/[^"]*\)".*/\1/p' "$file")
done < <(find office base settings startlist timing sources event protocol exports journal session results live app sim \
    \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [ "$faults" -ne 0 ]; then
    echo "$faults include(s) against the layers"
    exit 1
fi
echo "Layers: every include points down."
