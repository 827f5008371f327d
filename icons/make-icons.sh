#!/bin/sh
# Regenerates the committed icon files from window.svg and tray.svg.
# Needs rsvg-convert (librsvg2-bin), ImageMagick and python3; the build does not.
set -eu
cd "$(dirname "$0")"

png() { rsvg-convert -w "$2" -h "$2" "$1" -o "$3"; }

png window.svg 32 32x32.png
png window.svg 128 128x128.png
png window.svg 256 128x128@2x.png
png window.svg 512 512x512.tmp.png
png window.svg 16 16x16.tmp.png
png window.svg 48 48x48.tmp.png
png window.svg 64 64x64.tmp.png
png tray.svg 22 tray_22x22.png

# The pixels the program embeds: 8-bit RGBA, rows top to bottom.
convert 32x32.png -depth 8 RGBA:window_32x32.rgba
convert tray_22x22.png -depth 8 RGBA:tray_22x22.rgba

convert 16x16.tmp.png 32x32.png 48x48.tmp.png 64x64.tmp.png 128x128.png 128x128@2x.png icon.ico

# Apple icon container: "icns", total length, then (type, length, PNG) chunks.
python3 - <<'PY'
import struct
chunks = [(b"icp5", "32x32.png"), (b"ic07", "128x128.png"), (b"ic08", "128x128@2x.png"),
          (b"ic09", "512x512.tmp.png")]
body = b""
for kind, name in chunks:
    data = open(name, "rb").read()
    body += kind + struct.pack(">I", 8 + len(data)) + data
open("icon.icns", "wb").write(b"icns" + struct.pack(">I", 8 + len(body)) + body)
PY

rm -f ./*.tmp.png
