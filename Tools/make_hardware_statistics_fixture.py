#!/usr/bin/env python3
"""Writes the expected body of the hardware-statistics report for the fixed
device of Tests/Fixtures/HardwareStatistics/device.json, computed here with
the standard library alone (urllib.parse for the form escaping, hashlib for
the MD5), so that the engine's own encoder is checked against an independent
one.

Usage: make_hardware_statistics_fixture.py [FIXTURE_FOLDER]
"""
import hashlib
import json
import os
import re
import sys
import urllib.parse

# The report escapes exactly these besides controls, blanks and bytes above
# 126; every other printable ASCII byte is copied.
RESERVED = "@&;:<>=?\"'/\\!#%+"
SAFE = "".join(chr(c) for c in range(33, 127) if chr(c) not in RESERVED)


def escape(text):
    quoted = urllib.parse.quote_plus(text.encode("utf-8"), safe=SAFE)
    return re.sub(r"%[0-9A-F]{2}", lambda m: m.group(0).lower(), quoted)


def without_driver(version, driver):
    at = version.find(driver) if driver else -1
    if at < 2:
        return version
    return version[: at - 1] + version[at + len(driver):]


def body(device, salt):
    version = without_driver(device["gfxVersion"], device["gfxDriver"])
    flags = 2 + 192 + 2048 if device["hasBuildSettings"] else 192 + 2048
    if device["depthTextures"]:
        flags |= 1 << 24
    if device["shadowSamplers"]:
        flags |= 1 << 25
    digest = hashlib.md5((salt + device["uuid"] + device["os"] + device["cpu"] + device["gfxName"]
                          + device["gfxVendor"] + version).encode("utf-8")).hexdigest()
    pairs = [
        ("os=", escape(device["os"])),
        ("&cpu=", escape(device["cpu"])),
        ("&gfxname=", escape(device["gfxName"])),
        ("&gfxvendor=", escape(device["gfxVendor"])),
        ("&gfxversion=", escape(version)),
        ("&gfxdriver=", escape(device["gfxDriver"])),
        ("&cpucount=", str(device["cpuCount"])),
        ("&ram=", str(device["ramMB"])),
        ("&vram=", str(int(device["vramMB"]))),
        ("&screen=", escape("%d x %d" % (device["screenWidth"], device["screenHeight"]))),
        ("&platform=", "8"),
        ("&flags=", str(flags)),
        ("&hash=", digest),
        ("&appId=", escape(device["appId"])),
        ("&uuid=", device["uuid"]),
        ("&model=", device["model"]),
        ("&adtrack=", "0"),
        ("&vorna=", device["engineVersion"]),
        ("&build=", device["applicationVersion"] if device["hasBuildSettings"] else "0.0.0"),
    ]
    return "".join(key + value for key, value in pairs)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "Tests", "Fixtures", "HardwareStatistics")
    with open(os.path.join(folder, "device.json"), encoding="utf-8") as f:
        fixture = json.load(f)
    with open(os.path.join(folder, "body.txt"), "w", encoding="utf-8", newline="") as f:
        f.write(body(fixture["device"], fixture["salt"]))


if __name__ == "__main__":
    main()
