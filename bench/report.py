#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the benchmark table (Markdown) from the JSON files bench/run-all wrote.

    report.py [--missed-ok] [RESULTS_DIR]

Every figure is the median over the repetitions of one run unless the row
says max or min; each ratio divides by a reference measured in that run.
Exits 1 when a benchmark failed, or when a row missed its goal (its last
column MISSED), unless --missed-ok is given; the rows missed are named
after the table.
"""
import json
import pathlib
import sys

UNIT_TO_US = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}


def load(path):
    """{(run_name, aggregate): entry} for one benchmark output file."""
    if not path.exists():
        return {}
    entries = {}
    for entry in json.loads(path.read_text())["benchmarks"]:
        if entry.get("error_occurred"):
            entries[(entry["run_name"], "error")] = entry
            continue
        entries[(entry["run_name"], entry.get("aggregate_name", "single"))] = entry
    return entries


def time_us(entries, run, aggregate="median"):
    entry = entries.get((run, aggregate))
    if entry is None:
        return None
    return entry["real_time"] * UNIT_TO_US[entry["time_unit"]]


def counter(entries, run, name, aggregate="median"):
    entry = entries.get((run, aggregate))
    return None if entry is None else entry.get(name)


def fmt_us(value):
    if value is None:
        return "n/a"
    if value >= 1e4:
        return f"{value / 1e3:.1f} ms"
    return f"{value:.1f} µs"


def fmt_ms(value):
    return "n/a" if value is None else f"{value / 1e3:.2f} ms"


def ratio(value, reference):
    if value is None or not reference:
        return None
    return value / reference


def fmt_ratio(value):
    return "n/a" if value is None else f"{value:.2f}"


def verdict(ok):
    return "n/a" if ok is None else ("met" if ok else "MISSED")


class Table:
    def __init__(self):
        self.rows = []

    def add(self, what, figure, reference, ratio_text, goal, ok):
        self.rows.append((what, figure, reference, ratio_text, goal, verdict(ok)))

    def missed(self):
        return [row[0] for row in self.rows if row[-1] == verdict(False)]

    def print(self):
        header = ("measure", "figure", "reference (same run)", "ratio", "goal", "")
        print("| " + " | ".join(header) + " |")
        print("|" + "---|" * len(header))
        for row in self.rows:
            print("| " + " | ".join(row) + " |")


KINDS = (("0", "datagram"), ("1", "raw"))


def probe_rows(table, probe):
    bare_raw = time_us(probe, "BM_BareProbe/kind:1/real_time")
    bare_dgram = time_us(probe, "BM_BareProbe/kind:0/real_time")
    table.add("bare probe, datagram socket", fmt_us(bare_dgram), "", "", "", None)
    table.add("bare probe, raw socket", fmt_us(bare_raw), "", "", "", None)
    button = time_us(probe, "BM_BareButtonClick/report:0/real_time")
    table.add("bare Qt button click, empty handler", fmt_us(button), "", "", "", None)
    floor = time_us(probe, "BM_BareButtonClick/report:1/real_time")
    table.add("bare Qt button click that writes a report label", fmt_us(floor), "", "", "", None)
    if floor is not None and bare_raw:
        table.add("floor for a click: bare raw probe + bare report click", fmt_us(bare_raw + floor),
                  f"bare raw {fmt_us(bare_raw)}", fmt_ratio(ratio(bare_raw + floor, bare_raw)), "", None)
    for bench, label, goal in (("BM_PingAddress", "PingAddress", 1.2), ("BM_Click", "click on Form1", 1.5)):
        value = time_us(probe, f"{bench}/kind:0/real_time")
        r = ratio(value, bare_raw)
        same = ratio(value, bare_dgram)
        table.add(f"{label}, datagram socket, per call", fmt_us(value), f"bare raw {fmt_us(bare_raw)}",
                  f"{fmt_ratio(r)} (vs bare datagram: {fmt_ratio(same)})", f"≤ {goal}",
                  None if r is None else r <= goal)
    helper_rows(table, probe, bare_raw)


def helper_rows(table, probe, bare_raw):
    """The raw path, which goes through quorvale-icmp-helper started per click."""
    start_stop = time_us(probe, "BM_HelperStartStop/real_time")
    request = time_us(probe, "BM_HelperRequest/real_time")
    table.add("helper started and ended (spawn, exec, set-up, ready; SIGKILL, reap)", fmt_us(start_stop),
              f"bare raw {fmt_us(bare_raw)}", fmt_ratio(ratio(start_stop, bare_raw)), "report", None)
    table.add("one request through a running helper", fmt_us(request), f"bare raw {fmt_us(bare_raw)}",
              fmt_ratio(ratio(request, bare_raw)), "report", None)
    for bench, label in (("BM_PingAddress", "PingAddress"), ("BM_Click", "click on Form1")):
        raw = time_us(probe, f"{bench}/kind:1/real_time")
        datagram = time_us(probe, f"{bench}/kind:0/real_time")
        extra = None if raw is None or datagram is None else raw - datagram
        table.add(f"{label}, raw socket through the helper, per call", fmt_us(raw),
                  f"datagram {fmt_us(datagram)}; bare raw {fmt_us(bare_raw)}",
                  f"+{fmt_us(extra)} (vs bare raw: {fmt_ratio(ratio(raw, bare_raw))})", "≤ datagram + 1 ms",
                  None if extra is None else extra <= 1000)


def growth_rows(table, probe):
    for kind, name in KINDS:
        runs = {n: counter(probe, f"BM_PingAddressRun/kind:{kind}/probes:{n}/real_time", "per_probe")
                for n in (1, 100, 10000)}
        one = runs[1] * 1e6 if runs[1] else None
        for n in (100, 10000):
            value = runs[n] * 1e6 if runs[n] else None
            r = ratio(value, one)
            table.add(f"PingAddress per probe in a run of {n:,}, {name}", fmt_us(value),
                      f"run of 1: {fmt_us(one)}", fmt_ratio(r), "flat (≤ 1.2)", None if r is None else r <= 1.2)
        run = f"BM_PingAddressRun/kind:{kind}/probes:10000/real_time"
        fds = counter(probe, run, "fd_growth", "max")
        rss = counter(probe, run, "rss_growth_kb", "max")
        table.add(f"left behind by 10,000 probes, {name}",
                  "n/a" if fds is None else f"{fds:+.0f} fds, {rss:+.0f} KiB RSS (max over repetitions)",
                  "", "", "0 fds", None if fds is None else fds == 0)


def long_text_rows(table, probe):
    """A click with a long text in a box: the time per character stays flat."""
    def per_char_ns(chars):
        value = counter(probe, f"BM_ClickWithLongText/chars:{chars}/real_time", "per_char")
        return None if value is None else value * 1e9

    small, large = per_char_ns(32768), per_char_ns(1048576)
    r = ratio(large, small)
    table.add("click with a 1 MiB text in a box, per character",
              "n/a" if large is None else f"{large:.2f} ns",
              "32 KiB text: " + ("n/a" if small is None else f"{small:.2f} ns"),
              fmt_ratio(r), "flat (≤ 1.2)", None if r is None else r <= 1.2)


def timeout_rows(table, timeout):
    suffix = "iterations:1/repeats:21/manual_time"
    tool = time_us(timeout, f"BM_PingToolQuietHost/{suffix}")
    table.add("iputils ping -n -c1 -W1 -s5, whole process", fmt_ms(tool), "", "", "", None)
    for kind, name in KINDS:
        run = f"BM_QuietHost/kind:{kind}/{suffix}"
        bare = f"BM_BareQuietHost/kind:{kind}/{suffix}"
        median, top, low = (time_us(timeout, run, a) for a in ("median", "max", "min"))
        b_median, b_top, b_low = (time_us(timeout, bare, a) for a in ("median", "max", "min"))
        table.add(f"time-out, {name}: median of 21", fmt_ms(median),
                  f"ping {fmt_ms(tool)}; bare probe {fmt_ms(b_median)}",
                  fmt_ratio(ratio(median, tool)), "< 1001 ms", None if median is None else median < 1001e3)
        table.add(f"time-out, {name}: max / min of 21", f"{fmt_ms(top)} / {fmt_ms(low)}",
                  f"bare probe {fmt_ms(b_top)} / {fmt_ms(b_low)}", "",
                  "max < 1003 ms, min ≥ 1000 ms", None if top is None else top < 1003e3 and low >= 1000e3)
        flooded = f"BM_QuietHostFlooded/kind:{kind}/{suffix}"
        f_median, f_top, f_low = (time_us(timeout, flooded, a) for a in ("median", "max", "min"))
        table.add(f"time-out under flood, {name}: median (max / min)",
                  f"{fmt_ms(f_median)} ({fmt_ms(f_top)} / {fmt_ms(f_low)})", f"no flood {fmt_ms(median)}",
                  fmt_ratio(ratio(f_median, median)), "max < 1003 ms, min ≥ 1000 ms",
                  None if f_top is None else f_top < 1003e3 and f_low >= 1000e3)
        cpu = counter(timeout, run, "cpu_ms")
        f_cpu = counter(timeout, flooded, "cpu_ms")
        f_in = counter(timeout, flooded, "icmp_in")
        rate = None if f_in is None or not f_median else f_in / (f_median / 1e6)
        table.add(f"CPU of one probe under flood, {name}",
                  "n/a" if f_cpu is None else f"{f_cpu:.2f} ms ({rate:,.0f} ICMP pkts/s arriving)",
                  "n/a" if cpu is None else f"no flood {cpu:.2f} ms", fmt_ratio(ratio(f_cpu, cpu)),
                  "report", None)
        b_cpu = counter(timeout, f"BM_BareQuietHostFlooded/kind:{kind}/{suffix}", "cpu_ms")
        if b_cpu is not None:
            table.add(f"CPU of one probe under flood, {name}, against the bare probe",
                      f"{f_cpu:.2f} ms", f"bare probe flooded {b_cpu:.2f} ms", fmt_ratio(ratio(f_cpu, b_cpu)),
                      "report", None)


STARTUP_RUN = "BM_Start{}/iterations:1/repeats:20/manual_time"


def startup_figures(startup, program):
    """Median start-up (µs) and peak RSS (KiB) of one program."""
    run = STARTUP_RUN.format(program)
    return time_us(startup, run), counter(startup, run, "peak_rss_kb")


def startup_cpu_ms(startup, program):
    return counter(startup, STARTUP_RUN.format(program), "cpu_ms")


def fmt_mib(kilobytes):
    return "n/a" if kilobytes is None else f"{kilobytes / 1024:.1f} MiB"


def startup_rows(table, startup):
    ours, ours_kb = startup_figures(startup, "Quorvale")
    bare, bare_kb = startup_figures(startup, "BareWindow")
    r = ratio(ours, bare)
    table.add("start-up: exec to window mapped", fmt_ms(ours), f"bare window {fmt_ms(bare)}", fmt_ratio(r),
              "≤ 1.1", None if r is None else r <= 1.1)
    cpu, bare_cpu = startup_cpu_ms(startup, "Quorvale"), startup_cpu_ms(startup, "BareWindow")
    table.add("start-up: CPU time to the drawn window", "n/a" if cpu is None else f"{cpu:.1f} ms",
              "n/a" if bare_cpu is None else f"bare window {bare_cpu:.1f} ms", fmt_ratio(ratio(cpu, bare_cpu)),
              "report", None)
    r = ratio(ours_kb, bare_kb)
    table.add("peak resident memory", fmt_mib(ours_kb), f"bare window {fmt_mib(bare_kb)}", fmt_ratio(r), "≤ 1.02",
              None if r is None else r <= 1.02)
    # What the window icon costs: the same program without one.
    plain, plain_kb = startup_figures(startup, "QuorvaleWithoutIcon")
    program, label = "Quorvale", "built-in pixels"
    value, kilobytes = startup_figures(startup, program)
    extra = None if value is None or plain is None else value - plain
    table.add(f"window icon ({label}): start-up", fmt_ms(value), f"without icon {fmt_ms(plain)}",
              f"{'n/a' if extra is None else f'{extra / 1e3:+.2f} ms'} ({fmt_ratio(ratio(value, plain))})",
              "report", None)
    cpu, plain_cpu = startup_cpu_ms(startup, program), startup_cpu_ms(startup, "QuorvaleWithoutIcon")
    extra_cpu = None if cpu is None or plain_cpu is None else cpu - plain_cpu
    table.add(f"window icon ({label}): CPU time to the drawn window", "n/a" if cpu is None else f"{cpu:.1f} ms",
              "n/a" if plain_cpu is None else f"without icon {plain_cpu:.1f} ms",
              f"{'n/a' if extra_cpu is None else f'{extra_cpu:+.2f} ms'} ({fmt_ratio(ratio(cpu, plain_cpu))})",
              "report", None)
    extra_kb = None if kilobytes is None or plain_kb is None else kilobytes - plain_kb
    table.add(f"window icon ({label}): peak resident memory", fmt_mib(kilobytes),
              f"without icon {fmt_mib(plain_kb)}",
              f"{'n/a' if extra_kb is None else f'{extra_kb:+.0f} KiB'} ({fmt_ratio(ratio(kilobytes, plain_kb))})",
              "report", None)


def errors(*files):
    for entries in files:
        for (run, aggregate), entry in entries.items():
            if aggregate == "error":
                yield f"{run}: {entry.get('error_message', '')}"


def load_averages(results):
    """The machine's load when each part ran, from the files' context."""
    parts = []
    for name in ("probe", "timeout", "startup"):
        path = results / f"{name}.json"
        if path.exists():
            context = json.loads(path.read_text())["context"]
            load_avg = context.get("load_avg", [])
            line = f"{name} {context.get('date', '?')} load {' '.join(f'{v:.1f}' for v in load_avg)}"
            after = results / f"{name}.load-after"
            if after.exists():
                line += f" (at the end: {after.read_text().strip()})"
            parts.append(line)
    return parts


def main(arguments):
    missed_ok = "--missed-ok" in arguments
    arguments = [argument for argument in arguments if argument != "--missed-ok"]
    results = pathlib.Path(arguments[0] if arguments else "build-bench/bench-results")
    probe, timeout, startup = (load(results / f"{n}.json") for n in ("probe", "timeout", "startup"))
    for line in load_averages(results):
        print(f"- {line}")
    print()
    table = Table()
    probe_rows(table, probe)
    growth_rows(table, probe)
    long_text_rows(table, probe)
    timeout_rows(table, timeout)
    startup_rows(table, startup)
    table.print()
    problems = list(errors(probe, timeout, startup))
    for problem in problems:
        print(f"\nerror: {problem}")
    missed = table.missed()
    if missed:
        print(f"\n{len(missed)} row(s) missed their goal{' (allowed: --missed-ok)' if missed_ok else ''}:")
        for row in missed:
            print(f"- {row}")
    return 1 if problems or (missed and not missed_ok) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
