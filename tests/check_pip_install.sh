#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# pip's route, offline: a virtual environment made from Debian's python3
# (its numpy and the rest seen through --system-site-packages), the package
# built into it by pip from the source tree, then the module's tests run
# against what pip installed, with nothing of the build on any path.
# tests/check_pip_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
source=$(cd "${2:?source directory}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
# A copy, so that pip's build leaves nothing in the tree.
mkdir "$work/tree"
(cd "$source" && git ls-files -z | xargs -0 cp --parents -t "$work/tree")
"$work/venv/bin/pip" install --quiet --no-build-isolation --no-index "$work/tree"
cd "$work"
env -u PYTHONPATH -u LD_LIBRARY_PATH "$work/venv/bin/python" - "$work/venv" <<'PYTHON'
import sys, psnr
assert psnr.__file__.startswith(sys.argv[1]), "imported %s, not pip's install" % psnr.__file__
PYTHON
echo "pip installed psnr $("$work/venv/bin/python" -c 'import psnr; print(psnr.__version__)') into a virtual environment"
env -u PYTHONPATH -u LD_LIBRARY_PATH PSNR_DECODING="$(sed -n 's/^PSNR_DECODING_BUILT:INTERNAL=//p' "$build/CMakeCache.txt")" \
  "$work/venv/bin/python" "$source/tests/python_module_test.py" "$build/psnr" "$source"
