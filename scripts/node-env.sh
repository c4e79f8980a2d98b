# Sourced by scripts/setup, scripts/test and scripts/check-page: the Node.js the page
# tests and the page's checks run on. ESLint wants 20.19 or later on the 20 line, 22.13
# or later on the 22 line, or 24 and later; the browser driver wants 20 or later. Where
# the system's Node is older, scripts/setup installs the one pinned in tools/node (from
# the npm registry) and this puts it first on PATH.
# npm links no `node` command for it, so the package's own folder goes on PATH.
case $(uname -m) in
  x86_64) quillet_node_arch=x64 ;;
  aarch64) quillet_node_arch=arm64 ;;
  *) quillet_node_arch=$(uname -m) ;;
esac
quillet_node_bin="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tools/node/node_modules/node-linux-$quillet_node_arch/bin"

# Succeeds when the Node.js given (a path or a name on PATH) runs and is one the tools support.
node_supported() {
  local version
  version=$("$1" --version 2>/dev/null) || return 1
  [[ $version =~ ^v([0-9]+)\.([0-9]+)\. ]] || return 1
  local major=${BASH_REMATCH[1]} minor=${BASH_REMATCH[2]}
  ((major >= 24 || (major == 22 && minor >= 13) || (major == 20 && minor >= 19)))
}

if [[ -x $quillet_node_bin/node ]] && [[ ":$PATH:" != *":$quillet_node_bin:"* ]]; then
  export PATH="$quillet_node_bin:$PATH"
fi
