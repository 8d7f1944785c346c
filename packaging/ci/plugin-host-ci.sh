#!/bin/sh
# The shell steps of a plug-in's CI job, one script for every CI system.
#
#   plugin-host-ci.sh check PACKAGE [BASELINE]
#       prepares plugin-host's cache, checks PACKAGE, writes the artifacts
#       and, given a BASELINE (a package report kept in the repository),
#       compares the package's surface with it.
#   plugin-host-ci.sh merge BASELINE REPORT...
#       a matrix's last job: joins the jobs' reports (each a `check` with
#       TARGETS set), writes the artifacts of the whole and compares it with
#       BASELINE ("-" for none).
#
# Settings, from the environment:
#   PLUGIN_HOST  the plugin-host to run (default: plugin-host on PATH)
#   RESULTS      the folder the artifacts go to (default: plugin-host-results)
#   TARGETS      a matrix job's targets (plugin-host's --targets); its report
#                is RESULTS/report-TARGETS.json, and it compares nothing
#   FAIL_ON      the findings that fail the check (--fail-on; default: default)
#
# Artifacts: RESULTS/report.json (the package report), report.html (the same
# as a page), junit.xml (for the CI's test view), diff.txt (the comparison).
# A finding does not stop the script: every artifact is written and the
# comparison made first. The exit status is the verdict: the check's (1 a
# finding, 3 a module faulted, 2 an error), else the comparison's (1 a
# breaking change).
set -eu

host=${PLUGIN_HOST:-plugin-host}
results=${RESULTS:-plugin-host-results}
fail_on=${FAIL_ON:-default}

usage() {
  echo "usage: plugin-host-ci.sh check PACKAGE [BASELINE]" >&2
  echo "       plugin-host-ci.sh merge BASELINE REPORT..." >&2
  exit 2
}

# Compares the report with the baseline (none: "-" or empty); the status is
# the comparison's.
compare() {
  baseline=$1
  report=$2
  if [ -z "$baseline" ] || [ "$baseline" = - ]; then
    echo "plugin-host-ci: no baseline given: nothing compared" | tee "$results/diff.txt"
    return 0
  fi
  status=0
  "$host" diff "$baseline" "$report" --fail-on breaking >"$results/diff.txt" || status=$?
  cat "$results/diff.txt"
  return "$status"
}


[ $# -ge 2 ] || usage
mode=$1
shift
mkdir -p "$results"
"$host" setup

verdict=0
case $mode in
  check)
    package=$1
    baseline=${2:-}
    if [ -n "${TARGETS:-}" ]; then
      # A matrix job: its report, to be merged.
      "$host" "$package" --targets "$TARGETS" --fail-on "$fail_on" --json \
        --output "$results/report-$TARGETS.json" --junit "$results/junit-$TARGETS.xml" || verdict=$?
      exit "$verdict"
    fi
    "$host" "$package" --fail-on "$fail_on" --json --output "$results/report.json" \
      --junit "$results/junit.xml" || verdict=$?
    "$host" merge "$results/report.json" --fail-on none --html --output "$results/report.html"
    ;;
  merge)
    baseline=$1
    shift
    "$host" merge "$@" --fail-on "$fail_on" --json --output "$results/report.json" \
      --junit "$results/junit.xml" || verdict=$?
    "$host" merge "$results/report.json" --fail-on none --html --output "$results/report.html"
    ;;
  *)
    usage
    ;;
esac
# No report: the package could not be read at all (the line above says why).
[ -f "$results/report.json" ] || exit "$verdict"
# The check's own verdict: its summary, as text.
"$host" merge "$results/report.json" --fail-on none | tail -n 1
compared=0
compare "$baseline" "$results/report.json" || compared=$?
if [ "$verdict" -eq 0 ]; then
  verdict=$compared
fi
exit "$verdict"
