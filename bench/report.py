#!/usr/bin/env python3
"""report.py - turns the samples that bench/run.sh collected into markdown:
one table of medians and ratios per catalog size, one of the targets, and
one of f over a folder of catalogs against one f per file.

    report.py SAMPLES FILES RUNS CORES CPU DATE TOOLS [FOLDER_SAMPLES FOLDER [ESCAPES]]

SAMPLES holds "size command run microseconds" lines, FILES "size bin_bytes
xml_bytes f_peak_kib t_peak_kib pot_bytes po_bytes p_peak_kib p_tr_peak_kib
c_peak_kib c_pot_peak_kib xlf_bytes p_xlf_peak_kib c_xlf_peak_kib csv_bytes
p_csv_peak_kib c_csv_peak_kib" lines, both
tab-separated. FOLDER_SAMPLES holds
"command run microseconds" lines of f over the folder (f_folder) and of one
f per file (f_each), FOLDER one "files bytes largest_bytes threads
peak_kib" line; either may be empty. ESCAPES
holds "file command run microseconds po_bytes" lines of f and c on the files
of one text of escapes.
"""

import statistics
import sys

COMMANDS = ["f", "t", "t_utf8", "xmllint", "iconv", "cp"]
PO_COMMANDS = ["p", "p_tr", "c", "c_pot"]
# The formats beside the PO, in the order of their columns in FILES: the
# ending that names their commands and files, and their name.
FORMATS = [("xlf", "XLIFF"), ("csv", "CSV")]


def read_tsv(path):
    with open(path, encoding="ascii") as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip()]


def mb(n):
    return f"{n / 1e6:.1f}"


def secs(s):
    return f"{s:.3f}" if s < 10 else f"{s:.2f}"


def format_table(out, sizes, med, files, ending, name, against_po):
    """Appends the table of p with translations to a format and c of that
    file, against f (and against the same commands of the PO when
    against_po), their peak memory against the file; returns its ratios by
    size."""
    p, c = f"p_{ending}", f"c_{ending}"
    heads = [f"{name} MB", f"p to {name} s", f"c of the {name} s", f"p to {name}/f",
             f"c of the {name}/f"]
    if against_po:
        heads += [f"p to {name}/p to PO", f"c of the {name}/c of the PO"]
    heads += [f"p to {name} peak MB (×{name})", f"c of the {name} peak MB (×{name})"]
    out.append("")
    out.append("| entries | " + " | ".join(heads) + " |")
    out.append("|" + "---:|" * (len(heads) + 1))
    rows = {}
    for n in sizes:
        m = {x: med[(n, x)] for x in [p, c, "f", "p_tr", "c"]}
        fl = files[n]
        r = {p: m[p] / m["f"], c: m[c] / m["f"]}
        cells = [mb(fl[ending]), secs(m[p]), secs(m[c]), f"{r[p]:.2f}", f"{r[c]:.2f}"]
        if against_po:
            r["p_po"] = m[p] / m["p_tr"]
            r["c_po"] = m[c] / m["c"]
            cells += [f"{r['p_po']:.2f}", f"{r['c_po']:.2f}"]
        for x in (p, c):
            r[f"{x}_rss"] = fl[f"{x}_rss"] / fl[ending]
            cells.append(f"{mb(fl[f'{x}_rss'])} ({r[f'{x}_rss']:.2f}×)")
        rows[n] = r
        out.append(f"| {n:,} | " + " | ".join(cells) + " |")
    return rows


def main(argv):
    samples_path, files_path, runs, cores, cpu, date, tools = argv[1:8]
    folder_rows = read_tsv(argv[9]) if len(argv) > 9 else []
    folder_times = {}
    for command, _run, us in read_tsv(argv[8]) if folder_rows else []:
        folder_times.setdefault(command, []).append(int(us) / 1e6)
    escapes_path = argv[10] if len(argv) > 10 else None
    times = {}  # (size, command) -> [seconds]
    for size, command, _run, us in read_tsv(samples_path):
        times.setdefault((int(size), command), []).append(int(us) / 1e6)
    files = {}
    for row_ in read_tsv(files_path):
        size, bin_bytes, xml_bytes, f_kib, t_kib, pot, po, p_kib, p_tr_kib, c_kib, c_pot_kib = row_[:11]
        fl = files[int(size)] = {
            "bin": int(bin_bytes),
            "xml": int(xml_bytes),
            "f_rss": int(f_kib) * 1024,
            "t_rss": int(t_kib) * 1024,
            "pot": int(pot),
            "po": int(po),
            "p_rss": int(p_kib) * 1024,
            "p_tr_rss": int(p_tr_kib) * 1024,
            "c_rss": int(c_kib) * 1024,
            "c_pot_rss": int(c_pot_kib) * 1024,
        }
        for i, (ending, _name) in enumerate(FORMATS):
            made, p_of_kib, c_of_kib = row_[11 + 3 * i : 14 + 3 * i]
            fl[ending] = int(made)
            fl[f"p_{ending}_rss"] = int(p_of_kib) * 1024
            fl[f"c_{ending}_rss"] = int(c_of_kib) * 1024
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

    # The PO commands: p of the template, p with translations (the catalog
    # as its own, every entry translated), c of that PO and of the template;
    # each against f, and its peak memory against the PO it writes or reads.
    out.append("")
    out.append(
        "| entries | template MB | PO MB | p s | p with translations s | c s | c of the template s "
        "| p/f | p with translations/f | c/f | c of the template/f | p peak MB (×template) "
        "| p with translations peak MB (×PO) | c peak MB (×PO) | c of the template peak MB (×template) |"
    )
    out.append("|" + "---:|" * 15)
    po_row = {}
    for n in sizes:
        m = {c: med[(n, c)] for c in PO_COMMANDS + ["f"]}
        fl = files[n]
        r = {c: m[c] / m["f"] for c in PO_COMMANDS}
        r["p_rss"] = fl["p_rss"] / fl["pot"]
        r["p_tr_rss"] = fl["p_tr_rss"] / fl["po"]
        r["c_rss"] = fl["c_rss"] / fl["po"]
        r["c_pot_rss"] = fl["c_pot_rss"] / fl["pot"]
        po_row[n] = r
        out.append(
            f"| {n:,} | {mb(fl['pot'])} | {mb(fl['po'])} | "
            + " | ".join(secs(m[c]) for c in PO_COMMANDS)
            + " | "
            + " | ".join(f"{r[c]:.2f}" for c in PO_COMMANDS)
            + f" | {mb(fl['p_rss'])} ({r['p_rss']:.2f}×)"
            + f" | {mb(fl['p_tr_rss'])} ({r['p_tr_rss']:.2f}×)"
            + f" | {mb(fl['c_rss'])} ({r['c_rss']:.2f}×)"
            + f" | {mb(fl['c_pot_rss'])} ({r['c_pot_rss']:.2f}×) |"
        )

    # CSV against f and against the same commands of the PO, then XLIFF 1.2
    # against f.
    csv_row = format_table(out, sizes, med, files, "csv", "CSV", True)
    xlf_row = format_table(out, sizes, med, files, "xlf", "XLIFF", False)
    # One text of escapes: c reads the PO's one line in time linear in it.
    escape_row = {}
    if escapes_path:
        one = {}
        po_bytes = {}
        for name, command, _run, us, po in read_tsv(escapes_path):
            one.setdefault((name, command), []).append(int(us) / 1e6)
            po_bytes[name] = int(po)
        out.append("")
        out.append("| one text of | PO MB | f s | c s | c/f |")
        out.append("|---|---:|---:|---:|---:|")
        for name in sorted(po_bytes):
            f_s = statistics.median(one[(name, "f")])
            c_s = statistics.median(one[(name, "c")])
            escape_row[name] = c_s / f_s
            label = {"backslash": "1,600,000 backslashes", "tab": "800,000 tabs"}.get(name, name)
            out.append(f"| {label} | {mb(po_bytes[name])} | {secs(f_s)} | {secs(c_s)} "
                       f"| {c_s / f_s:.2f} |")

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
        pb = po_row[big]
        target("p ≤ 2 × f", pb["p"], 2.0)
        target("p with translations ≤ 2 × f", pb["p_tr"], 2.0)
        target("c ≤ 2 × f", pb["c"], 2.0)
        target("c of the template ≤ 2 × f", pb["c_pot"], 2.0)
        target("p peak memory ≤ 3 × its PO (the template)", pb["p_rss"], 3.0)
        target("p with translations peak memory ≤ 3 × its PO", pb["p_tr_rss"], 3.0)
        target("c peak memory ≤ 3 × its PO", pb["c_rss"], 3.0)
        target("c of the template peak memory ≤ 3 × its PO", pb["c_pot_rss"], 3.0)
        for ending, name, its, rows in [("xlf", "XLIFF", "the", xlf_row),
                                        ("csv", "CSV", "its", csv_row)]:
            fb = rows[big]
            target(f"p to {name} with translations ≤ 2 × f", fb[f"p_{ending}"], 2.0)
            target(f"c of that {name} ≤ 2 × f", fb[f"c_{ending}"], 2.0)
            target(f"p to {name} peak memory ≤ 3 × {its} {name}", fb[f"p_{ending}_rss"], 3.0)
            target(f"c of the {name} peak memory ≤ 3 × {its} {name}", fb[f"c_{ending}_rss"], 3.0)
        for name, ratio in sorted(escape_row.items()):
            target(f"c ≤ 2 × f on one text of {name}es" if name == "backslash"
                   else f"c ≤ 2 × f on one text of {name}s", ratio, 2.0)
        out.append("")

    if folder_rows and folder_times:
        count, total, largest, threads, peak_kib = (int(v) for v in folder_rows[0])
        whole = statistics.median(folder_times["f_folder"])
        each = statistics.median(folder_times["f_each"])
        peak = peak_kib * 1024
        per_thread = peak / (largest * min(threads, count))
        out.append(
            f"f over a folder of {count} catalogs ({mb(total)} MB, the largest "
            f"{mb(largest)} MB), on {threads} threads:"
        )
        out.append("")
        out.append(
            "| f over the folder s | one f per file s | folder/each | peak MB "
            "| peak / (largest × threads) |"
        )
        out.append("|---:|---:|---:|---:|---:|")
        out.append(
            f"| {secs(whole)} | {secs(each)} | {whole / each:.2f} | {mb(peak)} "
            f"| {per_thread:.2f} |"
        )
        out.append("")
        out.append("| target | measured | result |")
        out.append("|---|---:|---|")
        verdict = "pass" if whole / each <= 1 / 3 else "**fail**"
        out.append(f"| f over the folder ≤ ⅓ × one f per file | {whole / each:.2f}× | {verdict} |")
        verdict = "pass" if per_thread <= 4 else "**fail**"
        out.append(
            f"| folder peak memory ≤ 4 × the largest file per thread | {per_thread:.2f}× | {verdict} |"
        )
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
