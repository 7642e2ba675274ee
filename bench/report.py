#!/usr/bin/env python3
"""report.py - turns the samples that bench/run.sh collected into markdown:
one table of medians and ratios per catalog size, one of the targets.

    report.py SAMPLES FILES RUNS CORES CPU DATE TOOLS

SAMPLES holds "size command run microseconds" lines, FILES "size bin_bytes
xml_bytes f_peak_kib t_peak_kib" lines, both tab-separated.
"""

import statistics
import sys

COMMANDS = ["f", "t", "t_utf8", "xmllint", "iconv", "cp"]


def read_tsv(path):
    with open(path, encoding="ascii") as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip()]


def mb(n):
    return f"{n / 1e6:.1f}"


def secs(s):
    return f"{s:.3f}" if s < 10 else f"{s:.2f}"


def main(argv):
    samples_path, files_path, runs, cores, cpu, date, tools = argv[1:8]
    times = {}  # (size, command) -> [seconds]
    for size, command, _run, us in read_tsv(samples_path):
        times.setdefault((int(size), command), []).append(int(us) / 1e6)
    files = {}
    for size, bin_bytes, xml_bytes, f_kib, t_kib in read_tsv(files_path):
        files[int(size)] = {
            "bin": int(bin_bytes),
            "xml": int(xml_bytes),
            "f_rss": int(f_kib) * 1024,
            "t_rss": int(t_kib) * 1024,
        }
    sizes = sorted(files)
    med = {key: statistics.median(v) for key, v in times.items()}

    out = []
    out.append(
        "| entries | bin MB | XML MB | f s | t s | t UTF-8 s | xmllint s | iconv s | cp s "
        "| t/xmllint | f/cp | t UTF-8/t | f µs/entry | t µs/entry | f peak MB (×bin) "
        "| t peak MB (×XML) |"
    )
    out.append("|" + "---:|" * 16)
    row = {}
    for n in sizes:
        m = {c: med[(n, c)] for c in COMMANDS}
        fl = files[n]
        r = {
            "t_xmllint": m["t"] / m["xmllint"],
            "utf8_t": m["t_utf8"] / m["t"],
            "f_cp": m["f"] / m["cp"],
            "f_us": m["f"] / n * 1e6,
            "t_us": m["t"] / n * 1e6,
            "f_rss": fl["f_rss"] / fl["bin"],
            "t_rss": fl["t_rss"] / fl["xml"],
        }
        row[n] = r
        out.append(
            f"| {n:,} | {mb(fl['bin'])} | {mb(fl['xml'])} | "
            + " | ".join(secs(m[c]) for c in COMMANDS)
            + f" | {r['t_xmllint']:.2f} | {r['f_cp']:.2f} | {r['utf8_t']:.2f}"
            + f" | {r['f_us']:.3f} | {r['t_us']:.3f}"
            + f" | {mb(fl['f_rss'])} ({r['f_rss']:.2f}×)"
            + f" | {mb(fl['t_rss'])} ({r['t_rss']:.2f}×) |"
        )

    out.append("")
    if sizes:
        big = sizes[-1]
        b = row[big]
        out.append(f"Targets, on the {big:,}-entry catalog:")
        out.append("")
        out.append("| target | measured | result |")
        out.append("|---|---:|---|")

        def target(text, value, limit, unit="×"):
            verdict = "pass" if value <= limit else "**fail**"
            out.append(f"| {text} | {value:.2f}{unit} | {verdict} |")

        target("t ≤ 0.5 × `xmllint --stream --noout`", b["t_xmllint"], 0.5)
        target("f ≤ 3 × `cp` of its XML", b["f_cp"], 3.0)
        target("t of the UTF-8 document ≤ 1.5 × t of the UTF-16LE one", b["utf8_t"], 1.5)
        if len(sizes) >= 2:
            small = sizes[-2]
            s = row[small]
            target(
                f"f per entry ≤ 1.25 × that at {small:,}", b["f_us"] / s["f_us"], 1.25
            )
            target(
                f"t per entry ≤ 1.25 × that at {small:,}", b["t_us"] / s["t_us"], 1.25
            )
        else:
            out.append("| per-entry growth | needs two sizes | n/a |")
        target("t peak memory ≤ 2.5 × XML size", b["t_rss"], 2.5)
        target("f peak memory ≤ 4 × bin size", b["f_rss"], 4.0)
        out.append("")

    out.append(
        f"Medians of {runs} runs of each command as a whole process (wall time); "
        "peak memory is GNU time's maximum resident set size; MB = 10⁶ bytes."
    )
    out.append(f"Machine: {cores} cores (nproc), {cpu}; {date}.")
    out.append(f"Tools: {tools}.")
    print("\n".join(out))


if __name__ == "__main__":
    main(sys.argv)
