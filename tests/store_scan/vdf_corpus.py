#!/usr/bin/python3
"""Writes Steam-style key-value files with python3-vdf, each NAME.vdf beside
NAME.json, the tree that vdf.loads(text, merge_duplicate_keys=False) reads back.

  vdf_corpus.py OUTDIR

The escapes \\r, \\v, \\b, \\f and \\a are left out: python3-vdf turns them into
control characters, Steam's reader into the letter."""

import json
import os
import random
import sys

import vdf

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = random.Random(20260301)

WORDS = ["appid", "name", "Name", "NAME", "installdir", "StateFlags", "Playtime", "LastPlayed",
         "path", "apps", "", "a b", "back\\slash", "quo\"te", "both\\\"", "tab\there", "line\nfeed",
         "slash/slash", "//not a comment", "{brace}", "naïve", "日本語", "🎮", "[$WIN32]", "?'"]


def text():
    n = rng.randrange(4)
    if n == 0:
        return rng.choice(WORDS)
    if n == 1:
        return str(rng.randrange(10 ** rng.randrange(1, 12)))
    return "".join(rng.choice(WORDS) for _ in range(rng.randrange(1, 4)))


def tree(depth):
    d = vdf.VDFDict()
    for _ in range(rng.randrange(0, 7)):
        key = text()
        if depth < 6 and rng.random() < 0.35:
            d[key] = tree(depth + 1)
        else:
            d[key] = text()
        if rng.random() < 0.15:  # the same key again, leaf or block
            d[key] = text() if rng.random() < 0.5 else tree(depth + 1)
    return d


def with_comments(dumped):
    lines = []
    for line in dumped.split("\n"):
        if rng.random() < 0.2:
            lines.append(rng.choice(["// a comment", "\t// \"key\" \"value\"", "//"]))
        if line.strip() and not line.strip().startswith(("{", "}")) and rng.random() < 0.15:
            line += " // trailing"
        lines.append(line)
    return "\n".join(lines)


def steam_files():
    library = vdf.VDFDict()
    folders = vdf.VDFDict()
    for i, path in enumerate(["C:\\Program Files (x86)\\Steam", "D:\\SteamLibrary"]):
        f = vdf.VDFDict()
        f["path"] = path
        f["label"] = ""
        f["contentid"] = str(1234567890123 + i)
        apps = vdf.VDFDict()
        for app in range(3):
            apps[str(271590 + app)] = str(100000 * app)
        f["apps"] = apps
        folders[str(i)] = f
    library["libraryfolders"] = folders

    manifest = vdf.VDFDict()
    state = vdf.VDFDict()
    for k, v in [("appid", "271590"), ("Universe", "1"), ("name", "Grand Theft Auto V"), ("StateFlags", "4"),
                 ("installdir", "Grand Theft Auto V"), ("SizeOnDisk", "95000000000")]:
        state[k] = v
    installed = vdf.VDFDict()
    installed["228984"] = vdf.VDFDict({"manifest": "1", "size": "0"})
    state["InstalledDepots"] = installed
    manifest["AppState"] = state

    config = vdf.VDFDict()
    apps = vdf.VDFDict()
    for app in range(20):
        a = vdf.VDFDict()
        a["LastPlayed"] = str(1700000000 + app)
        a["Playtime"] = str(app * 7)
        a["cloud"] = vdf.VDFDict({"last_sync_state": "synchronized"})
        apps[str(10 + app)] = a
    steam = vdf.VDFDict({"apps": apps})
    config["UserLocalConfigStore"] = vdf.VDFDict(
        {"Software": vdf.VDFDict({"Valve": vdf.VDFDict({"Steam": steam})}), "apptickets": vdf.VDFDict({"10": "x"})})
    return {"libraryfolders": library, "appmanifest": manifest, "localconfig": config}


def write(name, data):
    dumped = vdf.dumps(data, pretty=rng.random() < 0.7)
    text_ = with_comments(dumped)
    back = vdf.loads(text_, merge_duplicate_keys=False)
    with open(os.path.join(out, name + ".vdf"), "w", encoding="utf-8") as f:
        f.write(text_)
    with open(os.path.join(out, name + ".json"), "w", encoding="utf-8") as f:
        json.dump(back, f, ensure_ascii=False, sort_keys=True)


for name, data in steam_files().items():
    write(name, data)
for i in range(60):
    root = vdf.VDFDict()
    root[text()] = tree(0)
    if rng.random() < 0.3:
        root[text()] = tree(0)
    write("random-%02d" % i, root)
