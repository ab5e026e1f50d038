#!/usr/bin/env bash
# Checks a built package: its control data, the files every install needs, and lintian with no
# errors. scripts/check-package.sh PACKAGE.deb
set -euo pipefail
deb="$1"
info=$(dpkg-deb -I "$deb")
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
echo "$info"
fail() { echo "check-package: $*" >&2; exit 1; }
grep -q '^ Package: molvane-velquist$' <<<"$info" || fail "not the molvane-velquist package"
grep -q '^ Depends: .*libqt6widgets6' <<<"$info" || fail "no library dependencies from dpkg-shlibdeps"
grep -q ' postinst$\| postinst ' <<<"$info" || fail "no postinst (the udev rule is not loaded)"
for f in ./usr/bin/molvane-velquist ./usr/bin/mvlog ./usr/bin/molvane-logger-sim \
  ./usr/lib/udev/rules.d/70-molvane-loggers.rules \
  ./usr/share/applications/molvane-velquist.desktop \
  ./usr/share/mime/packages/molvane-velquist.xml \
  ./usr/share/icons/hicolor/scalable/apps/molvane-velquist.svg \
  ./usr/share/icons/hicolor/48x48/apps/molvane-velquist.png \
  ./usr/share/metainfo/org.molvane.velquist.metainfo.xml \
  ./usr/share/man/man1/mvlog.1.gz ./usr/share/man/man1/molvane-logger-sim.1.gz \
  ./usr/share/doc/molvane-velquist/copyright; do
  grep -qxF "$f" <<<"$contents" || fail "missing $f"
done
# Warnings are shown; only errors fail.
lintian --fail-on error --tag-display-limit 0 "$deb"
echo "check-package: $deb is fine"
