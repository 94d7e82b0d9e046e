#!/usr/bin/env python3
"""A whole migration of generated databases: the unload through the stand-in
tools' engine (`karvel unload`) and the reload of its script by the sqlite3
shell, against the shell's own path: `sqlite3 .dump` and the reload of the
dump. Also the unload under Wine against the Linux one, and the source check
that the unload runs, apart.

    engine_unload.py [--wine-only] LINUX_BIN WINDOWS_BIN RESULTS_DIR REPETITIONS SOURCE...

Each SOURCE is a count of rows, for a generated database of that many;
SHAPE:ROWS, for a generated database of another shape than the ledger's
(one of SHAPES' names: a scattered index, a spatial or a full-text index);
or the path of an existing database file, which is only read.

LINUX_BIN holds the linux-x86 karvel program; WINDOWS_BIN the windows-x86
karvel.exe and its modules, or "-" to leave Wine out; --wine-only measures
the unload under Wine against the Linux one alone. Databases are made once
into RESULTS_DIR and kept for later runs. Each measurement is one process.
The two sides of a ratio run one after the other in each repetition (under
Wine and on Linux, each first in every other one), and a ratio is given as
its median over the repetitions with its range: the machine's noise moves
both sides alike. The unload's CPU time (user and system) is given
against the dump's as well.
"""
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

# One table of the kinds of values a ledger holds: a key, a label, an amount,
# a small blob, and NULLs in every tenth row; two indexes, as a ledger looks
# its entries up by label and by amount.
MAKE_ROWS = """
CREATE TABLE entries(id INTEGER PRIMARY KEY, label TEXT, amount REAL, code BLOB, note TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {rows})
INSERT INTO entries SELECT i, 'entry ' || i, i * 1.37 / 3, randomblob(16),
    CASE WHEN i % 10 = 0 THEN NULL ELSE 'note for ''entry'' ' || (i % 997) END FROM n;
CREATE INDEX entries_by_label ON entries(label);
CREATE INDEX entries_by_amount ON entries(amount);
"""

# A GeoPackage's layout: features with a geometry each, an R-tree of their
# extents, and the triggers that keep it, which call the geometry functions
# of the program that wrote it.
MAKE_RTREE = """
CREATE TABLE features(fid INTEGER PRIMARY KEY AUTOINCREMENT, geom BLOB, name TEXT);
CREATE VIRTUAL TABLE rtree_features_geom USING rtree(id, minx, maxx, miny, maxy);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {rows})
INSERT INTO features SELECT i, randomblob(60), 'feature ' || i FROM n;
INSERT INTO rtree_features_geom SELECT fid, x, x + fid % 7 / 10.0, y, y + fid % 5 / 10.0
    FROM (SELECT fid, fid * 7919 % 100003 / 1000.0 AS x, fid * 104729 % 99991 / 1000.0 AS y FROM features);
CREATE TRIGGER rtree_features_geom_insert AFTER INSERT ON features
    WHEN (new.geom NOT NULL AND NOT ST_IsEmpty(NEW.geom)) BEGIN
    INSERT OR REPLACE INTO rtree_features_geom VALUES (NEW.fid, ST_MinX(NEW.geom), ST_MaxX(NEW.geom),
        ST_MinY(NEW.geom), ST_MaxY(NEW.geom)); END;
"""

# Notes of a dozen words each, from a vocabulary of some thousands, with a
# full-text index of their title and body.
MAKE_FTS5 = """
CREATE VIRTUAL TABLE notes USING fts5(title, body);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {rows})
INSERT INTO notes(rowid, title, body) SELECT i, 'note ' || (i % 1000),
    'w' || (i % 997) || ' w' || (i * 7 % 1009) || ' w' || (i * 13 % 2003) || ' alpha w' || (i * 31 % 4001)
    || ' beta w' || (i % 89) || ' w' || (i * 17 % 3001) || ' gamma w' || (i % 13) || ' delta' FROM n;
"""

# An integer key indexed but stored in scattered order: each row's key is
# 7919 keys on from the last one's, so that the check's look-ups of the rows,
# in the table's order, jump about the index.
MAKE_SCATTERED = """
CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, v TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {rows})
INSERT INTO t SELECT i, (i * 7919) % {rows}, printf('%-96s', 'value ' || i) FROM n;
CREATE INDEX t_k ON t(k);
"""

# A text key indexed, in scattered order as the integer one above.
MAKE_TEXT = """
CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, v TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {rows})
INSERT INTO t SELECT i, printf('name %09d', (i * 7919) % {rows}), printf('%-64s', 'value ' || i) FROM n;
CREATE INDEX t_name ON t(name);
"""

# A scattered integer and a scattered text in every row, each in an order
# of its own; the text starts with {word}.
TWO_SCATTERED_KEYS = """
CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, name TEXT, v TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {rows})
INSERT INTO t SELECT i, (i * 7919) % {rows}, printf('{word} %09d', (i * 104729) % {rows}),
    printf('%-48s', 'value ' || i) FROM n;
"""

# Two indexes, one on each.
MAKE_TWO = TWO_SCATTERED_KEYS.replace("{word}", "name") + """CREATE INDEX t_k ON t(k);
CREATE INDEX t_name ON t(name);
"""

# A table without rowid: its rows stand in the b-tree of their text key,
# and its index on a scattered integer refers to that key.
MAKE_WITHOUT_ROWID = """
CREATE TABLE t(code TEXT PRIMARY KEY, k INTEGER, v TEXT) WITHOUT ROWID;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {rows})
INSERT INTO t SELECT printf('code %09d', i), (i * 7919) % {rows}, printf('%-64s', 'value ' || i) FROM n;
CREATE INDEX t_k ON t(k);
"""

# An index on an expression of the text and a partial index of two thirds
# of the rows, on the integer.
MAKE_EXPRESSION_PARTIAL = TWO_SCATTERED_KEYS.replace("{word}", "Name") + """CREATE INDEX t_lower ON t(lower(name));
CREATE INDEX t_some ON t(k) WHERE k % 3 > 0;
"""

# Tables of a thousand rows each, each with an index: a thousand tables
# at a million rows.
ROWS_PER_SMALL_TABLE = 1000
MAKE_SMALL_TABLE = """
CREATE TABLE t{table}(id INTEGER PRIMARY KEY, k INTEGER, v TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {rows})
INSERT INTO t{table} SELECT i, i * 37 % 100, printf('value %d of t{table}', i) FROM n;
CREATE INDEX t{table}_k ON t{table}(k);
"""


def make_small_tables(rows):
    tables = max(rows // ROWS_PER_SMALL_TABLE, 1)
    return "BEGIN;" + "".join(MAKE_SMALL_TABLE.format(table=table, rows=min(rows, ROWS_PER_SMALL_TABLE))
                              for table in range(tables)) + "COMMIT;"


# Wide rows: a text of 200 characters and a blob of 300 bytes, of 5 000 in
# every tenth row, which spans overflow pages of its own; about 1 KB a row.
MAKE_WIDE = """
CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, name TEXT, data BLOB);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {rows})
INSERT INTO t SELECT i, (i * 7919) % {rows}, printf('%0200d', i),
    randomblob(CASE WHEN i % 10 = 0 THEN 5000 ELSE 300 END) FROM n;
CREATE INDEX t_k ON t(k);
"""

# The generated shapes, by the name a SOURCE gives them: each the script
# that makes a database of so many rows.
SHAPES = {
    "entries": MAKE_ROWS.format,
    "scattered": MAKE_SCATTERED.format,
    "text": MAKE_TEXT.format,
    "two": MAKE_TWO.format,
    "norowid": MAKE_WITHOUT_ROWID.format,
    "partial": MAKE_EXPRESSION_PARTIAL.format,
    "small": make_small_tables,
    "wide": MAKE_WIDE.format,
    "rtree": MAKE_RTREE.format,
    "fts5": MAKE_FTS5.format,
}

SHELL = "sqlite3"


def database(results, source):
    """The database that SOURCE names, and its label in the tables."""
    shape, _, count = source.rpartition(":")
    if not count.isdigit() or shape not in ("", *SHAPES):
        return source, os.path.basename(source)
    rows = int(count)
    label = f"{shape} {rows}" if shape else str(rows)
    shape = shape or "entries"
    path = os.path.join(results, f"{shape}-{rows}.db")
    if not os.path.exists(path):
        partial = path + ".partial"
        if os.path.exists(partial):
            os.remove(partial)
        subprocess.run([SHELL, partial], input=SHAPES[shape](rows=rows), text=True, check=True)
        os.rename(partial, path)
    return path, label


class Run:
    """One process: its wall time, its CPU time (user and system), and the
    peaks of its private and of its file-mapped resident memory, in
    kilobytes, sampled as it runs."""

    def __init__(self, command, env=None, stdout=None):
        start = time.monotonic()
        process = subprocess.Popen(command, env=env, stdout=stdout or subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.private = self.mapped = 0
        status = f"/proc/{process.pid}/status"
        while True:
            pid, code, usage = os.wait4(process.pid, os.WNOHANG)
            if pid != 0:
                break
            try:
                with open(status) as lines:
                    for line in lines:
                        if line.startswith("RssAnon:"):
                            self.private = max(self.private, int(line.split()[1]))
                        elif line.startswith("RssFile:"):
                            self.mapped = max(self.mapped, int(line.split()[1]))
            except OSError:
                pass
            time.sleep(0.002)
        self.seconds = time.monotonic() - start
        self.cpu = usage.ru_utime + usage.ru_stime
        process.returncode = os.waitstatus_to_exitcode(code)
        if process.returncode != 0:
            sys.exit(f"engine_unload: {' '.join(command)} failed with {process.returncode}")


def fresh(*folders):
    for folder in folders:
        shutil.rmtree(folder, ignore_errors=True)


def unload_linux(karvel, path, work):
    reload, data = os.path.join(work, "reload"), os.path.join(work, "unload")
    fresh(reload, data)
    os.makedirs(reload)
    return Run([karvel, "unload", "--reload-dir", reload, "--unload-dir", data,
                "--connection", f"UID=dba;DBF={path};DBN=rows", "--database", path])


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def unload_wine(karvel_exe, env, path, work):
    reload, data = os.path.join(work, "reload"), os.path.join(work, "unload")
    fresh(reload, data)
    os.makedirs(reload)
    return Run(["wine", karvel_exe, "unload", "--reload-dir", windows_path(reload), "--unload-dir",
                windows_path(data), "--connection", f"UID=dba;DBF={windows_path(path)};DBN=rows",
                "--database", windows_path(path)], env=env)


def reload(script, work):
    target = os.path.join(work, "reloaded.db")
    if os.path.exists(target):
        os.remove(target)
    return Run([SHELL, target, f".read '{script}'"])


def dump(path, work):
    output = os.path.join(work, "dump.sql")
    with open(output, "wb") as out:
        return Run([SHELL, path, ".dump"], stdout=out), output


def check(path, pragma):
    start = time.monotonic()
    with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as db:
        result = db.execute(f"PRAGMA {pragma}").fetchall()
    assert result == [("ok",)], result
    return time.monotonic() - start


def spread(values):
    return f"{statistics.median(values):.2f} ({min(values):.2f}-{max(values):.2f})"


def start_wine(windows):
    """The environment of the runs under Wine, from WINDOWS' Wine prefix,
    with one server for every run, as the tests have it: its start is no
    part of an unload."""
    env = dict(os.environ, WINEDEBUG="-all")
    env["WINEPREFIX"] = os.path.abspath(os.path.join(windows, "..", "wineprefix"))
    subprocess.run(["wineserver", "--persistent"], env=env, stderr=subprocess.DEVNULL)
    subprocess.run(["wine", "wineboot", "--init"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return env


def stop_wine(env):
    subprocess.run(["wineserver", "--kill"], env=env, stderr=subprocess.DEVNULL)


def wine_pairs(karvel, karvel_exe, env, path, work, repetitions):
    """The unload of PATH on Linux and under Wine, one after the other in
    each repetition, each first in every other one: a (Linux, Wine) pair of
    runs for each."""
    pairs = []
    for repetition in range(repetitions):
        first_wine = repetition % 2 == 1
        under_wine = unload_wine(karvel_exe, env, path, work) if first_wine else None
        linux = unload_linux(karvel, path, work)
        if not first_wine:
            under_wine = unload_wine(karvel_exe, env, path, work)
        pairs.append((linux, under_wine))
    return pairs


def migrations(karvel, path, work, repetitions):
    """The whole migration of PATH both ways, one after the other in each
    repetition: an (unload, its reload, dump, its reload) tuple of runs for
    each."""
    runs = []
    for repetition in range(repetitions):
        # The sides take turns at going first: a machine that grows busier
        # or quieter moves neither alone.
        if repetition % 2 == 0:
            u = unload_linux(karvel, path, work)
            r = reload(os.path.join(work, "reload", "reload.sql"), work)
        d, output = dump(path, work)
        dr = reload(output, work)
        if repetition % 2 == 1:
            u = unload_linux(karvel, path, work)
            r = reload(os.path.join(work, "reload", "reload.sql"), work)
        runs.append((u, r, d, dr))
    return runs


def main(argv):
    wine_only = len(argv) > 1 and argv[1] == "--wine-only"
    if wine_only:
        argv = argv[:1] + argv[2:]
    if len(argv) < 6 or (wine_only and argv[2] == "-"):
        sys.exit(f"usage: {argv[0]} [--wine-only] LINUX_BIN WINDOWS_BIN RESULTS_DIR REPETITIONS SOURCE...")
    karvel = os.path.join(argv[1], "karvel")
    windows = None if argv[2] == "-" else argv[2]
    results, repetitions = argv[3], int(argv[4])
    os.makedirs(results, exist_ok=True)
    env = start_wine(windows) if windows else None

    if not wine_only:
        print("A whole migration: karvel unload + reload of reload.sql, against sqlite3 .dump + reload of the dump")
        print("(seconds; ratios as median (range) over the repetitions)")
        print("  rows      unload  reload   .dump  reload   migration ratio    unload ratio       reload ratio"
              "       unload CPU ratio")
    memory = []
    wine = []
    checks = []
    try:
        with tempfile.TemporaryDirectory(dir=results) as work:
            for source in argv[5:]:
                path, rows = database(results, source)
                if windows:
                    wine.append((rows, wine_pairs(karvel, os.path.join(windows, "karvel.exe"), env, path, work,
                                                  repetitions)))
                if wine_only:
                    continue
                runs = migrations(karvel, path, work, repetitions)
                med = lambda i: statistics.median(run[i].seconds for run in runs)
                migration = [(u.seconds + r.seconds) / (d.seconds + dr.seconds) for u, r, d, dr in runs]
                print(f"  {rows:>9} {med(0):>7.2f} {med(1):>7.2f} {med(2):>7.2f} {med(3):>7.2f}"
                      f"   {spread(migration):<18} {spread([u.seconds / d.seconds for u, _, d, _ in runs]):<18}"
                      f" {spread([r.seconds / dr.seconds for _, r, _, dr in runs]):<18}"
                      f" {spread([u.cpu / d.cpu for u, _, d, _ in runs])}")
                memory.append((rows, statistics.median(run[0].private for run in runs),
                               statistics.median(run[0].mapped for run in runs)))
                checks.append((rows, [check(path, "integrity_check") for _ in range(repetitions)],
                               [check(path, "quick_check") for _ in range(repetitions)], med(0)))
    finally:
        if windows:
            stop_wine(env)

    if not wine_only:
        print("\nThe unload's peak resident memory, private and file-mapped (MB; the mapped pages are the database's own)")
        for rows, private, mapped in memory:
            print(f"  {rows:>9}  private {private / 1024:>6.1f}  mapped {mapped / 1024:>6.1f}")
        print("\nThe source check that the unload runs beside its reading, apart (seconds, Python's sqlite3 on the same file)")
        for rows, integrity, quick, unload_seconds in checks:
            print(f"  {rows:>9}  integrity_check {spread(integrity)}  quick_check {spread(quick)}"
                  f"  unload {unload_seconds:.2f}")
    if wine:
        print("\nThe unload under Wine against the Linux build, one wineserver for all runs")
        print("  rows      Linux    Wine    Wine / Linux        Linux private  Wine private  mapped (MB)")
        for rows, pairs in wine:
            print(f"  {rows:>9} {statistics.median(l.seconds for l, _ in pairs):>7.2f}"
                  f" {statistics.median(w.seconds for _, w in pairs):>7.2f}"
                  f"   {spread([w.seconds / l.seconds for l, w in pairs]):<18}"
                  f" {statistics.median(l.private for l, _ in pairs) / 1024:>6.1f}"
                  f"        {statistics.median(w.private for _, w in pairs) / 1024:>6.1f}"
                  f"  {statistics.median(w.mapped for _, w in pairs) / 1024:>6.1f}")


if __name__ == "__main__":
    main(sys.argv)
