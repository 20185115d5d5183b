import { defineProject } from "vitest/config";

export default defineProject({
  test: {
    name: "vantor-api",
    environment: "jsdom",
    include: ["src/**/*.test.ts"],
  },
});
