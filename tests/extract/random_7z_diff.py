#!/usr/bin/env python3
"""Random comparison of the install's 7z extraction with `7zz x`; not part of
ctest (it takes minutes). Makes random trees, archives each with `7zz a` and
random switches (-mx, -ms, -mmt, -mf, -mhc, -m0.. chains with their
parameters, now and then a password), keeps the archives `7zz t` accepts,
extracts each with extract_one (the extraction step of an install) and with
`7zz x`, and prints the figures: identical, different, refused (and why).

  tests/extract/random_7z_diff.py [--count N] [--seed S] [--extractor PATH] [--keep]

The extractor defaults to build/dev/tests/extract/extract_one.
"""

import argparse
import collections
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

CODERS = ["LZMA", "LZMA2", "PPMd", "BZip2", "Deflate", "Deflate64", "Copy"]
FILTERS = ["BCJ", "PPC", "IA64", "ARM", "ARMT", "ARM64", "SPARC", "RISCV", "Delta", "Swap2", "Swap4"]


def size_text(rng, low, high):
    n = int(2 ** rng.uniform(low, high))
    for unit, shift in (("m", 20), ("k", 10)):
        if n >= 1 << shift and n % (1 << shift) == 0:
            return "%d%s" % (n >> shift, unit)
    return "%dk" % max(1, n >> 10)


def coder(rng):
    name = rng.choice(CODERS)
    params = []
    if name == "LZMA":
        params.append("d=" + size_text(rng, 16, 25))
        if rng.random() < 0.3:
            params += ["lc=%d" % rng.randint(0, 8), "lp=%d" % rng.randint(0, 4), "pb=%d" % rng.randint(0, 4)]
    elif name == "LZMA2":
        params.append("d=" + size_text(rng, 16, 25))
        if rng.random() < 0.3:
            params.append("c=" + size_text(rng, 16, 22))
    elif name == "PPMd":
        params += ["o=%d" % rng.randint(2, 32), "mem=" + size_text(rng, 16, 26)]
    elif name == "BZip2":
        params += ["d=%dk" % (100 * rng.randint(1, 9)), "pass=%d" % rng.randint(1, 3)]
    elif name in ("Deflate", "Deflate64"):
        params += ["fb=%d" % rng.randint(8, 257), "pass=%d" % rng.randint(1, 4)]
    if params and rng.random() < 0.7:
        return name + ":" + ":".join(params)
    return name


def filt(rng):
    name = rng.choice(FILTERS)
    return "Delta:%d" % rng.randint(1, 32) if name == "Delta" else name


def switches(rng):
    out = ["-mx=%d" % rng.choice([0, 1, 3, 5, 7, 9])]
    out.append("-ms=" + rng.choice(["on", "off", "e", "2f", "10f", "64k", "1m", "e4f"]))
    out.append("-mmt=" + rng.choice(["on", "off", "1", "2", "4"]))
    out.append("-mhc=" + rng.choice(["on", "off"]))
    shape = rng.random()
    if shape < 0.55:
        out.append("-m0=" + coder(rng))
        out.append("-mf=" + rng.choice(["off", "BCJ2"] + [filt(rng)]))
    elif shape < 0.9:
        chain = [filt(rng) for _ in range(rng.randint(1, 3))] + [coder(rng)]
        out += ["-m%d=%s" % (i, m) for i, m in enumerate(chain)]
    # else: 7-Zip's defaults for the level
    if rng.random() < 0.03:
        out.append("-pSecret")
        if rng.random() < 0.5:
            out.append("-mhe=on")
    return out


def code_like(rng, n):
    data = bytearray(rng.randbytes(n))
    for at in range(0, max(0, n - 8), 7):
        r = rng.random()
        if r < 0.1:
            data[at] = 0xE8
        elif r < 0.15:
            data[at] = 0xEF  # RISC-V JAL x1
            data[at + 1] &= 0xF0
        elif r < 0.2:
            data[at] = 0x17 | (rng.randint(0, 1) << 7)  # RISC-V AUIPC
        elif r < 0.25:
            data[at + 3] = 0x94  # ARM64 BL
    return bytes(data)


def make_tree(rng, root):
    dirs = [root]
    for _ in range(rng.randint(0, 6)):
        d = os.path.join(rng.choice(dirs), rng.choice(["data", "maps", "a b", "été", "x"]) + str(rng.randint(0, 9)))
        os.makedirs(d, exist_ok=True)
        dirs.append(d)
    block = rng.randbytes(4096)
    for i in range(rng.randint(1, 30)):
        n = int(2 ** rng.uniform(0, 21)) if rng.random() > 0.1 else 0
        kind = rng.random()
        if kind < 0.25:
            words = ["set", "weapon", "lod", "stream", "0", "12", "texture", "\n"]
            data = " ".join(rng.choice(words) for _ in range(n // 4 + 1)).encode()[:n]
        elif kind < 0.45:
            data = rng.randbytes(n)
        elif kind < 0.55:
            data = bytes(n)
        elif kind < 0.8:
            data = code_like(rng, n)
        else:
            data = (block * (n // 4096 + 1))[:n]
        ext = rng.choice([".txt", ".bin", ".exe", ".dll", ".pak", ""])
        with open(os.path.join(rng.choice(dirs), "f%d%s" % (i, ext)), "wb") as f:
            f.write(data)


def tree(root):
    out = {}
    for base, dirs, files in os.walk(root):
        for d in dirs:
            out[os.path.relpath(os.path.join(base, d), root) + "/"] = ""
        for name in files:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, root)] = hashlib.sha256(f.read()).hexdigest()
    return out


def run(cmd, cwd=None, env=None):
    return subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=200)
    ap.add_argument("--seed", type=int, default=59)
    ap.add_argument("--extractor", default=os.path.join(ROOT, "build", "dev", "tests", "extract", "extract_one"))
    ap.add_argument("--keep", action="store_true", help="keep the archives that differ or are refused")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    work = tempfile.mkdtemp(prefix="orbel-7zdiff-")
    figures = collections.Counter()
    refusals = collections.Counter()
    kept = []
    made = 0
    try:
        while made < args.count:
            case = os.path.join(work, "case")
            shutil.rmtree(case, ignore_errors=True)
            src = os.path.join(case, "src")
            os.makedirs(src)
            make_tree(rng, src)
            sw = switches(rng)
            archive = os.path.join(case, "a.7z")
            if run(["7zz", "a", "-bso0", "-bsp0", archive, "."] + sw, cwd=src).returncode != 0:
                figures["switches 7-Zip refuses (skipped)"] += 1
                continue
            encrypted = any(s.startswith("-p") for s in sw)
            if not encrypted and run(["7zz", "t", "-bso0", "-bsp0", archive]).returncode != 0:
                figures["archives 7zz t refuses (skipped)"] += 1
                continue
            made += 1
            figures["archives"] += 1
            env = dict(os.environ, XDG_DATA_HOME=os.path.join(case, "data"))
            ours = run([args.extractor, archive], env=env)
            if ours.returncode != 0:
                lines = ours.stdout.splitlines()
                what = (lines[0] if lines else "?") + ": " + (lines[1][:70] if len(lines) > 1 else "")
                if encrypted and lines and lines[0] == "bad_archive":
                    figures["encrypted, refused as bad_archive"] += 1
                    continue
                figures["refused"] += 1
                refusals[what] += 1
                print("refused: %s  %s" % (" ".join(sw), what), flush=True)
                if args.keep:
                    kept.append(shutil.copy(archive, os.path.join(work, "refused%d.7z" % made)))
                continue
            if encrypted:
                figures["encrypted, extracted (wrong)"] += 1
                continue
            ref = os.path.join(case, "ref")
            if run(["7zz", "x", "-bso0", "-bsp0", "-o" + ref, archive]).returncode != 0:
                figures["7zz x failed"] += 1
                continue
            mine = ours.stdout.strip()
            if tree(mine) == tree(ref):
                figures["identical"] += 1
            else:
                figures["different"] += 1
                print("different: %s" % " ".join(sw), flush=True)
                if args.keep:
                    kept.append(shutil.copy(archive, os.path.join(work, "different%d.7z" % made)))
            if made % 20 == 0:
                print("%d archives..." % made, flush=True)
    finally:
        if not kept:
            shutil.rmtree(work, ignore_errors=True)
    print()
    for k in sorted(figures):
        print("%-40s %d" % (k, figures[k]))
    for k, v in refusals.most_common():
        print("  refused %-60s %d" % (k, v))
    if kept:
        print("kept in " + work)
    return 0 if figures["different"] == 0 and figures["refused"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
