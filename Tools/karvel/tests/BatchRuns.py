#!/usr/bin/env python3
"""The batch from the outside, in runs that a table of cases cannot hold:
kills at every step of the journal and a rerun, the unloads of a killed
batch, Ctrl-C, shards run side by side, and the summary's JSON against the
operator's guide.

  BatchRuns.py SCENARIO --work DIR --platform linux|windows --sqlite3 SQLITE3
               [--reload-shell WORD...] [--until-killed WORD...] [--guide GUIDE]
               -- [LAUNCHER...] KARVEL

SCENARIO is one of kill-resume, orphans, interrupt, shards, json-keys. The
databases are made, dumped and compared with SQLITE3 (the sqlite3 shell of
this machine); each reload script is run by the words of --reload-shell (the
build's own shell, under Wine in the Windows build), SQLITE3 unless given.
--until-killed gives the words of batch_until_killed, through the same
launcher. Every wait is for the event itself, bounded: a minute at most.
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import time

DEADLINE = 60


def fail(why, *streams):
    print(f"FAILED: {why}")
    for stream in streams:
        if stream:
            print(f"--- output:\n{stream}")
    sys.exit(1)


def wait_until(what, condition):
    end = time.monotonic() + DEADLINE
    while not condition():
        if time.monotonic() > end:
            fail(f"{what}: not within {DEADLINE} s")
        time.sleep(0.05)


def fnv1a64(data):
    value = 0xCBF29CE484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return value


class Fleet:
    """Databases of a few tables each, their folders and a manifest."""

    def __init__(self, arguments, name, count, rows=20):
        self.arguments = arguments
        self.folder = os.path.join(arguments.work, name)
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        self.databases = []
        lines = ["database\treloadDir\tunloadDir\tconnectionFile"]
        for index in range(count):
            database = os.path.join(self.folder, f"site{index}.db")
            statements = [
                "CREATE TABLE customers(id INTEGER PRIMARY KEY, name TEXT, balance REAL);",
                "CREATE TABLE notes(id INTEGER PRIMARY KEY, customer INTEGER, body BLOB);",
                f"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {rows + index}) "
                f"INSERT INTO customers SELECT i, 'customer ' || i || ' of site {index}', i * 1.5 FROM n;",
                "INSERT INTO notes SELECT id, id, randomblob(32) FROM customers WHERE id % 3 = 0;",
            ]
            self.sqlite3(database, "\n".join(statements))
            reload = os.path.join(self.folder, f"reload{index}")
            os.makedirs(reload)
            connection = os.path.join(self.folder, f"site{index}.conn")
            with open(connection, "w", encoding="utf-8") as file:
                file.write(f"UID=dba;PWD=sql;DBF={database}\n")
            lines.append(f"{database}\t{reload}\t{os.path.join(reload, 'data')}\t{connection}")
            self.databases.append((database, reload))
        self.manifest = os.path.join(self.folder, "fleet.tsv")
        with open(self.manifest, "w", encoding="utf-8") as file:
            file.write("\n".join(lines) + "\n")
        self.journal = self.manifest + ".journal"

    def sqlite3(self, database, statements):
        done = subprocess.run([self.arguments.sqlite3, database, statements], capture_output=True, text=True)
        if done.returncode != 0:
            fail(f"sqlite3 {database}: {done.stderr}")
        return done.stdout

    def records(self, journal=None):
        with open(journal or self.journal, encoding="utf-8") as file:
            return [json.loads(line) for line in file.read().splitlines() if line.strip()]

    def check_migrated(self):
        """Every reload script reloads the database's data, and the folders
        hold nothing that a run of the tools left behind."""
        for database, reload in self.databases:
            for folder in (reload, os.path.join(reload, "data")):
                left = [name for name in os.listdir(folder) if name.startswith(".dbtools-run-")]
                if left:
                    fail(f"{folder} holds what a run left: {left}")
            reloaded = os.path.join(reload, "reloaded.db")
            if os.path.exists(reloaded):
                os.remove(reloaded)
            script = os.path.join(reload, "reload.sql")
            done = subprocess.run(self.arguments.reload_shell + [reloaded, f".read '{script}'"],
                                  capture_output=True, text=True)
            if done.returncode != 0:
                fail(f"the reload of {script} failed: {done.stderr}")
            if self.sqlite3(reloaded, ".dump") != self.sqlite3(database, ".dump"):
                fail(f"{reloaded} does not hold what {database} holds")

    def check_done_once(self, journal=None):
        """Each file has one end that succeeded in the journal, and was not
        started again after it."""
        records = self.records(journal)
        for database, _ in self.databases:
            own = [r for r in records if r.get("database") == database]
            ends = [i for i, r in enumerate(own) if r["record"] == "end" and r["result"] == "succeeded"]
            if len(ends) != 1:
                fail(f"{database} has {len(ends)} ends that succeeded in the journal: {own}")
            if any(r["record"] == "start" for r in own[ends[0] + 1:]):
                fail(f"{database} was started again after it succeeded: {own}")


def karvel(arguments, *words, **options):
    return subprocess.run(arguments.program + list(words), capture_output=True, text=True, **options)


def unloads_of(folder):
    """The processes whose command line names the folder: the unloads of a
    batch there, whoever started them."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as file:
                words = file.read().split(b"\0")
        except OSError:
            continue
        if b"unload" in words and any(folder.encode() in word for word in words):
            found.append(int(pid))
    return found


def blocking_environment(folder):
    """An environment whose unloads wait for as long as it takes: the
    utility library's log file is a full pipe that no one reads. The pipe's
    descriptor is returned to be held open."""
    log = os.path.join(folder, "log")
    os.mkfifo(log)
    held = os.open(log, os.O_RDWR | os.O_NONBLOCK)
    try:
        while True:
            os.write(held, b"\0" * 4096)
    except BlockingIOError:
        pass
    environment = dict(os.environ, VEMO_LOG_FILE=log, DBTOOLS_UNLOAD_MESSAGES="waiting")
    return environment, held


# ---- Scenarios ------------------------------------------------------------------

def kill_resume(arguments):
    """A kill after each record of the journal, then a rerun: the end state
    of one uninterrupted run."""
    probe = Fleet(arguments, "probe", 3)
    done = karvel(arguments, "batch", "--jobs", "2", probe.manifest)
    if done.returncode != 0:
        fail(f"the uninterrupted batch ended with {done.returncode}", done.stdout, done.stderr)
    probe.check_migrated()
    steps = len(probe.records())
    # A script gone, and one changed, since the run: both files are done again.
    os.remove(os.path.join(probe.databases[0][1], "reload.sql"))
    with open(os.path.join(probe.databases[1][1], "reload.sql"), "a", encoding="utf-8") as file:
        file.write("-- edited by hand\n")
    redone = karvel(arguments, "--json", "batch", probe.manifest)
    summary = json.loads(redone.stdout)
    if redone.returncode != 0 or [row["earlier"] for row in summary["rows"]] != [False, False, True]:
        fail("a rerun did not do again exactly the files whose scripts went or changed", redone.stdout)
    probe.check_migrated()
    for step in range(1, steps + 1):
        fleet = Fleet(arguments, f"killed-at-{step}", 3)
        killed = subprocess.run(arguments.until_killed + [str(step)] + arguments.program[-1:] +
                                ["--jobs", "2", fleet.manifest], capture_output=True, text=True)
        if killed.returncode != 137:
            fail(f"the batch to be killed after record {step} ended with {killed.returncode}",
                 killed.stdout, killed.stderr)
        if len(fleet.records()) != step:
            fail(f"the journal of the batch killed after record {step} holds {len(fleet.records())} records")
        rerun = karvel(arguments, "batch", "--jobs", "2", fleet.manifest)
        if rerun.returncode != 0:
            fail(f"the rerun after a kill at record {step} ended with {rerun.returncode}", rerun.stdout, rerun.stderr)
        fleet.check_migrated()
        fleet.check_done_once()
        # A second rerun finds everything done, and does nothing again.
        again = karvel(arguments, "--json", "batch", fleet.manifest)
        summary = json.loads(again.stdout)
        if again.returncode != 0 or summary["doneEarlier"] != 3:
            fail(f"a second rerun after a kill at record {step} did not find the three files done", again.stdout)
    print(f"a kill after each of the {steps} records, then a rerun, migrated every file once")


def orphans(arguments):
    """The unloads of a batch killed while they run end with it."""
    fleet = Fleet(arguments, "orphans", 2)
    environment, held = blocking_environment(fleet.folder)
    try:
        # The run's record, the first file's start (its unload starts), the
        # second's start: the first unload runs then, waiting on the log.
        killed = subprocess.run(arguments.until_killed + ["3"] + arguments.program[-1:] + [fleet.manifest],
                                capture_output=True, text=True, env=environment)
        if killed.returncode != 137:
            fail(f"the batch to be killed ended with {killed.returncode}", killed.stdout, killed.stderr)
        wait_until("the end of the killed batch's unload", lambda: not unloads_of(fleet.folder))
    finally:
        os.close(held)
    rerun = karvel(arguments, "batch", fleet.manifest)
    if rerun.returncode != 0:
        fail(f"the rerun ended with {rerun.returncode}", rerun.stdout, rerun.stderr)
    fleet.check_migrated()
    print("the unload of a killed batch ended with it, and the rerun migrated both files")


def interrupt(arguments):
    """Ctrl-C, as a terminal sends it to its foreground's process group:
    the running unloads stop, the batch records them and ends with 130."""
    fleet = Fleet(arguments, "interrupt", 3)
    environment, held = blocking_environment(fleet.folder)
    try:
        batch = subprocess.Popen(arguments.program + ["--json", "batch", "--jobs", "2", fleet.manifest],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=environment,
                                 start_new_session=True)
        wait_until("two unloads running", lambda: len(unloads_of(fleet.folder)) == 2 or batch.poll() is not None)
        os.killpg(batch.pid, signal.SIGINT)
        output, errors = batch.communicate(timeout=DEADLINE)
    finally:
        os.close(held)
    if batch.returncode != 130:
        fail(f"the batch ended with {batch.returncode} after Ctrl-C", output, errors)
    summary = json.loads(output)
    results = [row["result"] for row in summary["rows"]]
    if sorted(results) != ["interrupted", "interrupted", "not-run"]:
        fail(f"the rows are {results}", output)
    records = fleet.records()
    starts = [r["database"] for r in records if r["record"] == "start"]
    ends = [r["database"] for r in records if r["record"] == "end"]
    if sorted(starts) != sorted(ends):
        fail(f"the journal's starts {starts} and ends {ends} differ")
    rerun = karvel(arguments, "batch", fleet.manifest)
    if rerun.returncode != 0:
        fail(f"the rerun ended with {rerun.returncode}", rerun.stdout, rerun.stderr)
    fleet.check_migrated()
    fleet.check_done_once()
    print("Ctrl-C stopped both unloads, the batch ended with 130, and the rerun migrated every file")


def shards(arguments):
    """Shards run side by side, each with its own journal, cover the
    manifest once, by the documented hash; batch-report merges them."""
    count, files = 3, 14
    folder = os.path.join(arguments.work, "shards")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    lines = ["reloadDir\tdatabase\tunloadDir"]
    databases = []
    for index in range(files):
        reload = os.path.join(folder, f"r{index}")
        os.makedirs(reload)
        database = os.path.join(folder, f"branch-{index}-Göteborg.db")
        databases.append(database)
        lines.append(f"{reload}\t{database}\t{reload}")
    # The lines in an order of their own: the shards go by the path alone.
    lines[1:] = lines[1:][::-1]
    manifest = os.path.join(folder, "fleet.tsv")
    with open(manifest, "w", encoding="utf-8") as file:
        file.write("\n".join(lines) + "\n")
    # Scripted tools: each unload answers success at once.
    environment = dict(os.environ, DBTOOLS_RESULTS="Unload=0", KARVEL_CONNECTION="UID=dba;ENG=old;DBN=fleet")
    workers = [subprocess.Popen(arguments.program + ["batch", "--shard", f"{k}/{count}", manifest],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=environment)
               for k in range(count)]
    for k, worker in enumerate(workers):
        output, errors = worker.communicate(timeout=DEADLINE * 5)
        if worker.returncode != 0:
            fail(f"shard {k}/{count} ended with {worker.returncode}", output, errors)
    journals = [f"{manifest}.shard-{k}-of-{count}.journal" for k in range(count)]
    for k, journal in enumerate(journals):
        with open(journal, encoding="utf-8") as file:
            started = [json.loads(line)["database"] for line in file if '"start"' in line]
        wrong = [d for d in started if fnv1a64(d.encode("utf-8")) % count != k]
        if wrong:
            fail(f"shard {k} unloaded {wrong}, whose FNV-1a 64 falls in another shard")
    report = karvel(arguments, "batch-report", "--json", *journals)
    if report.returncode != 0:
        fail(f"batch-report ended with {report.returncode}", report.stdout, report.stderr)
    rows = json.loads(report.stdout)["rows"]
    covered = sorted(row["database"] for row in rows)
    if covered != sorted(databases):
        fail(f"the shards covered {covered}, not each of {sorted(databases)} once")
    if any(row["result"] != "succeeded" for row in rows):
        fail("not every row succeeded", report.stdout)
    print(f"{count} shards side by side covered the {files} files once, each by its hash")


def guide_keys(guide):
    """The keys of the two tables of the batch's JSON in the operator's guide: the
    summary's, then a row's."""
    with open(guide, encoding="utf-8") as file:
        text = file.read()
    section = text.split("## Migrating many data files", 1)[1].split("\n## ", 1)[0]
    tables, current = [], None
    for line in section.splitlines():
        if line.startswith("| key ") or line.startswith("| row key "):
            current = []
            tables.append(current)
        elif current is not None and line.startswith("| `"):
            current.append(line.split("`")[1])
        elif not line.startswith("|"):
            current = None
    if len(tables) != 2:
        fail(f"the guide's batch section has {len(tables)} tables of JSON keys, not 2")
    return tables


def json_keys(arguments):
    """The summary's JSON has the keys that the operator's guide documents, in its
    order, in batch and batch-report alike; and `karvel help json` names them."""
    summary_keys, row_keys = guide_keys(arguments.guide)
    fleet = Fleet(arguments, "json-keys", 2)
    with open(os.path.join(fleet.folder, "site1.conn"), "w", encoding="utf-8") as file:
        file.write(f"UID=dba;PWD=sql;DBF={os.path.join(fleet.folder, 'no-such.db')}\n")
    batch = karvel(arguments, "batch", "--json", fleet.manifest)
    report = karvel(arguments, "batch-report", "--json", fleet.journal)
    for name, done in (("batch", batch), ("batch-report", report)):
        if done.returncode != 1:
            fail(f"{name} ended with {done.returncode}, with one file of two failed", done.stdout, done.stderr)
        document = json.loads(done.stdout)
        if list(document) != summary_keys:
            fail(f"{name}'s keys are {list(document)}, the guide's {summary_keys}")
        for row in document["rows"]:
            if list(row) != row_keys:
                fail(f"a row of {name} has the keys {list(row)}, the guide's {row_keys}")
        if [row["result"] for row in document["rows"]] != ["succeeded", "failed"]:
            fail(f"{name}'s rows are not one success and one failure", done.stdout)
    help_text = karvel(arguments, "help", "json").stdout
    missing = [key for key in summary_keys + row_keys if key not in help_text]
    if missing:
        fail(f"'karvel help json' does not name {missing}")
    print("the summary's JSON holds the guide's keys, in batch and batch-report")


SCENARIOS = {"kill-resume": kill_resume, "orphans": orphans, "interrupt": interrupt, "shards": shards,
             "json-keys": json_keys}


def main():
    words = sys.argv[1:]
    end = words.index("--") if "--" in words else len(words)
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--work", required=True)
    parser.add_argument("--platform", choices=["linux", "windows"], required=True)
    parser.add_argument("--sqlite3", required=True)
    parser.add_argument("--reload-shell", nargs="+")
    parser.add_argument("--until-killed", nargs="+")
    parser.add_argument("--guide")
    arguments = parser.parse_args(words[:end])
    arguments.program = words[end + 1:]
    arguments.reload_shell = arguments.reload_shell or [arguments.sqlite3]
    os.makedirs(arguments.work, exist_ok=True)
    SCENARIOS[arguments.scenario](arguments)


if __name__ == "__main__":
    main()
