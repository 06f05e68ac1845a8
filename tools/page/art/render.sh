#!/usr/bin/env bash
# Redraws the page's two pictures from the drawings beside this script.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert. The wordmark is
# set with ImageMagick from the shipped Bricolage file, since the vector
# renderer cannot pick that font up.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
img="$root/frontend/img"
font="$root/frontend/vendor/fonts/bricolage-latin-800.woff2"
font_sub="$root/frontend/vendor/fonts/bricolage-latin-600.woff2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$img"

rsvg-convert -w 256 -h 256 "$here/icon.svg" -o "$img/icon.png"

# The logo is drawn at four times its size and reduced, for clean edges.
rsvg-convert -w 976 -h 268 "$here/logo-mark.svg" -o "$tmp/mark.png"
convert -size 976x268 xc:none -font "$font" -pointsize 150 -fill white \
  -annotate +282+158 'Orbel' "$tmp/word-mask.png"
convert -size 268x976 gradient:'#f3eefb-#f8a2ea' -rotate -90 "$tmp/word-fill.png"
convert "$tmp/word-fill.png" "$tmp/word-mask.png" -compose CopyOpacity -composite "$tmp/word.png"
convert -size 976x268 xc:none -font "$font_sub" -pointsize 44 -kerning 22 -fill '#a79bc4' \
  -annotate +290+222 'LAUNCHER' "$tmp/sub.png"
convert "$tmp/mark.png" "$tmp/word.png" -compose Over -composite \
  "$tmp/sub.png" -compose Over -composite \
  -filter Lanczos -resize 244x67 -strip "$img/logo-launcher.png"
