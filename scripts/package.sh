#!/usr/bin/env bash
# Builds the Debian package build/package/kvcindermark_<version>_<arch>.deb (installing what the
# build needs when it is missing, like main.sh). Install it with
#   sudo apt-get install ./build/package/kvcindermark_*.deb
# With --check, the package is also unpacked into a throw-away root and its layout verified: the
# programs in usr/lib/kvcindermark/ with their read-only files, the links in usr/bin/, the desktop
# entry, the AppStream data, the icons, no run path into the build tree, and kvcindermark-cli
# running from usr/bin/ with its log in the XDG state folder and nothing written beside it.
# The machine's own installation is never touched.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

check=0
for arg in "$@"; do
    case "$arg" in
    --check) check=1 ;;
    -h | --help)
        sed -n '2,9p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *)
        echo "package.sh: unknown option $arg (try --help)" >&2
        exit 2
        ;;
    esac
done

kvc_install_packages
kvc_build
package_dir="$KVC_BUILD_DIR/package"
rm -f "$package_dir"/kvcindermark_*.deb
(cd "$KVC_BUILD_DIR" && cpack -G DEB)
deb=$(ls "$package_dir"/kvcindermark_*.deb)
echo "Package: $deb"
((check)) || exit 0

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

scratch=$(mktemp -d)
trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT
root="$scratch/root"
dpkg -x "$deb" "$root"
program="$root/usr/lib/kvcindermark"

# What the package declares.
fields=$(dpkg-deb -f "$deb" Package Version Architecture Section Homepage Maintainer Depends)
echo "$fields"
for wanted in "Package: kvcindermark" "Section: video" "Homepage: " "Maintainer: " "qt6-qpa-plugins" \
    "libqt6svg6" "libavcodec" "libdvdnav" "libqt6core6"; do
    grep -q "$wanted" <<<"$fields" || fail "control fields lack '$wanted'"
done
dpkg-deb -f "$deb" Description | grep -q libdvd-pkg || fail "the description does not mention libdvd-pkg"

# The layout.
for exe in kvcindermark kvcindermark-cli ZUZuv; do
    [[ -f "$program/$exe" && -x "$program/$exe" ]] || fail "usr/lib/kvcindermark/$exe missing or not executable"
done
for file in link.ini installed.ini profile/ProfileConfig.xml share/applications/kvcindermark.desktop \
    share/metainfo/org.kvcindermark.KVCindermark.metainfo.xml; do
    case "$file" in
    share/*) path="$root/usr/$file" ;;
    *) path="$program/$file" ;;
    esac
    [[ -s "$path" ]] || fail "${path#"$root"/} missing"
done
for link in kvcindermark kvcindermark-cli; do
    target=$(readlink "$root/usr/bin/$link" || true)
    [[ "$target" == "../lib/kvcindermark/$link" ]] || fail "usr/bin/$link is not the relative link into usr/lib/kvcindermark/ (is '$target')"
    [[ -x "$root/usr/bin/$link" ]] || fail "usr/bin/$link does not lead to a program"
done
# What the build made must be in the package too.
for swf in flv_player.swf swf_player.swf; do
    [[ ! -f "$KVC_BUILD_DIR/bin/$swf" || -f "$program/$swf" ]] || fail "$swf built but not packaged"
done
[[ ! -d "$KVC_BUILD_DIR/bin/help" || -d "$program/help" ]] || fail "help/ built but not packaged"
[[ ! -f "$KVC_ROOT/app/res/icons/kvcindermark.svg" || -f "$root/usr/share/icons/hicolor/scalable/apps/kvcindermark.svg" ]] ||
    fail "the scalable icon is not packaged"
for png in "$KVC_BUILD_DIR"/icons/hicolor/*/apps/kvcindermark.png; do
    [[ -f "$png" ]] || continue
    size=$(basename "$(dirname "$(dirname "$png")")")
    [[ -f "$root/usr/share/icons/hicolor/$size/apps/kvcindermark.png" ]] || fail "the $size icon is not packaged"
done
leftovers=$(find "$root" \( -name Settings.ini -o -name Log -o -name kv.drp -o -name '*.a' \) -print)
[[ -z "$leftovers" ]] || fail "run-time or build files packaged: $leftovers"

# Entries the desktop and the software centres read.
desktop="$root/usr/share/applications/kvcindermark.desktop"
for key in "Type=Application" "Name=KV Cindermark" "GenericName=DVD Converter" "Exec=kvcindermark %f" \
    "Icon=kvcindermark" "Categories=AudioVideo;Video;AudioVideoEditing;"; do
    grep -qxF "$key" "$desktop" || fail "the desktop entry lacks '$key'"
done
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
fi
metainfo="$root/usr/share/metainfo/org.kvcindermark.KVCindermark.metainfo.xml"
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the AppStream data"
else
    xmllint --noout "$metainfo" || fail "the AppStream data is not well-formed XML"
fi

# No run path: the build tree must not follow the programs.
for exe in "$program"/kvcindermark "$program"/kvcindermark-cli "$program"/ZUZuv; do
    [[ -f "$exe" ]] || continue
    if readelf -d "$exe" | grep -qE 'RPATH|RUNPATH'; then
        fail "${exe#"$root"/} carries a run path: $(readelf -d "$exe" | grep -E 'RPATH|RUNPATH')"
    fi
done

# The unpacked command line runs from usr/bin and writes only into the XDG folders. As root the
# marker makes the root-owned folder read-only for the programs; another user cannot write it.
if [[ -x "$root/usr/bin/kvcindermark-cli" ]]; then
    [[ $(id -u) -eq 0 ]] || chmod -R a-w "$program"
    before=$(find "$program" | sort)
    home="$scratch/home"
    mkdir -p "$home"
    if ! HOME="$home" XDG_CONFIG_HOME="" XDG_STATE_HOME="" "$root/usr/bin/kvcindermark-cli" profiles >"$scratch/profiles.txt"; then
        fail "usr/bin/kvcindermark-cli profiles failed"
    fi
    grep -q "MP4 - H.264 Video" "$scratch/profiles.txt" || fail "kvcindermark-cli profiles did not list the catalogue"
    [[ -s "$home/.local/state/kvcindermark/Log/ZUZuv.txt" ]] || fail "no log in ~/.local/state/kvcindermark/Log/"
    [[ "$(find "$program" | sort)" == "$before" ]] || fail "the program wrote into usr/lib/kvcindermark/"
fi

if ((failures)); then
    echo "$failures check(s) failed for $deb" >&2
    exit 1
fi
echo "All package checks passed for $deb"
