# Sourced by the build scripts: compile through ccache where it is installed, so a fresh clone
# (as CI makes) reuses what an earlier build of the same sources compiled. Paths are hashed
# relative to the clone, so clones in different folders share the cache.
MOLVANE_LAUNCHER=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD"
  export CCACHE_NOHASHDIR=true
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
  MOLVANE_LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
