# Sourced by the build scripts: sets JOBS, unless the caller gave it, to as
# many compile jobs as the cores and the free memory allow. A binding unit
# takes up to about 1.5 GB to compile.
if [ -z "${JOBS:-}" ]; then
  avail_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
  JOBS=$(( avail_kb / 1572864 ))
  [ "$JOBS" -ge 1 ] || JOBS=1
  [ "$JOBS" -le "$(nproc)" ] || JOBS=$(nproc)
fi
