#!/bin/sh
# Stand-in for the word processor restarted by the updater: dumps the
# environment it was given to $FAKE_WORD_ENV_DUMP (renamed into place so a
# reader never sees half a file).
env > "$FAKE_WORD_ENV_DUMP.partial" && mv "$FAKE_WORD_ENV_DUMP.partial" "$FAKE_WORD_ENV_DUMP"
