#!/usr/bin/env python3
"""castrel-submit run as a command: on this machine (--local), and on a one-node Slurm cluster started here
by scripts/slurm-one-node.sh from the Debian packages slurm-wlm and munge.

usage: SubmitTest.py local|slurm SUBMIT BATCH PHANTOM SLURM_SCRIPT
Exit status 0 passed, 1 failed, 77 skipped (the Slurm case, when Slurm is not installed or not root).
"""

import csv
import json
import math
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

MODE, SUBMIT, BATCH, PHANTOM, SLURM_SCRIPT = sys.argv[1:6]
SKIPPED = 77

# Four good scans of different sizes (columns, rows, slices) and one whose slice 0012 is not DICOM (named with the
# characters a web page must show literally).
GOOD = {"a": (96, 88, 30), "b": (120, 100, 40), "c": (160, 150, 60), "d": (200, 180, 100)}
CORRUPT = ('<b>&"x', (96, 88, 30))
BATCH_OPTIONS = ["--kind", "stone"]


def expected_memory_mib(size):
    """The request the scan's size implies: 7.3 bytes per voxel times 1.5, plus 256 MiB, in 16 MiB steps."""
    voxels = size[0] * size[1] * size[2]
    return int(math.ceil((7.3 * voxels * 1.5 / 2 ** 20 + 256) / 16) * 16)


def run(command, timeout=300, **kw):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True,
                          errors="backslashreplace", timeout=timeout, **kw)


def make_scans(parent):
    os.makedirs(parent)
    for seed, (name, size) in enumerate(list(GOOD.items()) + [CORRUPT]):
        r = run([PHANTOM, "--object", "stone", "--size"] + [str(v) for v in size] +
                ["--voxel", "0.8", "--seed", str(seed + 1), os.path.join(parent, name)])
        assert r.returncode == 0, r.stderr
    corrupt_slice(os.path.join(parent, CORRUPT[0]))


def corrupt_slice(scan):
    with open(os.path.join(scan, "0012.dcm"), "wb") as f:
        f.write(bytes((i * 37 + 11) % 256 for i in range(2000)))


def comparable(report):
    """A report without what differs between two runs of the same scan: where it lies, how long it took and
    where its pictures went."""
    report = dict(report)
    for key in ("folder", "steps", "peak_memory_mib", "pictures", "pictures_note"):
        report.pop(key, None)
    report["outputs"] = [dict(o, path=os.path.relpath(o["path"], report_root(o["path"]))) for o in report["outputs"]]
    return report


def report_root(path):
    return path[:path.index("/Sequence/1/")]


def stl_files(scan):
    found = {}
    for folder, _, names in os.walk(os.path.join(scan, "Sequence", "1")):
        for n in names:
            if n.endswith(".stl"):
                path = os.path.join(folder, n)
                with open(path, "rb") as f:
                    found[os.path.relpath(path, scan)] = f.read()
    return found


class SummaryChecks:
    def check_summary(self, summary_folder, scans_parent):
        with open(os.path.join(summary_folder, "summary.json")) as f:
            summary = json.load(f)
        tasks = {os.path.basename(t["scan"]): t for t in summary["tasks"]}
        self.assertEqual(sorted(tasks), sorted(list(GOOD) + [CORRUPT[0]]))
        self.assertEqual(summary["counts"], {"succeeded": 4, "failed": 1})
        for name, size in GOOD.items():
            t = tasks[name]
            self.assertEqual((t["status"], t["exit_status"], t["reason"]), ("succeeded", 0, ""), name)
            self.assertEqual(len(t["outputs"]), 3, name)
            for o in t["outputs"]:
                self.assertTrue(o["exists"] and o["triangles"] > 1000 and o["volume_mm3"] > 1000, (name, o))
                self.assertTrue(os.path.getsize(o["path"]) == 84 + 50 * o["triangles"], o["path"])
            self.assertEqual(set(t["steps"]), {"Reading", "Segmentation", "Iso-surface", "Cropping",
                                               "Largest region", "Decimation", "Normals", "Remeshing", "Denoising"})
            self.assertGreater(t["peak_memory_mib"], 10)
            self.assertLess(t["peak_memory_mib"], t["memory_requested_mib"])
            self.assertEqual(t["memory_requested_mib"], expected_memory_mib(size), name)
            self.assertTrue(os.path.isfile(t["log"]), t["log"])
        bad = tasks[CORRUPT[0]]
        self.assertEqual((bad["status"], bad["exit_status"]), ("failed", 1))
        self.assertIn("slice 0012.dcm is not a DICOM file", bad["reason"])
        with open(os.path.join(summary_folder, "summary.csv"), newline="") as f:
            rows = {os.path.basename(r["scan"]): r for r in csv.DictReader(f)}
        self.assertEqual({n: r["status"] for n, r in rows.items()},
                         {n: t["status"] for n, t in tasks.items()})
        self.assertEqual(rows["d"]["denoised_triangles"], str(tasks["d"]["outputs"][2]["triangles"]))
        self.assertEqual(rows[CORRUPT[0]]["reason"], bad["reason"])
        self.assertEqual(rows[CORRUPT[0]]["denoised_triangles"], "")
        return summary


def browser():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        if shutil.which(name):
            return shutil.which(name)
    return None


def page_as_loaded(path, fragment):
    """The page's document after its scripts ran, as a headless Chromium shows it."""
    profile = tempfile.mkdtemp(prefix="castrel-browser-")
    try:
        r = run([browser(), "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--no-first-run", "--user-data-dir=" + profile,
                 "--virtual-time-budget=5000", "--dump-dom", pathlib.Path(path).as_uri() + fragment], timeout=120)
        return r.stdout
    finally:
        shutil.rmtree(profile, True)


class LocalTest(unittest.TestCase, SummaryChecks):
    """Without Slurm: the tasks on this machine two at a time, the summary, resubmitting the failed task."""

    def check_summary_page(self, folder):
        """summary.html, opened from the file system after its folder moved, in a real browser."""
        if not browser():
            self.fail("no headless browser: scripts/install-deps.sh installs Debian's chromium")
        moved = os.path.join(self.root, "moved-summary")
        shutil.copytree(folder, moved)
        shutil.rmtree(folder)
        try:
            dom = page_as_loaded(os.path.join(moved, "summary.html"), "#sort=peak%20memory%20MiB")
        finally:
            shutil.move(moved, folder)
        content = dom[:dom.index("<script>")]
        self.assertIn("</table>", content)
        # Every picture decoded (a picture that cannot be shown is replaced by words), three per good scan.
        self.assertNotIn("picture missing", content)
        self.assertEqual(len(re.findall(r"<img ", content)), 3 * len(GOOD))
        # The scan named <b>&"x is shown as text, not as markup.
        self.assertIn("&lt;b&gt;&amp;\"x", content)
        self.assertNotIn("<b>", content)
        # Sorted by a numeric column: the rows in numeric order (the failed scan's small peak, 2 digits before
        # the decimal point, comes first; in text order it would come last).
        rows = re.findall(r"<tr[^>]*>(.*?)</tr>", content, re.S)[1:]
        header = re.findall(r"<th[^>]*>(.*?)</th>", content)
        column = header.index("peak memory MiB")
        numbers = [float(re.findall(r'data-value="([^"]*)"', row)[column]) for row in rows]
        self.assertEqual(len(numbers), len(GOOD) + 1)
        self.assertEqual(numbers, sorted(numbers))
        self.assertNotEqual(sorted(numbers, key=str), numbers)

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="castrel-submit-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.scans = os.path.join(self.root, "scans")
        make_scans(self.scans)

    def test_runs_summarises_and_resubmits_failed_tasks(self):
        # Scans named by a list file and as an argument: the same set as the parent folder holds.
        listing = os.path.join(self.root, "scans.txt")
        with open(listing, "w") as f:
            f.write("# today's scans\n" + "\n".join(os.path.join(self.scans, n) for n in ("a", "b", "c")) + "\n")
        memory = run([SUBMIT, "--memory-only", "--list", listing, os.path.join(self.scans, "d"),
                      os.path.join(self.scans, CORRUPT[0]), "--"] + BATCH_OPTIONS)
        self.assertEqual(memory.returncode, 0, memory.stderr)
        lines = [l.split("\t") for l in memory.stdout.splitlines()]
        self.assertEqual([os.path.basename(l[2]) for l in lines], ["d", CORRUPT[0], "a", "b", "c"])  # arguments first
        for mib, voxels, scan in lines:
            size = dict(GOOD, **{CORRUPT[0]: CORRUPT[1]})[os.path.basename(scan)]
            self.assertEqual(int(voxels), size[0] * size[1] * size[2])
            self.assertEqual(int(mib), expected_memory_mib(size))

        r = run([SUBMIT, "--local", "--jobs", "2", "--state", self.root, "--parent", self.scans, "--"] + BATCH_OPTIONS)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)  # one task failed
        job = r.stdout.splitlines()[0]
        self.assertTrue(job.startswith("local-"), r.stdout)
        self.assertIn("1 of 5 tasks failed; run them again with: castrel-submit --resubmit %s --local" % job, r.stdout)
        folder = os.path.join(self.root, "castrel-" + job)
        self.check_summary(folder, self.scans)
        self.check_summary_page(folder)
        # Each report lies next to its outputs and is the batch program's own.
        direct = os.path.join(self.root, "direct")
        shutil.copytree(os.path.join(self.scans, "a"), direct, ignore=shutil.ignore_patterns("Sequence"))
        d = run([BATCH] + BATCH_OPTIONS + ["--report", os.path.join(self.root, "direct.json"), direct])
        self.assertEqual(d.returncode, 0, d.stderr)
        with open(os.path.join(self.root, "direct.json")) as f1, \
                open(os.path.join(self.scans, "a", "Sequence", "1", "castrel-report.json")) as f2:
            self.assertEqual(comparable(json.load(f1)), comparable(json.load(f2)))

        # --collect gives the same statuses again; after the scan is repaired, only it runs again.
        again = run([SUBMIT, "--collect", job, "--state", self.root])
        self.assertEqual(again.returncode, 1, again.stderr)
        shutil.rmtree(os.path.join(self.scans, CORRUPT[0]))
        run([PHANTOM, "--object", "stone", "--size", "96", "88", "30", "--voxel", "0.8", "--seed", "5",
             os.path.join(self.scans, CORRUPT[0])])
        stamp = os.path.getmtime(os.path.join(self.scans, "a", "Sequence", "1", "castrel-report.json"))
        re = run([SUBMIT, "--resubmit", job, "--local", "--state", self.root])
        self.assertEqual(re.returncode, 0, re.stdout + re.stderr)
        with open(os.path.join(self.root, "castrel-" + re.stdout.splitlines()[0], "summary.json")) as f:
            resubmitted = json.load(f)
        self.assertEqual([(os.path.basename(t["scan"]), t["status"]) for t in resubmitted["tasks"]],
                         [(CORRUPT[0], "succeeded")])
        self.assertEqual(resubmitted["batch_options"], BATCH_OPTIONS)
        self.assertEqual(stamp, os.path.getmtime(os.path.join(self.scans, "a", "Sequence", "1",
                                                              "castrel-report.json")))

    def test_a_scan_whose_name_is_not_utf8_runs_and_is_summarised(self):
        # Linux paths are bytes: a Latin-1 "é" in a folder name is no UTF-8.
        parent = os.path.join(os.fsencode(self.root), b"latin1")
        scan = os.path.join(parent, b"caf\xe9")
        os.makedirs(parent)
        r = run([os.fsencode(PHANTOM), b"--object", b"stone", b"--size", b"96", b"88", b"30", b"--voxel", b"0.8",
                 b"--seed", b"2", scan])
        self.assertEqual(r.returncode, 0, r.stderr)
        # The range leaves slice files out: the run's note reaches the summary.
        r = run([SUBMIT, "--local", "--state", self.root, "--parent", os.fsdecode(parent), "--"] + BATCH_OPTIONS +
                ["--last", "20"])
        self.assertNotIn("Traceback", r.stderr)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        job = r.stdout.splitlines()[0]
        with open(os.path.join(self.root, "castrel-" + job, "summary.json")) as f:
            summary = json.load(f)
        self.assertEqual([os.fsencode(t["scan"]) for t in summary["tasks"]], [scan])
        self.assertEqual(summary["tasks"][0]["status"], "succeeded")
        self.assertTrue(any("outside the chosen range" in n for n in summary["tasks"][0]["notes"]),
                        summary["tasks"][0]["notes"])
        # The batch program's report is valid JSON whose folder gives back the name's bytes.
        with open(os.path.join(scan, b"Sequence", b"1", b"castrel-report.json"), "rb") as f:
            report = json.loads(f.read().decode("utf-8"))
        self.assertEqual(os.fsencode(report["folder"]), scan)
        with open(os.path.join(self.root, "castrel-" + job, "summary.csv"), "rb") as f:
            table = f.read()
        self.assertIn(scan, table)
        self.assertIn(b"outside the chosen range", table)

    def test_wrong_arguments_are_refused_before_anything_runs(self):
        cases = [
            ([], "no scan folders given"),
            ([os.path.join(self.root, "missing")], "does not exist"),
            ([os.path.join(self.scans, "a"), "--", "--report", "x.json"], "--report is set by castrel-submit"),
            (["--collect", "12345"], "no job 12345 here"),
            (["--local", "--jobs", "0", os.path.join(self.scans, "a")], "--jobs must be at least 1"),
        ]
        for arguments, message in cases:
            r = run([SUBMIT, "--state", self.root] + arguments)
            self.assertEqual(r.returncode, 2, arguments)
            self.assertIn(message, r.stderr, arguments)
        self.assertFalse(os.path.exists(os.path.join(self.scans, "a", "Sequence")))


class SlurmTest(unittest.TestCase, SummaryChecks):
    """One array job on a one-node cluster (two CPUs): four scans succeed exactly as on this machine, the
    corrupt one fails alone with its reason, each task asks for the memory its size implies."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="castrel-slurm-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.cluster = os.path.join(self.root, "cluster")
        start = run(["bash", SLURM_SCRIPT, "start", self.cluster, "2"], timeout=120)
        self.addCleanup(self.stop_cluster)
        self.assertEqual(start.returncode, 0, "the one-node cluster did not start:\n" + start.stderr)
        self.env = dict(os.environ, SLURM_CONF=os.path.join(self.cluster, "slurm.conf"))

    def stop_cluster(self):
        pids = []
        for name in ("munged", "slurmctld", "slurmd"):
            try:
                with open(os.path.join(self.cluster, name + ".pid")) as f:
                    pids.append(int(f.read().strip()))
            except (OSError, ValueError):
                pass
        stop = run(["bash", SLURM_SCRIPT, "stop", self.cluster], timeout=60)
        self.assertEqual(stop.returncode, 0, stop.stderr)
        self.assertFalse(os.path.exists(self.cluster))
        for pid in pids:
            self.assertFalse(os.path.exists("/proc/%d" % pid) and
                             "zombie" not in open("/proc/%d/status" % pid).read().lower(),
                             "daemon %d still runs" % pid)

    def test_array_job_matches_local_runs(self):
        on_slurm = os.path.join(self.root, "slurm-scans")
        on_machine = os.path.join(self.root, "local-scans")
        make_scans(on_slurm)
        shutil.copytree(on_slurm, on_machine)
        # A state folder whose name holds a % (which Slurm would expand in an output path).
        state = os.path.join(self.root, "jobs %x")
        os.makedirs(state)
        # What a job 1 of an earlier cluster left in the same folder: kept aside, not read as this job's.
        os.makedirs(os.path.join(state, "castrel-1"))
        with open(os.path.join(state, "castrel-1", "job.json"), "w") as f:
            f.write("{}\n")
        with open(os.path.join(state, "slurm-1_0.out"), "w") as f:
            f.write("slurmstepd: error: Exceeded job memory limit\n")

        submitted = run([SUBMIT, "--cpus", "1", "--state", state, "--parent", on_slurm, "--"] + BATCH_OPTIONS,
                        env=self.env)
        self.assertEqual(submitted.returncode, 0, submitted.stderr)
        job = submitted.stdout.strip()
        self.assertEqual(job, "1", "a fresh cluster's first job")
        earlier = [n for n in os.listdir(state) if n.startswith("castrel-1.earlier-")]
        self.assertEqual(len(earlier), 1, os.listdir(state))
        self.assertEqual(sorted(os.listdir(os.path.join(state, earlier[0]))), ["job.json", "slurm-1_0.out"])
        self.assertIn(os.path.join(state, earlier[0]), submitted.stderr)
        # Each task's memory request, as Slurm holds it.
        shown = run(["scontrol", "show", "job", job], env=self.env).stdout
        requests = {}
        for record in shown.split("\n\n"):
            fields = dict(f.split("=", 1) for f in record.split() if "=" in f)
            if "ArrayTaskId" in fields:
                requests[int(fields["ArrayTaskId"])] = fields["MinMemoryNode"]
        names = sorted(list(GOOD) + [CORRUPT[0]])
        sizes = dict(GOOD, **{CORRUPT[0]: CORRUPT[1]})
        self.assertEqual(requests, {i: "%dM" % expected_memory_mib(sizes[n]) for i, n in enumerate(names)})

        # The same scans on this machine, two at a time, while the cluster works.
        local = run([SUBMIT, "--local", "--jobs", "2", "--state", state, "--parent", on_machine, "--"] +
                    BATCH_OPTIONS)
        self.assertEqual(local.returncode, 1, local.stdout + local.stderr)

        collected = run([SUBMIT, "--collect", job, "--wait", "--state", state], timeout=240, env=self.env)
        self.assertEqual(collected.returncode, 1, collected.stdout + collected.stderr)
        self.check_summary(os.path.join(state, "castrel-" + job), on_slurm)
        for n in names:
            self.assertTrue(os.path.isfile(os.path.join(state, "slurm-%s_%d.out" % (job, names.index(n)))))
        for n in GOOD:
            with open(os.path.join(on_slurm, n, "Sequence", "1", "castrel-report.json")) as f1, \
                    open(os.path.join(on_machine, n, "Sequence", "1", "castrel-report.json")) as f2:
                self.assertEqual(comparable(json.load(f1)), comparable(json.load(f2)), n)
            slurm_files, local_files = stl_files(os.path.join(on_slurm, n)), stl_files(os.path.join(on_machine, n))
            self.assertGreaterEqual(len(slurm_files), 3, n)
            self.assertEqual(slurm_files, local_files, n)


if __name__ == "__main__":
    if MODE == "slurm":
        missing = [t for t in ("munged", "slurmctld", "slurmd", "sbatch") if not shutil.which(t) and
                   not os.path.exists("/usr/sbin/" + t)]
        if missing:
            print("SKIPPED: Slurm is not installed (%s missing; scripts/install-deps.sh installs slurm-wlm and "
                  "munge)" % ", ".join(missing))
            sys.exit(SKIPPED)
        if os.geteuid() != 0:
            print("SKIPPED: the one-node Slurm cluster's daemons must be started as root")
            sys.exit(SKIPPED)
        os.environ["PATH"] += ":/usr/sbin"
    suite = unittest.TestLoader().loadTestsFromTestCase(SlurmTest if MODE == "slurm" else LocalTest)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
