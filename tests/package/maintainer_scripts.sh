#!/usr/bin/env bash
# The package's maintainer scripts through the class server's life: run as
# dpkg runs them, in a mount namespace of their own where systemd seems to
# be running and its folders are empty, with the real deb-systemd-helper and
# systemctl and deb-systemd-invoke that only note what they are asked.
#   maintainer_scripts.sh BUILD_FOLDER
# Exit 77 (skipped) where no mount namespace can be made (without root).
set -euo pipefail
if [ "$(id -u)" != 0 ] || ! unshare --mount --propagation private true 2>/dev/null; then
  echo "the scripts' namespace needs root and a mount namespace"
  exit 77
fi
deb=$(ls "$1"/fractions_*.deb)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -e "$deb" "$work/control"
dpkg-deb -x "$deb" "$work/root"
mkdir -p "$work/stubs"
for stub in systemctl deb-systemd-invoke; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/asked"\n' "$stub" "$work" > "$work/stubs/$stub"
  chmod 755 "$work/stubs/$stub"
done

export WORK="$work"
unshare --mount --propagation private bash -euo pipefail -c '
  for folder in /run /etc/systemd/system /var/lib/systemd /lib/systemd/system; do
    mkdir -p "$folder"
    mount -t tmpfs fractions-test "$folder"
  done
  mkdir -p /run/systemd/system
  cp "$WORK/root/lib/systemd/system/fractions-server.service" /lib/systemd/system/
  export PATH="$WORK/stubs:$PATH"
  link=/etc/systemd/system/multi-user.target.wants/fractions-server.service
  step() {
    : > "$WORK/asked"
    # As dpkg starts them, which deb-systemd-helper checks.
    DPKG_MAINTSCRIPT_PACKAGE=fractions DPKG_MAINTSCRIPT_NAME="$1" "$WORK/control/$1" "${@:2}"
  }
  expect_asked() {
    if ! grep -qxF "$1" "$WORK/asked"; then
      echo "after $2: not asked \"$1\"; asked:"; cat "$WORK/asked"; exit 1
    fi
  }
  expect_not_asked() {
    if grep -q "$1" "$WORK/asked"; then
      echo "after $2: asked $1:"; cat "$WORK/asked"; exit 1
    fi
  }

  step postinst configure
  expect_asked "systemctl --system daemon-reload" "the first install"
  expect_not_asked "deb-systemd-invoke" "the first install"
  [ ! -e "$link" ] || { echo "the first install enabled the server"; exit 1; }

  # The technician enables it, as systemctl enable does.
  mkdir -p "$(dirname "$link")"
  ln -s /lib/systemd/system/fractions-server.service "$link"
  step postinst configure 1.0.0
  expect_asked "deb-systemd-invoke restart fractions-server.service" "an upgrade"
  [ -L "$link" ] || { echo "an upgrade took the enable link away"; exit 1; }

  step prerm remove
  expect_asked "deb-systemd-invoke stop fractions-server.service" "prerm remove"
  step postrm remove
  expect_asked "systemctl --system daemon-reload" "postrm remove"
  [ -L "$link" ] || { echo "a removal took the enable link away before the purge"; exit 1; }
  step postrm purge
  [ ! -e "$link" ] && [ ! -L "$link" ] || { echo "the purge left the enable link"; exit 1; }
'
echo "maintainer scripts checked: $(basename "$deb")"
