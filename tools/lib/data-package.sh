# Sourced by the set-up steps that take data from a Debian package without
# installing it: download, check against the package index, unpack, and
# publish the prepared folder in one rename. A prepared folder is keyed by the
# package's SHA-256 and the calling script's own hash, so a second run with
# the same inputs does nothing.

data_package_self_hash=$(sha256sum "$0" | cut -d' ' -f1)

# data_package_index_hash PKG: the archive's hash, known from the package
# index without downloading it (empty when the index does not know it).
data_package_index_hash() {
  apt-cache show --no-all-versions "$1" 2>/dev/null | sed -n 's/^SHA256: //p' | head -n1 || true
}

# data_package_up_to_date PKG OUT FILE: true when OUT holds FILE prepared
# from the package version the index names (or the index is unreachable).
data_package_up_to_date() {
  local index_hash
  index_hash=$(data_package_index_hash "$1")
  [ -f "$2/.key" ] && [ -f "$2/$3" ] || return 1
  [ -z "$index_hash" ] || [ "$(cat "$2/.key")" = "$index_hash $data_package_self_hash" ]
}

# data_package_fetch PKG WORK: downloads PKG into WORK, checks its hash and
# unpacks it into WORK/root. Sets data_package_hash and data_package_deb.
data_package_fetch() {
  local pkg=$1 work=$2 index_hash
  index_hash=$(data_package_index_hash "$pkg")
  (cd "$work" && apt-get download -q "$pkg" >/dev/null 2>&1) || {
    # apt refuses to write as _apt into some folders; a plain download as the
    # current user works everywhere.
    (cd "$work" && apt-get download -q -o APT::Sandbox::User="$(id -un)" "$pkg" >/dev/null)
  }
  data_package_deb=$(ls "$work/${pkg}"_*.deb)
  data_package_hash=$(sha256sum "$data_package_deb" | cut -d' ' -f1)
  if [ -n "$index_hash" ] && [ "$data_package_hash" != "$index_hash" ]; then
    echo "$pkg: downloaded package hash $data_package_hash does not match the index ($index_hash)" >&2
    exit 1
  fi
  dpkg-deb -x "$data_package_deb" "$work/root"
}

# data_package_publish STAGE OUT: writes the key into STAGE and puts it in
# place of OUT.
data_package_publish() {
  local stage=$1 out=$2
  echo "$data_package_hash $data_package_self_hash" > "$stage/.key"
  rm -rf "$out.old"
  if [ -d "$out" ]; then mv "$out" "$out.old"; fi
  mv "$stage" "$out"
  rm -rf "$out.old"
}
