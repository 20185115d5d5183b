// Entry of the kiosk page. The journal's start-up comes first, so that it sees every error
// of what follows; the rendering of the application into #root replaces the boot loader.
import "./lib/journal/amorcage";
import "./index.css";
import { demarrer } from "./app/demarrage";

// The lazy facility modules take the shell's invocation from here.
export { invoke as i } from "@pelmorane/vantor-api/core";

const racine = document.getElementById("root");
if (racine) void demarrer(racine);
