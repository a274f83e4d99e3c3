# Sourced by scripts/run-server and scripts/play: the install they run. `test_install WRITER` prints the
# folder: --install's (made absolute), else nothing when VEXA_PATH names one (the programs look it up
# themselves), else build/test-install, written again by WRITER whenever its version stamp changes.
test_install() {
  local writer=$1 given=$2
  if [ -n "$given" ]; then
    (cd "$given" && pwd)
  elif [ -z "${VEXA_PATH:-}" ]; then
    local install="$root/build/test-install" stamp
    stamp=$("$writer" --stamp)
    if [ "$(cat "$install/.orvik-test-install" 2>/dev/null || true)" != "$stamp" ]; then
      "$writer" "$install" >&2
    fi
    printf '%s\n' "$install"
  fi
}
