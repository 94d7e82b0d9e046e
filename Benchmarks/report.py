#!/usr/bin/env python3
"""Prints the comparisons of one benchmark section side by side, from the
JSON files that Google Benchmark wrote.

    report.py SECTION RESULTS.json [MORE.json ...]

Several files are the runs of several processes, taken together: every
figure is the median over all their repetitions, and a range runs from the
lowest repetition to the highest. Times are wall-clock times.
"""
import json
import statistics
import sys


def short_name(run):
    """The run's name without the suffixes that timing options add, so that
    "Unload/Karvel/process_time/real_time" reads "Unload/Karvel" and
    "Unload/Interleaved/iterations:2000/real_time" reads "Unload/Interleaved"."""
    return "/".join(part for part in run["run_name"].split("/")
                    if part not in ("process_time", "real_time") and not part.startswith("iterations:"))


def load_repetitions(paths):
    """Benchmark name -> the entries of its repetitions in all the files. A
    file that holds only aggregates gives its medians instead."""
    repetitions = {}
    for path in paths:
        with open(path) as file:
            runs = json.load(file)["benchmarks"]
        iterations = [run for run in runs if run.get("run_type") == "iteration"]
        medians = [run for run in runs if run.get("aggregate_name") == "median"]
        for run in iterations or medians:
            repetitions.setdefault(short_name(run), []).append(run)
    return repetitions


NANOSECONDS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def nanoseconds(run):
    return run["real_time"] * NANOSECONDS[run["time_unit"]]


def duration(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def size(count):
    for unit, scale in (("MB", 1 << 20), ("KB", 1 << 10)):
        if count >= scale and count % scale == 0:
            return f"{count // scale} {unit}"
    return f"{count} B"


def table(rows):
    widths = [max(len(row[column]) for row in rows) for column in range(len(rows[0]))]
    for row in rows:
        cells = [row[0].ljust(widths[0])] + [cell.rjust(width) for cell, width in zip(row[1:], widths[1:])]
        print("  " + "   ".join(cells).rstrip())


class Figures:
    def __init__(self, paths):
        self.repetitions = load_repetitions(paths)
        self.aggregated = any(len(runs) > 1 for runs in self.repetitions.values())

    def time(self, name):
        """The median wall-clock time in nanoseconds."""
        return statistics.median(nanoseconds(run) for run in self.repetitions[name])

    def spread(self, name):
        """The fastest and the slowest repetition."""
        times = [nanoseconds(run) for run in self.repetitions[name]]
        return min(times), max(times)

    def counter(self, name, counter):
        return statistics.median(run[counter] for run in self.repetitions[name])

    def counter_spread(self, name, counter):
        """The counter's median over the repetitions, its lowest and its highest."""
        values = [run[counter] for run in self.repetitions[name]]
        return statistics.median(values), min(values), max(values)

    def has(self, name):
        """Whether the run holds the benchmark, or one under it for a name ending in "/"."""
        if name.endswith("/"):
            return any(run.startswith(name) for run in self.repetitions)
        return name in self.repetitions

    def names(self):
        return list(self.repetitions)


def ratio_with_spread(figures, name, counter):
    median, lowest, highest = figures.counter_spread(name, counter)
    digits = ".1f" if median >= 10 else ".3f"
    return f"{median:{digits}} ({lowest:{digits}} - {highest:{digits}})"


def counter_duration(figures, name, counter, scale):
    """A counter in microseconds or milliseconds, as a duration, median (lowest - highest)."""
    median, lowest, highest = figures.counter_spread(name, counter)
    return f"{duration(median * scale)} ({duration(lowest * scale)} - {duration(highest * scale)})"


def needs(*names):
    """The benchmarks a report reads: each name, or a name ending in "/" for
    any benchmark under it. A run that left one out (a filtered run) skips
    the report."""
    def mark(report):
        report.needs = names
        return report
    return mark


@needs("Unload/Karvel", "Unload/Floor", "Unload/Floor/ModuleLoad", "Unload/Floor/WorkerHandOver",
       "Unload/Floor/ToolsBracket", "Unload/Beyond/ToolsFolder", "Unload/Beyond/UnloadToolsCalls",
       "Unload/Beyond/StringBlock")
def report_unload(figures):
    karvel = figures.time("Unload/Karvel")
    floor = figures.time("Unload/Floor")
    blocks = figures.counter("Unload/Karvel", "allocations")
    print("Unload per call, stand-in tools that do nothing")
    table([
        ["Karvel::UnloadPreSA10Database", duration(karvel), ""],
        ["floor, measured as one", duration(floor), f"Karvel / floor {karvel / floor:.2f}"],
        ["  dbtool9a.dll loaded, 3 look-ups, freed", duration(figures.time("Unload/Floor/ModuleLoad")), ""],
        ["  one hand-over to a worker thread and back", duration(figures.time("Unload/Floor/WorkerHandOver")), ""],
        ["  DBToolsInit + DBToolsFini of dbtool9.dll", duration(figures.time("Unload/Floor/ToolsBracket")), ""],
        ["Karvel - floor", duration(karvel - floor), ""],
        ["  finding the folder of dbtool9.dll", duration(figures.time("Unload/Beyond/ToolsFolder")), ""],
        ["  the three calls into the stand-in dbtool9a.dll", duration(figures.time("Unload/Beyond/UnloadToolsCalls")), ""],
        [f"  one block made and released, x {blocks:.0f} a call", duration(figures.time("Unload/Beyond/StringBlock")),
         f"x {blocks:.0f} = {duration(blocks * figures.time('Unload/Beyond/StringBlock'))}"],
    ])


@needs("Unload/Karvel", "Lookup/Unload/", "Lookup/StringViewFind/")
def report_lookup(figures):
    base = figures.time("Unload/Karvel")
    base_bytes = figures.counter("Unload/Karvel", "bytes")
    sizes = sorted(int(name.split("/")[-1]) for name in figures.names() if name.startswith("Lookup/Unload/"))
    print("Connection-string lookup, through the unload: the seven keys at the end of the text")
    rows = [["text", "unload", "lookup part", "ns/byte", "find ns/byte", "lookup / find"]]
    for length in sizes:
        unload = figures.time(f"Lookup/Unload/{length}")
        find = figures.time(f"Lookup/StringViewFind/{length}")
        lookup = unload - base
        rows.append([size(length), duration(unload), duration(lookup), f"{lookup / length:.2f}",
                     f"{find / length:.3f}", f"{lookup / find:.0f}"])
    table(rows)
    print(f"  lookup part: the unload less the same unload on the {base_bytes:.0f}-byte text of the seven keys alone;")
    print("  find: one pass of std::string_view::find of the last key, \"DBN\", over the same text.")


@needs("Unload/Karvel", "Lookup/Unload/1048576", "Lookup/NearMiss/")
def report_near_miss(figures):
    base = figures.time("Unload/Karvel")
    ordinary = f"Lookup/Unload/{1 << 20}"
    ordinary_per_byte = (figures.time(ordinary) - base) / (1 << 20)
    sizes = sorted(int(name.split("/")[-1]) for name in figures.names() if name.startswith("Lookup/NearMiss/"))
    print("Connection-string lookup, through the unload: \"UIDx\" over and over, then the seven keys")
    rows = [["text", "unload", "fastest - slowest", "lookup part", "ns/byte", "ns/byte / ordinary 1 MB"]]
    for name, length in [(f"Lookup/NearMiss/{length}", length) for length in sizes] + [(ordinary, 1 << 20)]:
        fastest, slowest = figures.spread(name)
        lookup = figures.time(name) - base
        label = size(length) + (" ordinary" if name == ordinary else " near misses")
        rows.append([label, duration(figures.time(name)), f"{duration(fastest)} - {duration(slowest)}",
                     duration(lookup), f"{lookup / length:.2f}", f"{lookup / length / ordinary_per_byte:.2f}"])
    table(rows)
    print("  every four bytes the lookup of UID finds its key where it does not count and searches on;")
    print("  the ordinary text is the one of Lookup/Unload, whose filler holds none of the keys.")


@needs("String/Append/TString", "String/Append/StdString", "String/Copy/TStringShared", "String/Copy/TStringThenWrite",
       "String/Copy/StdString", "String/Copy/StdStringThenWrite")
def report_strings(figures):
    def ratio(a, b):
        value = figures.time(a) / figures.time(b)
        return f"{value:.3g}" if value >= 0.01 else f"1/{1 / value:,.0f}"

    def growth(name):
        growths = figures.counter(name, "growths")
        return f"{growths:.0f} growths carried {figures.counter(name, 'carried_bytes') / (1 << 20):.1f} MB"

    print("Util::TString against std::string, on a 1 MB text (MB: 2^20 bytes)")
    table([
        ["", "TString", "std::string", "TString / std::string"],
        ["built in 16-byte pieces", duration(figures.time("String/Append/TString")),
         duration(figures.time("String/Append/StdString")), ratio("String/Append/TString", "String/Append/StdString")],
        ["  its growths", growth("String/Append/TString"), growth("String/Append/StdString"), ""],
        ["copied (TString: shared)", duration(figures.time("String/Copy/TStringShared")),
         duration(figures.time("String/Copy/StdString")), ratio("String/Copy/TStringShared", "String/Copy/StdString")],
        ["copied, one character appended", duration(figures.time("String/Copy/TStringThenWrite")),
         duration(figures.time("String/Copy/StdStringThenWrite")),
         ratio("String/Copy/TStringThenWrite", "String/Copy/StdStringThenWrite")],
        ["  TString's against a plain copy", duration(figures.time("String/Copy/TStringThenWrite")),
         duration(figures.time("String/Copy/StdString")), ratio("String/Copy/TStringThenWrite", "String/Copy/StdString")],
    ])


@needs("Unload/Interleaved")
def report_unload_interleaved(figures):
    name = "Unload/Interleaved"
    rounds = figures.repetitions[name][0]["iterations"]
    print(f"Unload per call against its floor, single calls in turn ({rounds:.0f} rounds of each),")
    print("medians of each repetition; the median over the repetitions (lowest - highest)")
    table([
        ["Karvel::UnloadPreSA10Database", counter_duration(figures, name, "karvel_us", 1e3)],
        ["floor", counter_duration(figures, name, "floor_us", 1e3)],
        ["Karvel / floor", ratio_with_spread(figures, name, "karvel_per_floor")],
        ["floor / floor (A/A: what a ratio can tell apart)", ratio_with_spread(figures, name, "floor_per_floor")],
    ])


@needs("Lookup/Interleaved/")
def report_lookup_interleaved(figures):
    names = sorted((name for name in figures.names() if name.startswith("Lookup/Interleaved/")),
                   key=lambda name: int(name.split("/")[-1]))
    print("The seven lookups against one std::string_view::find pass, single calls in turn on the same text;")
    print("medians of each repetition; the median over the repetitions (lowest - highest)")
    rows = [["text", "lookup part", "find pass", "lookup / find"]]
    for name in names:
        rows.append([size(int(name.split("/")[-1])), counter_duration(figures, name, "lookup_us", 1e3),
                     counter_duration(figures, name, "find_us", 1e3),
                     ratio_with_spread(figures, name, "lookup_per_find")])
    table(rows)
    print("  lookup part: the unload on the text less the unload on the seven parameters alone.")


@needs("String/Append/Interleaved")
def report_append_interleaved(figures):
    name = "String/Append/Interleaved"
    print("A 1 MB text built in 16-byte pieces, single builds in turn;")
    print("medians of each repetition; the median over the repetitions (lowest - highest)")
    table([
        ["Util::TString", counter_duration(figures, name, "tstring_us", 1e3)],
        ["std::string", counter_duration(figures, name, "std_string_us", 1e3)],
        ["std::string reserved", counter_duration(figures, name, "reserved_us", 1e3)],
        ["memcpy into a touched buffer", counter_duration(figures, name, "memcpy_us", 1e3)],
        ["TString / std::string", ratio_with_spread(figures, name, "tstring_per_std_string")],
        ["TString / std::string reserved", ratio_with_spread(figures, name, "tstring_per_reserved")],
        ["TString / memcpy", ratio_with_spread(figures, name, "tstring_per_memcpy")],
    ])


# The sections of scripts/bench, each a list of reports over one JSON file.
SECTIONS = {
    "library": [report_unload, report_unload_interleaved, report_lookup, report_lookup_interleaved, report_near_miss,
                report_strings, report_append_interleaved],
}


def main(argv):
    if len(argv) < 3 or argv[1] not in SECTIONS:
        sys.exit(f"usage: {argv[0]} {{{','.join(SECTIONS)}}} RESULTS.json [MORE.json ...]")
    figures = Figures(argv[2:])
    print("(medians of the repetitions, wall-clock time)" if figures.aggregated else "(one run, wall-clock time)")
    for report in SECTIONS[argv[1]]:
        if all(figures.has(name) for name in report.needs):
            print()
            report(figures)


if __name__ == "__main__":
    main(sys.argv)
