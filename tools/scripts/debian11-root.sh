#!/usr/bin/env bash
# A Debian 11 (bullseye, glibc 2.31) root under the cache folder, made once with
# `debootstrap --variant=minbase` and reused; prints its folder. KIND is one of:
#   sysroot  the C library, GCC 10's low-level runtime (libgcc and its unwinder) and the
#            headers that the prebuilt add-ons are compiled and linked against
#            (cmake/debian11.cmake), so that they ask for no C library symbol newer than
#            Debian 11's
#   run      a machine with nothing but the minimal system and libatomic1 (node 26 needs
#            it), where the package tests install and run the packed package
# MIRELO_DEBIAN11_MIRROR names another mirror. Debootstrap is installed when missing.
set -euo pipefail
kind=${1:?usage: debian11-root.sh sysroot|run}
case $kind in
    sysroot) include=libc6-dev,libgcc-10-dev,libasound2-dev ;;
    run) include=libatomic1 ;;
    *) echo "debian11-root.sh: unknown kind \"$kind\" (sysroot or run)" >&2; exit 2 ;;
esac
cache=${XDG_CACHE_HOME:-$HOME/.cache}/mirelo-brisola
mirror=${MIRELO_DEBIAN11_MIRROR:-http://deb.debian.org/debian}
# Another package list makes another root.
root=$cache/debian11-$kind-$(printf '%s' "$include" | sha256sum | cut -c1-12)
if [ -f "$root/.complete" ]; then
    echo "$root"
    exit 0
fi

mkdir -p "$cache"
# Builds and tests may ask at once: one debootstrap at a time.
exec 9>"$cache/debian11-$kind.lock"
flock 9
if [ -f "$root/.complete" ]; then
    echo "$root"
    exit 0
fi

bash "$(dirname "$0")/bootstrap.sh" debian11 >&2  # stdout is the answer
if [ "$(id -u)" -ne 0 ]; then
    echo "debian11-root: debootstrap needs root (making $root)" >&2
    exit 1
fi

# Roots of older package lists go: each is a few hundred megabytes.
rm -rf "$cache"/debian11-"$kind"-*
echo "debian11-root: making the Debian 11 $kind root (once, about a minute)" >&2
log=$root.log
if ! debootstrap --variant=minbase --include="$include" bullseye "$root" "$mirror" >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "debian11-root: debootstrap failed (log: $log)" >&2
    exit 1
fi
if [ "$kind" = sysroot ]; then
    # A compiler reads the root from outside: a link to /lib/... would lead into this
    # machine's own system (the C library's linker script names the loader through one).
    (cd "$root" && find . -type l -lname '/*' -print0 | while IFS= read -r -d '' link; do
        ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" ".$(readlink "$link")")" "$link"
    done)
fi
# Nothing of the downloads is needed again.
rm -rf "$root"/var/cache/apt/archives/*.deb "$root"/var/lib/apt/lists/*_Packages
rm -f "$log"
touch "$root/.complete"
echo "$root"
