// ESLint for the pages' scripts: plain browser ES modules.
import js from "@eslint/js";

const browser = Object.fromEntries(
  [
    "window", "document", "console", "performance", "setTimeout", "clearTimeout",
    "setInterval", "clearInterval", "getComputedStyle", "MouseEvent", "Element",
    "URL", "encodeURIComponent",
  ].map((name) => [name, "readonly"]),
);

export default [
  js.configs.recommended,
  {
    files: ["**/*.js"],
    languageOptions: { ecmaVersion: 2022, sourceType: "module", globals: browser },
    rules: {
      "no-implicit-globals": "error",
      "prefer-const": "error",
      eqeqeq: "error",
    },
  },
];
