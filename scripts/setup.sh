#!/bin/sh
# Installs the Debian packages the program needs (as root or through sudo),
# then configures a build directory. Sourced by run.sh and test.sh.
set -eu

PACKAGES="cmake dbus-daemon g++ make pkg-config qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-translations-l10n libgl-dev fonts-liberation \
shared-mime-info libxlsxwriter-dev libzip-dev libfontconfig-dev libqrencode-dev poppler-utils \
libcurl4-openssl-dev qtkeychain-qt6-dev openssh-server openssh-client nginx-light chromium fonts-urw-base35 fonts-dejavu-core fonts-droid-fallback"

missing=""
for package in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi
