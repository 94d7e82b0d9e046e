#!/usr/bin/env python3
"""A fleet of generated databases migrated the three ways an operator would:
`karvel batch --jobs 8`, a sequential shell loop of `karvel unload`, and GNU
parallel running `karvel unload` with 8 jobs; and the batch's own CPU time
(its journal, its children's bookkeeping) against the loop's.

    batch_fleet.py LINUX_BIN RESULTS_DIR REPETITIONS [FILES]

FILES databases (64 unless told) of 20 000 to 200 000 rows, sizes spread
evenly over that range and mixed in order, are made once into RESULTS_DIR
and kept for later runs. In each repetition the three sides run one after
the other, in an order that turns each time, each into fresh reload
folders; a ratio is its median over the repetitions with its range.
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine_unload import MAKE_ROWS, SHELL  # noqa: E402

JOBS = 8


def make_fleet(results, count):
    folder = os.path.join(results, "fleet")
    os.makedirs(folder, exist_ok=True)
    databases = []
    for index in range(count):
        rows = 20000 + round(180000 * ((index * 37) % count) / (count - 1))
        path = os.path.join(folder, f"site{index:02}-{rows}.db")
        if not os.path.exists(path):
            partial = path + ".partial"
            if os.path.exists(partial):
                os.remove(partial)
            subprocess.run([SHELL, partial], input=MAKE_ROWS.format(rows=rows), text=True, check=True)
            os.rename(partial, path)
        connection = path + ".conn"
        with open(connection, "w", encoding="utf-8") as file:
            file.write(f"UID=dba;DBF={path};DBN=rows\n")
        databases.append((path, rows, connection))
    return databases


class Side:
    """One way of migrating the fleet: its wall time, the CPU time of all
    its processes, and the CPU time of its first process alone."""

    def __init__(self, command, shell=False):
        start = time.monotonic()
        process = subprocess.Popen(command, shell=shell, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        # Waited for without being reaped first: a zombie's stat still holds
        # its own CPU time apart from its children's.
        os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOWAIT)
        with open(f"/proc/{process.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        self.own = (int(fields[11]) + int(fields[12])) / ticks
        _, code, usage = os.wait4(process.pid, 0)
        self.seconds = time.monotonic() - start
        self.cpu = usage.ru_utime + usage.ru_stime
        if os.waitstatus_to_exitcode(code) != 0:
            sys.exit(f"batch_fleet: {command} failed: {process.stderr.read().decode()}")


def write_lists(work, databases):
    """The manifest of the fleet into fresh reload folders, and the same
    lines without the header, for GNU parallel."""
    shutil.rmtree(work, ignore_errors=True)
    lines = []
    for index, (path, _, connection) in enumerate(databases):
        reload = os.path.join(work, f"reload{index:02}")
        os.makedirs(reload)
        lines.append(f"{path}\t{reload}\t{os.path.join(reload, 'data')}\t{connection}\n")
    manifest = os.path.join(work, "fleet.tsv")
    with open(manifest, "w", encoding="utf-8") as file:
        file.write("database\treloadDir\tunloadDir\tconnectionFile\n")
        file.writelines(lines)
    with open(manifest + ".lines", "w", encoding="utf-8") as file:
        file.writelines(lines)
    return manifest


def run_batch(karvel, work, databases):
    manifest = write_lists(work, databases)
    return Side([karvel, "batch", "--jobs", str(JOBS), manifest])


def run_loop(karvel, work, databases):
    lines = write_lists(work, databases) + ".lines"
    loop = (f"while IFS=$(printf '\\t') read -r database reload data connection; do "
            f"'{karvel}' unload --database \"$database\" --reload-dir \"$reload\" --unload-dir \"$data\" "
            f"--connection-file \"$connection\" || exit 1; done < '{lines}'")
    return Side(loop, shell=True)


def run_parallel(karvel, work, databases):
    lines = write_lists(work, databases) + ".lines"
    return Side(["parallel", "--jobs", str(JOBS), "--colsep", "\t", "--halt", "now,fail=1", karvel, "unload",
                 "--database", "{1}", "--reload-dir", "{2}", "--unload-dir", "{3}", "--connection-file", "{4}",
                 "::::", lines])


def spread(values):
    return f"{statistics.median(values):.3f} ({min(values):.3f}-{max(values):.3f})"


def main(argv):
    if len(argv) not in (4, 5):
        sys.exit(f"usage: {argv[0]} LINUX_BIN RESULTS_DIR REPETITIONS [FILES]")
    karvel = os.path.abspath(os.path.join(argv[1], "karvel"))
    results, repetitions = argv[2], int(argv[3])
    count = int(argv[4]) if len(argv) == 5 else 64
    if shutil.which("parallel") is None:
        sys.exit("batch_fleet: GNU parallel is missing (scripts/install-deps installs it)")
    databases = make_fleet(results, count)
    work = os.path.join(results, "fleet-work")
    sides = {"batch": run_batch, "loop": run_loop, "parallel": run_parallel}
    figures = {name: [] for name in sides}
    order = list(sides)
    for repetition in range(repetitions):
        for name in order[repetition % 3:] + order[:repetition % 3]:
            figures[name].append(sides[name](karvel, os.path.join(work, name), databases))
    shutil.rmtree(work, ignore_errors=True)

    rows = sum(r for _, r, _ in databases)
    print(f"{count} databases of 20000 to 200000 rows, {rows} in all; {repetitions} repetitions, medians (range)")
    print(f"  {'side':<22}{'wall s':>14}{'CPU s':>14}")
    labels = {"batch": f"karvel batch --jobs {JOBS}", "loop": "shell loop of unload",
              "parallel": f"GNU parallel -j {JOBS}"}
    for name in sides:
        wall = [side.seconds for side in figures[name]]
        cpu = [side.cpu for side in figures[name]]
        print(f"  {labels[name]:<22}{statistics.median(wall):>14.2f}{statistics.median(cpu):>14.2f}")
    pairs = list(zip(figures["batch"], figures["loop"], figures["parallel"]))
    print(f"  batch / loop, wall time:          {spread([b.seconds / l.seconds for b, l, _ in pairs])}")
    print(f"  batch / parallel, wall time:      {spread([b.seconds / p.seconds for b, _, p in pairs])}")
    print(f"  batch's own CPU / loop's CPU:     {spread([b.own / l.cpu for b, l, _ in pairs])}")
    print(f"  batch's own CPU time, s:          {spread([b.own for b, _, _ in pairs])}")


if __name__ == "__main__":
    main(sys.argv)
