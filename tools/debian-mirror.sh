# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The Debian mirror this machine's apt reads its own release from, and its
# security mirror, so that a root or testbed of any release comes from the
# same registry; sourced, not run.
#
#   debian_mirror_sources RELEASE   sets debian_sources to the apt lines of
#                                   RELEASE, its updates and its security
#                                   updates, and debian_mirror to the
#                                   mirror; fails, saying why, where this
#                                   machine's apt names no mirror for its
#                                   own release
debian_mirror_of() {
  # shellcheck disable=SC2016  # apt's own field syntax
  apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 'Created-By: Packages' |
    awk -v suite="$1" '$1 == suite { print $2; exit }'
}

# shellcheck disable=SC2034  # for the sourcing script
debian_mirror_sources() {
  local host_release security
  host_release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  debian_mirror=$(debian_mirror_of "$host_release")
  security=$(debian_mirror_of "$host_release-security")
  if [[ -z $debian_mirror ]]; then
    echo "this machine's apt has no mirror for its own release, '$host_release'" >&2
    return 1
  fi
  debian_sources=("deb $debian_mirror $1 main" "deb $debian_mirror $1-updates main")
  [[ -z $security ]] || debian_sources+=("deb $security $1-security main")
}
