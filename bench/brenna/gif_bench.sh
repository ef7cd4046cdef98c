#!/usr/bin/env bash
# Times brenna's GIF writer against netpbm's pamtogif on pages 1728 pixels
# wide: a text page (a fax letter of 85 lines, 2610 rows: pnmpad pads to 2200
# rows and cuts nothing) and a noise page of 2200 rows (which fills the
# string table again and again), and, when Ghostscript and texlive-base are
# there, a real page: page 5 of LuaTeX's manual at 204 by 196 dots an inch,
# 1728 by 2156 pixels, as Ghostscript's fax devices make it. Two figures for
# each page:
#   encoder  brenna's GIF writer alone (gif_bench.cpp, built here with -O2)
#            against pamtogif, both reading the same PBM file;
#   brenna   `brenna -g` on the page as G3 data (pbmtog3 -reversebits),
#            decoding included, against pamtogif on the same rows
#            (only when the build holds bin/brenna);
# and, in CPU time, `brenna -g` and `brenna` (to PBM) over cat copying the
# PBM page (the floor: the bytes of the page), with their peak memory.
# Every output is checked first: giftopnm must give back the page.
# KT_BENCH_QUICK=1: one run each, as a smoke test.
# KT_BENCH_BASELINE=path: another brenna binary (an older build) is timed
# beside, `brenna -g` both ways in the same run, and its GIF files must have
# the same bytes.
# Usage: bench/brenna/gif_bench.sh [build_dir] [runs]   (default: build, 20)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build}"
runs="${2:-20}"
[ -n "${KT_BENCH_QUICK:-}" ] && runs=1
for tool in pamtogif giftopnm pnmtopnm pbmtext pamenlarge pnmpad pgmnoise pgmtopbm pbmtog3 g++ bc; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (netpbm, g++, bc)" >&2; exit 1; }
done
brenna=""
[ -x "$build/bin/brenna" ] && brenna="$(cd "$build" && pwd)/bin/brenna"
baseline="${KT_BENCH_BASELINE:-}"
if [ -n "$baseline" ]; then
  [ -x "$baseline" ] && [ -n "$brenna" ] || { echo "no brenna in $build, or $baseline cannot run" >&2; exit 1; }
  baseline="$(cd "$(dirname "$baseline")" && pwd)/$(basename "$baseline")"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The writer uses the common layer's byte fields and writes: its headers and
# the library of the build.
common_lib="$build/src/common/libkt_common.a"
[ -f "$common_lib" ] || { echo "no $common_lib: build first" >&2; exit 1; }
g++ -O2 -std=c++17 -I"$root/src/brenna" -I"$root/src/common/include" "$root/bench/brenna/gif_bench.cpp" \
  "$root/src/brenna/gif_writer.cpp" "$common_lib" -o "$work/gif_bench"

# The pages.
for ((i = 1; i <= 85; i++)); do
  echo "Line $i of the letter: the quick brown fox jumps over the lazy dog, 0123456789."
done | pbmtext -builtin bdf | pamenlarge 2 |
  pnmpad -white -width=1728 -height=2200 -halign=0.2 -valign=0.3 > "$work/text.pbm"
pgmnoise -randomseed=1 1728 2200 | pgmtopbm -threshold > "$work/noise.pbm"
pages="text noise"
manual=/usr/share/doc/texlive-doc/luatex/base/luatex.pdf
if command -v gs >/dev/null && [ -f "$manual" ]; then
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pbmraw -g1728x2156 -r204x196 -dFirstPage=5 -dLastPage=5 \
     -sOutputFile=- "$manual" | pnmtopnm > "$work/manual.pbm"   # without its comment line
  pages="text manual noise"
fi

now() { date +%s.%N; }
# Seconds for `runs` runs of a command line.
timed() {
  local t0 t1
  t0=$(now)
  for ((i = 0; i < runs; i++)); do eval "$1" >/dev/null 2>&1; done
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}
same_page() {  # gif pbm
  giftopnm "$1" 2>/dev/null | cmp -s - "$2" || { echo "$1 does not give back $2" >&2; exit 1; }
}

printf '%-6s %-8s %12s %12s %8s\n' page road "pamtogif s" "ours s" ratio
for page in $pages; do
  pbm="$work/$page.pbm"
  pamtogif "$pbm" > "$work/$page.pt.gif" 2>/dev/null
  same_page "$work/$page.pt.gif" "$pbm"
  t_peer=$(timed "pamtogif '$pbm' > '$work/peer.gif'")

  "$work/gif_bench" "$pbm" "$work/$page.gif"
  same_page "$work/$page.gif" "$pbm"
  t_ours=$(timed "'$work/gif_bench' '$pbm' '$work/ours.gif'")
  printf '%-6s %-8s %12.3f %12.3f %7.1fx\n' "$page" encoder "$t_peer" "$t_ours" "$(echo "$t_peer / $t_ours" | bc -l)"

  if [ -n "$brenna" ]; then
    fax="$work/$page.g3"
    { head -c 16 /dev/zero; pbmtog3 -reversebits "$pbm" 2>/dev/null; } > "$fax"
    mkdir -p "$work/out"
    (cd "$work/out" && "$brenna" -g "$fax" >/dev/null)
    same_page "$work/out/fax01.gif" "$pbm"
    t_brenna=$(timed "(cd '$work/out' && '$brenna' -g '$fax')")
    printf '%-6s %-8s %12.3f %12.3f %7.1fx\n' "$page" "brenna" "$t_peer" "$t_brenna" "$(echo "$t_peer / $t_brenna" | bc -l)"
    if [ -n "$baseline" ]; then
      mkdir -p "$work/base"
      (cd "$work/base" && "$baseline" -g "$fax" >/dev/null)
      cmp -s "$work/base/fax01.gif" "$work/out/fax01.gif" || { echo "$page: the baseline's GIF differs" >&2; exit 1; }
      t_base=$(timed "(cd '$work/base' && '$baseline' -g '$fax')")
      printf '%-6s %-8s %12.3f %12.3f %7.1fx\n' "$page" "baseline" "$t_peer" "$t_base" "$(echo "$t_peer / $t_base" | bc -l)"
    fi
  fi
done
echo "($runs runs each; ratio = pamtogif's time / ours: above 1 we are faster)"

# CPU time (user and system) of the commands side by side: rounds of one run
# of each, interleaved so that the load of a shared machine falls on all of
# them alike, the median of the rounds counting. Each writes a new file: its
# output of the round before is removed first, untimed (replacing a file
# frees the old one's pages, which would count against brenna, which puts
# its finished file in place of the old, and not against cat, whose output
# Python opens). Lines of NAME FOLDER OUTPUT WAY COMMAND..., tab-separated,
# in the file CASES (WAY: `stdout` where the command writes OUTPUT to its
# standard output, `file` where it makes the file itself); prints NAME
# SECONDS for each.
cpu_side_by_side() {  # ROUNDS CASES
  python3 - "$1" "$2" <<'PY'
import os, statistics, sys
rounds = int(sys.argv[1])
with open(sys.argv[2]) as f:
    cases = [line.rstrip('\n').split('\t') for line in f if line.strip()]
def run(folder, output, way, command):
    path = os.path.join(folder, output)
    if os.path.exists(path):
        os.remove(path)
    with open(path if way == 'stdout' else os.devnull, 'wb') as out, open(os.devnull, 'wb') as err:
        pid = os.posix_spawn(command[0], command, os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, out.fileno(), 1),
                                           (os.POSIX_SPAWN_DUP2, err.fileno(), 2)])
        _, status, usage = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit('failed: ' + ' '.join(command))
    return usage.ru_utime + usage.ru_stime
times = {case[0]: [] for case in cases}
for n in range(rounds + 1):
    for name, folder, output, way, *command in cases:
        os.chdir(folder)
        t = run(folder, output, way, command)
        if n > 0:  # the first round is not counted: the first children of a process cost more
            times[name].append(t)
for name in times:
    print(name, '%.6f' % statistics.median(times[name]))
PY
}
if [ -n "$brenna" ] && [ -x /usr/bin/time ]; then
  echo
  printf '%-6s %-11s %9s %10s %8s\n' page road "CPU ms" "cat ms" "/cat"
  for page in $pages; do
    fax="$work/$page.g3"
    roads=(-g pbm); [ -n "$baseline" ] && roads+=(base-g)
    declare -A t=()
    {
      printf 'cat\t%s\tcopy.pbm\tstdout\t%s\t%s\n' "$work" "$(command -v cat)" "$work/$page.pbm"
      printf 'brenna-g\t%s\tfax01.gif\tfile\t%s\t-g\t%s\n' "$work/out" "$brenna" "$fax"
      printf 'brenna-pbm\t%s\tfax01.pbm\tfile\t%s\t%s\n' "$work/out" "$brenna" "$fax"
      [ -z "$baseline" ] || printf 'baseline-g\t%s\tfax01.gif\tfile\t%s\t-g\t%s\n' "$work/base" "$baseline" "$fax"
    } > "$work/cases"
    while read -r name seconds; do t[$name]=$seconds; done < <(cpu_side_by_side "$runs" "$work/cases")
    for road in "${roads[@]}"; do
      program="$brenna" name="brenna $road" key=brenna$road args=("$fax")
      [ "$road" = pbm ] && key=brenna-pbm
      [ "$road" = pbm ] || args=(-g "$fax")
      [ "$road" = base-g ] && program="$baseline" name="baseline -g" key=baseline-g
      kb=$(cd "$work/out" && /usr/bin/time -f %M "$program" "${args[@]}" 2>&1 >/dev/null | tail -1)
      printf '%-6s %-11s %9.3f %10.3f %7.1fx   peak %s KB\n' "$page" "$name" "$(echo "${t[$key]} * 1000" | bc -l)" \
        "$(echo "${t[cat]} * 1000" | bc -l)" "$(echo "${t[$key]} / ${t[cat]}" | bc -l)" "$kb"
    done
    unset t
  done
  echo "(CPU time, the median of $runs interleaved rounds; /cat: over cat copying the PBM page into a new file,"
  echo " machine: $(nproc) x $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'))"
fi
[ -n "$brenna" ] || echo "(no $build/bin/brenna: the brenna -g road was left out)"
