#!/usr/bin/env python3
"""Prints how Pillow reads each PNG given: one line per file,
"MODE WIDTH HEIGHT HEX", the pixels top row first in the file's own mode."""

import sys

from PIL import Image

for path in sys.argv[1:]:
    with Image.open(path) as image:
        image.load()
        print(image.mode, image.size[0], image.size[1], image.tobytes().hex())
