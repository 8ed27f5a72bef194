#!/usr/bin/python3
"""Tools/bench-report's pairing, ratios and goals on a fixture run, its
picture, and the goals table against the cases the benchmark binaries have.

usage: bench_report_test.py REPOSITORY BENCHMARK_BIN_DIR
"""
import glob
import importlib.machinery
import importlib.util
import json
import os
import subprocess
import sys
import tempfile
import unittest

ROOT, BIN = sys.argv[1], sys.argv[2]
loader = importlib.machinery.SourceFileLoader("bench_report", os.path.join(ROOT, "Tools/bench-report"))
spec = importlib.util.spec_from_loader("bench_report", loader)
report_tool = importlib.util.module_from_spec(spec)
loader.exec_module(report_tool)


def fixture():
    with open(os.path.join(ROOT, "Tests/Fixtures/BenchReport/pairs.json")) as f:
        return json.load(f)


class Pairing(unittest.TestCase):
    def setUp(self):
        goals = {"Pair.Plain/std": 2.5, "Pair.Two/glibc": 1.5, "Pair.Two/mimalloc": 1.0}
        self.pairs, self.unpaired = report_tool.pair_runs("bench_x", report_tool.repetitions(fixture()), goals)

    def test_exactly_the_expected_pairs(self):
        found = sorted((p["case"], p["args"], p["peer"]) for p in self.pairs)
        self.assertEqual(found, [("Pair.Args", "64", "memcpy"), ("Pair.Plain", "", "std"),
                                 ("Pair.Two", "", "glibc"), ("Pair.Two", "", "mimalloc")])

    def test_ratios_are_the_medians_divided_with_the_spread_of_the_repetitions(self):
        by = {(p["case"], p["peer"]): p for p in self.pairs}
        plain = by[("Pair.Plain", "std")]
        self.assertEqual(plain["vorna_median_ns"], 11.0)
        self.assertEqual(plain["peer_median_ns"], 5.0)
        self.assertAlmostEqual(plain["ratio"], 11.0 / 5.0)
        self.assertAlmostEqual(plain["ratio_min"], 2.0)   # 10 / 5
        self.assertAlmostEqual(plain["ratio_max"], 11.0 / 4.0)
        args = by[("Pair.Args", "memcpy")]
        # Microseconds and nanoseconds meet in nanoseconds.
        self.assertEqual(args["vorna_median_ns"], 2000.0)
        self.assertEqual(args["peer_median_ns"], 1000.0)
        self.assertAlmostEqual(args["ratio"], 2.0)
        self.assertAlmostEqual(args["ratio_max"], 3.0)

    def test_goals_mark_met_and_missed(self):
        by = {(p["case"], p["peer"]): p for p in self.pairs}
        self.assertEqual((by[("Pair.Plain", "std")]["goal"], by[("Pair.Plain", "std")]["met"]), (2.5, True))
        self.assertEqual(by[("Pair.Two", "glibc")]["met"], False)    # 2.0 against 1.5
        self.assertEqual(by[("Pair.Two", "mimalloc")]["met"], True)  # 0.5 against 1.0
        self.assertEqual((by[("Pair.Args", "memcpy")]["goal"], by[("Pair.Args", "memcpy")]["met"]), (None, None))
        self.assertEqual(report_tool.summary({"pairs": self.pairs}),
                         {"pairs": 4, "met": 2, "missed": 1, "without_goal": 1})

    def test_the_unmatched_are_listed_not_paired(self):
        listed = sorted((u["name"], u["reason"]) for u in self.unpaired)
        self.assertEqual(listed, [("Alone.Case/vorna", "no peer"),
                                  ("Only.Peer/memcpy", "no vorna case"),
                                  ("Pair.Args/memcpy/128", "no vorna case"),
                                  ("Pair.Two/vorna-sse2", "a variant of ours, not a peer")])

    def test_the_picture_is_drawn(self):
        report = {"pairs": self.pairs, "commit": "0123456789abcdef", "cores": 8, "load_average": [1.0, 2.0, 3.0]}
        with tempfile.TemporaryDirectory() as out:
            report_tool.draw(report, out)
            for name in ("report.svg", "report.png"):
                self.assertGreater(os.path.getsize(os.path.join(out, name)), 1000)
            with open(os.path.join(out, "report.png"), "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")


class GoalsTable(unittest.TestCase):
    def test_every_goal_names_a_vorna_case_and_its_peer_in_some_binary(self):
        goals = report_tool.load_goals(os.path.join(ROOT, "Benchmarks/goals.json"))
        self.assertTrue(goals)
        names = set()
        binaries = sorted(glob.glob(os.path.join(BIN, "bench_*")))
        self.assertTrue(binaries, "no benchmark binaries in " + BIN)
        for binary in binaries:
            listed = subprocess.run([binary, "--benchmark_list_tests"], capture_output=True, text=True, timeout=120)
            self.assertEqual(listed.returncode, 0, binary)
            for line in listed.stdout.split():
                parsed = report_tool.split_name(line)
                if parsed:
                    names.add((parsed[0], parsed[1]))
        for key, ratio in goals.items():
            with self.subTest(key):
                case, _, peer = key.partition("/")
                self.assertTrue((case, peer) in names, "no benchmark %s/%s" % (case, peer))
                self.assertTrue((case, "vorna") in names, "no benchmark %s/vorna" % case)
                self.assertGreater(ratio, 0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
