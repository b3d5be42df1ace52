#!/usr/bin/env bash
# Installs what is missing, builds, authors the sample disc, shows where the programs are, and
# converts the sample disc with the command-line front end into build/converted/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kvc_install_packages
kvc_build
kvc_author_sample_disc
echo "Programs:   $KVC_BUILD_DIR/bin"
ls "$KVC_BUILD_DIR/bin"
echo "Sample disc: $KVC_BUILD_DIR/discs/sample"
echo "Converting the sample disc into $KVC_BUILD_DIR/converted/ ..."
mkdir -p "$KVC_BUILD_DIR/converted"
"$KVC_BUILD_DIR/bin/kvcindermark-cli" convert "$KVC_BUILD_DIR/discs/sample" --profile 1 \
    --output-folder "$KVC_BUILD_DIR/converted"
ls -l "$KVC_BUILD_DIR/converted"
