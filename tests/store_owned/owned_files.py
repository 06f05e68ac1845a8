#!/usr/bin/python3
"""Writes the owned-games fixtures into the folder given as argument.

appinfo files: the v27 and v28 entry bodies come from python3-vdf's
binary_dumps; v29 is written by the key-table writer below, as Steam writes
it. diff/ holds bodies with what vdf.binary_loads reads of them (32-bit values
as unsigned, floats as their bits). catalog/ holds one Epic catalogue document
in every form the launcher's cache takes.
"""
import base64
import json
import os
import random
import struct
import sys

import vdf

out = sys.argv[1]

MAGIC = {27: 0x07564427, 28: 0x07564428, 29: 0x07564429}
HEADER = {27: 40, 28: 60, 29: 60}


def put(path, data):
    full = os.path.join(out, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, 'wb') as f:
        f.write(data)


# ---- binary key-values with a key-string table (version 29) ----

class KeyTable:
    def __init__(self):
        self.keys, self.index = [], {}

    def of(self, key):
        if key not in self.index:
            self.index[key] = len(self.keys)
            self.keys.append(key)
        return self.index[key]

    def dump(self, count=None):
        body = b''.join(k.encode('utf-8') + b'\0' for k in self.keys)
        return struct.pack('<I', len(self.keys) if count is None else count) + body


def table_dumps(obj, table, bad_index=None):
    """binary_dumps' layout, each key a 4-byte index into `table`."""
    parts = []
    for key, value in obj.items():
        index = bad_index if key == '!bad' else table.of(key)
        head = struct.pack('<I', index)
        if isinstance(value, dict):
            parts.append(b'\x00' + head + table_dumps(value, table, bad_index))
        elif isinstance(value, str):
            parts.append(b'\x01' + head + value.encode('utf-8') + b'\0')
        else:
            parts.append(b'\x02' + head + struct.pack('<I', value))
    return b''.join(parts) + b'\x08'


def entry_header(version, app_id):
    # info state, last update, access token, SHA-1, change number (and the
    # binary SHA-1 from version 28 on): skipped by the reader.
    head = struct.pack('<IIQ', 2, 1700000000 + app_id, 0) + bytes(20) + struct.pack('<I', app_id * 7)
    return head + (bytes(20) if version >= 28 else b'')


def appinfo(version, entries, table=None, count=None):
    """entries: (app id, body bytes) in order; version 29 wants its table."""
    data = b''.join(struct.pack('<II', app_id, len(entry_header(version, app_id)) + len(body)) +
                    entry_header(version, app_id) + body for app_id, body in entries)
    data += struct.pack('<I', 0)
    if version == 29:
        start = 16 + len(data)
        return struct.pack('<IIQ', MAGIC[29], 1, start) + data + table.dump(count)
    return struct.pack('<II', MAGIC[version], 1) + data


def app(name, kind, workshop=None, extra=None):
    common = {'name': name, 'type': kind, 'oslist': 'windows'}
    if workshop is not None:
        common['workshop_visible'] = workshop
    tree = {'appid': 0, 'common': common, 'extended': {'developer': 'Valve'}}
    if extra:
        tree.update(extra)
    return {'appinfo': tree}


# The apps of the Steam machine in the tests.
APPS = [
    (10, app('Portal', 'Game', workshop='1')),
    (20, app('  Alpha Game  ', 'GAME')),
    (30, app('beta', 'game')),
    (40, app('Level Editor', 'Tool')),
    (50, app('Soundtrack', 'DLC')),
    (60, app('Try Me', 'demo')),
    (70, app('   ', 'game')),
    (80, app('Proton 8.0', 'game')),
    (90, app('Installed And Owned', 'game')),
    (100, app('Not Owned', 'game')),
    (110, app('Workshop Elsewhere', 'game')),
]
for a in APPS:
    a[1]['appinfo']['appid'] = a[0]

for version in (27, 28):
    put('steam/appinfo_v%d.vdf' % version, appinfo(version, [(i, vdf.binary_dumps(t)) for i, t in APPS]))
table = KeyTable()
put('steam/appinfo_v29.vdf', appinfo(29, [(i, table_dumps(t, table)) for i, t in APPS], table))

# ---- the reader's limits ----

def chain(levels):
    """An object `levels` below the entry's top one: appinfo (1), common (2), then a chain."""
    node = {'leaf': 'x'}
    for _ in range(levels - 3):
        node = {'n': node}
    return {'appinfo': {'common': {'name': 'Deep %d' % levels, 'type': 'game', 'deep': node}}}


# Version 29: an index past the table between two good entries, and a table
# whose count claims four billion strings.
table = KeyTable()
bad = app('Bad Index', 'game')
bad['appinfo']['common']['!bad'] = 'x'
good = [(1, table_dumps(app('First', 'game'), table)), (3, table_dumps(app('Third', 'game'), table))]
bad_body = table_dumps(bad, table, bad_index=len(table.keys) + 5)
put('limits/bad_index.vdf', appinfo(29, [good[0], (2, bad_body), good[1]], table))
put('limits/huge_count.vdf', appinfo(29, good, table, count=0xFFFFFFFF))

# Version 28: 41 levels read, 42 do not.
put('limits/depth.vdf', appinfo(28, [(1, vdf.binary_dumps(chain(41))), (2, vdf.binary_dumps(chain(42)))]))

# An entry cut inside its name: the zero byte that would end it lies in the
# next entry, which still reads.
cut = vdf.binary_dumps(app('Cut Short', 'game'))
cut = cut[:cut.index(b'Cut Short') + 3]
put('limits/cut_string.vdf', appinfo(28, [(1, cut), (2, vdf.binary_dumps(app('After', 'game')))]))

# ---- differential: bodies python3-vdf writes and reads ----

rng = random.Random(28)
WORDS = ['name', 'type', 'Name', 'config', 'launch', 'depots', 'é', '日本', 'a b', 'x"y', 'tab\there', '']


def random_tree(depth):
    d = vdf.VDFDict()
    for _ in range(rng.randint(0, 6)):
        key = rng.choice(WORDS) + (str(rng.randint(0, 3)) if rng.random() < 0.5 else '')
        roll = rng.random()
        if roll < 0.25 and depth < 6:
            d[key] = random_tree(depth + 1)
        elif roll < 0.45:
            d[key] = rng.choice(WORDS) * rng.randint(0, 3)
        elif roll < 0.6:
            d[key] = rng.randint(-2**31, 2**31 - 1)
        elif roll < 0.68:
            d[key] = rng.uniform(-1e6, 1e6)
        elif roll < 0.75:
            d[key] = vdf.UINT_64(rng.randint(0, 2**64 - 1))
        elif roll < 0.82:
            d[key] = vdf.INT_64(rng.randint(-2**63, 2**63 - 1))
        elif roll < 0.88:
            d[key] = vdf.POINTER(rng.randint(-2**31, 2**31 - 1))
        elif roll < 0.94:
            d[key] = vdf.COLOR(rng.randint(-2**31, 2**31 - 1))
        else:
            d[key] = str(rng.randint(0, 99))
    return d


def unsigned(tree):
    """What our reader keeps: every number as its unsigned bits."""
    result = {}
    for key, value in tree.items():
        if isinstance(value, dict):
            value = unsigned(value)
        elif isinstance(value, float):
            value = struct.unpack('<I', struct.pack('<f', value))[0]
        elif isinstance(value, (vdf.UINT_64, vdf.INT_64)):
            value = value & (2**64 - 1)
        elif isinstance(value, int):
            value = value & 0xFFFFFFFF
        result[key] = value
    return result


for version in (27, 28):
    entries = []
    for n in range(40):
        tree = random_tree(0)
        tree['appinfo'] = vdf.VDFDict({'common': vdf.VDFDict({'name': 'App %d' % n, 'type': 'Game'})})
        if n % 5 == 0:
            tree['appinfo'] = vdf.VDFDict({'common': vdf.VDFDict({'name': 'Again %d' % n, 'type': 'tool'})})
        body = vdf.binary_dumps(tree)
        read = vdf.binary_loads(body, merge_duplicate_keys=False)
        name = 'diff/v%d_%02d' % (version, n)
        put(name + '.bin', body)
        put(name + '.json', json.dumps(unsigned(read), ensure_ascii=False).encode('utf-8'))
        entries.append((n + 1, body))
    put('diff/bodies_v%d.vdf' % version, appinfo(version, entries))

# ---- Epic's catalogue cache ----

def item(title, app_id, namespace='ns', item_id=None, **extra):
    doc = {
        'namespace': namespace, 'id': item_id or 'item-' + app_id, 'title': title,
        'categories': [{'path': 'games'}, {'path': 'applications'}],
        'releaseInfo': [{'id': 'r1', 'appId': app_id, 'platform': ['Windows', 'Mac']}],
        'keyImages': [{'type': 'DieselGameBoxTall', 'url': 'https://cdn.example/%s-tall.jpg' % app_id},
                      {'type': 'DieselGameBox', 'url': 'https://cdn.example/%s-wide.jpg' % app_id}],
        'description': 'Un jeu « %s » ~~~ ??? >>> ÿÿÿ' % title,
    }
    doc.update(extra)
    return doc


ITEMS = [
    item('Zeta Quest', 'Zeta'),
    item('Épopée', 'Epopee', namespace='a1b2'),
    item('Expansion', 'Exp', categories=[{'path': 'addons'}]),
    item('alpha strike', 'Alpha'),
]
document = json.dumps(ITEMS, ensure_ascii=False).encode('utf-8')
put('catalog/items.json', document)
put('catalog/plain.bin', document)
put('catalog/bom_twice.bin', b'\xef\xbb\xbf\xef\xbb\xbf  \r\n' + document)
put('catalog/object.bin', json.dumps({'elements': ITEMS}).encode('utf-8'))

encoded = base64.urlsafe_b64encode(document).decode('ascii')
assert '-' in encoded and '_' in encoded, 'the fixture must use both URL-safe letters'
# Lines of 76, stray characters, and the standard letters mixed in.
noisy = '\r\n'.join(encoded[i:i + 76] for i in range(0, len(encoded), 76))
noisy = noisy.replace('-', '+', 1).replace('_', '/', 1)
noisy = noisy[:50] + ' *.' + noisy[50:]
put('catalog/base64.bin', noisy.encode('ascii'))
put('catalog/base64_bom.bin', base64.b64encode(b'\xef\xbb\xbf' + document))
put('catalog/utf16_bom.bin', b'\xff\xfe' + document.decode('utf-8').encode('utf-16-le'))
put('catalog/utf16.bin', document.decode('utf-8').encode('utf-16-le'))
put('catalog/not_json.bin', base64.b64encode(b'{"open": '))
