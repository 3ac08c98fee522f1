#!/usr/bin/env bash
# Regenerates the icon files under resources/icons from their drawings:
#   packaging/icons/arifmometr-16.pixels, arifmometr-32.pixels   pixel drawings (16 and 32)
#   resources/icons/hicolor/scalable/apps/<id>.svg                the scalable drawing (48 and up)
# Writes:
#   resources/icons/MAINICON.png                   32x32, 16 colours, 4-bit palette PNG
#   resources/icons/hicolor/<N>x<N>/apps/<id>.png  N = 16, 32 (pixel drawings), 48, 128, 256 (SVG)
# The outputs are committed; the build never runs this. Needs ImageMagick (convert) and
# librsvg2-bin (rsvg-convert).
set -euo pipefail
cd "$(dirname "$0")/../.."

id=io.github.arifmometr.Arifmometr
out=resources/icons
svg=$out/hicolor/scalable/apps/$id.svg

# No time stamps or other metadata: the same drawing gives the same bytes.
png_opts=(-strip -define png:exclude-chunks=date,time,tIME)

# A .pixels drawing as ImageMagick's pixel enumeration text.
pixels_to_txt() {
  awk '
    function byte(h, i) { return index("0123456789abcdef", tolower(substr(h, i, 1))) * 16 \
                                 + index("0123456789abcdef", tolower(substr(h, i + 1, 1))) - 17 }
    /^;/ || /^[[:space:]]*$/ { next }
    $1 == "colour" { colour[$2] = $3; next }
    {
      rows[height++] = $0
      if (width == 0) width = length($0)
      else if (length($0) != width) { print FILENAME ": ragged row " height > "/dev/stderr"; exit 1 }
    }
    END {
      if (width != height) { print FILENAME ": not square" > "/dev/stderr"; exit 1 }
      printf "# ImageMagick pixel enumeration: %d,%d,255,srgba\n", width, height
      for (y = 0; y < height; y++)
        for (x = 0; x < width; x++) {
          c = substr(rows[y], x + 1, 1)
          if (!(c in colour)) { print FILENAME ": no colour for " c > "/dev/stderr"; exit 1 }
          h = colour[c]
          printf "%d,%d: (%d,%d,%d,%d)\n", x, y, byte(h, 1), byte(h, 3), byte(h, 5), byte(h, 7)
        }
    }' "$1"
}

for n in 16 32; do
  mkdir -p "$out/hicolor/${n}x${n}/apps"
  pixels_to_txt "packaging/icons/arifmometr-$n.pixels" |
    convert txt:- "${png_opts[@]}" "PNG32:$out/hicolor/${n}x${n}/apps/$id.png"
done

# The main icon: the 32x32 drawing, whose 16 colours become the palette of a 4-bit PNG.
pixels_to_txt packaging/icons/arifmometr-32.pixels |
  convert txt:- "${png_opts[@]}" -type PaletteAlpha -define png:bit-depth=4 \
    "$out/MAINICON.png"
colours=$(identify -format '%k' "$out/MAINICON.png")
if [[ "$colours" != 16 ]]; then
  echo "make-icons.sh: MAINICON.png has $colours colours, expected 16" >&2
  exit 1
fi

for n in 48 128 256; do
  mkdir -p "$out/hicolor/${n}x${n}/apps"
  rsvg-convert -w "$n" -h "$n" "$svg" |
    convert png:- "${png_opts[@]}" "PNG32:$out/hicolor/${n}x${n}/apps/$id.png"
done
echo "Icons written under $out"
