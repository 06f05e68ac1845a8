#!/bin/sh
# Makes the test pictures with ImageMagick's convert into the folder $1: each
# format and the colour forms a decoder must turn into 8-bit sRGB. Used by the
# image tests and, as seeds, by fuzz/run.
set -eu
out="$1"
mkdir -p "$out"
cd "$out"
c() { convert "$@"; }

c -size 64x48 gradient:red-blue -alpha set -channel A -fx 'i/w' +channel PNG32:rgba.png
c -size 40x30 xc:red -fill blue -draw 'rectangle 10,10 30,20' PNG8:palette.png
c -size 40x30 gradient:white-black -alpha set -channel A -fx 'j/h' +channel -depth 8 -define png:color-type=4 greyalpha.png
c -size 41x31 gradient:red-blue -depth 16 PNG48:deep16.png
c -size 120x80 gradient:yellow-green -quality 90 photo.jpg
c -size 120x80 gradient:yellow-green -interlace Plane progressive.jpg
c -size 50x40 xc:blue -colorspace CMYK cmyk.jpg
# A 20 KB comment before the frame header: its size sits far past the first KiB.
c -size 70x60 xc:orange -set comment "$(head -c 20000 /dev/zero | tr '\0' 'x')" late_sof.jpg
c -size 33x21 gradient:red-blue -quality 80 lossy.webp
c -size 34x22 gradient:red-blue -define webp:lossless=true lossless.webp
c -size 35x23 gradient:red-blue -alpha set -channel A -fx 'i/w' +channel -quality 80 alpha.webp
c -delay 10 -size 30x20 xc:red xc:lime xc:blue -loop 0 animated.webp
c -delay 10 -size 30x20 xc:red xc:lime xc:blue -loop 0 animated.gif
c -size 37x23 xc:red BMP3:info.bmp
c -size 38x24 xc:red BMP2:core.bmp
c -size 256x256 xc:red -define icon:auto-resize=256,48,16 three.ico
