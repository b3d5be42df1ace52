#!/usr/bin/env bash
# Installs what is missing, builds, authors the sample disc and shows where the programs are.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kvc_install_packages
kvc_build
kvc_author_sample_disc
echo "Programs:   $KVC_BUILD_DIR/bin"
ls "$KVC_BUILD_DIR/bin"
echo "Sample disc: $KVC_BUILD_DIR/discs/sample"
