#!/bin/sh
# Writes the PSD and PSB files of code/fuzz/corpus/ImagePsd with ImageMagick 6 (Debian
# imagemagick, convert-im6.q16) from pictures that DtImagePsdTest computes the same way.
# Run from anywhere; the files are committed, so the tests do not need the tool.
set -e
out=$(cd "$(dirname "$0")/../../fuzz/corpus/ImagePsd" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 - <<'PY'
def channels(x, y, w):
    return [(x * 37 + y * 11) & 255, (y * 53 + x * 7 + 20) & 255, (x * y * 13 + 90) & 255, (255 - (x + y * w) * 9) & 255]
def write(name, w, h, f):
    out = bytearray()
    for y in range(h):
        for x in range(w):
            out += f(x, y)
    open(name, 'wb').write(out)
write('p8.rgba', 5, 3, lambda x, y: bytes(channels(x, y, 5)))
def wide(x, y):
    out = bytearray()
    for k, v in enumerate(channels(x, y, 5)):
        v16 = (v * 257 + x * 31 + y * 7 + k * 3) & 0xFFFF
        out += bytes([v16 >> 8, v16 & 255])
    return out
write('p16.rgba', 5, 3, wide)
write('g8.gray', 5, 3, lambda x, y: bytes([(x * 45 + y * 17 + 3) & 255]))
def layer(seed):
    return lambda x, y: bytes([(x * 40 + seed) & 255, (y * 70 + seed * 3) & 255, (x * y * 20 + seed * 5) & 255,
                               (200 - x * 30 - y * 10 + seed) & 255])
write('l1.rgba', 3, 2, layer(10))
write('l2.rgba', 2, 2, layer(77))
PY
IM=convert-im6.q16
P8="-size 5x3 -depth 8 rgba:p8.rgba"
P16="-size 5x3 -depth 16 -endian MSB rgba:p16.rgba"
$IM $P8 -alpha off -compress RLE "$out/rgb8_rle.psd"
$IM $P8 -compress none "$out/rgba8_raw.psd"
$IM $P8 -compress RLE PSB:"$out/rgba8_rle.psb"
$IM -size 5x3 -depth 8 gray:g8.gray -compress RLE "$out/grey8_rle.psd"
$IM $P16 -compress RLE "$out/rgba16_rle.psd"
$IM $P16 -compress none PSB:"$out/rgba16_raw.psb"
LAYERS="( $P8 ) ( -size 3x2 -depth 8 rgba:l1.rgba -repage +1+1 ) ( -size 2x2 -depth 8 rgba:l2.rgba -repage +3+0 )"
$IM $LAYERS -compress RLE "$out/layers8_rle.psd"
$IM $LAYERS -compress none PSB:"$out/layers8_raw.psb"
