# SPDX-License-Identifier: BSD-2-Clause
# Sourced by the whole-process benchmarks: hyperfine in rounds that
# alternate the commands, and the median over the rounds of each command's
# median. They read the associative array `commands` (a name to its
# command line, run by bash) and `rounds`, and write in the current folder.

# time_rounds LABEL PREPARE NAME... : ROUNDS rounds of hyperfine over the
# named commands, one after another, each run after PREPARE; results in
# LABEL_*.csv.
time_rounds() {
  local label=$1 prepare=$2 round
  shift 2
  local runs=()
  for name in "$@"; do runs+=(-n "${label}_$name" "${commands[$name]}"); done
  for ((round = 0; round < rounds; round++)); do
    hyperfine --shell=bash --warmup 1 --runs 3 --style none ${prepare:+--prepare "$prepare"} \
      --export-csv "${label}_$round.csv" "${runs[@]}" >/dev/null 2>&1
  done
}

# read_medians: the median over the rounds of each command's median, in
# seconds, into the associative array `medians`, by LABEL_NAME.
read_medians() {
  declare -gA medians
  while IFS=, read -r name value; do medians[$name]=$value; done < <(
    cat ./*_[0-9]*.csv | awk -F, '$1 != "command" { print $1 "," $4 }' | sort -t, -k1,1 -k2,2g |
      awk -F, '{ n[$1]++; v[$1, n[$1]] = $2 }
        END { for (c in n) print c "," v[c, int((n[c] + 1) / 2)] }')
}
