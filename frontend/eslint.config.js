// Lint of the page and its packages, run by scripts/test with no warning allowed: the
// TypeScript rules read the types (a floating promise, an unsafe any), the React hooks rules
// catch what breaks rendering (a ref written during render, a hook under a condition).
import js from "@eslint/js";
import { defineConfig, globalIgnores } from "eslint/config";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

/** A relative import that reaches one of these folders of src/, refused to `qui`. */
function versLeHaut(dossiers, qui) {
  return {
    regex: `^(\\.\\./)+(${dossiers.join("|")})/`,
    message: `import refusé : ${qui} n'importe rien de ${dossiers.map((d) => d + "/").join(", ")} (les imports vont du haut de la page vers le socle)`,
  };
}

export default defineConfig([
  globalIgnores(["dist/", "node_modules/", "packages/*/node_modules/"]),
  {
    files: ["**/*.{ts,tsx}"],
    extends: [js.configs.recommended, tseslint.configs.recommendedTypeChecked, reactHooks.configs.flat.recommended],
    languageOptions: {
      globals: globals.browser,
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    rules: {
      // A name that starts with "_" is there on purpose (a callback's unused argument).
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
      // An async function without await is how a function turns what it throws into a rejection.
      "@typescript-eslint/require-await": "off",
    },
  },
  {
    // The shell's bridge rejects with the command's error text, not an Error: its stand-in and
    // the tests do as it does. Asymmetric matchers (expect.any) are typed any.
    files: ["**/*.test.{ts,tsx}", "packages/vantor-api/src/pontFactice.ts"],
    rules: {
      "@typescript-eslint/only-throw-error": "off",
      "@typescript-eslint/prefer-promise-reject-errors": "off",
      "@typescript-eslint/no-unsafe-assignment": "off",
    },
  },
  // The page's imports run one way, from the top (boot and router) to the ground that every
  // screen uses: app/ → operateur/, parcours/ → commerce-et-effets/ → moteur/, lib/, socle/.
  // An import that goes up fails here.
  {
    files: ["src/socle/**", "src/moteur/**", "src/lib/**"],
    rules: {
      "no-restricted-imports": ["error", { patterns: [versLeHaut(["app", "operateur", "parcours", "commerce-et-effets"], "le socle")] }],
    },
  },
  {
    files: ["src/commerce-et-effets/**"],
    rules: {
      "no-restricted-imports": ["error", { patterns: [versLeHaut(["app", "operateur", "parcours"], "commerce-et-effets/")] }],
    },
  },
  {
    files: ["src/operateur/**", "src/parcours/**"],
    rules: {
      "no-restricted-imports": ["error", { patterns: [versLeHaut(["app"], "une page ou un écran")] }],
    },
  },
  {
    // The boot module runs before anything else of the page: it must not pull the engine
    // client (axios, the API groups) ahead of the journal, whose failures it would not see.
    files: ["src/lib/journal/amorcage.ts"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          paths: [{ name: "@pelmorane/port-moteur", message: "le journal démarre avant le client du moteur : @pelmorane/port-moteur/journal" }],
          patterns: [
            { group: ["../../app/*", "../../socle/*", "../../parcours/*", "../../commerce-et-effets/*"], message: "rien de l'application avant le journal" },
          ],
        },
      ],
    },
  },
  {
    files: ["**/*.{js,mjs}"],
    extends: [js.configs.recommended],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
]);
