#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Readies the web tests in their directory of the build tree, DIR: the page,
# built by scripts/package-web, and the driver's dependencies, as its lock
# file pins them. Usage: prepare.sh DIR
set -euo pipefail
dir=$1
"$(dirname "$0")/../../scripts/package-web" "$dir"
cd "$dir"
npm ci --no-audit --no-fund --ignore-scripts --loglevel=error
