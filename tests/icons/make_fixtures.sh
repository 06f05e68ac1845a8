#!/bin/sh
# Makes the icon tests' files into the folder $1 with the real tools:
# ImageMagick's convert draws the pictures, icotool makes the .ico files
# (PNG images with -r; bitmaps of 1, 4, 8, 24 and 32 bits with -b), and
# windres and ld of binutils-mingw-w64 make PE32+ and PE32 executables and a
# DLL with several icon groups, numbered and named. Also the seeds of
# fuzz_pe_icon.
set -eu
out="$1"
mkdir -p "$out"
cd "$out"

# ---- pictures ----
# Bitmaps with a transparent block, which the 1-, 4-, 8- and 24-bit images
# carry in their mask; 40 pixels wide, so rows and mask rows are padded.
hole='-alpha set -region 10x8+3+5 -alpha transparent +region'
convert -size 40x36 xc:white -fill black -draw 'rectangle 0,0 19,35' $hole PNG32:d1.png
convert -size 40x36 gradient:red-blue -colors 15 $hole PNG32:d4.png
convert -size 40x36 gradient:red-blue -colors 199 $hole PNG32:d8.png
convert -size 40x36 gradient:green-yellow $hole PNG32:d24.png
convert -size 40x36 gradient:green-yellow -alpha set -channel A -fx 'i/w' +channel PNG32:d32.png
icotool -c -o depths.ico -b 1 d1.png -b 4 d4.png -b 8 d8.png -b 24 d24.png -b 32 d32.png

# A 256 × 256 PNG image and two 48 × 48 bitmaps, 32 bits (green) and 8 bits
# (blue); and the same with the PNG image damaged past its header.
convert -size 256x256 xc:orange PNG32:big.png
convert -size 48x48 gradient:lime-green -alpha set -channel A -fx '0.5+i/w/2' +channel PNG32:g32.png
convert -size 48x48 gradient:blue-navy -colors 100 PNG32:b8.png
icotool -c -o mixed.ico -r big.png -b 32 g32.png -b 8 b8.png
python3 - <<'PY'
data = bytearray(open('big.png', 'rb').read())
at = data.index(b'IDAT') + 8
data[at:at + 16] = b'\xa5' * 16
open('big_damaged.png', 'wb').write(bytes(data))
PY
icotool -c -o damaged.ico -r big_damaged.png -b 32 g32.png -b 8 b8.png

# One colour each, to tell the groups apart.
for c in red lime blue yellow; do
  convert -size 16x16 "xc:$c" PNG32:"$c.png"
  icotool -c -o "$c.ico" -b 32 "$c.png"
done
# A directory whose one image is no picture at all.
python3 - <<'PY'
import struct
data = b'\x28\x00\x00\x00' + b'\xee' * 60
open('broken.ico', 'wb').write(struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', 16, 16, 0, 0, 1, 32, len(data), 22) + data)
PY

# Pictures a program's DisplayIcon may name, and project thumbnails.
convert -size 512x300 gradient:purple-pink PNG32:wide.png
convert -size 600x400 gradient:teal-white -quality 90 wide.jpg
convert -size 100x80 xc:navy -quality 90 small.jpg
convert -size 1920x1080 gradient:red-blue thumb_1920x1080.png
convert -size 400x2000 gradient:red-blue thumb_400x2000.png
convert -size 37x23 xc:maroon BMP3:plain.bmp

# ---- executables ----
# Named groups come first in a resource directory, then numbers ascending.
cat > tool.rc <<'RC'
MAIN ICON "mixed.ico"
2 ICON "depths.ico"
5 ICON "red.ico"
RC
cat > damaged.rc <<'RC'
1 ICON "damaged.ico"
RC
cat > multi.rc <<'RC'
NAMED ICON "red.ico"
1 ICON "lime.ico"
3 ICON "blue.ico"
5 ICON "broken.ico"
7 ICON "yellow.ico"
RC
cat > broken.rc <<'RC'
1 ICON "broken.ico"
RC
cat > plain.rc <<'RC'
STRINGTABLE
BEGIN
  1 "no icon here"
END
RC
build() {  # arch rc output [ld options]
  arch="$1" rc="$2" exe="$3"
  shift 3
  "$arch-w64-mingw32-windres" --preprocessor=cpp -i "$rc" -o "$rc.$arch.o"
  "$arch-w64-mingw32-ld" -e 0 --subsystem windows "$@" "$rc.$arch.o" -o "$exe"
}
build x86_64 tool.rc tool.exe
build i686 tool.rc tool32.exe
build x86_64 damaged.rc damaged.exe
build x86_64 multi.rc multi.dll --dll
build x86_64 broken.rc broken.dll --dll
build x86_64 plain.rc plain.exe
rm -f ./*.o ./*.rc
