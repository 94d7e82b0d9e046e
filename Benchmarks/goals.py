#!/usr/bin/env python3
"""The goals of a whole migration, measured over every shape and size, and
their table in RESULTS.md.

    goals.py measure LINUX_BIN WINDOWS_BIN DATA_DIR FIGURES.json REPETITIONS LARGE_REPETITIONS COMMAND [SOURCE...]
    goals.py table [--write RESULTS.md] FIGURES.json [MORE.json ...]

`measure` runs, for each SOURCE (engine_unload.py's forms; every shape at
every size of MATRIX, and proj.db, unless told), the unload under Wine
against the Linux one and the whole migration against the shell's path, as
engine_unload.py does, REPETITIONS times each, LARGE_REPETITIONS times for
ten million rows and more. The databases and the scratch files go to
DATA_DIR. First it times the program's start alone, on Linux and under
Wine, and last the unload per call against its floor (LINUX_BIN's
karvel_benchmarks, `Unload/Interleaved`, REPETITIONS times). The figures go
to FIGURES.json, each with the commit, the time and the machine's load it
was measured at, and COMMAND, the command that measured them all (with
DATA_DIR written DIR).

`table` prints the goals' table from the FIGURES.json files, each one run
of `measure`, and writes it into RESULTS.md between its two marks when
told: a table can be written again from its figures without measuring
them again. A source that a later run measured again has that run's
figures.
"""
import datetime
import json
import os
import sqlite3
import statistics
import subprocess
import sys
import tempfile

import engine_unload

# Every shape, at every size; the wide rows stop at a million, whose file
# (1.1 GB) is as large as the others' at ten million.
SIZES = (10_000, 100_000, 1_000_000, 10_000_000)
SHAPES = (
    ("entries", "indexes in the rowid's order"),
    ("scattered", "a scattered integer index"),
    ("text", "a scattered text index"),
    ("two", "two scattered indexes"),
    ("norowid", "WITHOUT ROWID"),
    ("partial", "an expression index and a partial index"),
    ("small", "many small tables (1 000 rows each)"),
    ("wide", "wide rows with blobs (about 1 KB a row)"),
)
LARGEST = {"wide": 1_000_000}
PROJ = "/usr/share/proj/proj.db"
# By size, smallest first: a run cut short has measured every shape up to
# some size.
MATRIX = [PROJ] + [f"{shape}:{rows}" for rows in SIZES for shape, _ in SHAPES if rows <= LARGEST.get(shape, rows)]

# The goals, each as a ratio or a figure no larger than its bound.
MIGRATION = 0.85
UNLOAD_WALL = 1.0
UNLOAD_CPU = 1.5
LARGE_ENOUGH = 1_000_000  # the unload's own goals hold from this many rows on
PRIVATE_MB = 32
WINE = 1.0
PER_CALL = 1.10
PER_CALL_REPETITIONS = 10

BEGIN = "<!-- The goals' table: written by Benchmarks/goals.py, from here to its end mark. -->"
END = "<!-- The end of the goals' table. -->"


def git(*arguments):
    return subprocess.run(["git", *arguments], capture_output=True, text=True, check=True).stdout.strip()


def commit():
    """The commit that the tree stands on, marked when files that a figure
    depends on differ from it (RESULTS.md alone does not count)."""
    head = git("rev-parse", "--short=7", "HEAD")
    changed = [line for line in git("status", "--porcelain", "--untracked-files=no").splitlines()
               if not line.endswith("Benchmarks/RESULTS.md")]
    return head + (" with changes" if changed else "")


def load():
    with open("/proc/loadavg") as file:
        return float(file.read().split()[0])


def now():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M")


def rows_of(source):
    """The rows of a generated SOURCE, None for a file."""
    shape, _, count = source.rpartition(":")
    return int(count) if count.isdigit() and shape in engine_unload.SHAPES else None


def rows_in(path):
    """How many rows the tables of the database at `path` hold."""
    with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as db:
        tables = [name for name, in db.execute("SELECT name FROM sqlite_schema WHERE type = 'table'")]
        return sum(db.execute(f'SELECT count(*) FROM "{name}"').fetchone()[0] for name in tables)


def fixed_costs(karvel, karvel_exe, env, data, work, repetitions):
    """What an unload costs whatever its database, on Linux and under Wine
    in turn: the unload of a database of one empty table, which starts the
    process, loads the library and the tools, and checks and reads nothing
    to speak of; seconds and private peaks of each."""
    path = os.path.join(data, "empty.db")
    if not os.path.exists(path):
        subprocess.run([engine_unload.SHELL, path, "CREATE TABLE t(id INTEGER PRIMARY KEY)"], check=True)
    return [{"linux": linux.seconds, "wine": wine.seconds, "linux_private": linux.private,
             "wine_private": wine.private}
            for linux, wine in engine_unload.wine_pairs(karvel, karvel_exe, env, path, work, repetitions)]


def measure(argv):
    if len(argv) < 7:
        sys.exit(__doc__)
    linux_bin, windows_bin, data, output, repetitions, large, command = argv[:7]
    sources = argv[7:] or MATRIX
    repetitions, large = int(repetitions), int(large)
    karvel = os.path.join(linux_bin, "karvel")
    karvel_exe = os.path.join(windows_bin, "karvel.exe")
    os.makedirs(data, exist_ok=True)
    # The data folder is the machine's own: the command names it DIR.
    figures = {"command": command.replace(f" {data} ", " DIR "), "sources": []}
    env = engine_unload.start_wine(windows_bin)
    try:
        with tempfile.TemporaryDirectory(dir=data) as work:
            figures["start"] = {"commit": commit(), "date": now(), "load": load(),
                                "runs": fixed_costs(karvel, karvel_exe, env, data, work, repetitions)}
            for source in sources:
                path, label = engine_unload.database(data, source)
                rows = rows_of(source)
                counted = rows or rows_in(path)
                times = large if rows and rows >= 10_000_000 else repetitions
                print(f"{now()} {label}: {times} repetitions", flush=True)
                entry = {"source": source, "label": label, "rows": rows, "counted": counted,
                         "bytes": os.path.getsize(path),
                         "commit": commit(), "date": now(), "load": load(), "repetitions": times}
                entry["wine"] = [{"linux": linux.seconds, "wine": wine.seconds, "wine_private": wine.private}
                                 for linux, wine in engine_unload.wine_pairs(karvel, karvel_exe, env, path, work,
                                                                             times)]
                entry["migration"] = [{"unload": u.seconds, "unload_cpu": u.cpu, "private": u.private,
                                       "reload": r.seconds, "dump": d.seconds, "dump_cpu": d.cpu,
                                       "dump_reload": dr.seconds}
                                      for u, r, d, dr in engine_unload.migrations(karvel, path, work, times)]
                entry["load_after"] = load()
                figures["sources"].append(entry)
                # Written after every source: a run cut short keeps what it measured.
                write(figures, output)
    finally:
        engine_unload.stop_wine(env)
    figures["per_call"] = per_call(linux_bin, data, PER_CALL_REPETITIONS)
    write(figures, output)


def write(figures, output):
    with open(output, "w") as file:
        json.dump(figures, file, indent=1)


def per_call(linux_bin, data, repetitions):
    """The unload per call against its floor, calls of each in turn:
    karvel_benchmarks' `Unload/Interleaved`, its ratio in each repetition."""
    entry = {"commit": commit(), "date": now(), "load": load()}
    output = os.path.join(data, "per-call.json")
    subprocess.run([os.path.join(linux_bin, "karvel_benchmarks"), "--benchmark_filter=^Unload/Interleaved",
                    f"--benchmark_repetitions={repetitions}", f"--benchmark_out={output}",
                    "--benchmark_out_format=json"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    with open(output) as file:
        runs = [run for run in json.load(file)["benchmarks"] if run.get("run_type") == "iteration"]
    entry["karvel_per_floor"] = [run["karvel_per_floor"] for run in runs]
    entry["floor_per_floor"] = [run["floor_per_floor"] for run in runs]
    entry["load_after"] = load()
    return entry


def spread(values, digits=2):
    return (f"{statistics.median(values):.{digits}f} ({min(values):.{digits}f}–{max(values):.{digits}f})",
            statistics.median(values))


def cell(values, bound, applies=True):
    """A ratio's median and range, marked where its median passes its bound."""
    text, median = spread(values)
    if not applies:
        return text
    return text if median <= bound else f"**{text} not met**"


def fixed_part(pairs, fixed):
    """The median time that Wine takes beyond Linux, and how much of it the
    unload of an empty database takes beyond Linux's too."""
    gap = statistics.median(pair["wine"] - pair["linux"] for pair in pairs)
    if gap <= 0:
        return f"{gap:.3f} s"
    return f"{gap:.3f} s, {min(fixed / gap, 1):.0%} of it"


def size(entry):
    megabytes = entry["bytes"] / 1e6
    return f"{megabytes:.0f} MB" if megabytes >= 10 else f"{megabytes:.1f} MB"


def load_runs(paths):
    """The runs that the FIGURES files hold, numbered, and their sources,
    each with its run: a source measured again by a later run takes the
    place of the earlier one's figures."""
    runs, sources = [], {}
    for number, path in enumerate(paths, 1):
        with open(path) as file:
            figures = json.load(file)
        figures["number"] = number
        runs.append(figures)
        for entry in figures["sources"]:
            sources[entry["source"]] = (entry, figures)
    return runs, list(sources.values())


def fixed_costs_of(run):
    """The medians of a run's fixed costs: Linux's, Wine's, and Wine's private peak in MB."""
    start = run["start"]["runs"]
    return (statistics.median(pair["linux"] for pair in start), statistics.median(pair["wine"] for pair in start),
            statistics.median(pair["wine_private"] for pair in start) / 1024)


def source_rows(sources, several):
    names = dict(SHAPES)
    lines = [
        "| shape | rows | file | migration / shell's path (≤ 0.85) | unload / `.dump`, wall (≤ 1.0 from 1 M rows) "
        "| unload / `.dump`, CPU (≤ 1.5 from 1 M rows) | private peak, max (≤ 32 MB) | Wine / Linux (≤ 1.0) "
        "| Wine − Linux, and the part of it that is the fixed costs | Wine's private peak | rounds "
        "| measured: commit, UTC, load |",
        "|---|---:|---:|---|---|---|---:|---|---|---:|---:|---|",
    ]
    for entry, figures in sources:
        runs, pairs = entry["migration"], entry["wine"]
        linux_start, wine_start, _ = fixed_costs_of(figures)
        large = entry["counted"] >= LARGE_ENOUGH
        shape = names.get(entry["source"].rpartition(":")[0], entry["label"])
        private = max(run["private"] for run in runs) / 1024
        wine_private = max(pair["wine_private"] for pair in pairs) / 1024
        lines.append(" | ".join([
            f"| {shape}",
            f"{entry['counted']:,}".replace(",", " ") + ("" if entry["rows"] else " in its tables"),
            size(entry),
            cell([(run["unload"] + run["reload"]) / (run["dump"] + run["dump_reload"]) for run in runs], MIGRATION),
            cell([run["unload"] / run["dump"] for run in runs], UNLOAD_WALL, large),
            cell([run["unload_cpu"] / run["dump_cpu"] for run in runs], UNLOAD_CPU, large),
            f"{private:.1f}" if private <= PRIVATE_MB else f"**{private:.1f} not met**",
            cell([pair["wine"] / pair["linux"] for pair in pairs], WINE),
            fixed_part(pairs, wine_start - linux_start),
            f"{wine_private:.1f}",
            str(entry["repetitions"]),
            f"`{entry['commit']}`, {entry['date']}, {entry['load']:.1f}–{entry['load_after']:.1f}"
            + (f", run {figures['number']} |" if several else " |"),
        ]))
    return lines


def per_call_rows(runs):
    measured = [run for run in runs if run.get("per_call")]
    if not measured:
        return ["The unload per call against its floor was not measured in these runs."]
    entry = measured[-1]["per_call"]
    karvel, median = spread(entry["karvel_per_floor"], 3)
    floor, _ = spread(entry["floor_per_floor"], 3)
    return [
        "| goal | Karvel / floor, median (range) | floor / floor | met | measured: commit, UTC, load |",
        "|---|---|---|---|---|",
        f"| unload per call / its floor ≤ {PER_CALL:.2f} (`Unload/Interleaved`, {len(entry['karvel_per_floor'])}"
        f" repetitions) | {karvel} | {floor} | {'yes' if median <= PER_CALL else '**not met**'} "
        f"| `{entry['commit']}`, {entry['date']}, {entry['load']:.1f}–{entry['load_after']:.1f}"
        + (f", run {measured[-1]['number']} |" if len(runs) > 1 else " |"),
    ]


def run_lines(runs):
    lines = []
    for run in runs:
        linux_start, wine_start, wine_private = fixed_costs_of(run)
        start = run["start"]
        name = f"Run {run['number']}, `{run['command']}`: " if len(runs) > 1 else f"Measured by `{run['command']}`: "
        lines.append(
            f"{name}an unload's fixed costs, the unload of a database of one empty table ({len(start['runs'])} times"
            f" each way, `{start['commit']}`, {start['date']}, load {start['load']:.1f}), {linux_start:.3f} s on"
            f" Linux and {wine_start:.3f} s under Wine, whose private peak is then {wine_private:.1f} MB, Wine's own."
            " The difference of the two times is the part of each gap between Wine and Linux that is the fixed"
            " costs.")
        lines.append("")
    return lines


def table(argv):
    """goals.py table [--write RESULTS.md] FIGURES.json [MORE.json ...]"""
    results = None
    if argv[:1] == ["--write"] and len(argv) > 1:
        results, argv = argv[1], argv[2:]
    if not argv:
        sys.exit(__doc__)
    runs, sources = load_runs(argv)
    lines = [
        BEGIN,
        "",
        "Each source was measured on the commit, at the time (UTC) and at the machine's load (the 1-minute load",
        "average at its start and at its end) that its last column names. A ratio is the median over the rounds,",
        "with its range, the two sides one after the other in every round, each first in every other one. A figure",
        "in bold is past its bound: that goal is not met there.",
        "",
        *run_lines(runs),
        *source_rows(sources, len(runs) > 1),
        "",
        *per_call_rows(runs),
        "",
        END,
    ]
    text = "\n".join(lines) + "\n"
    print(text)
    if results:
        with open(results) as file:
            written = file.read()
        if BEGIN not in written or END not in written:
            sys.exit(f"goals: {results} has no marks for the goals' table")
        before, rest = written.split(BEGIN, 1)
        after = rest.split(END, 1)[1]
        with open(results, "w") as file:
            file.write(before + text.rstrip("\n") + after)


def main(argv):
    commands = {"measure": measure, "table": table}
    if len(argv) < 2 or argv[1] not in commands:
        sys.exit(__doc__)
    commands[argv[1]](argv[2:])


if __name__ == "__main__":
    main(sys.argv)
