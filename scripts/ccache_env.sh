# Sourced by the build scripts: sets `launcher` to the CMake options that put ccache in front of the
# compilers (empty without ccache). Paths below the clone on a command line are hashed relative to
# it, and no unit's text or definitions name the clone's folder (the unity batch files include each
# source by its path below the top, cmake/build_cost.cmake; the generated headers name their sources
# so; the tests' paths live in one generated unit, tests/support/build_paths.h), so a clone
# elsewhere compiles the libraries, the module, pwhost and its helpers from the cache. The test
# programs' units are compiled again there: the precompiled header they share records its clone's
# paths, and so does each unit's command line that names it. The three build trees (plain;
# sanitizers with the fuzz targets; thread sanitizer) fit in the cache together. The clang trees'
# test programs share a precompiled header (cmake/build_cost.cmake), which ccache caches, and uses,
# only with this sloppiness.
# Depend mode: on a miss ccache takes the headers a unit read from the compiler's dependency file
# instead of running the preprocessor first, which had cost a cold plain build a fifth more
# (807 CPU-seconds against 645); a hit needs the same headers with the same contents. The
# precompiled header is built without its sources' times (-fno-pch-timestamp), so that ccache
# takes it, and the units that use it, from the cache in a new tree too.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}" \
    CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}" CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros}" \
    CCACHE_DEPEND="${CCACHE_DEPEND:-true}"
fi
