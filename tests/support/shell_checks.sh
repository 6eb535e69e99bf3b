# The checks of the live shell tests: `check WHAT COMMAND...` prints ok/FAILED, counts failures
# in $failures and returns the command's verdict, so that `check ... || echo "$out"` shows the
# diagnostics of a failed check only.
failures=0
check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAILED: $what"
        failures=$((failures + 1))
        return 1
    fi
}
contains() { [[ $1 == *"$2"* ]] || { echo "  not found: $2"; echo "  in: $1"; false; }; }
lacks() { [[ $1 != *"$2"* ]] || { echo "  found: $2"; echo "  in: $1"; false; }; }
