#!/usr/bin/env bash
# run.sh - times both conversions on generated catalogs of 10 thousand, 100
# thousand and 1 million entries, beside xmllint, iconv and cp on the same
# XML, and t on the same document in UTF-8; and the PO commands: p of the
# template, p with translations (the catalog itself, so that every entry is
# translated), c of that PO and c of the template; p to XLIFF 1.2 and to
# CSV with translations and c of that XLIFF and CSV; f and c of one text of 1.6 million
# backslashes and of one of 800,000 tabs, which the PO holds as escapes on
# one line; and f over a folder of FOLDER_FILES catalogs of 1 KB to 1 MB
# (400 by default, 0 for none) against one f per file, run one after
# another. It prints the medians, ratios and targets as markdown tables.
#
#     bench/run.sh                 # from anywhere; RUNS=5 by default
#     RUNS=9 bench/run.sh
#     SIZES="10000 100000" bench/run.sh
#     FOLDER_FILES=0 bench/run.sh   # without the folder
#
# Every command is timed as a whole process, RUNS times, the commands taking
# turns so that a slow moment of the machine hits all of them alike, each
# after a sync so that no earlier write is still going to disk. Peak
# memory comes from one more run of each conversion under GNU time. The
# figures never change the exit status; a command that fails, a t or c that
# does not give back the generated locale file byte for byte, or a p that
# writes other bytes from one run to the next, stops the run with status 1.
#
# Needs cmake, ninja, a C++20 compiler, xmllint (libxml2-utils), iconv,
# GNU time (/usr/bin/time) and python3. Progress goes to standard error, the
# tables to standard output and to build/bench/results.md.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

runs=${RUNS:-5}
sizes=${SIZES:-"10000 100000 1000000"}
folder_files=${FOLDER_FILES:-400}
seed=${SEED:-1}
build=build/bench
data=$build/data
loc=$build/src/app/kestrane_loc
gen=$build/bench/gen_catalog
gnu_time=/usr/bin/time

die() {
    echo "bench: $*" >&2
    exit 1
}
note() { echo "bench: $*" >&2; }

[[ $runs =~ ^[1-9][0-9]*$ ]] || die "RUNS must be a positive number, not '$runs'"
[[ $folder_files =~ ^[0-9]+$ ]] || die "FOLDER_FILES must be a number, not '$folder_files'"
for tool in cmake ninja xmllint iconv cmp python3 nproc; do
    command -v "$tool" >/dev/null || die "$tool is missing"
done
# Captured first: grep -q leaving the pipe early would fail it under pipefail.
time_says=$("$gnu_time" -v true 2>&1 || true)
[[ $time_says == *"Maximum resident set size"* ]] ||
    die "$gnu_time is not GNU time (Debian package 'time')"

note "building $build"
mkdir -p "$data"
log=$build/build.log
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRANE_BENCH=ON \
    -DKESTRANE_TESTS=OFF && cmake --build "$build" --target kestrane_loc gen_catalog; } \
    >"$log" 2>&1; then
    cat "$log" >&2
    die "build failed"
fi

# Runs a command with its output discarded, failing loudly, and prints its
# wall time in microseconds. EPOCHREALTIME has microsecond resolution; with
# LC_ALL=C its separator is always a dot.
elapsed_us() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || die "failed: $*"
    local end=$EPOCHREALTIME
    echo $((${end/./} - ${start/./}))
}

# Times one run of a command and records it as the sample of size $1,
# label $2, run $3. The writes of the commands before it are flushed first,
# so that none of them is still being written back while it runs.
sample() {
    local size=$1 label=$2 run=$3
    shift 3
    local us
    sync
    us=$(elapsed_us "$@") || exit 1
    printf '%s\t%s\t%s\t%s\n' "$size" "$label" "$run" "$us" >>"$samples"
}

# Prints the peak resident set size in KiB of one run of a command.
peak_kib() {
    local out=$data/time.out
    "$gnu_time" -v -o "$out" "$@" >/dev/null 2>&1 || die "failed: $*"
    awk -F': ' '/Maximum resident set size/ { print $2 }' "$out"
    rm -f "$out"
}

# Times p of the catalog with itself as translations to the path $6, which
# must give the bytes $5 made before, and c of $5, which must give the
# catalog back: the samples of size $1, run $2, labels $3 and $4. "$7" and
# $8 say in the messages which p and which file it was.
sample_p_and_c() {
    local n=$1 r=$2 p_label=$3 c_label=$4 made=$5 out=$6 how=$7 kind=$8
    rm -f "$out"
    sample "$n" "$p_label" "$r" "$loc" p "$bin" "$bin" "$out"
    cmp "$made" "$out" >&2 || die "p $how gives a different $kind from one run to the next"
    rm -f "$out" "$out_bin"
    sample "$n" "$c_label" "$r" "$loc" c "$made" "$bin" "$out_bin"
    cmp "$bin" "$out_bin" >&2 || die "ROUND TRIP BROKEN: c of $made differs from $bin"
    rm -f "$out_bin"
}

samples=$data/samples.tsv # size, command, run, microseconds
files=$data/files.tsv     # size, bin bytes, xml bytes, f peak KiB, t peak KiB, pot bytes,
                          # po bytes, p peak KiB, p with translations, c, c of the template,
                          # xlf bytes, p to XLIFF peak KiB, c of the XLIFF,
                          # csv bytes, p to CSV peak KiB, c of the CSV
: >"$samples"
: >"$files"

for n in $sizes; do
    [[ $n =~ ^[1-9][0-9]*$ ]] || die "sizes must be positive numbers, not '$n'"
    bin=$data/catalog_$n.bin
    xml=$data/catalog_$n.xml
    out_xml=$data/out_$n.xml
    out_bin=$data/out_$n.bin
    copy=$data/copy_$n.xml
    utf8=$data/catalog_$n.utf8.xml
    pot=$data/catalog_$n.pot
    po=$data/catalog_$n.po
    out_po=$data/out_$n.po
    xlf=$data/catalog_$n.xlf
    out_xlf=$data/out_$n.xlf
    csv=$data/catalog_$n.csv
    out_csv=$data/out_$n.csv

    # A catalog is made again only when the generator was rebuilt since.
    if [[ ! -s $bin || $gen -nt $bin ]]; then
        note "generating $n entries"
        "$gen" "$n" "$bin" "$seed" >/dev/null || die "gen_catalog $n failed"
    fi
    note "$n entries: making the XML and checking the round trip"
    "$loc" f "$bin" "$xml" >/dev/null || die "f failed on $bin"
    xmllint --stream --noout "$xml" >/dev/null 2>&1 || die "xmllint refuses $xml"
    "$loc" t "$xml" "$out_bin" >/dev/null || die "t failed on $xml"
    cmp "$bin" "$out_bin" >&2 || die "ROUND TRIP BROKEN: t of $xml differs from $bin"
    rm -f "$out_bin"
    # The same document re-encoded as an editor would: UTF-8, its mark kept.
    iconv -f UTF-16LE -t UTF-8 "$xml" >"$utf8" || die "iconv failed on $xml"
    "$loc" t "$utf8" "$out_bin" >/dev/null || die "t failed on $utf8"
    cmp "$bin" "$out_bin" >&2 || die "ROUND TRIP BROKEN: t of $utf8 differs from $bin"
    rm -f "$out_bin"
    # The PO of the template, and with the catalog as its own translations:
    # c of either gives the catalog back.
    "$loc" p "$bin" "$pot" >/dev/null || die "p failed on $bin"
    "$loc" p "$bin" "$bin" "$po" >/dev/null || die "p with translations failed on $bin"
    "$loc" p "$bin" "$bin" "$xlf" >/dev/null || die "p to XLIFF failed on $bin"
    "$loc" p "$bin" "$bin" "$csv" >/dev/null || die "p to CSV failed on $bin"
    for from in "$pot" "$po" "$xlf" "$csv"; do
        "$loc" c "$from" "$bin" "$out_bin" >/dev/null || die "c failed on $from"
        cmp "$bin" "$out_bin" >&2 || die "ROUND TRIP BROKEN: c of $from differs from $bin"
        rm -f "$out_bin"
    done

    for ((r = 1; r <= runs; ++r)); do
        note "$n entries: run $r of $runs"
        rm -f "$out_xml"
        sample "$n" f "$r" "$loc" f "$bin" "$out_xml"
        cmp "$xml" "$out_xml" >&2 || die "f gives a different XML from one run to the next"
        rm -f "$out_xml" "$out_bin"
        sample "$n" t "$r" "$loc" t "$xml" "$out_bin"
        cmp "$bin" "$out_bin" >&2 || die "ROUND TRIP BROKEN: t of $xml differs from $bin"
        rm -f "$out_bin"
        sample "$n" t_utf8 "$r" "$loc" t "$utf8" "$out_bin"
        cmp "$bin" "$out_bin" >&2 || die "ROUND TRIP BROKEN: t of $utf8 differs from $bin"
        rm -f "$out_bin"
        rm -f "$out_po"
        sample "$n" p "$r" "$loc" p "$bin" "$out_po"
        cmp "$pot" "$out_po" >&2 || die "p gives a different PO from one run to the next"
        sample_p_and_c "$n" "$r" p_tr c "$po" "$out_po" "with translations" PO
        sample "$n" c_pot "$r" "$loc" c "$pot" "$bin" "$out_bin"
        cmp "$bin" "$out_bin" >&2 || die "ROUND TRIP BROKEN: c of $pot differs from $bin"
        rm -f "$out_bin"
        sample_p_and_c "$n" "$r" p_xlf c_xlf "$xlf" "$out_xlf" "to XLIFF" XLIFF
        sample_p_and_c "$n" "$r" p_csv c_csv "$csv" "$out_csv" "to CSV" CSV
        sample "$n" xmllint "$r" xmllint --stream --noout "$xml"
        sample "$n" iconv "$r" iconv -f UTF-16LE -t UTF-8 "$xml"
        rm -f "$copy"
        sample "$n" cp "$r" cp "$xml" "$copy"
        rm -f "$copy"
    done

    note "$n entries: peak memory"
    rm -f "$out_xml" "$out_bin"
    f_kib=$(peak_kib "$loc" f "$bin" "$out_xml")
    t_kib=$(peak_kib "$loc" t "$xml" "$out_bin")
    rm -f "$out_xml" "$out_bin"
    p_kib=$(peak_kib "$loc" p "$bin" "$out_po")
    rm -f "$out_po"
    p_tr_kib=$(peak_kib "$loc" p "$bin" "$bin" "$out_po")
    rm -f "$out_po"
    c_kib=$(peak_kib "$loc" c "$po" "$bin" "$out_bin")
    rm -f "$out_bin"
    c_pot_kib=$(peak_kib "$loc" c "$pot" "$bin" "$out_bin")
    rm -f "$out_bin"
    row=("$n" "$(stat -c %s "$bin")" "$(stat -c %s "$xml")" "$f_kib" "$t_kib"
        "$(stat -c %s "$pot")" "$(stat -c %s "$po")" "$p_kib" "$p_tr_kib" "$c_kib" "$c_pot_kib")
    # Each other format: its bytes, then the peaks of p to it and of c of it.
    for made in "$xlf" "$csv"; do
        out=$data/out_$n.${made##*.}
        p_of_kib=$(peak_kib "$loc" p "$bin" "$bin" "$out")
        rm -f "$out"
        c_of_kib=$(peak_kib "$loc" c "$made" "$bin" "$out_bin")
        rm -f "$out_bin"
        row+=("$(stat -c %s "$made")" "$p_of_kib" "$c_of_kib")
    done
    (IFS=$'\t' && echo "${row[*]}") >>"$files"
done

# The folder: catalogs of 11 to 10,800 entries (about 1 KB to 1 MB), their
# sizes spread evenly on a log scale, in two levels of sub-folders. f over
# the folder converts them on every core; the same files one f after another
# is what a shell loop does. Every result of the folder run must be the
# bytes of the single run.
folder_samples=$data/folder_samples.tsv # command, run, microseconds
folder_file=$data/folder.tsv            # files, bytes, largest, threads, peak KiB
: >"$folder_samples"
: >"$folder_file"
folder=$data/folder
folder_out=$data/folder_out
each_out=$data/each_out

# One f per file of the folder, one after another.
f_each_file() {
    local src rel
    while IFS= read -r rel; do
        src=$folder/$rel
        mkdir -p "$(dirname "$each_out/$rel")"
        "$loc" f "$src" "$each_out/${rel%.bin}.xml" || return 1
    done <"$data/folder_list.txt"
}

if ((folder_files > 0)); then
    stamp=$data/folder/.made_$folder_files
    if [[ ! -e $stamp || $gen -nt $stamp ]]; then
        note "generating the folder of $folder_files catalogs"
        rm -rf "$folder"
        for ((i = 0; i < folder_files; ++i)); do
            entries=$(awk -v i="$i" -v n="$folder_files" \
                'BEGIN { printf "%d", 11 * (10800 / 11) ^ (i / (n > 1 ? n - 1 : 1)) + 0.5 }')
            sub=$folder/lang_$((i % 4))/addon_$((i % 7))
            mkdir -p "$sub"
            "$gen" "$entries" "$sub/res_$i.bin" "$((seed + i))" >/dev/null ||
                die "gen_catalog $entries failed"
        done
        touch "$stamp"
    fi
    (cd "$folder" && find . -name '*.bin' | sed 's|^\./||' | sort) >"$data/folder_list.txt"
    for ((r = 1; r <= runs; ++r)); do
        note "folder: run $r of $runs"
        rm -rf "$folder_out" "$each_out"
        sync
        us=$(elapsed_us "$loc" f "$folder" "$folder_out") || exit 1
        printf 'f_folder\t%s\t%s\n' "$r" "$us" >>"$folder_samples"
        sync
        us=$(elapsed_us f_each_file) || exit 1
        printf 'f_each\t%s\t%s\n' "$r" "$us" >>"$folder_samples"
        diff -r "$folder_out" "$each_out" >&2 || die "f over the folder differs from f of each file"
    done
    note "folder: peak memory"
    rm -rf "$folder_out"
    folder_kib=$(peak_kib "$loc" f "$folder" "$folder_out")
    total=$(find "$folder" -name '*.bin' -printf '%s\n' | awk '{ s += $1 } END { print s }')
    largest=$(find "$folder" -name '*.bin' -printf '%s\n' | sort -n | tail -n 1)
    printf '%s\t%s\t%s\t%s\t%s\n' "$folder_files" "$total" "$largest" "$(nproc)" "$folder_kib" \
        >>"$folder_file"
    rm -rf "$folder_out" "$each_out"
fi

# One text of 1.6 million backslashes and one of 800,000 tabs: p writes each
# as that many escapes on one line, which c must read in time linear in the
# line, as f reads the locale file.
escapes=$data/escapes.tsv # file, command, run, microseconds
: >"$escapes"
for one_text in "backslash 1600000" "tab 800000"; do
    set -- $one_text
    one=$data/one_$1.bin
    one_po=$data/one_$1.po
    "$gen" --one "$1" "$2" "$one" >/dev/null || die "gen_catalog --one $1 failed"
    "$loc" p "$one" "$one" "$one_po" >/dev/null || die "p failed on $one"
    for ((r = 1; r <= runs; ++r)); do
        note "one text of $2 ${1}s: run $r of $runs"
        for command in f c; do
            rm -f "$out_xml" "$out_bin"
            sync
            if [[ $command == f ]]; then
                us=$(elapsed_us "$loc" f "$one" "$out_xml") || exit 1
            else
                us=$(elapsed_us "$loc" c "$one_po" "$one" "$out_bin") || exit 1
                cmp "$one" "$out_bin" >&2 || die "ROUND TRIP BROKEN: c of $one_po differs from $one"
            fi
            printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$command" "$r" "$us" "$(stat -c %s "$one_po")" \
                >>"$escapes"
        done
    done
done
rm -f "$out_xml" "$out_bin"

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
libxml=$(xmllint --version 2>&1 | awk '/using libxml version/ { print $NF; exit }')
tools="libxml2 ${libxml:-?}, $(cp --version | head -n 1), $(iconv --version | head -n 1)"
python3 bench/report.py "$samples" "$files" "$runs" "$(nproc)" "${cpu:-unknown CPU}" \
    "$(date '+%Y-%m-%d %H:%M %Z')" "$tools" "$folder_samples" "$folder_file" "$escapes" |
    tee "$build/results.md"
