#!/usr/bin/env python3
"""Prints the PUIDs of the formats whose internal signatures match FILE (beginning-of-file byte
sequences: hex bytes, ?? for any byte, [aa:bb] for a range, (x|y) for alternatives)."""
import re
import sys
import xml.etree.ElementTree as ET

NS = {"s": "http://www.nationalarchives.gov.uk/pronom/SignatureFile"}


def to_regex(sequence):
    out, i = [], 0
    while i < len(sequence):
        c = sequence[i]
        if c in "()|":
            out.append(c)
            i += 1
        elif sequence.startswith("??", i):
            out.append(".")
            i += 2
        elif c == "[":
            end = sequence.index("]", i)
            low, high = sequence[i + 1:end].split(":")
            out.append("[\\x%s-\\x%s]" % (low.lower(), high.lower()))
            i = end + 1
        else:
            out.append(re.escape(bytes.fromhex(sequence[i:i + 2]).decode("latin-1")))
            i += 2
    return re.compile("".join(out).encode("latin-1"), re.S)


def matches(signature, data):
    position = 0
    for sub in signature.iterfind("s:ByteSequence/s:SubSequence", NS):
        position += int(sub.get("SubSeqMinOffset"))
        found = to_regex(sub.find("s:Sequence", NS).text.strip()).match(data, position)
        if not found:
            return False
        position = found.end()
    return True


def main():
    root = ET.parse(sys.argv[1]).getroot()
    with open(sys.argv[2], "rb") as f:
        data = f.read(4096)
    matched = {s.get("ID") for s in root.iterfind("s:InternalSignatureCollection/s:InternalSignature", NS)
               if matches(s, data)}
    puids = [f.get("PUID") for f in root.iterfind("s:FileFormatCollection/s:FileFormat", NS)
             if any(i.text in matched for i in f.iterfind("s:InternalSignatureID", NS))]
    print(" ".join(puids))


if __name__ == "__main__":
    main()
