#!/usr/bin/python3
"""Writes the Epic launcher's file forms with Python's struct and zlib: game
manifests of a ".egstore" folder (binary, plain and zlib-compressed, with UTF-8
and UTF-16 strings, broken ones, and JSON ones) and JSON documents with and
without byte-order marks. Each NAME.manifest or NAME.doc comes with
NAME.expected, the JSON of what a reader must make of it.

  epic_files.py OUTDIR

manifests/NAME.expected: {"app_name": ..., "launch_exe": ... or null}, or null
when the file gives no game. docs/NAME.expected: {"value": ...}, or null when
the bytes are no JSON document."""

import hashlib
import json
import os
import struct
import sys
import zlib

out = sys.argv[1]
MAGIC = 0x44BEC00C
HEADER_SIZE = 41  # as the launcher writes it: the fields read, then a version
STORED_COMPRESSED = 0x01


def fstring(text, utf16=False):
    """The launcher's string: a signed length, then the text with its NUL
    (bytes are taken as they are: a length field and text of a test's own)."""
    if isinstance(text, bytes):
        return text
    if utf16:
        data = text.encode('utf-16-le') + b'\0\0'
        return struct.pack('<i', -(len(data) // 2)) + data
    data = text.encode('utf-8') + b'\0'
    return struct.pack('<i', len(data)) + data


def payload(app, version, exe=None, utf16=False, tail=b''):
    # Data size, data version, feature level, file-data flag, app id.
    body = struct.pack('<IBIBI', 0, 0, 18, 1, 0)
    body += fstring(app, utf16) + fstring(version, utf16)
    if exe is not None:
        body += fstring(exe, utf16)
    return body + tail


def manifest(body, compress=False, magic=MAGIC, header_size=HEADER_SIZE, stored_extra=0, cut=0, pad=True):
    stored = zlib.compress(body) if compress else body
    header = struct.pack('<IIII', magic, header_size, len(body), len(stored) + stored_extra)
    header += hashlib.sha1(body).digest() + bytes([STORED_COMPRESSED if compress else 0])
    header += struct.pack('<I', 21)  # manifest version
    if pad:
        header = header[:header_size] + b'\0' * max(0, header_size - len(header))
    data = header + stored
    return data[:len(data) - cut] if cut else data


def put(folder, name, data, expected):
    os.makedirs(os.path.join(out, folder), exist_ok=True)
    ext = 'manifest' if folder == 'manifests' else 'doc'
    with open(os.path.join(out, folder, name + '.' + ext), 'wb') as f:
        f.write(data)
    with open(os.path.join(out, folder, name + '.expected'), 'w', encoding='utf-8') as f:
        json.dump(expected, f, ensure_ascii=True)


def game(app, exe=None):
    return {'app_name': app, 'launch_exe': exe}


EXE = 'Sugar/Binaries/Win64/Sugar-Win64-Shipping.exe'
VERSION = '++Fortnite+Release-30.10-CL-33000000-Windows'

# ---- binary manifests ----
put('manifests', 'plain_utf8', manifest(payload('Sugar', VERSION, EXE)), game('Sugar', EXE))
put('manifests', 'zlib_utf8', manifest(payload('Sugar', VERSION, EXE), compress=True), game('Sugar', EXE))
put('manifests', 'plain_utf16', manifest(payload('Utf16.Game', VERSION, 'Jeu/Été.exe', utf16=True)),
    game('Utf16.Game', 'Jeu/Été.exe'))
put('manifests', 'zlib_utf16', manifest(payload('Utf16.Game', VERSION, 'Jeu/Été.exe', utf16=True), compress=True),
    game('Utf16.Game', 'Jeu/Été.exe'))
# Later parts of a real payload (file list, chunks) are never read.
put('manifests', 'zlib_with_file_list',
    manifest(payload('Big_Game-2', VERSION, 'big.exe', tail=bytes(range(256)) * 200),
             compress=True), game('Big_Game-2', 'big.exe'))
put('manifests', 'no_exe', manifest(payload('NoExe', VERSION)), game('NoExe', None))
put('manifests', 'empty_exe', manifest(payload('EmptyExe', VERSION, b'\0\0\0\0')), game('EmptyExe', ''))
put('manifests', 'app_with_space', manifest(payload('My Game', VERSION, EXE)), None)
put('manifests', 'app_not_ascii', manifest(payload('Jeu_é', VERSION, EXE, utf16=True)), None)
put('manifests', 'app_empty', manifest(payload(b'\0\0\0\0', VERSION, EXE)), None)
put('manifests', 'app_120', manifest(payload('A' * 120, VERSION)), game('A' * 120))
put('manifests', 'app_121', manifest(payload('A' * 121, VERSION)), None)
put('manifests', 'version_4096_bytes',
    manifest(payload('Long', struct.pack('<i', 4096) + b'v' * 4096, 'x.exe')), game('Long', 'x.exe'))
put('manifests', 'version_4097_bytes', manifest(payload('Long', struct.pack('<i', 4097) + b'v' * 4097)), None)
put('manifests', 'version_2048_units',
    manifest(payload('Long', struct.pack('<i', -2048) + 'v'.encode('utf-16-le') * 2048)), game('Long'))
put('manifests', 'version_2049_units',
    manifest(payload('Long', struct.pack('<i', -2049) + 'v'.encode('utf-16-le') * 2049)), None)
put('manifests', 'version_int32_min', manifest(payload('Long', struct.pack('<i', -2**31) + b'v' * 64)), None)
put('manifests', 'version_missing', manifest(payload('Long', b'')), None)
put('manifests', 'version_past_the_end', manifest(payload('Long', struct.pack('<i', 50) + b'v' * 10)), None)
put('manifests', 'bad_magic', manifest(payload('Sugar', VERSION), magic=0x44BEC00D), None)
put('manifests', 'header_past_the_end', manifest(payload('Sugar', VERSION), header_size=4096, pad=False), None)
# The stored size runs past the file: the payload is cut at its end.
put('manifests', 'stored_size_past_the_end', manifest(payload('Sugar', VERSION, EXE), stored_extra=5000),
    game('Sugar', EXE))
noise = bytes((i * 7919 + i // 3) % 251 for i in range(4000))
put('manifests', 'zlib_truncated', manifest(payload('Sugar', VERSION, EXE, tail=noise), compress=True, cut=200), None)
corrupt = bytearray(manifest(payload('Sugar', VERSION, EXE), compress=True))
corrupt[HEADER_SIZE + 2] ^= 0xFF
put('manifests', 'zlib_corrupt', bytes(corrupt), None)
put('manifests', 'short_header', manifest(payload('Sugar', VERSION))[:36], None)
# A payload that inflates past 64 MiB is cut there and still read.
put('manifests', 'zlib_over_64_mib', manifest(payload('Sugar', VERSION, EXE, tail=bytes(65 << 20)), compress=True),
    game('Sugar', EXE))
# ---- JSON manifests ----
put('manifests', 'json', b' \r\n\t{"AppNameString": " JsonGame ", "LaunchExeString": "Bin/Game.exe"}',
    game('JsonGame', 'Bin/Game.exe'))
put('manifests', 'json_app_name', b'{"AppNameString": 5, "AppName": "Fallback"}', game('Fallback'))
put('manifests', 'json_empty_name', b'{"AppNameString": "", "AppName": "NotTaken"}', None)
put('manifests', 'json_broken', b'{"AppNameString": "Sugar"', None)

# ---- JSON documents ----
doc = '{"AppName": "Jeu é", "InstallLocation": "C:\\\\Jeux\\\\Été", "n": [1, 2]}'
value = json.loads(doc)
put('docs', 'utf8', doc.encode('utf-8'), {'value': value})
put('docs', 'utf8_bom', b'\xef\xbb\xbf' + doc.encode('utf-8'), {'value': value})
put('docs', 'utf8_two_marks', ('\ufeff\ufeff \n' + doc + '\r\n').encode('utf-8'), {'value': value})
put('docs', 'utf16le', b'\xff\xfe' + doc.encode('utf-16-le'), {'value': value})
put('docs', 'utf16le_odd_byte', b'\xff\xfe' + doc.encode('utf-16-le') + b'\x20', {'value': value})
put('docs', 'utf16le_mark_twice', b'\xff\xfe' + ('\ufeff' + doc).encode('utf-16-le'), {'value': value})
put('docs', 'utf16be', b'\xfe\xff' + doc.encode('utf-16-be'), {'value': value})
put('docs', 'utf16be_odd_byte', b'\xfe\xff' + doc.encode('utf-16-be') + b'\x7b', {'value': value})
put('docs', 'utf16le_lone_surrogate',
    b'\xff\xfe' + '{"a": "x'.encode('utf-16-le') + b'\x00\xd8' + '"}'.encode('utf-16-le'), {'value': {'a': 'x\ufffd'}})
put('docs', 'invalid_utf8', b'{"a": "\xff\xc3"}', {'value': {'a': '\ufffd\ufffd'}})
put('docs', 'two_values', b'{"a": 1} {"b": 2}', None)
put('docs', 'empty', b'', None)
put('docs', 'utf16_without_mark', doc.encode('utf-16-le'), None)
