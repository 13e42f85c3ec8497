#!/usr/bin/env bash
# Makes the tank's content of the data tree: the models (modelgen --game, COLLADA in cm) with the
# growth animations of fish and plants (modelgen --anim, baked to ".ya" by scenebake --ya), and
# the particle textures, item icons and loading picture (code/tools/imagegen/make_images.py):
#   scripts/make-content.sh [tool folder (default: build-asan/code/tools)] [output root (default: the repository)]
# Every output is deterministic; the committed files are exactly what this writes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tools="${1:-$root/build-asan/code/tools}"
out="${2:-$root}"
modelgen="$tools/modelgen/modelgen"
scenebake="$tools/scenebake/scenebake"
models="$out/repo/models"
# folder:name[:anim] for every model.
list="fish:guppy_male:anim fish:guppy_female:anim fish:zebra_male:anim fish:zebra_female:anim
plants:hornwort:anim plants:vallisneria:anim
ground:sand_60x30 ground:sand_120x45 ground:gravel_60x30 ground:gravel_120x45
decor:backwall_rock decor:rock_lava decor:rock_river decor:root_bog
hardware:lamp_led hardware:filter_internal hardware:heater_rod"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for entry in $list; do
    IFS=: read -r folder name anim <<<"$entry"
    mkdir -p "$models/$folder"
    if [ "$anim" = anim ]; then
        "$modelgen" --game "$name" --format dae --anim -o "$models/$folder/$name.dae"
        SDL_VIDEODRIVER=offscreen ASAN_OPTIONS=detect_leaks=0 \
            "$scenebake" "$models/$folder/$name.dae" --ya "$models/$folder/$name.ya" >"$tmp/bake.txt" 2>&1 ||
            { cat "$tmp/bake.txt" >&2; exit 1; }
        grep -q "^readback equal" "$tmp/bake.txt" || { echo "make-content: $name.ya does not read back" >&2; exit 1; }
    else
        "$modelgen" --game "$name" --format dae -o "$models/$folder/$name.dae"
    fi
done
/usr/bin/python3 "$root/code/tools/imagegen/make_images.py" "$out/repo"
