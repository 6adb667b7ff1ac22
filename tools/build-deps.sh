# shellcheck shell=bash
# Sourced by the build scripts: makes sure the Debian packages that building,
# testing and packaging Velkaro need are installed. As root it installs what
# is missing (after apt-get update); otherwise it names the missing packages
# and fails.

# ensure_packages PACKAGE...: installs those of the packages that are missing,
# saying so first, since apt-get can take minutes.
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
      missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "$0: missing packages: ${missing[*]}" >&2
    echo "install them with: sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]} with apt-get (this can take a few minutes)"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# Building Velkaro and running its tests.
ensure_build_packages() {
  ensure_packages cmake ninja-build g++ libgtest-dev libgmock-dev \
    ca-certificates iproute2 util-linux libxml2-utils
}

# Building the Debian packages and checking them (tools/deb-test.sh): no
# GoogleTest, but dpkg-dev for the build flags and dependencies, and lintian.
ensure_deb_packages() {
  ensure_packages cmake ninja-build g++ dpkg-dev lintian ca-certificates
}
