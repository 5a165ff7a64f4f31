#!/usr/bin/env python3
"""Turns the text lists of StrTables.txt into STR0 string-table resources.

STR0 layout (all integers 32-bit little-endian, offsets from the start of the resource):
  "STR0", the entry count n, n entries sorted by id (id, text offset, length in UTF-16 units),
  then the texts as UTF-16LE, back to back, without terminators.

Usage: MakeStrTables.py StrTables.txt output.cpp
"""
import struct
import sys


def read_tables(path):
    tables = []
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            if line.startswith("[") and line.endswith("]"):
                tables.append((line[1:-1], {}))
                continue
            ident, text = line.split("\t", 1)
            entries = tables[-1][1]
            if int(ident) in entries:
                sys.exit(f"{path}: id {ident} appears twice in {tables[-1][0]}")
            entries[int(ident)] = text
    return tables


def str0(entries):
    ids = sorted(entries)
    offset = 8 + 12 * len(ids)
    head = [b"STR0", struct.pack("<I", len(ids))]
    texts = []
    for i in ids:
        data = entries[i].encode("utf-16-le")
        head.append(struct.pack("<iII", i, offset, len(data) // 2))
        texts.append(data)
        offset += len(data)
    return b"".join(head + texts)


def main():
    src, out = sys.argv[1], sys.argv[2]
    tables = read_tables(src)
    lines = ["// Made by MakeStrTables.py from StrTables.txt; do not edit.",
             '#include "installer/StrTable.h"', "", "namespace {"]
    for n, (name, entries) in enumerate(tables):
        blob = str0(entries)
        lines.append(f"// {name}: {len(entries)} entries, {len(blob)} bytes")
        lines.append(f"const uint8_t Table{n}[] = {{")
        for k in range(0, len(blob), 16):
            lines.append("    " + ", ".join(str(b) for b in blob[k:k + 16]) + ",")
        lines.append("};")
    lines.append("const TArcDataResource Resources[] = {")
    for n, (name, _) in enumerate(tables):
        lines.append(f'    {{"{name}", Table{n}, sizeof(Table{n})}},')
    lines += ["};", "} // namespace", "",
              "const TArcResourceModule& SetupResources()", "{",
              "    static const TArcResourceModule module{Resources, sizeof(Resources) / sizeof(Resources[0])};",
              "    return module;", "}", ""]
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
