#!/usr/bin/env bash
# Pictures of the window under Xvfb, at 96 dpi and at twice that scale, for
# docs/ (after a build: bash scripts/test.sh or scripts/run.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

shot() { xvfb-run -a -s '-screen 0 1024x768x24' build/ombrel-screenshot "$1"; }
shot docs/window-96dpi.png
QT_SCALE_FACTOR=2 shot docs/window-2x.png
