# qemu-user through binfmt_misc, for the suites that run Arm and RISC-V
# programs on this machine. Sourced; set `arch` (arm32, armhf, arm64,
# aarch64 or riscv64) and `cache` (where qemu is kept between runs) first.
# Needs root.

# ELF headers that binfmt_misc hands to the emulator.
case $arch in
  arm32|armhf)
    deb_arch=armhf qemu=qemu-arm
    magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00'
    mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    ;;
  arm64|aarch64)
    deb_arch=arm64 qemu=qemu-aarch64
    magic='\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
    mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    ;;
  riscv64)
    deb_arch=riscv64 qemu=qemu-riscv64
    magic='\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xf3\x00'
    mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    ;;
  *) echo "qemu.sh: unknown architecture $arch" >&2; exit 2 ;;
esac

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
