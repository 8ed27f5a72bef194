#!/usr/bin/env python3
"""Writes the networking kit's messages with python-bitstring, as hex on one line.

The tests compare the kit's and the master-server client's bytes with these:
bits are packed from the most significant bit of each byte, integers and
doubles are big-endian, and the last byte is padded with zero bits.

Usage:
  net_oracle.py stream
  net_oracle.py query TABLE
  net_oracle.py row-update TABLE ROWID|- NAT NAME PLAYERS LIMIT PASSWORD IPS PORT COMMENT
      (IPS: comma-separated dotted addresses, each in a 16-byte zero-padded slot; "" for none)
  net_oracle.py identifier N
  net_oracle.py redirect A.B.C.D:PORT A.B.C.D:PORT
  net_oracle.py text TEXT
  net_oracle.py table JSON   (a list of rows; a cell is null (empty), ["n", number], ["s", text] or ["b", hex])
"""
import json
import sys

from bitstring import BitArray, Bits

PROTOCOL = (2, 0, 0)


def compressed(stream, text, maximum):
    data = text.encode("utf-8")[:maximum]
    stream.append(Bits(uint=len(data), length=16))
    stream.append(Bits(bytes=data))


def header(stream, message_id, table):
    stream.append(Bits(uint=message_id, length=8))
    for byte in PROTOCOL:
        stream.append(Bits(uint=byte, length=8))
    compressed(stream, table, 32)
    stream.append(Bits(bool=False))  # no password


def cell_value(stream, kind, value):
    if kind == "n":
        stream.append(Bits(float=float(value), length=64))
    elif kind == "s":
        compressed(stream, value, 65535)
    else:
        data = bytes.fromhex(value) if isinstance(value, str) else bytes(value)
        stream.append(Bits(uint=len(data), length=32))
        stream.append(Bits(bytes=data))


TYPE = {"n": 0, "s": 1, "b": 2}


def address_slots(text):
    data = b""
    for address in [a for a in text.split(",") if a]:
        data += address.encode("ascii").ljust(16, b"\0")
    return data


def main(argv):
    command = argv[1]
    stream = BitArray()
    if command == "stream":
        stream.append(Bits(bool=True))
        stream.append(Bits(uint=5, length=3))
        stream.append(Bits(uint=0xAB, length=8))
        stream.append(Bits(uint=0x1234, length=16))
        stream.append(Bits(uint=0xDEADBEEF, length=32))
        stream.append(Bits(float=1.5, length=64))
        stream.append(Bits(float=-1234.0625, length=64))
        stream.append(Bits(bytes=b"xyz"))
        stream.append(Bits(uint=2, length=32))
        stream.append(Bits(bytes=b"\x00\xff"))
        stream.append(Bits(uint=3, length=2))
    elif command == "query":
        header(stream, 75, argv[2])
        stream.append(Bits(uint=0, length=24))  # column subset, filters, row ids
    elif command == "row-update":
        table, row_id, nat, name, players, limit, password, ips, port, comment = argv[2:12]
        header(stream, 76, table)
        stream.append(Bits(uint=1, length=8))  # update mode
        if row_id == "-":
            stream.append(Bits(bool=False))
        else:
            stream.append(Bits(bool=True))
            stream.append(Bits(uint=int(row_id), length=32))
        cells = [("NAT", "n", nat), ("Game name", "s", name), ("Connected players", "n", players),
                 ("Player limit", "n", limit), ("Password protected", "n", password),
                 ("IP address", "b", address_slots(ips)), ("Port", "n", port), ("Comment", "s", comment)]
        stream.append(Bits(uint=len(cells), length=8))
        for column, kind, value in cells:
            compressed(stream, column, 64)
            stream.append(Bits(uint=TYPE[kind], length=8))
            stream.append(Bits(bool=False))
            cell_value(stream, kind, value)
    elif command == "identifier":
        stream.append(Bits(uint=200, length=8))
        stream.append(Bits(uint=int(argv[2]), length=32))
    elif command == "redirect":
        stream.append(Bits(uint=201, length=8))
        for text in argv[2:4]:
            host, port = text.split(":")
            value = 0
            for part in host.split("."):
                value = (value << 8) | int(part)
            stream.append(Bits(uint=value ^ 0xFFFFFFFF, length=32))
            stream.append(Bits(uint=int(port), length=16))
    elif command == "text":
        data = argv[2].encode("utf-8")
        stream.append(Bits(uint=202, length=8))
        stream.append(Bits(uint=len(data), length=32))
        stream.append(Bits(bytes=data))
    elif command == "table":
        rows = json.loads(argv[2])
        columns = len(rows[0]) if rows else 0
        stream.append(Bits(uint=78, length=8))
        stream.append(Bits(uint=len(rows), length=32))
        stream.append(Bits(uint=columns, length=8))
        for row in rows:
            for cell in row:
                if cell is None:
                    stream.append(Bits(bool=True))
                    stream.append(Bits(uint=0, length=8))
                    continue
                kind, value = cell
                stream.append(Bits(bool=False))
                stream.append(Bits(uint=TYPE[kind], length=8))
                cell_value(stream, kind, value)
    else:
        print(__doc__, file=sys.stderr)
        return 2
    print(stream.tobytes().hex())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
