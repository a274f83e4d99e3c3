#!/bin/sh
# Stands in for orvik-harness in the stage runner's own tests: `run ... --stage S ... --out DIR` prints S's
# verdict line "[1/1] S: Passed" and leaves in DIR one bundle whose stages/01-S/result.json is the text of
# ORVIK_FAKE_RESULT (zipped with the CMake that ORVIK_FAKE_CMAKE names); with ORVIK_FAKE_LEAVE set it leaves
# a process behind.
set -eu
stage=
out=
while [ $# -gt 0 ]; do
  case "$1" in
    --stage | --out | --allow-skip | --vexa | --timeout)
      [ "$1" = --stage ] && stage=$2
      [ "$1" = --out ] && out=$2
      shift
      ;;
  esac
  shift
done
bundle=$(mktemp -d)
mkdir -p "$bundle/stages/01-$stage" "$out"
printf '%s\n' "$ORVIK_FAKE_RESULT" >"$bundle/stages/01-$stage/result.json"
(cd "$bundle" && "$ORVIK_FAKE_CMAKE" -E tar cf "$out/orvik-run-fake.zip" --format=zip stages)
rm -rf "$bundle"
# A process of the run that outlives it, for a moment: its command line names the run's folder.
if [ -n "${ORVIK_FAKE_LEAVE:-}" ]; then
  sh -c 'sleep 3' "$TMPDIR/orvik-harness-left" >/dev/null 2>&1 &
fi
echo "[1/1] $stage: Passed"
