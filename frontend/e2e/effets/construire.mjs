// Builds the effects' end-to-end page with the kiosk page's own sources, into a folder of
// its own, outside the program's embedded page.
import { construireUnHarnais } from "../outils.mjs";

export const construireLeHarnais = () => construireUnHarnais(import.meta.dirname, "effets");
