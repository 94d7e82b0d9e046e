#!/usr/bin/env python3
"""The unload of generated databases through the stand-in tools' engine,
against `sqlite3 .dump` of the same databases: wall time and peak memory of
each process, and the bytes each writes.

    engine_unload.py BIN RESULTS_DIR REPETITIONS ROWS...

BIN holds the linux-x86 karvel program. Databases are made once into
RESULTS_DIR and kept for later runs. Each measurement is one process, timed
by GNU time; figures are medians over the repetitions.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

# One table of the kinds of values a ledger holds: a key, a label, an amount,
# a small blob, and NULLs in every tenth row.
MAKE_ROWS = """
CREATE TABLE entries(id INTEGER PRIMARY KEY, label TEXT, amount REAL, code BLOB, note TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {rows})
INSERT INTO entries SELECT i, 'entry ' || i, i * 1.37 / 3, randomblob(16),
    CASE WHEN i % 10 = 0 THEN NULL ELSE 'note for ''entry'' ' || (i % 997) END FROM n;
CREATE INDEX entries_by_label ON entries(label);
"""


def database(results, rows):
    path = os.path.join(results, f"rows-{rows}.db")
    if not os.path.exists(path):
        partial = path + ".partial"
        if os.path.exists(partial):
            os.remove(partial)
        subprocess.run(["sqlite3", partial], input=MAKE_ROWS.format(rows=rows), text=True, check=True)
        os.rename(partial, path)
    return path


def measure(command, output=None):
    """Wall seconds and peak resident kilobytes of one run of `command`."""
    with tempfile.NamedTemporaryFile("r") as figures:
        stdout = open(output, "wb") if output else subprocess.DEVNULL
        try:
            subprocess.run(["/usr/bin/time", "-f", "%e %M", "-o", figures.name] + command,
                           stdout=stdout, stderr=subprocess.DEVNULL, check=True)
        finally:
            if output:
                stdout.close()
        seconds, kilobytes = figures.read().split()
    return float(seconds), int(kilobytes)


def folder_bytes(*folders):
    return sum(os.path.getsize(os.path.join(folder, name)) for folder in folders for name in os.listdir(folder))


def unload(karvel, path, work):
    reload, data = os.path.join(work, "reload"), os.path.join(work, "unload")
    for folder in (reload, data):
        shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(reload)
    figures = measure([karvel, "unload", "--reload-dir", reload, "--unload-dir", data,
                       "--connection", f"UID=dba;PWD=sql;DBF={path};DBN=rows", "--database", path])
    return figures, folder_bytes(reload, data)


def dump(path, work):
    output = os.path.join(work, "dump.sql")
    figures = measure(["sqlite3", path, ".dump"], output)
    return figures, os.path.getsize(output)


def median_run(run, repetitions):
    runs = [run() for _ in range(repetitions)]
    seconds = statistics.median(figures[0] for figures, _ in runs)
    kilobytes = statistics.median(figures[1] for figures, _ in runs)
    return seconds, kilobytes, runs[-1][1]


def main(argv):
    if len(argv) < 5:
        sys.exit(f"usage: {argv[0]} BIN RESULTS_DIR REPETITIONS ROWS...")
    karvel = os.path.join(argv[1], "karvel")
    results, repetitions = argv[2], int(argv[3])
    os.makedirs(results, exist_ok=True)
    print("Unload of generated databases: engine (karvel unload) against sqlite3 .dump")
    print("  rows        engine time  .dump time  ratio   engine peak  .dump peak  ratio   engine bytes  .dump bytes")
    with tempfile.TemporaryDirectory(dir=results) as work:
        for rows in map(int, argv[4:]):
            path = database(results, rows)
            engine = median_run(lambda: unload(karvel, path, work), repetitions)
            shell = median_run(lambda: dump(path, work), repetitions)
            print(f"  {rows:>9}  {engine[0]:>9.2f} s  {shell[0]:>8.2f} s  {engine[0] / max(shell[0], 0.01):>5.2f}"
                  f"  {engine[1] / 1024:>8.1f} MB  {shell[1] / 1024:>7.1f} MB  {engine[1] / shell[1]:>5.2f}"
                  f"  {engine[2] / 1e6:>9.1f} MB  {shell[2] / 1e6:>8.1f} MB")


if __name__ == "__main__":
    main(sys.argv)
