#!/usr/bin/env bash
# Makes assets/toolbar_etched.png, the faint etched texture behind the command rows: seeded noise,
# stretched sideways into fine grain, softened and kept grey so the panel tints it.
set -euo pipefail
out="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/assets/toolbar_etched.png}"
convert -size 400x60 -seed 4127 xc:gray50 +noise Gaussian -colorspace Gray -virtual-pixel tile \
  -motion-blur 0x12+0 -blur 0x0.6 -resize 800x120\! -level 35%,65% \
  -colorspace Gray -depth 8 -define png:compression-level=9 "$out"
