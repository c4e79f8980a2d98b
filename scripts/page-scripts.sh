# Sourced by scripts/check-page and scripts/format: the page's scripts, its tests and
# its benchmarks, which ESLint checks and Prettier formats.
page_scripts=("ui/**/*.js" "desktop/page/*.js" "tests/e2e/**/*.mjs" "bench/**/*.mjs")
prettier() {
  node node_modules/prettier/bin/prettier.cjs --log-level warn "$@" "${page_scripts[@]}"
}
