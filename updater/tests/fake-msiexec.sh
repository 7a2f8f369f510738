#!/bin/sh
# Stand-in for the Windows Installer in the updater's integration test.
# Records its arguments one per line in $FAKE_MSIEXEC_RECORD, and in
# $FAKE_MSIEXEC_RECORD.seen what it observed when it started; writes a
# verbose log to the file after "/L*V" and exits with $FAKE_MSIEXEC_EXIT.
set -u
record="$FAKE_MSIEXEC_RECORD"
: > "$record"
log=""
previous=""
for arg in "$@"; do
  printf '%s\n' "$arg" >> "$record"
  if [ "$previous" = "/L*V" ]; then log="$arg"; fi
  previous="$arg"
done
# The word processor must have ended before the installer runs: the test
# reaps it only afterwards, so it is a zombie ("Z") here.
state=$(cut -d' ' -f3 "/proc/$KOVO_WORD_PID/stat" 2>/dev/null || echo gone)
{
  printf 'word-state=%s\n' "$state"
  if [ -e "$XDG_RUNTIME_DIR/Kovo.Update.InstallStarted.signalled" ]; then
    echo "event=signalled"
  else
    echo "event=absent"
  fi
  env | grep '^KOVO_' | sort
} > "$record.seen"
if [ -n "$log" ]; then printf 'verbose installer log\n' > "$log"; fi
exit "${FAKE_MSIEXEC_EXIT:-0}"
