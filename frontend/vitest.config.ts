import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// One run for the page and every package of the workspace: each package with its own
// vitest.config.ts is a project of its own.
export default defineConfig({
  test: {
    // A project whose tests are not found fails the run rather than passing empty.
    passWithNoTests: false,
    projects: [
      "packages/*/vitest.config.ts",
      {
        plugins: [react()],
        test: {
          name: "page",
          environment: "jsdom",
          include: ["src/**/*.test.{ts,tsx}", "outils/**/*.test.ts"],
          setupFiles: ["./vitest.preparation.ts"],
          testTimeout: 30_000,
          hookTimeout: 30_000,
        },
      },
    ],
  },
});
