#!/usr/bin/env python3
"""Makes the archives no tool writes any more, or writes only with safe names:
rar4.rar (RAR 4, which rar 7 cannot write), and RAR 5 and 7z archives whose
last entry is named "../x" (the tools refuse such names, so a safe name of the
same length is patched and the header checksums redone).

Run from this folder: python3 make_fixtures.py (needs rar and 7zz)."""

import os
import shutil
import struct
import subprocess
import tempfile
import zlib


def rar4():
    def header(htype, flags, body):
        size = 7 + len(body)
        rest = struct.pack("<BHH", htype, flags, size) + body
        return struct.pack("<H", zlib.crc32(rest) & 0xFFFF) + rest

    def entry(name, data, is_dir=False):
        name_b = name.encode("ascii")
        flags = 0x8000 | (0x00E0 if is_dir else 0)
        body = struct.pack(
            "<IIBIIBBHI",
            len(data), len(data), 2,  # packed, unpacked size, host Windows
            zlib.crc32(data), 0x5A8C6000,  # CRC-32, DOS time
            20, 0x30, len(name_b),  # version 2.0, method store, name size
            0x10 if is_dir else 0x20,
        ) + name_b
        return header(0x74, flags, body) + data

    out = b"Rar!\x1a\x07\x00"
    out += header(0x73, 0, b"\x00\x00\x00\x00\x00\x00")
    out += entry("docs", b"", is_dir=True)
    out += entry("docs\\readme.txt", b"RAR 4 archive\n")
    out += entry("hello.txt", b"hello\n")
    out += header(0x7B, 0x4000, b"")
    return out


def vint(buf, pos):
    value, shift = 0, 0
    while True:
        b = buf[pos]
        pos += 1
        value |= (b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            return value, pos


def patch_rar5(data, old, new):
    data = bytearray(data)
    pos = 8
    while pos < len(data):
        hsize, body = vint(data, pos + 4)
        end = body + hsize
        _, p = vint(data, body)
        flags, p = vint(data, p)
        if flags & 1:
            _, p = vint(data, p)
        dsize = 0
        if flags & 2:
            dsize, p = vint(data, p)
        at = data.find(old, body, end)
        if at >= 0:
            data[at:at + len(old)] = new
            struct.pack_into("<I", data, pos, zlib.crc32(bytes(data[pos + 4:end])))
        pos = end + dsize
    return bytes(data)


def patch_7z(data, old, new):
    data = bytearray(data)
    next_off, next_size = struct.unpack_from("<QQ", data, 12)
    start = 32 + next_off
    at = data.find(old, start, start + next_size)
    assert at >= 0, "name not found in the plain header"
    data[at:at + len(old)] = new
    struct.pack_into("<I", data, 28, zlib.crc32(bytes(data[start:start + next_size])))
    struct.pack_into("<I", data, 8, zlib.crc32(bytes(data[12:32])))
    return bytes(data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "rar4.rar"), "wb") as f:
        f.write(rar4())
    tmp = tempfile.mkdtemp()
    try:
        os.makedirs(os.path.join(tmp, "zz"))
        with open(os.path.join(tmp, "ok.txt"), "wb") as f:
            f.write(b"first\n")
        with open(os.path.join(tmp, "zz", "x"), "wb") as f:
            f.write(b"escaped\n")
        subprocess.run(["rar", "a", "-idq", "-m0", "-qo-", "t.rar", "ok.txt", "zz/x"], cwd=tmp, check=True)
        subprocess.run(["7zz", "a", "-bso0", "-mhc=off", "-m0=Copy", "t.7z", "ok.txt", "zz/x"], cwd=tmp, check=True)
        with open(os.path.join(tmp, "t.rar"), "rb") as f:
            rar = patch_rar5(f.read(), b"zz/x", b"../x")
        with open(os.path.join(here, "dotdot-last.rar"), "wb") as f:
            f.write(rar)
        with open(os.path.join(tmp, "t.7z"), "rb") as f:
            seven = f.read()
        for sep in ("/", "\\"):
            old = ("zz" + sep + "x").encode("utf-16-le")
            if old in seven:
                seven = patch_7z(seven, old, (".." + sep + "x").encode("utf-16-le"))
                break
        with open(os.path.join(here, "dotdot-last.7z"), "wb") as f:
            f.write(seven)
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
