import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { tailleDuPaquet } from "./outils/tailleDuPaquet";
import { styleDeLaBorne } from "./outils/styleDeLaBorne";

// The build lands in dist/, which the program embeds; the development server answers on
// the address kept in the built-in configuration.
export default defineConfig({
  plugins: [react(), tailwindcss(), styleDeLaBorne(), tailleDuPaquet()],
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
    // The main script is one module holding the whole application, by design.
    chunkSizeWarningLimit: 1300,
  },
});
