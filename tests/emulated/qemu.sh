# qemu-user through binfmt_misc, for the suites that run Arm and RISC-V
# programs on this machine. Sourced; set `arch` (a name that
# `python3 tools/project.py qemu` lists), `cache` (where qemu is kept
# between runs) and `source_dir` first. Needs root.

# The Debian architecture, the emulator and the ELF headers that
# binfmt_misc hands to it, from the row of tools/project.py.
if ! read -r deb_arch qemu magic mask < <("${python:-python3}" "$source_dir/tools/project.py" qemu "$arch"); then
  echo "qemu.sh: unknown architecture $arch (known: $("${python:-python3}" "$source_dir/tools/project.py" qemu | paste -sd ' '))" >&2
  exit 2
fi

binfmt=/proc/sys/fs/binfmt_misc
entry=$binfmt/shopen-$deb_arch
mounted_binfmt=false

# The same mirror as this machine's own sources.
mirror() {
  local uri
  uri=$(grep -hoE '^URIs: *[^ ]+/debian/?$' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1 | sed 's/^URIs: *//')
  [ -n "$uri" ] || uri=$(grep -hoE '^deb +[^ ]+/debian/? ' /etc/apt/sources.list 2>/dev/null | head -1 | awk '{print $2}')
  echo "${uri:-http://deb.debian.org/debian}"
}

# qemu-user from bookworm-backports: bookworm's own 7.2 ignores
# MAP_FIXED_NOREPLACE and makes every Wine process crawl. Its binaries are
# static, so unpacking the package is enough.
fetch_qemu() {
  [ -x "$cache/qemu/usr/bin/$qemu" ] && return
  local list=/etc/apt/sources.list.d/shopen-backports.sources
  if ! apt-cache policy qemu-user 2>/dev/null | grep -q bookworm-backports; then
    printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$(mirror)" > "$list"
    apt-get update -qq
  fi
  local download
  download=$(mktemp -d)
  (cd "$download" && apt-get download -qq -t bookworm-backports qemu-user)
  mkdir -p "$cache/qemu"
  dpkg-deb -x "$download"/qemu-user_*.deb "$cache/qemu"
  rm -rf "$download"
}

register_emulator() {
  if [ ! -e "$binfmt/register" ]; then
    mount -t binfmt_misc binfmt_misc "$binfmt"
    mounted_binfmt=true
  fi
  [ -e "$entry" ] && echo -1 > "$entry"
  # F opens the emulator now, so nothing is copied into a tree.
  printf ':shopen-%s:M::%s:%s:%s:OPF\n' "$deb_arch" "$magic" "$mask" "$cache/qemu/usr/bin/$qemu" > "$binfmt/register"
}

unregister_emulator() {
  [ -e "$entry" ] && echo -1 > "$entry"
  [ "$mounted_binfmt" = true ] && umount "$binfmt"
  mounted_binfmt=false
  return 0
}
