# The same dialogue as remove-elements, as a short awk script would do it;
# bench/bench.py gives it the program's prompts as the variable prompts, and
# what follows each survivor as survivor_end.
BEGIN { printf "%s", prompts }
{
    for (i = 1; i <= NF; i++) {
        if (!have_count) { count = $i + 0; have_count = 1 }
        else if (n < count) { element[n++] = $i + 0 }
        else { target = $i + 0; for (j = 0; j < n; j++) if (element[j] != target) printf "%d%s", element[j], survivor_end; exit }
    }
}
