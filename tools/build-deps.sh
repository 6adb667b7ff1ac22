# Sourced by the build scripts: makes sure the Debian packages that building
# and testing Velkaro need are installed. As root it installs what is missing
# (after apt-get update); otherwise it names the missing packages and fails.
ensure_build_packages() {
  local packages=(cmake ninja-build g++ libgtest-dev libgmock-dev
                  ca-certificates iproute2 util-linux libxml2-utils)
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
      missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "$0: missing packages: ${missing[*]}" >&2
    echo "install them with: sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}
