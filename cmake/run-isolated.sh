#!/bin/sh
# Runs one test in an isolated environment: a fresh home, XDG folders, runtime
# folder and temporary folder, removed afterwards, and the offscreen platform (or
# Xvfb when HALVORA_TEST_DISPLAY=xvfb, its screen HALVORA_TEST_SCREEN, by default
# 1920x1080x24).
#
# A test whose every check skipped exits with 77, which ctest reports as skipped
# (SKIP_RETURN_CODE): it ran nothing real, so it must not count as passed. That is a
# QtTest or QtQuickTest run that ended well with at least one SKIP and no result other
# than the passes of initTestCase and cleanupTestCase. A run that skipped some checks
# and passed others still passes (scripts/test lists its skipped checks).
#
# The programs of the tests keep this environment only on its proof: a token, in a file
# of the root that only the user may read and in HALVORA_TEST_TOKEN
# (tests/support/isolation/TestIsolation.cpp).
root=$(mktemp -d "/tmp/hl-test.XXXXXX") || exit 1
trap 'rm -rf "$root"' EXIT INT TERM
token=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
[ ${#token} -eq 32 ] || exit 1
(umask 077 && printf '%s' "$token" >"$root/.halvora-test-token") || exit 1
mkdir -p "$root/home" "$root/data" "$root/config" "$root/cache" "$root/state" \
         "$root/config-dirs" "$root/runtime" "$root/tmp"
chmod 700 "$root/runtime"
export HOME="$root/home"
export XDG_DATA_HOME="$root/data"
export XDG_CONFIG_HOME="$root/config"
export XDG_CACHE_HOME="$root/cache"
export XDG_STATE_HOME="$root/state"
export XDG_CONFIG_DIRS="$root/config-dirs"
export XDG_RUNTIME_DIR="$root/runtime"
export TMPDIR="$root/tmp"
export HALVORA_TEST_ROOT="$root"
export HALVORA_TEST_TOKEN="$token"
unset DBUS_SESSION_BUS_ADDRESS

run_test() {
    if [ "${HALVORA_TEST_DISPLAY:-}" = "xvfb" ]; then
        export QT_QPA_PLATFORM=xcb
        xvfb-run -a -s "-screen 0 ${HALVORA_TEST_SCREEN:-1920x1080x24}" "$@"
    else
        export QT_QPA_PLATFORM=offscreen
        "$@"
    fi
}

# The results go on to ctest as they come, and into a file that is read afterwards.
{
    run_test "$@"
    echo $? >"$root/status"
} | tee "$root/results"
status=$(cat "$root/status" 2>/dev/null || echo 1)
# QtTest exits with its count of failures: 77 of them must not read as skipped.
[ "$status" -eq 77 ] && status=1
if [ "$status" -eq 0 ] && awk '
    /^(PASS|FAIL!|XFAIL|XPASS|SKIP|BPASS|BFAIL|BXPASS|BXFAIL) +: / {
        if ($1 == "SKIP") skipped++
        else if (!($1 == "PASS" && $3 ~ /::(initTestCase|cleanupTestCase)\(\)$/)) ran++
    }
    END { exit !(skipped > 0 && ran == 0) }' "$root/results"; then
    echo "run-isolated.sh: every check of this test skipped (exit code 77: skipped, not passed)"
    exit 77
fi
exit "$status"
