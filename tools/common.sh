# What tools/run and tools/test share: finding the tree, installing what is missing, and building.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

build_packages=(g++ cmake ninja-build python3 libtommath-dev libsqlite3-dev)
test_packages=(libgtest-dev clang-format pkg-config)

# Installs those of the named Debian packages that are missing. On other systems it can only name them.
need_packages() {
    if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
        echo "note: this needs your system's equivalents of the Debian packages: $*"
        return
    fi

    local package missing=() as_root=()
    for package in "$@"; do
        [[ $(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) == installed ]] || missing+=("$package")
    done
    ((${#missing[@]} > 0)) || return 0

    ((EUID == 0)) || as_root=(sudo)
    echo "Installing ${missing[*]}"
    if ! { "${as_root[@]}" apt-get update -qq &&
        "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -qq -y "${missing[@]}"; }; then
        echo "error: please install these packages: ${missing[*]}"
        return 1
    fi
}

# configure PRESET [OPTION ...]
configure() {
    cmake -S "$root" --preset "$@" --log-level=WARNING >/dev/null
}
