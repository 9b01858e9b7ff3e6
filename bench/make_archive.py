#!/usr/bin/env python3
"""Writes a generated archive of VDA-FS files for the archive tests and benchmarks.

    make_archive.py DIR --files N [--seed S]

DIR receives some sub-folders with N files named *.vda of mixed kinds, a few
files with other extensions that are not VDA-FS, links that point out of the
tree, and DIR/MANIFEST.json, which lists every regular file written (path
relative to DIR, kind, detail, size, whether it is VDA-FS by name, the
status an audit gives it, whether it is expected to convert and whether `fix`
repairs it) and the links.

Kinds of the *.vda files:
  clean     small valid parts: points, curves, a SURF with a trimmed FACE
  broken    `check` reports problems: sequence, cut, no-end (errors),
            unresolved (a warning: the FACE is left out, the rest converts)
  freeform  the clean text without sequence numbers: `fix` repairs it
  hostile   garbage, empty, huge-count, and no-permission (not when root,
            where permissions do not stop a read: garbage stands in)

The same seed gives the same tree, byte for byte. Standard library only.
"""

import argparse
import json
import os
import random
import sys

SYSTEMS = ("CATIA V4", "CATIA V5", "NX 12", "Pro/ENGINEER", "I-DEAS", "Strim", "ICEM Surf", "CADDS 5",
           "SYRKO", "EUCLID")
FOLDERS = ("body", "body/doors", "chassis", "interior", "powertrain/engine", "legacy/1994")
BROKEN = ("sequence", "cut", "no-end", "unresolved")
HOSTILE = ("garbage", "empty", "huge-count", "no-permission")
# What an audit says of each: read clean, problems `fix` repairs, problems
# it leaves, or no VDA-FS to read. An unresolved reference is a warning: the
# face is left out and the rest converts.
AUDIT_STATUS = {"clean": "clean", "freeform": "repairable", "sequence": "repairable", "no-end": "repairable",
                "cut": "problems", "unresolved": "problems", "huge-count": "problems", "garbage": "unreadable",
                "empty": "unreadable", "no-permission": "unreadable"}


def record(text, sequence):
    """One record: the text in 72 columns, the sequence number in 8."""
    assert len(text) <= 72, text
    return f"{text:<72}{sequence:8d}\n"


def real(value):
    """A real as the files write it: always a point, no exponent for these sizes."""
    return f"{value:.6f}".rstrip("0")


def statement(name, keyword, values):
    """The records of one statement: values laid into 72 columns, none split."""
    lines = []
    line = f"{name} = {keyword} / "
    for i, value in enumerate(values):
        piece = value + ("," if i + 1 < len(values) else "")
        if len(line) + len(piece) > 72:
            lines.append(line)
            line = ""
        line += piece
    lines.append(line)
    return lines


def header(rng, part):
    """The header's usual layout, which readers take the sender's fields from."""
    system = rng.choice(SYSTEMS)
    date = f"{rng.randint(1988, 2026)}-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}"
    stars = "*" * 72

    def rule(title):
        return f" {title} ".center(72, "-")

    def field(key, value):
        return f"{key:<19}: {value}"

    body = [stars, field("VDAFS VERSION", "2.0"), rule("SENDER COMPANY"), field("NAME", "archive generator"),
            field("CONTACT PERSON", "none"), field("TELEPHONE NUMBER", "none"), field("ADDRESS", "none"),
            field("GENERATING SYSTEM", system), field("CREATION DATE", date),
            field("SENDING FILENAME", part + ".vda"), rule("PART INFORMATION"), field("PROJECT NAME", "archive"),
            field("PART DESCRIPTION", "generated part " + part), field("VARIANTS", "none"),
            field("CONFIDENTIALITY", "internal"), field("EFFECTIVE DATE", date), rule("RECEIVER INFORMATION"),
            field("NAME", "anyone"), field("CONTACT PERSON", "anyone"), stars, field("TOLERANCE", "0.01"),
            field("ANGULAR TOLERANCE", "0.1"), stars]
    return [f"H{part[-6:]} = HEADER / {len(body)}"] + body, system, date


def part_statements(rng, points):
    """Points, curves, a bilinear SURF trimmed by a rectangle CONS, its FACE, a group."""
    lines = []
    width, depth = rng.uniform(20, 200), rng.uniform(20, 200)
    height = rng.uniform(-5, 5)
    for i in range(points):
        lines += statement(f"P{i + 1}", "POINT", [real(rng.uniform(0, width)), real(rng.uniform(0, depth)),
                                                    real(height)])
    for i in range(rng.randint(1, 3)):
        segments = rng.randint(1, 4)
        values = [str(segments)] + [real(t) for t in range(segments + 1)]
        x, y = rng.uniform(0, width), rng.uniform(0, depth)
        for _ in range(segments):
            dx, dy = rng.uniform(-10, 10), rng.uniform(-10, 10)
            values += ["2", real(x), real(dx), real(y), real(dy), real(height), "0."]
            x, y = x + dx, y + dy
        lines += statement(f"C{i + 1}", "CURVE", values)
    # x = width*u, y = depth*v, z = height + tilt*u*v: coefficients a00 a10 a01 a11.
    tilt = rng.uniform(-3, 3)
    surf = ["1", "1", "0.", "1.", "0.", "1.", "2", "2",
            "0.", real(width), "0.", "0.",
            "0.", "0.", real(depth), "0.",
            real(height), "0.", "0.", real(tilt)]
    lines += statement("SRF", "SURF", surf)
    lo, hi = rng.uniform(0.05, 0.2), rng.uniform(0.8, 0.95)
    span = hi - lo
    cons = ["SRF", "", "0.", "4.", "4", "0.", "1.", "2.", "3.", "4.",
            "2", real(lo), real(span), real(lo), "0.",
            "2", real(hi), "0.", real(lo), real(span),
            "2", real(hi), real(-span), real(hi), "0.",
            "2", real(lo), "0.", real(hi), real(-span)]
    lines += statement("RAND", "CONS", cons)
    lines += statement("F1", "FACE", ["SRF", "1", "1", "RAND", "0.", "4."])
    lines += statement("G1", "GROUP", ["2", "F1", "C1"])
    return lines


def numbered(lines):
    return "".join(record(text, i + 1) for i, text in enumerate(lines))


def clean_part(rng, part, points):
    head, system, date = header(rng, part)
    return head + part_statements(rng, points) + [f"{head[0].split(' ')[0]} = END"], system, date


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def make_clean(rng, part):
    # Most parts are small; one in ten carries a large point cloud, so that
    # sizes differ as in a real archive.
    points = rng.randint(200, 2000) if rng.random() < 0.1 else rng.randint(2, 40)
    lines, _, _ = clean_part(rng, part, points)
    return numbered(lines).encode("latin-1"), ""


def make_broken(rng, part, detail):
    lines, _, _ = clean_part(rng, part, rng.randint(2, 20))
    if detail == "sequence":
        text = numbered(lines)
        records = text.splitlines(keepends=True)
        # Two records in the body swap their numbers: the order breaks there.
        at = rng.randint(len(records) // 2, len(records) - 3)
        records[at], records[at + 1] = records[at][:72] + records[at + 1][72:], records[at + 1][:72] + records[at][72:]
        return "".join(records).encode("latin-1")
    if detail == "cut":
        surf = next(i for i, line in enumerate(lines) if " = SURF / " in line)
        end = surf + 1
        while end < len(lines) and " = " not in lines[end]:
            end += 1
        # The SURF loses its last record and the trailing value of the one before.
        kept = lines[surf:end - 1]
        kept[-1] = kept[-1].rsplit(",", 2)[0]
        lines = lines[:surf] + kept + lines[end:]
    elif detail == "no-end":
        lines = lines[:-1]
    elif detail == "unresolved":
        face = next(i for i, line in enumerate(lines) if " = FACE / " in line)
        lines[face] = lines[face].replace("SRF,", "NOSURF,", 1)
    return numbered(lines).encode("latin-1")


def make_freeform(rng, part):
    lines, _, _ = clean_part(rng, part, rng.randint(2, 20))
    return "".join(line + "\n" for line in lines).encode("latin-1")


def make_hostile(rng, part, detail):
    if detail == "garbage":
        return bytes(rng.randrange(256) for _ in range(rng.randint(64, 4096)))
    if detail == "empty":
        return b""
    if detail == "huge-count":
        head, _, _ = header(rng, part)
        body = statement("C1", "CURVE", ["2000000000", "0.", "1.", "2", "0.", "1.", "0.", "1.", "0.", "0."])
        body += statement("PS", "PSET", ["999999999", "1.", "2.", "3."])
        return numbered(head + body + [head[0].split(" ")[0] + " = END"]).encode("latin-1")
    raise ValueError(detail)


OTHERS = (
    ("README.txt", b"Parts archive, exported from the PDM system.\n"),
    ("index.csv", b"part,revision\nbody-0001,A\n"),
    ("drawing.dxf", b"0\nSECTION\n2\nHEADER\n0\nENDSEC\n0\nEOF\n"),
    ("thumbnail.png", b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR"),
)


def plan(files, rng):
    """The kinds of the files, mixed: a fixed share of each, shuffled by the seed."""
    kinds = []
    for i in range(files):
        share = i % 20
        if share < 11:
            kinds.append(("clean", ""))
        elif share < 15:
            kinds.append(("broken", BROKEN[(i // 20 + share) % len(BROKEN)]))
        elif share < 18:
            kinds.append(("freeform", ""))
        else:
            kinds.append(("hostile", HOSTILE[(i // 20 * 2 + share) % len(HOSTILE)]))
    # Small archives still hold one of every hostile and broken kind.
    for j, detail in enumerate(HOSTILE + BROKEN):
        if j < files and not any(d == detail for _, d in kinds):
            kinds[files - 1 - j] = ("hostile" if detail in HOSTILE else "broken", detail)
    rng.shuffle(kinds)
    return kinds


def make_archive(root, files, seed=1):
    rng = random.Random(seed)
    root = os.path.abspath(root)
    os.makedirs(root, exist_ok=True)
    root_user = hasattr(os, "geteuid") and os.geteuid() == 0
    entries, links, unprotected = [], [], []
    for i, (kind, detail) in enumerate(plan(files, rng)):
        folder = FOLDERS[i % len(FOLDERS)]
        part = f"{folder.replace('/', '-')}-{i:06d}"
        fixable = False
        no_permission = detail == "no-permission"
        if no_permission and root_user:
            # Root reads whatever the permissions say: nothing to show.
            unprotected.append(f"{folder}/{part}")
            detail = "garbage"
            no_permission = False
        name = f"{part}-{detail}.vda" if detail else f"{part}.vda"
        path = os.path.join(root, folder, name)
        if kind == "clean":
            data, _ = make_clean(rng, part)
        elif kind == "broken":
            data = make_broken(rng, part, detail)
        elif kind == "freeform":
            data = make_freeform(rng, part)
            fixable = True
        elif no_permission:
            data = make_clean(rng, part)[0]
        else:
            data = make_hostile(rng, part, detail)
        write_file(path, data)
        if no_permission:
            os.chmod(path, 0)
        entries.append({"path": os.path.relpath(path, root), "kind": kind, "detail": detail, "bytes": len(data),
                        "vda": True, "audit": AUDIT_STATUS[detail or kind],
                        "converts": kind == "clean" or detail == "unresolved", "fixable": fixable})
    for i in range(max(1, min(len(OTHERS), files // 50))):
        name, data = OTHERS[i]
        path = os.path.join(root, FOLDERS[i % len(FOLDERS)], name)
        write_file(path, data)
        entries.append({"path": os.path.relpath(path, root), "kind": "other", "detail": name.rsplit(".", 1)[1],
                        "bytes": len(data), "vda": False, "audit": "unreadable", "converts": False,
                        "fixable": False})
    # Links out of the tree: a folder (the archive's parent, a loop if
    # followed) and a file (this script). An audit follows neither.
    link_dir = os.path.join(root, "links")
    os.makedirs(link_dir, exist_ok=True)
    for name, target in (("escape", os.path.dirname(root)),
                         ("outside.vda", os.path.realpath(__file__))):
        path = os.path.join(link_dir, name)
        if os.path.lexists(path):
            os.remove(path)
        os.symlink(target, path)
        links.append({"path": os.path.relpath(path, root), "target": target})
    entries.sort(key=lambda entry: entry["path"])
    manifest = {"seed": seed, "files": files, "entries": entries, "links": links,
                "unprotected": unprotected}
    with open(os.path.join(root, "MANIFEST.json"), "w", encoding="utf-8") as out:
        json.dump(manifest, out, indent=1)
        out.write("\n")
    return manifest


def main(argv=None):
    parser = argparse.ArgumentParser(description="Write a generated archive of VDA-FS files.")
    parser.add_argument("dir")
    parser.add_argument("--files", type=int, required=True, help="number of *.vda files")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args(argv)
    if args.files < 1:
        parser.error("--files must be at least 1")
    if os.path.exists(os.path.join(args.dir, "MANIFEST.json")):
        parser.error(f"{args.dir} already holds an archive (MANIFEST.json)")
    manifest = make_archive(args.dir, args.files, args.seed)
    total = sum(entry["bytes"] for entry in manifest["entries"])
    print(f"{args.dir}: {len(manifest['entries'])} files, {total} bytes, {len(manifest['links'])} links")
    return 0


if __name__ == "__main__":
    sys.exit(main())
