// The page's scripts are classic scripts sharing the window's globals; the tests and
// benchmarks are modules run by Node.
import js from "@eslint/js";
import globals from "globals";

export default [
  { ignores: ["build/**", "node_modules/**"] },
  js.configs.recommended,
  {
    rules: {
      // `catch (_)` is the house's way of saying the failure itself does not matter.
      "no-unused-vars": ["error", { caughtErrorsIgnorePattern: "^_$" }],
    },
  },
  {
    files: ["ui/**/*.js", "desktop/page/*.js"],
    languageOptions: {
      sourceType: "script",
      ecmaVersion: 2022,
      globals: { ...globals.browser },
    },
  },
  {
    files: ["tests/e2e/**/*.mjs", "bench/**/*.mjs"],
    languageOptions: {
      sourceType: "module",
      ecmaVersion: 2022,
      globals: { ...globals.node, ...globals.browser },
    },
  },
];
