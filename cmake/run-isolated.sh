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
#
# Stopped by Ctrl-C, SIGTERM or SIGHUP, the run passes the signal on to the test,
# waits for it, removes the folder and ends by that signal. The folder is removed by
# the test program itself: every program under tests/ carries the kit's removal, which
# never follows a link or enters a mount, and leaves what it cannot remove so.
program=$1
root=
remove_root() {
    [ -n "$root" ] && [ -d "$root" ] || return 0
    HALVORA_TEST_REMOVE_ROOT="$root" QT_QPA_PLATFORM=offscreen "$program" </dev/null >/dev/null 2>&1
    [ -d "$root" ] || return 0
    # A program without the kit's removal (a shell that runs a tour, say) leaves the
    # folder: it goes here, unless something is mounted below it.
    if awk -v root="$root/" 'index($5 "/", root) == 1 { found = 1 } END { exit !found }' /proc/self/mountinfo \
        2>/dev/null; then
        echo "run-isolated.sh: $root is left: something is mounted below it" >&2
        return 0
    fi
    chmod -R u+rwx "$root" 2>/dev/null
    rm -rf --one-file-system "$root"
}
stopped_by=
test_process=
stop() {
    stopped_by=$1
    [ -n "$test_process" ] || return
    kill -"$1" -"$test_process" 2>/dev/null || kill -"$1" "$test_process" 2>/dev/null
}
# The traps come before the folder, so that a run stopped at once leaves none. A stop
# that comes while the folder goes at the end changes nothing: it would only cut the
# removal's checks short.
trap 'trap "" INT TERM HUP; remove_root' EXIT
trap 'stop INT' INT
trap 'stop TERM' TERM
trap 'stop HUP' HUP
# Ends the run by the signal that stopped it, with its folder removed.
end_by_signal() {
    trap - EXIT INT TERM HUP
    remove_root
    kill -"$stopped_by" $$
    exit 1
}
root=$(mktemp -d "${HALVORA_TEST_RUN_BASE:-/tmp}/hl-test.XXXXXX") || exit 1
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
# QtTest's stack dump on a signal forks a debugger from within the handler, which never
# returns when the signal came while the allocator held its locks.
export QTEST_DISABLE_STACK_DUMP="${QTEST_DISABLE_STACK_DUMP:-1}"
unset DBUS_SESSION_BUS_ADDRESS

if [ "${HALVORA_TEST_DISPLAY:-}" = "xvfb" ]; then
    export QT_QPA_PLATFORM=xcb
    set -- xvfb-run -a -s "-screen 0 ${HALVORA_TEST_SCREEN:-1920x1080x24}" "$@"
else
    export QT_QPA_PLATFORM=offscreen
fi

[ -z "$stopped_by" ] || end_by_signal

# The test runs in a process group of its own, so that a stopping signal reaches all of
# it, and the results go on to ctest as they come, and into a file that is read
# afterwards.
mkfifo "$root/output" || exit 1
# The run holds the pipe open (for reading and writing, which never waits) while the
# test runs: neither end's open then waits for the other, so a test stopped before it
# opened its output leaves no tee waiting for it. The processes get no copy of it.
exec 3<>"$root/output"
tee "$root/results" <"$root/output" 3>&- &
tee_process=$!
# An asynchronous command of a shell without job control ignores Ctrl-C: the test
# takes it again.
setsid env --default-signal=INT,QUIT "$@" >"$root/output" 3>&- &
test_process=$!
# A trapped signal ends a wait early: wait again until the test has ended. A stop can
# miss the test while its process is still being made (the shell's copy of the trap
# takes it, and the program it becomes never learns of it), so once stopped the run
# sends the stop again until the test has ended.
while :; do
    if [ -n "$stopped_by" ]; then
        stop "$stopped_by"
        sleep 0.1
    else
        wait "$test_process"
        status=$?
    fi
    kill -0 "$test_process" 2>/dev/null || break
done
# tee ends once the test's output and the run's hold are closed.
exec 3>&-
wait "$tee_process"
if [ -n "$stopped_by" ]; then
    # Whatever of the test's job is left goes with it.
    kill -KILL -"$test_process" 2>/dev/null
    end_by_signal
fi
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
