#!/usr/bin/env python3
"""Runs our benchmarks and LibreOffice on the reference novel and prints one table of medians.

Called by scripts/bench after the Release build. bench_peer writes the reference book twice, as
our package and as a flat OpenDocument file with the same page and paragraph settings, and times
our open, save and PDF export; LibreOffice converts the flat file to PDF in a private profile
that sees the bundled fonts. Every other bench_* program runs too. A table of aims says, for the
figures an author of a long book feels, what each measured and whether its aim is met.
"""

import argparse
import datetime
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

PEER = "bench_peer"
OURS = [  # (benchmark, row label)
    ("BM_Open", "Evrelle: open until the first page is painted (load + populate + first pages)"),
    ("BM_Save", "Evrelle: save (safe_save)"),
    ("BM_ExportPdf", "Evrelle: PDF export of the whole book (first after opening)"),
    ("BM_OpenAndExport", "Evrelle: .pmq to PDF (open + export)"),
]
# The whole-book commands bench_illustrated runs on the illustrated manual, in its order.
ILLUSTRATED_COMMANDS = [
    ("import", "Word import"), ("save_as", "Save As"), ("save", "Save"), ("word_export", "Word export"),
    ("pdf_export", "PDF export"), ("print_preview", "print preview"),
    ("prepare_manuscript", "Prepare Manuscript"), ("history_open", "Revision History opened"),
    ("history_compare", "History comparison"), ("history_restore", "History restore"),
    ("history_restore_recovery", "recovery copy after the History restore"), ("reopen", "reopening"), ("bulk_import", "Bulk Import & Merge (files put together)"),
    ("bulk_import_open", "Bulk Import & Merge (merged book opened)"), ("add_files", "Add Files"),
]
# The commands bench_illustrated repeats on the opened manual to see what a repeat keeps.
ILLUSTRATED_REPEATS = [
    ("save", "Save"), ("word_export", "Word export"), ("pdf_export", "PDF export"),
    ("print_preview", "print preview"), ("prepare_manuscript", "Prepare Manuscript"),
    ("history_compare", "History comparison"),
]
# The figures an author of a long book feels, each with its aim: (program, benchmark name prefix,
# counter or "time" for the median, aim, unit, label). Times on a loaded machine stretch; where a
# benchmark gives the interface thread's CPU time too, that figure is the one judged, and where it
# also counts the thread's instructions, their time at the run's median speed is (a step the
# machine took the core from mid-way counts no more instructions than the others).
AIMS = [
    ("bench_history_window", "BM_HistoryOpenAndCompare", "list_ms", 1000, "ms",
     "Revision History: list shown after the command (430-page book, three versions)"),
    ("bench_history_window", "BM_HistoryOpenAndCompare", "compare_ms", 2000, "ms",
     "Revision History: comparison of two versions shown"),
    ("bench_history_window", "BM_HistoryOpenAndCompare", "open_longest_still_cpu_ms", 100, "ms",
     "Revision History: longest still of the interface while opening (thread CPU)"),
    ("bench_history_window", "BM_HistoryOpenAndCompare", "compare_longest_still_cpu_ms", 100, "ms",
     "Revision History: longest still of the interface while comparing (thread CPU)"),
    ("bench_history_window", "BM_HistoryOpenAndCompare", "key_wait_ms", 100, "ms",
     "Revision History: longest wait of a keystroke while it works"),
    ("bench_format_outputs", "BM_PrepareManuscript/0/", "apply_ms", 1000, "ms",
     "Prepare Manuscript applies (no photos)"),
    ("bench_format_outputs", "BM_PrepareManuscript/0/", "apply_ui_cpu_ms", 1000, "ms",
     "Prepare Manuscript applies (no photos), interface thread CPU"),
    ("bench_format_outputs", "BM_PrepareManuscript/40/", "apply_ms", 1000, "ms",
     "Prepare Manuscript applies (40 photos)"),
    ("bench_format_outputs", "BM_PrepareManuscript/40/", "apply_ui_cpu_ms", 1000, "ms",
     "Prepare Manuscript applies (40 photos), interface thread CPU"),
    ("bench_format_outputs", "BM_PrepareManuscript/0/", "undo_and_repaginate_ms", 300, "ms",
     "Prepare Manuscript: undo with its repagination"),
    ("bench_aids", "BM_KeystrokeToPaintWhileResultsArrive", "median_ms", 8, "ms",
     "Keystroke with every aid layer on: median"),
    ("bench_aids", "BM_KeystrokeToPaintWhileResultsArrive", "cpu_median_ms", 8, "ms",
     "Keystroke with every aid layer on: median, interface thread CPU"),
    ("bench_aids", "BM_KeystrokeToPaintWhileResultsArrive", "p99_ms", 12, "ms",
     "Keystroke with every aid layer on: p99"),
    ("bench_aids", "BM_KeystrokeToPaintWhileResultsArrive", "cpu_p99_ms", 12, "ms",
     "Keystroke with every aid layer on: p99, interface thread CPU"),
    ("bench_aids", "BM_KeystrokeToPaintWhileResultsArrive", "instructions_p99_ms", 12, "ms",
     "Keystroke with every aid layer on: p99 of its instructions, at the run's median ns per instruction"),
    (PEER, "BM_Open", "time", 300, "ms", "Opening the reference novel until its first pages show"),
    (PEER, "BM_Open", "cpu_ms", 300, "ms", "Opening the reference novel until its first pages show, thread CPU"),
    ("bench_illustrated", "BM_IllustratedManualCommands", "reopen_first_page_ms", 500, "ms",
     "Illustrated manual: reopened, its first page painted after the command"),
    *[("bench_illustrated", "BM_IllustratedManualCommands", f"{name}_still_cpu_ms", 150, "ms",
       f"Illustrated manual: {label}, longest still of the interface (thread CPU)")
      for name, label in ILLUSTRATED_COMMANDS],
    ("bench_illustrated", "BM_IllustratedManualCommands", "history_compare_ms", 2000, "ms",
     "Illustrated manual: History's comparison of the oldest version with the writing"),
    ("bench_illustrated", "BM_IllustratedManualCommands", "end_MB", 700, "MB",
     "Illustrated manual: resident after every command"),
    ("bench_illustrated", "BM_IllustratedManualCommands", "peak_MB", 1000, "MB",
     "Illustrated manual: resident at the peak"),
    *[("bench_illustrated", "BM_IllustratedManualRepeats", f"{name}_repeat_growth_MB", 20, "MB",
       f"Illustrated manual: resident growth of the third {label} over the second")
      for name, label in ILLUSTRATED_REPEATS],
    ("bench_illustrated", "BM_IllustratedManualRepeats", "third_round_growth_MB", 20, "MB",
     "Illustrated manual: resident growth of the third round of commands over the second"),
    ("bench_book_memory", "BM_ResidentOverALongSession", "end_MB", 600, "MB",
     "Resident after import, save and three rounds of History, PDF and Word"),
    ("bench_book_memory", "BM_ResidentOverALongSession", "repeat_growth_MB", 20, "MB",
     "Resident growth of the third round over the second"),
    ("bench_book_memory", "BM_ResidentOverALongSession", "kept_after_closing_MB", 50, "MB",
     "Resident kept after closing the book, beyond the empty window's"),
    ("bench_book_memory", "BM_ResidentOverALongSession", "heap_kept_after_closing_MB", 10, "MB",
     "Heap in use kept after closing the book, beyond the empty window's"),
    ("bench_book_memory", "BM_ResidentWithPictures", "end_MB", 700, "MB",
     "The novel with 150 photos: resident after three rounds of History, PDF and Word"),
    ("bench_book_memory", "BM_ResidentWithPictures", "repeat_growth_MB", 20, "MB",
     "The novel with 150 photos: resident growth of the third round over the second"),
]
PDF_RATIO_AIM = 0.15

FONTCONFIG = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <dir>{fonts}</dir>
  <cachedir>{cache}</cachedir>
</fontconfig>
"""


def say(text):
    print(text, flush=True)


def run_benchmark(program, runs, out, extra=()):
    """Runs one Google Benchmark program; returns {run name: median aggregate} or an error text."""
    command = [str(program), *extra, f"--benchmark_repetitions={runs}",
               "--benchmark_report_aggregates_only=true",
               f"--benchmark_out={out}", "--benchmark_out_format=json"]
    if not program.exists():
        return "not built"
    env = dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"))
    if out.exists():
        out.unlink()
    say(f"\n== {program.name}")
    result = subprocess.run(command, env=env)
    if result.returncode != 0:
        return f"failed (exit {result.returncode})"
    try:
        data = json.loads(out.read_text())
    except (OSError, ValueError):
        return "no results"
    medians = {}
    for entry in data.get("benchmarks", []):
        # One run gives no aggregates; its single measurement is the median.
        if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") == "median" \
                or entry.get("run_type") == "iteration" and runs == 1:
            medians[entry["run_name"]] = entry
    return medians or "no benchmarks"


def milliseconds(entry):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[entry.get("time_unit", "ns")]
    return entry["real_time"] * scale


def show_time(ms):
    if ms >= 100:
        return f"{ms:,.0f} ms"
    if ms >= 1:
        return f"{ms:.1f} ms"
    return f"{ms * 1000:.1f} µs"


def pdf_pages(path):
    if not shutil.which("pdfinfo") or not path.exists():
        return None
    info = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True).stdout
    match = re.search(r"^Pages:\s+(\d+)", info, re.M)
    return int(match.group(1)) if match else None


def pdf_fonts(path):
    if not shutil.which("pdffonts") or not path.exists():
        return None
    lines = subprocess.run(["pdffonts", str(path)], capture_output=True, text=True).stdout.splitlines()[2:]
    return sorted({line.split()[0].split("+")[-1] for line in lines if line.strip()})


def libreoffice(work, fonts, runs, fodt):
    """Median seconds of `soffice --headless --convert-to pdf`, after one untimed run that sets up
    the private profile; returns (times in ms, pdf path)."""
    soffice = shutil.which("soffice")
    profile = work / "lo-profile"
    config = work / "fontconfig"
    outdir = work / "lo"
    shutil.rmtree(profile, ignore_errors=True)
    config.mkdir(parents=True, exist_ok=True)
    outdir.mkdir(parents=True, exist_ok=True)
    (config / "fonts.conf").write_text(FONTCONFIG.format(fonts=fonts, cache=config / "cache"))
    env = dict(os.environ, FONTCONFIG_FILE=str(config / "fonts.conf"))
    command = [soffice, f"-env:UserInstallation={profile.as_uri()}", "--headless", "--norestore",
               "--convert-to", "pdf", "--outdir", str(outdir), str(fodt)]
    pdf = outdir / (fodt.stem + ".pdf")
    times = []
    say(f"\n== LibreOffice: {runs} conversions of {fodt.name} (after one to set up the profile)")
    for attempt in range(runs + 1):
        if pdf.exists():
            pdf.unlink()
        start = time.monotonic()
        result = subprocess.run(command, env=env, capture_output=True, text=True)
        elapsed = (time.monotonic() - start) * 1000
        if result.returncode != 0 or not pdf.exists():
            raise SystemExit(f"LibreOffice failed (exit {result.returncode}): {result.stderr.strip()}")
        if attempt > 0:
            times.append(elapsed)
            say(f"   run {attempt}: {show_time(elapsed)}")
    return times, pdf


def git_revision(root):
    try:
        head = subprocess.run(["git", "-C", str(root), "rev-parse", "--short", "HEAD"],
                              capture_output=True, text=True, check=True).stdout.strip()
        dirty = subprocess.run(["git", "-C", str(root), "status", "--porcelain"],
                               capture_output=True, text=True).stdout.strip()
        return head + (" with uncommitted changes" if dirty else "")
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def cpu_name():
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", type=Path, required=True)
    parser.add_argument("--work", type=Path, required=True)
    parser.add_argument("--fonts", type=Path, required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--other-runs", type=int, default=3)
    parser.add_argument("--out", type=Path, required=True)
    args = parser.parse_args()
    runs, other_runs = max(1, args.runs), max(1, args.other_runs)
    args.work.mkdir(parents=True, exist_ok=True)
    root = Path(__file__).resolve().parents[2]
    load = os.getloadavg()[0]

    peer = run_benchmark(args.bin / PEER, runs, args.work / "peer.json",
                         [f"--reference_dir={args.work / 'reference'}"])
    if isinstance(peer, str):
        raise SystemExit(f"{PEER}: {peer}")
    lo_times, lo_pdf = libreoffice(args.work, args.fonts.resolve(), runs, args.work / "reference" / "reference.fodt")
    others = {}
    for program in sorted(args.bin.glob("bench_*")):
        if program.name != PEER and os.access(program, os.X_OK):
            others[program.name] = run_benchmark(program, other_runs, args.work / f"{program.name}.json")

    ours = {}
    for name, entry in peer.items():
        ours[name.split("/")[0]] = entry
    our_pages = pdf_pages(args.work / "reference" / "reference-evrelle.pdf")
    lo_pages = pdf_pages(lo_pdf)
    lo_fonts = pdf_fonts(lo_pdf)
    lo_median = statistics.median(lo_times)
    version = subprocess.run(["soffice", "--version"], capture_output=True, text=True).stdout.strip()

    out = []
    out.append("# Benchmarks on the reference novel")
    out.append("")
    out.append(f"- Date: {datetime.datetime.now(datetime.timezone.utc).isoformat(timespec='seconds')}")
    out.append(f"- Revision: {git_revision(root)}")
    out.append(f"- Machine: {cpu_name()}, {os.cpu_count()} threads; load average {load:.1f} at the start")
    out.append(f"- Peer: {version or 'LibreOffice'}")
    out.append(f"- Book: generated 120,000 words in 40 chapters, 6 × 9 in; medians of {runs} runs "
               f"({other_runs} for the other benchmarks)")
    out.append("")
    out.append("| Measurement | Median | Pages |")
    out.append("|---|---:|---:|")
    for name, label in OURS:
        entry = ours.get(name)
        if entry is None:
            out.append(f"| {label} | missing | |")
            continue
        pages = entry.get("pages")
        out.append(f"| {label} | {show_time(milliseconds(entry))} | {int(pages) if pages else ''} |")
    opened = ours.get("BM_Open")
    if opened and "whole_ms" in opened:
        out.append(f"| Evrelle: open until the last page is counted (the rest laid out after the first paint) "
                   f"| {show_time(opened['whole_ms'])} | |")
    out.append(f"| LibreOffice: .fodt to PDF (soffice --headless --convert-to pdf) | {show_time(lo_median)} "
               f"| {lo_pages if lo_pages is not None else '?'} |")
    out.append("")
    whole = ours.get("BM_OpenAndExport")
    export = ours.get("BM_ExportPdf")
    if export:
        out.append(f"**Ratio ours / LibreOffice, PDF export of the opened book: {milliseconds(export) / lo_median:.2f}** "
                   "(font subsetting and writing the file included; the figure the aim judges)")
    if whole:
        out.append("Ratio ours / LibreOffice, .pmq to PDF (our open + export against its whole conversion, "
                   f"start-up included): {milliseconds(whole) / lo_median:.2f}")
    out.append("")
    out.append(f"Page count: ours {our_pages if our_pages is not None else '?'}, "
               f"LibreOffice {lo_pages if lo_pages is not None else '?'}.")
    if lo_fonts is not None:
        out.append(f"Fonts in LibreOffice's PDF: {', '.join(lo_fonts) or 'none'}.")
        if not any("Garamond" in font for font in lo_fonts):
            out.append("**Warning: LibreOffice did not use the bundled EB Garamond; the books differ.**")
    if our_pages and lo_pages and abs(our_pages - lo_pages) > 0.05 * our_pages:
        out.append("**Warning: the page counts differ by more than 5%; the books are not the same.**")

    out.append("")
    out.append("## Aims")
    out.append("")
    out.append("| Figure | Measured | Aim | Met |")
    out.append("|---|---:|---:|:---:|")
    results = dict(others, **{PEER: peer})
    for program, prefix, counter, aim, unit, label in AIMS:
        result = results.get(program)
        entries = [] if isinstance(result, str) or result is None else \
            [entry for name, entry in result.items() if name.startswith(prefix)]
        value = None
        if entries:
            value = milliseconds(entries[0]) if counter == "time" else entries[0].get(counter)
        if value is None:
            # A benchmark that could not measure a figure says why in its label.
            why = entries[0].get("label") if entries else None
            out.append(f"| {label} | {why or 'not measured'} | ≤ {aim:,} {unit} | |")
            continue
        shown = f"{value:,.0f} MB" if unit == "MB" else show_time(value)
        out.append(f"| {label} | {shown} | ≤ {aim:,} {unit} | {'yes' if value <= aim else '**no**'} |")
    if export:
        # The PDF export of the opened book, font subsetting and writing the file included; opening
        # it is the open figure's own aim.
        ratio = milliseconds(export) / lo_median
        out.append(f"| File → PDF: export of the opened book against LibreOffice's conversion in the same run "
                   f"| {ratio:.2f}× | ≤ {PDF_RATIO_AIM}× | {'yes' if ratio <= PDF_RATIO_AIM else '**no**'} |")
    out.append("")
    out.append("## Other benchmarks")
    out.append("")
    out.append("| Program | Benchmark | Median | Per step |")
    out.append("|---|---|---:|---|")
    for program, result in others.items():
        if isinstance(result, str):
            out.append(f"| {program} | {result} | | |")
            continue
        for name, entry in result.items():
            # Counters in milliseconds time the steps inside one run (a keystroke, say).
            # Counters in millions (instructions, say) follow them.
            steps = ", ".join([f"{key[:-3]} {show_time(value)}" for key, value in entry.items()
                               if key.endswith("_ms") and isinstance(value, (int, float))] +
                              [f"{key[:-2]} {value:,.1f} M" for key, value in entry.items()
                               if key.endswith("_M") and isinstance(value, (int, float))])
            out.append(f"| {program} | {name} | {show_time(milliseconds(entry))} | {steps} |")
    text = "\n".join(out) + "\n"

    args.out.parent.mkdir(parents=True, exist_ok=True)
    # `scripts/bench service` keeps its own part of the file; a run of these benchmarks keeps it.
    earlier = args.out.read_text() if args.out.exists() else ""
    service = re.search(r"<!-- evrelle-service -->.*?<!-- /evrelle-service -->\n?", earlier, re.S)
    if service:
        text += "\n" + service.group(0)
    args.out.write_text(text)
    say("\n" + text)
    say(f"Written to {args.out}")


if __name__ == "__main__":
    sys.exit(main())
