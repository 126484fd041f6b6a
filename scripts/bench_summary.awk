# Prints one table from the JSON output of quorlet_bench
# (--benchmark_format=json): the benchmarks grouped by subject, each with its
# time, its speed-up where a reference exists beside it, and its counters.
#   - kernels: a library kernel against the scalar loop of the same name
#     ("Library" read as "Scalar"), as "Nx vs scalar";
#   - the tiled vote: the speed-up over the serial vote of the same label;
#   - any family with a "threads" counter: the speed-up over its 1-thread row;
#   - every counter the benchmark reports (rates, quality ratios, ...).
# A subject without any benchmark is listed as missing, so a partial run or a
# benchmark that does not exist yet still gives the whole table.
# POSIX awk (mawk or gawk); reads the JSON line by line as the library writes it.

BEGIN {
  n = 0
  in_list = 0
  nsections = split("kernels|init_dist|search|tiled|windowed|proponly|jumpflood|vote|tiled_vote|merge|sim|vec|knn_init|knn|knn_enrich|knn_inverse|knn_vote|other", section_name, "|")
  title["kernels"] = "patch-distance kernels (fast_patch_dist, fast_patch_nobranch) vs scalar"
  title["init_dist"] = "distance map init_dist and random field init_nn, thread scaling"
  title["search"] = "search: iteration time and quality against the exact field"
  title["tiled"] = "tiled search (algorithm 8): speed-up over cores 1, and quality at cores 8 against the exact field"
  title["proponly"] = "propagation-only pass (algorithm 8, radius 0) against a serial iteration; fully random search (algorithm 7): samples/s, quality against the serial search"
  title["windowed"] = "windowed searches: open window against the plain serial search, 65 x 65 window speed-up over cores 1 and quality against the exact windowed field"
  title["jumpflood"] = "jump-flood search (algorithm 6): thread scaling, against the tiled search, quality"
  title["vote"] = "votes"
  title["sim"] = "similarity mode: quality against the serial nn, thread scaling, iteration cost"
  title["merge"] = "field merge minnn: time per megapixel, thread scaling, against init_dist"
  title["tiled_vote"] = "tiled vote (algorithm 8) vs the serial vote (cores 1), 1 to 8 threads"
  title["knn_init"] = "k-NN field setup (knn_init_nn against core init_nn, knn_init_dist thread scaling)"
  title["knn"] = "k-NN search: one sweep iteration at k = 1, 4, 16 against a serial 1-NN iteration, thread scaling, quality at k = 4"
  title["vec"] = "descriptor mode: quality and iteration cost against the serial nn, thread scaling, descriptor rasters"
  title["knn_enrich"] = "k-NN forward enrichment, 320 x 240 crop against itself: knn with one pass against the search alone at its time (e_over_s < 1), the pass's gain per second over the third iteration's (>= 1.2), passes at 1 to 8 threads (5x at 8), three and four hops"
  title["knn_vote"] = "k-NN vote: k = 1 on one thread against the serial vote of the same 1-NN field, k = 1, 4, 16 on 1 and 8 threads, normalisation alone"
  title["knn_inverse"] = "k-NN inverse enrichment (320 x 240 crop against itself): knn with 2 iterations and a one-hop pass against the search alone at its time, gain per second against a third iteration; one- and two-hop passes at 1 and 8 threads, build share, two-hop pool"
  title["other"] = "other benchmarks"
}

function value_of(rest) {
  sub(/^[ \t]*:[ \t]*/, "", rest)
  sub(/,[ \t]*$/, "", rest)
  if (rest ~ /^"/) {
    rest = substr(rest, 2)
    sub(/"$/, "", rest)
  }
  return rest
}

function section_of(name, lname) {
  lname = tolower(name)
  if (lname ~ /^bm_sim/) return "sim"
  if (lname ~ /merge|minnn/) return "merge"
  if (lname ~ /^bm_knnenrich/) return "knn_enrich"
  if (lname ~ /^bm_knnvote/) return "knn_vote"
  if (lname ~ /^bm_knninverse/) return "knn_inverse"
  if (lname ~ /^bm_knnsweep/) return "knn"
  if (lname ~ /knninit|knn_init/) return "knn_init"
  if (lname ~ /^bm_vec/) return "vec"
  if (lname ~ /initdist|init_dist|^bm_initnn/) return "init_dist"
  if (lname ~ /votetiled/) return "tiled_vote"
  if (lname ~ /vote/) return "vote"
  if (lname ~ /jumpflood/) return "jumpflood"
  if (lname ~ /proponly|fullrand/) return "proponly"
  if (lname ~ /windowed/) return "windowed"
  if (lname ~ /tiled/) return "tiled"
  if (lname ~ /patchkernel|patch_kernel|fast_patch|nobranch|kernel|scalar|patchdistab|patch_dist_ab/) return "kernels"
  if (lname ~ /search|iteration|quality|serial|bm_nn|ratio/) return "search"
  return "other"
}

function to_ns(t, unit) {
  if (unit == "us") return t * 1e3
  if (unit == "ms") return t * 1e6
  if (unit == "s") return t * 1e9
  return t
}

# Engineering form for counters: 3 significant digits and an SI suffix for large values.
function human(v, a) {
  if (v !~ /^-?[0-9.eE+-]+$/) return v
  v = v + 0
  a = v < 0 ? -v : v
  if (a >= 1e12) return sprintf("%.3gT", v / 1e12)
  if (a >= 1e9) return sprintf("%.3gG", v / 1e9)
  if (a >= 1e6) return sprintf("%.3gM", v / 1e6)
  if (a >= 1e4) return sprintf("%.3gk", v / 1e3)
  if (a == int(a)) return sprintf("%d", v)
  return sprintf("%.4g", v)
}

function short_name(name) {
  sub(/^BM_/, "", name)
  sub(/\/real_time$/, "", name)
  return name
}

function family_of(name) {
  sub(/\/.*$/, "", name)
  return name
}

# The machine's state when the run started: a busy machine gives noisy figures.
!in_list && /"num_cpus"[ \t]*:/ { cpus = value_of(substr($0, index($0, ":"))) }
!in_list && /"load_avg"[ \t]*:/ {
  load = $0
  sub(/^[^\[]*\[/, "", load)
  sub(/[,\]].*$/, "", load)
}
/"benchmarks"[ \t]*:[ \t]*\[/ { in_list = 1; next }
in_list && /^[ \t]*\][ \t]*,?[ \t]*$/ { in_list = 0; next }

in_list && /^[ \t]*"[^"]*"[ \t]*:/ {
  match($0, /"[^"]*"/)
  key = substr($0, RSTART + 1, RLENGTH - 2)
  val = value_of(substr($0, RSTART + RLENGTH))
  if (key == "name") {
    n++
    name[n] = val
    ncounters[n] = 0
    timed = 0
    next
  }
  if (n == 0) next
  if (key == "run_type") run_type[n] = val
  else if (key == "aggregate_name") aggregate[n] = val
  else if (key == "real_time") { real[n] = val; timed = 1 }
  else if (key == "time_unit") unit[n] = val
  else if (key == "label") label[n] = val
  else if (key == "error_message") error_text[n] = val
  else if (key == "threads" && !timed) { }
  else if (timed && key != "cpu_time" && key != "aggregate_unit" && key != "error_occurred") {
    # A later key of the same name (a counter called "threads") replaces the earlier one.
    found = 0
    for (c = 1; c <= ncounters[n]; c++)
      if (counter_key[n, c] == key) { counter_val[n, c] = val; found = 1 }
    if (!found) {
      ncounters[n]++
      counter_key[n, ncounters[n]] = key
      counter_val[n, ncounters[n]] = val
    }
  }
}

function counter(i, key, c) {
  for (c = 1; c <= ncounters[i]; c++)
    if (counter_key[i, c] == key) return counter_val[i, c]
  return ""
}

# Index of the shown row called target, or 0.
function row_named(target, i) {
  for (i = 1; i <= n; i++)
    if (shown[i] && name[i] == target) return i
  return 0
}

# The reference of row i: the scalar twin of a library kernel, the serial
# vote of a tiled vote's label, or the 1-thread row of a family that counts
# threads. Sets ref_kind.
function reference_of(i, twin, j, fam, t) {
  ref_kind = ""
  if (name[i] ~ /Library/) {
    twin = name[i]
    sub(/Library/, "Scalar", twin)
    j = row_named(twin)
    if (j) { ref_kind = "scalar"; return j }
  }
  if (family_of(name[i]) == "BM_VoteTiled") {
    for (j = 1; j <= n; j++)
      if (shown[j] && family_of(name[j]) == "BM_VoteTiledSerial" && label[j] == label[i]) {
        ref_kind = "serial"
        return j
      }
  }
  t = counter(i, "threads")
  if (t != "" && t + 0 != 1) {
    fam = family_of(name[i])
    for (j = 1; j <= n; j++)
      if (shown[j] && family_of(name[j]) == fam && counter(j, "threads") != "" && counter(j, "threads") + 0 == 1 &&
          label[j] == label[i]) {
        ref_kind = "1 thread"
        return j
      }
  }
  return 0
}

function print_row(i, ref, vs, line, c, item, shown_name) {
  shown_name = short_name(name[i])
  if (label[i] != "") shown_name = shown_name " [" label[i] "]"
  if (error_text[i] != "") {
    printf "  %-58s  error: %s\n", shown_name, error_text[i]
    return
  }
  vs = ""
  ref = reference_of(i)
  if (ref && real[i] + 0 > 0)
    vs = sprintf("%.2fx vs %s", to_ns(real[ref], unit[ref]) / to_ns(real[i], unit[i]), ref_kind)
  line = ""
  for (c = 1; c <= ncounters[i]; c++) {
    item = counter_key[i, c] "=" human(counter_val[i, c])
    line = line (line == "" ? "" : "  ") item
  }
  printf "  %-58s %11s %-3s %-20s %s\n", shown_name, sprintf("%.4g", real[i]), unit[i], vs, line
}

END {
  if (n == 0) {
    print "no benchmark results in the input" > "/dev/stderr"
    exit 1
  }
  # With repetitions, the means stand for their runs.
  has_aggregates = 0
  for (i = 1; i <= n; i++) if (run_type[i] == "aggregate") has_aggregates = 1
  for (i = 1; i <= n; i++) {
    if (has_aggregates) shown[i] = run_type[i] == "aggregate" && aggregate[i] == "mean"
    else shown[i] = run_type[i] != "aggregate"
    if (has_aggregates && shown[i]) sub(/_mean$/, "", name[i])
    sec[i] = section_of(name[i])
  }
  if (cpus != "") printf "machine: %s CPUs, load average %s at the start\n\n", cpus, load == "" ? "unknown" : load
  printf "  %-58s %15s %-20s %s\n", "benchmark [label]", "time", "speed-up", "counters"
  for (s = 1; s <= nsections; s++) {
    key = section_name[s]
    count = 0
    for (i = 1; i <= n; i++) if (shown[i] && sec[i] == key) count++
    if (count == 0 && key == "other") continue
    printf "\n%s\n", title[key]
    if (count == 0) {
      print "  (missing: no such benchmark ran)"
      continue
    }
    for (i = 1; i <= n; i++) if (shown[i] && sec[i] == key) print_row(i)
  }
}
