#!/usr/bin/env bash
# Regenerates resources/portrait/portrait.jpg from the drawing resources/portrait/portrait.svg.
# The build never runs this: the committed JPEG is its input. Run it after editing the drawing
# or tools/make_portrait_jpeg.c, then commit the drawing, the tool and the new JPEG together.
#
#   tools/make_portrait.sh [output.jpg]     (default: resources/portrait/portrait.jpg)
#
# Needs rsvg-convert (librsvg2-bin), convert (imagemagick), a C compiler and libjpeg-dev.
# With the same Debian 12 packages the output is the same byte for byte.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
output=${1:-$root/resources/portrait/portrait.jpg}
for tool in rsvg-convert convert cc; do
  command -v "$tool" >/dev/null || { echo "make_portrait: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 1. Rasterise the drawing at its own size; it paints an opaque background of its own.
rsvg-convert --width 100 --height 100 --format png \
  -o "$work/portrait.png" "$root/resources/portrait/portrait.svg"
# 2. Flatten to 8-bit RGB and hand over as a binary PPM, the simplest input to compress.
convert "$work/portrait.png" -background white -alpha remove -alpha off -depth 8 \
  "ppm:$work/portrait.ppm"
# 3. Compress with our own settings and metadata segments.
cc -std=c99 -O2 -Wall -Wextra -o "$work/make_portrait_jpeg" \
  "$root/tools/make_portrait_jpeg.c" -ljpeg
"$work/make_portrait_jpeg" "$work/portrait.ppm" "$output"
echo "make_portrait: wrote $output ($(wc -c <"$output") bytes)"
