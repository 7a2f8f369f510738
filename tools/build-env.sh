# Sourced by the build scripts: one compiler cache shared by every checkout,
# so a fresh clone in another folder still hits what an earlier build made.
export CCACHE_DIR="${XDG_CACHE_HOME:-$HOME/.cache}/kovo-build/ccache"
export CCACHE_BASEDIR="$(pwd)"
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
