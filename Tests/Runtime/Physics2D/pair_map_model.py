#!/usr/bin/env python3
"""A model of the contact records' map, written from its description alone:
open addressing over a power-of-two table (at least 32 buckets), quadratic
probing, the pair hash of the two instance ids, growth before an insertion
that would fill more than half the table, and halving after erasures while
fewer than a fifth of the buckets are live.

Reads commands from stdin, one a line:
  i A B   insert the pair of instance ids (A, B)
  e A B   erase it
  p       print the live pairs in bucket order ("A B" lines), then "---"
"""
import sys

MASK = 0xFFFFFFFF
MIN_BUCKETS = 32
EMPTY = None
DELETED = "deleted"


def pair_hash(a, b):
    b_ = ((a & MASK) * 4097 + 0x7ED55D16) & MASK
    c = ((b_ ^ (b & MASK) ^ (b_ >> 19) ^ 0xC761C23C) * 33) & MASK
    return ((c - 0x160733E3) & MASK) ^ (((c + 0x165667B1) & MASK) << 9 & MASK)


class PairMap:
    def __init__(self):
        self.slots = [EMPTY] * MIN_BUCKETS
        self.live = 0
        self.deleted = 0
        self.erased_since_insert = False

    def _probe(self, key):
        n = len(self.slots)
        pos = pair_hash(*key) & (n - 1)
        k = 1
        while True:
            yield pos
            pos = (pos + k) & (n - 1)
            k += 1

    def _rebuild(self, buckets):
        old = self.slots
        self.slots = [EMPTY] * buckets
        self.live = 0
        self.deleted = 0
        for key in old:
            if key is EMPTY or key is DELETED:
                continue
            for pos in self._probe(key):
                if self.slots[pos] is EMPTY:
                    self.slots[pos] = key
                    self.live += 1
                    break

    def insert(self, key):
        if self.erased_since_insert:
            self.erased_since_insert = False
            buckets = len(self.slots)
            while buckets > MIN_BUCKETS and self.live < 0.2 * buckets:
                buckets //= 2
            if buckets != len(self.slots):
                self._rebuild(buckets)
        if self.live + self.deleted + 1 > len(self.slots) // 2:
            buckets = MIN_BUCKETS
            while buckets // 2 <= self.live + 1:
                buckets *= 2
            self._rebuild(buckets)
        first_deleted = None
        for pos in self._probe(key):
            slot = self.slots[pos]
            if slot is EMPTY:
                break
            if slot is DELETED and first_deleted is None:
                first_deleted = pos
        if first_deleted is not None:
            pos = first_deleted
            self.deleted -= 1
        self.slots[pos] = key
        self.live += 1

    def erase(self, key):
        for pos in self._probe(key):
            slot = self.slots[pos]
            if slot is EMPTY:
                return
            if slot == key:
                self.slots[pos] = DELETED
                self.live -= 1
                self.deleted += 1
                self.erased_since_insert = True
                return


def main():
    table = PairMap()
    out = []
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        if parts[0] == "i":
            table.insert((int(parts[1]), int(parts[2])))
        elif parts[0] == "e":
            table.erase((int(parts[1]), int(parts[2])))
        elif parts[0] == "p":
            for key in table.slots:
                if key is not EMPTY and key is not DELETED:
                    out.append("%d %d" % key)
            out.append("---")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
