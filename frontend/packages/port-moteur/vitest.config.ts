import { defineProject } from "vitest/config";

export default defineProject({
  test: {
    name: "port-moteur",
    environment: "node",
    include: ["src/**/*.test.ts"],
  },
});
