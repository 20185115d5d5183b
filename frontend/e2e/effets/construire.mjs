// Builds the effects' end-to-end page with the kiosk page's own sources, into a folder of
// its own, outside the program's embedded page.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { build } from "vite";
import react from "@vitejs/plugin-react";

export async function construireLeHarnais() {
  const sortie = mkdtempSync(join(tmpdir(), "pelmorane-harnais-effets-"));
  await build({
    configFile: false,
    root: import.meta.dirname,
    base: "/",
    logLevel: "warn",
    plugins: [react()],
    build: { outDir: sortie, emptyOutDir: true, minify: false, reportCompressedSize: false },
  });
  return sortie;
}
