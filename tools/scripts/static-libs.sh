#!/usr/bin/env bash
# Builds the libraries that the prebuilt add-ons carry inside them, from Debian's own source
# packages (tools/scripts/debian-source.sh), as position-independent static libraries:
# libsndfile with its codecs (FLAC, Ogg, Vorbis, Opus, mpg123, LAME) and SoundTouch.
# Installs them into one folder under CACHE named after the source versions and this
# script, and prints it; a folder that is complete answers at once, so they are built once
# per version set and recipe. With SYSROOT (a root of tools/scripts/debian11-root.sh) they
# are built as the prebuilt add-ons are (cmake/debian11.cmake): clang 16 and libc++ against
# that root's C library. LESSON_JOBS caps the parallel jobs (default: every core).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cache=${1:?usage: static-libs.sh CACHE [SYSROOT]}
sysroot=${2:-}
jobs=${LESSON_JOBS:-$(nproc 2>/dev/null || echo 2)}

# Checkouts on one machine share the cache: one build at a time.
mkdir -p "$cache/static"
exec 9>"$cache/static/lock"
flock 9

# Dependencies before the libraries that use them.
packages=(libogg libvorbis flac opus mpg123 lame libsndfile soundtouch)
declare -A src
key=""
for p in "${packages[@]}"; do
    src[$p]=$(bash "$here/debian-source.sh" "$cache" "$p")
    key+="$(basename "${src[$p]}")"$'\n'
done
# A new recipe (this script, the toolchain) or another C library builds afresh too.
key+="$(sha256sum <"$0")"
if [ -n "$sysroot" ]; then
    key+=$'\n'"$(sha256sum <"$here/../../cmake/debian11.cmake")"
    key+=$'\n'"$(basename "$sysroot")"
fi
prefix="$cache/static/$(printf '%s' "$key" | sha256sum | cut -c1-16)"
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

rm -rf "$prefix"
mkdir -p "$prefix"
printf '%s' "$key" >"$prefix/sources.txt"
work="$cache/static/work"
rm -rf "$work"
mkdir -p "$work"

# Only what is built here is found: the system's copies of the same libraries (shared)
# must not end up in the add-ons.
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
export PKG_CONFIG_PATH=""
# No path of this machine in what is built (the sources' names in assertions among them).
flags="-O2 -fPIC -ffile-prefix-map=$cache/="
export CFLAGS="$flags" CXXFLAGS="$flags" CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"
cmake_toolchain=()
if [ -n "$sysroot" ]; then
    export CC="clang-16 --sysroot=$sysroot" CXX="clang++-16 --sysroot=$sysroot"
    export CXXFLAGS="$CXXFLAGS -stdlib=libc++" LDFLAGS="$LDFLAGS -L/usr/lib/llvm-16/lib"
    export LESSON_DEBIAN11_SYSROOT=$sysroot
    # The toolchain finds libraries in the root alone; the ones built here are found too.
    cmake_toolchain=(-DCMAKE_TOOLCHAIN_FILE="$here/../../cmake/debian11.cmake"
                     -DCMAKE_FIND_ROOT_PATH="$prefix")
fi
log() { echo "static-libs: $*" >&2; }

autotools() {  # PACKAGE [configure options]
    local p=$1
    shift
    log "building $p"
    cp -a "${src[$p]}" "$work/$p"
    # One time stamp for every file: Debian's patches touch some Makefile.am files, which
    # would make the build run automake again (not needed, and not installed).
    find "$work/$p" -exec touch -h -d @1000000000 {} +
    (cd "$work/$p" && ./configure --quiet --prefix="$prefix" --libdir="$prefix/lib" \
        --disable-shared --enable-static --with-pic "$@" &&
        make -s -j "$jobs" && make -s install) >"$work/$p.log" 2>&1 ||
        { tail -n 40 "$work/$p.log" >&2; log "$p failed (log: $work/$p.log)"; exit 1; }
}

cmake_build() {  # PACKAGE [cmake options]
    local p=$1
    shift
    log "building $p"
    (cmake -S "${src[$p]}" -B "$work/$p" "${cmake_toolchain[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
        -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_TESTING=OFF "$@" &&
        cmake --build "$work/$p" -j "$jobs" && cmake --install "$work/$p") >"$work/$p.log" 2>&1 ||
        { tail -n 40 "$work/$p.log" >&2; log "$p failed (log: $work/$p.log)"; exit 1; }
}

autotools libogg
autotools libvorbis --disable-docs --disable-examples --disable-oggtest
autotools flac --disable-cpplibs --disable-programs --disable-examples --disable-doxygen-docs \
    --disable-oggtest
autotools opus --disable-doc --disable-extra-programs
# Its output modules play nothing here: libsndfile only decodes through libmpg123.
autotools mpg123 --with-audio=dummy --with-default-audio=dummy --enable-modules=no --disable-network
# LAME is libsndfile's MP3 encoder, which the add-ons never call; its own decoder is not needed.
autotools lame --disable-frontend --disable-decoder --disable-gtktest
cmake_build libsndfile -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DENABLE_CPACK=OFF \
    -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=ON -DINSTALL_MANPAGES=OFF -DENABLE_PACKAGE_CONFIG=OFF
# Its -Ofast would vectorise sin and cos into calls to libmvec, a library beyond the
# C library proper.
cmake_build soundtouch -DSOUNDSTRETCH=OFF -DSOUNDTOUCH_DLL=OFF -DOPENMP=OFF \
    -DCMAKE_CXX_FLAGS="$CXXFLAGS -fno-tree-vectorize"

# The codecs libsndfile was built with: a missing one would silently stop decoding a format.
for lib in ogg vorbis vorbisenc FLAC opus mpg123 mp3lame sndfile SoundTouch; do
    [ -f "$prefix/lib/lib$lib.a" ] || { log "lib$lib.a was not built"; exit 1; }
done
grep -q '^#define HAVE_EXTERNAL_XIPH_LIBS 1' "$work/libsndfile/src/config.h" &&
    grep -q '^#define HAVE_MPEG 1' "$work/libsndfile/src/config.h" ||
    { log "libsndfile was built without its FLAC, Ogg or MP3 codecs"; exit 1; }
rm -rf "$work"
touch "$prefix/.complete"
echo "$prefix"
