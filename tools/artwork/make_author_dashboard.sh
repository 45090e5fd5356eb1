#!/usr/bin/env bash
# Makes the author workspace's artwork in assets/author_dashboard, drawn for this program:
#   dashboard_logo.png  an open book under a rising sun and the word "Author", for the sidebar top
#   sidebar_art.png     layered evening hills with a crescent moon and a few stars, which the
#                       sidebar fades in from the left at its bottom right
#   evrelle_author_background.png  a pale parchment landscape of low hills under a faint sun,
#                       the fixed backdrop behind the workspace's pages
# Plain ImageMagick drawing, no outside pictures; run again to regenerate.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="${1:-$root/assets/author_dashboard}"
font="$root/assets/fonts/Cinzel/Cinzel-Regular.ttf"
mkdir -p "$out"

convert -size 360x100 xc:none \
  -fill '#e9a15e' -stroke none -draw 'circle 50,52 50,30' \
  -fill '#26211e' -draw 'rectangle 14,52 86,80' \
  -stroke '#f2d6ad' -strokewidth 3 -fill '#3a2f28' \
  -draw 'path "M 50,78 C 40,68 26,66 14,68 L 14,46 C 26,44 40,46 50,56 Z"' \
  -draw 'path "M 50,78 C 60,68 74,66 86,68 L 86,46 C 74,44 60,46 50,56 Z"' \
  -stroke '#f2d6ad' -strokewidth 2 -draw 'line 50,56 50,78' \
  -stroke none -fill '#f2d6ad' -font "$font" -pointsize 38 -annotate +104+66 'Author' \
  -define png:compression-level=9 "$out/dashboard_logo.png"

convert -size 428x900 gradient:'#3b2f29-#8a5434' \
  -fill '#f3d3a0' -draw 'circle 300,250 300,212' \
  -fill '#4f392c' -draw 'circle 316,238 316,204' \
  -fill '#f6e2c0' -draw 'circle 120,120 121,120' -draw 'circle 210,80 211,80' -draw 'circle 370,150 371,150' \
  -draw 'circle 60,300 61,300' -draw 'circle 240,330 241,330' \
  -fill '#6e4530' -draw 'path "M 0,620 C 90,540 170,560 250,600 C 320,630 380,560 428,540 L 428,900 L 0,900 Z"' \
  -fill '#553626' -draw 'path "M 0,700 C 120,640 200,690 290,700 C 350,706 400,660 428,650 L 428,900 L 0,900 Z"' \
  -fill '#3c281f' -draw 'path "M 0,790 C 100,750 210,790 300,780 C 360,774 400,750 428,745 L 428,900 L 0,900 Z"' \
  -fill '#2b1f19' -draw 'rectangle 300,700 306,760' -draw 'path "M 286,712 L 303,660 L 320,712 Z"' \
  -define png:compression-level=9 "$out/sidebar_art.png"

convert -size 1600x1000 gradient:'#fbf7f0-#efe4d2' \
  -fill '#f8ead3' -draw 'circle 1180,300 1180,180' \
  -fill '#fdf4e4' -draw 'circle 1180,300 1180,235' \
  -fill '#ece0cb' -draw 'path "M 0,700 C 260,610 520,640 760,690 C 1000,740 1300,640 1600,600 L 1600,1000 L 0,1000 Z"' \
  -fill '#e6d7bf' -draw 'path "M 0,800 C 300,740 560,790 860,800 C 1120,808 1380,740 1600,730 L 1600,1000 L 0,1000 Z"' \
  -fill '#dfcdb2' -draw 'path "M 0,900 C 280,860 620,900 900,890 C 1180,880 1420,850 1600,845 L 1600,1000 L 0,1000 Z"' \
  -define png:compression-level=9 "$out/evrelle_author_background.png"
