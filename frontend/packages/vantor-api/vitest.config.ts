import { defineProject } from "vitest/config";

export default defineProject({
  test: {
    name: "vantor-api",
    environment: "jsdom",
    include: ["src/**/*.test.ts"],
    setupFiles: ["../../vitest.preparation.ts"],
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
