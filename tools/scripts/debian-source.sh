#!/usr/bin/env bash
# Fetches and unpacks the Debian source package PACKAGE (with Debian's patches applied)
# into CACHE/src and prints the unpacked folder. Uses a private deb-src list under CACHE
# for the archive the system's own apt sources name, so the system's apt setup is never
# touched. Once a package is unpacked the cache answers and nothing is fetched again.
set -euo pipefail

cache=$1
package=$2
mkdir -p "$cache/src"
stamp="$cache/src/$package.dir"
if [ -f "$stamp" ] && [ -d "$(cat "$stamp")" ]; then
    cat "$stamp"
    exit 0
fi

apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/sources.list.d"
list="$apt_dir/sources.list"
if [ ! -s "$list" ]; then
    # The same mirrors and suites as the system's binary packages.
    : >"$list.new"
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        sed -n 's/^[[:space:]]*deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\(http[^[:space:]]*debian[^[:space:]]*\)[[:space:]]\+\(.*\)$/deb-src \2 \3/p' \
            "$f" >>"$list.new"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk '
            function flush() {
                if (types ~ /(^| )deb( |$)/ && uris ~ /debian/) {
                    n = split(uris, u, " "); m = split(suites, s, " ")
                    for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
                        print "deb-src " u[i] " " s[j] " " components
                }
                types = uris = suites = components = ""
            }
            /^[[:space:]]*$/ { flush(); next }
            /^Types:/ { sub(/^Types:[[:space:]]*/, ""); types = $0 }
            /^URIs:/ { sub(/^URIs:[[:space:]]*/, ""); uris = $0 }
            /^Suites:/ { sub(/^Suites:[[:space:]]*/, ""); suites = $0 }
            /^Components:/ { sub(/^Components:[[:space:]]*/, ""); components = $0 }
            END { flush() }
        ' "$f" >>"$list.new"
    done
    if [ ! -s "$list.new" ]; then
        echo "debian-source: no Debian archive in the system's apt sources" >&2
        exit 1
    fi
    mv "$list.new" "$list"
fi

apt_options=(
    -o "Dir::Etc::SourceList=$list"
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir"
    -o "Dir::Cache::Archives=$apt_dir/archives"
    -o Debug::NoLocking=1
    -o APT::Sandbox::User=root
)
update_index() {
    echo "debian-source: reading the source index" >&2
    apt-get "${apt_options[@]}" -qq update >&2
    touch "$apt_dir/lists/.updated"
}
[ -f "$apt_dir/lists/.updated" ] || update_index

work="$cache/src/$package.tmp"
rm -rf "$work"
mkdir -p "$work"
echo "debian-source: fetching $package" >&2
fetch() { (cd "$work" && apt-get "${apt_options[@]}" -qq --download-only source "$package" >&2); }
# Every file but the upstream signatures (*.asc) is there: some mirrors lack those, and
# nothing here checks them (apt has checked each file's hash against the signed index).
fetched_enough() {
    local name
    while read -r name; do
        case "$name" in *.asc) continue ;; esac
        [ -s "$work/$name" ] || return 1
    done < <(apt-get "${apt_options[@]}" -qq --print-uris source "$package" | awk '{ print $2 }')
}
# A cached index may name a version the archive has since replaced: read it again once.
if ! fetch; then
    update_index
    fetch || fetched_enough || exit 1
fi
dsc=$(ls "$work"/*.dsc | head -n 1)
version=$(basename "$dsc" .dsc)
target="$cache/src/$version"
rm -rf "$target"
dpkg-source --no-check -x "$dsc" "$target" >&2
rm -rf "$work" "$cache/src/"*.orig.tar.* "$cache/src/"*.debian.tar.*
echo "$target" >"$stamp"
echo "$target"
