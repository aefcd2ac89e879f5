#!/usr/bin/python3
"""Writes a password-protected ZIP holding one file at its top level.

Run: pack_zip.py <settings.json> <json pointer> <in file> <out.zip>

The password is read from the settings file (for the dance archives
/catalogue/animationArchivePassword), never taken from the command line.  The
archive uses DEFLATE and the traditional PKWARE encryption that every ZIP
reader (libzip included) can open.  Output is deterministic: a fixed time stamp
and an encryption header derived from the content instead of random bytes.
"""
import hashlib
import json
import os
import struct
import sys
import zlib

CRC_TABLE = []
for n in range(256):
    c = n
    for _ in range(8):
        c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
    CRC_TABLE.append(c)

DOS_TIME = 0  # 00:00:00
DOS_DATE = (2026 - 1980) << 9 | 1 << 5 | 1  # 2026-01-01


class ZipCrypto:
    def __init__(self, password):
        self.k0, self.k1, self.k2 = 0x12345678, 0x23456789, 0x34567890
        for b in password:
            self._update(b)

    def _update(self, b):
        self.k0 = (self.k0 >> 8) ^ CRC_TABLE[(self.k0 ^ b) & 0xFF]
        self.k1 = ((self.k1 + (self.k0 & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        self.k2 = (self.k2 >> 8) ^ CRC_TABLE[(self.k2 ^ (self.k1 >> 24)) & 0xFF]

    def encrypt(self, data):
        out = bytearray(len(data))
        for i, p in enumerate(data):
            t = (self.k2 | 2) & 0xFFFF
            out[i] = p ^ (((t * (t ^ 1)) >> 8) & 0xFF)
            self._update(p)
        return bytes(out)


def read_password(settings_path, pointer):
    with open(settings_path) as f:
        value = json.load(f)
    for part in pointer.strip("/").split("/"):
        value = value[part]
    if not isinstance(value, str) or not value:
        raise SystemExit(f"no password at {pointer} in {settings_path}")
    return value.encode("utf-8")


def pack(password, source, target):
    name = os.path.basename(source).encode("utf-8")
    with open(source, "rb") as f:
        data = f.read()
    crc = zlib.crc32(data) & 0xFFFFFFFF
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    deflated = compressor.compress(data) + compressor.flush()
    # 11 header bytes from the content, the 12th is the CRC's high byte (the password check)
    header = hashlib.sha256(password + name + data).digest()[:11] + bytes([crc >> 24])
    payload = ZipCrypto(password).encrypt(header + deflated)

    flags = 0x0001  # encrypted
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, 8, DOS_TIME, DOS_DATE, crc,
                        len(payload), len(data), len(name), 0) + name
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, 8, DOS_TIME, DOS_DATE, crc,
                          len(payload), len(data), len(name), 0, 0, 0, 0, 0o100644 << 16, 0) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local) + len(payload), 0)
    with open(target, "wb") as f:
        f.write(local + payload + central + end)


def main(argv):
    settings, pointer, source, target = argv
    pack(read_password(settings, pointer), source, target)


if __name__ == "__main__":
    main(sys.argv[1:])
