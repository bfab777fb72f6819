# Sourced by the build scripts: the Debian packages that building the two add-ons and
# libsonolux needs, and a check for the ones that are missing.

addon_packages=(
    cmake g++ make pkg-config
    libtinyxml-dev
    libsndfile1-dev libasound2-dev libsoundtouch-dev
)

# Prints, one a line, those of the given packages that are not installed.
missing_packages() {
    local p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            echo "$p"
        fi
    done
}
