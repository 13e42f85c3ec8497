#!/usr/bin/env bash
# Renders the four bitmap fonts from their manifests with the fontatlas tool:
#   scripts/make-fonts.sh [fontatlas binary] [output root (default: the repository)]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tool="${1:-$root/build-release/code/tools/fontatlas/fontatlas}"
out="${2:-$root}"
manifests="$root/code/tools/fontatlas/manifests"
mkdir -p "$out/repo/fonts" "$out/resources/fonts"
"$tool" "$manifests/alegreyar.manifest" "$out/repo/fonts/alegreyar.png"
"$tool" "$manifests/dvmono.manifest" "$out/repo/fonts/dvmono.png"
"$tool" "$manifests/micr.manifest" "$out/resources/fonts/micr.png"
"$tool" "$manifests/symbols.manifest" "$out/resources/fonts/symbols.png"
