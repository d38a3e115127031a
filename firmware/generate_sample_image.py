#!/usr/bin/env python3
"""Writes the sample DID firmware image that the build embeds into the updaters.

The image is our own: pseudo code for a small 8-bit controller with 16 address bits (code from 0x4000,
a table of texts and constants after it, the interrupt vectors at the top of the address space), written
as Motorola S-records of 32 data bytes with an S0 header and an S9 termination record. It is generated
from a fixed seed, so running this script again gives the same file byte for byte.

Usage: generate_sample_image.py [OUTPUT]   (default: did_sample_3.4.0.s37 beside this script)
"""

import os
import sys

RECORD_DATA = 32
CODE_START, CODE_END = 0x4000, 0xB000
TABLE_START, TABLE_END = 0xB000, 0xB800
VECTORS_START = 0xFFC0
HEADER_TEXT = b"DID firmware 3.4.0"


class Random:
    """A small linear congruential generator, so the output does not depend on Python's own."""

    def __init__(self, seed):
        self.state = seed

    def next(self, bound):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 8) % bound


def code(random, start, end):
    """Routines of plausible instructions: loads, stores, arithmetic, branches, calls and returns."""
    out = bytearray()
    entry_points = [start]
    ram = lambda: [random.next(0x80) + 0x80]            # direct page variable
    far = lambda: list((0x0100 + random.next(0x0F00)).to_bytes(2, "big"))
    target = lambda: list(entry_points[random.next(len(entry_points))].to_bytes(2, "big"))
    forms = [
        lambda: [0xA6, random.next(256)],                 # load accumulator, immediate
        lambda: [0xB6] + ram(),                           # load accumulator, direct
        lambda: [0xC6] + far(),                           # load accumulator, extended
        lambda: [0xB7] + ram(),                           # store accumulator, direct
        lambda: [0xC7] + far(),                           # store accumulator, extended
        lambda: [0xAB, random.next(256)],                 # add immediate
        lambda: [0xA4, random.next(256)],                 # and immediate
        lambda: [0xAA, 1 << random.next(8)],              # or immediate
        lambda: [0xA1, random.next(256)],                 # compare immediate
        lambda: [0x27, random.next(0x20)],                # branch if equal, forward
        lambda: [0x26, 0x100 - 2 - random.next(0x20)],   # branch if not equal, backward
        lambda: [0x10 + 2 * random.next(8)] + ram(),      # set bit in a variable
        lambda: [0x11 + 2 * random.next(8)] + ram(),      # clear bit in a variable
        lambda: [0xCD] + target(),                        # call a routine
        lambda: [0x4C],                                   # increment accumulator
        lambda: [0x5A],                                   # decrement index
        lambda: [0x9D],                                   # no operation
    ]
    while start + len(out) < end:
        for _ in range(6 + random.next(40)):
            out += bytes(forms[random.next(len(forms))]())
        out.append(0x81)                                  # return
        entry_points.append(start + len(out))
    return bytes(out[: end - start]), entry_points


def table(random, start, end):
    """The texts the firmware reports and a few constant tables, padded with erased flash (FF)."""
    texts = [b"KESTA DALI Interface", b"DID firmware 3.4.0", b"DALI bus power fault",
             b"DALI frame error", b"Ethernet link up", b"USB configured", b"Loader ready"]
    out = bytearray()
    for text in texts:
        out += text + b"\0"
    out += bytes(range(0, 256, 4))                        # a dimming curve's steps
    for _ in range(64):                                    # fade times in milliseconds
        out += (random.next(0x4000) + 200).to_bytes(2, "big")
    out += b"\xFF" * (end - start - len(out))
    return bytes(out)


def record(kind, address, data):
    body = bytes([len(data) + 3]) + address.to_bytes(2, "big") + data
    checksum = 0xFF - (sum(body) & 0xFF)
    return "S" + kind + body.hex().upper() + "%02X" % checksum + "\r\n"


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "did_sample_3.4.0.s37")
    random = Random(0x3400)
    code_bytes, entry_points = code(random, CODE_START, CODE_END)
    vectors = b"".join(entry_points[random.next(len(entry_points))].to_bytes(2, "big") for _ in range(31))
    vectors += CODE_START.to_bytes(2, "big")              # reset vector at 0xFFFE
    regions = [(CODE_START, code_bytes), (TABLE_START, table(random, TABLE_START, TABLE_END)),
               (VECTORS_START, vectors)]

    lines = [record("0", 0, HEADER_TEXT)]
    for start, data in regions:
        for offset in range(0, len(data), RECORD_DATA):
            lines.append(record("1", start + offset, data[offset : offset + RECORD_DATA]))
    lines.append(record("9", CODE_START, b""))
    with open(output, "w", newline="") as file:
        file.write("".join(lines))


if __name__ == "__main__":
    main()
