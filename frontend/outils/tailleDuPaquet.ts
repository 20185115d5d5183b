// Prints the weight of the built page: the kiosk loads it on every start, so its main
// script, style sheet and lazy modules are shown raw and as stored (Brotli, 22-bit window).
import { brotliCompressSync, constants } from "node:zlib";
import type { Plugin } from "vite";

function ko(octets: number): string {
  return (octets / 1024).toFixed(1).padStart(9) + " ko";
}

export function tailleDuPaquet(): Plugin {
  return {
    name: "pelmorane-taille-du-paquet",
    apply: "build",
    enforce: "post",
    writeBundle(_options, paquet) {
      const lignes: { role: string; nom: string; brut: number; brotli: number }[] = [];
      for (const sortie of Object.values(paquet)) {
        const contenu = sortie.type === "chunk" ? sortie.code : sortie.source;
        const octets = typeof contenu === "string" ? Buffer.from(contenu) : Buffer.from(contenu);
        let role: string;
        if (sortie.type === "chunk") role = sortie.isEntry ? "script principal" : sortie.isDynamicEntry ? "module différé" : "module partagé";
        else if (sortie.fileName.endsWith(".css")) role = "feuille de style";
        else if (sortie.fileName.endsWith(".html")) role = "page de démarrage";
        else continue;
        const brotli = brotliCompressSync(octets, {
          params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_LGWIN]: 22 },
        }).length;
        lignes.push({ role, nom: sortie.fileName, brut: octets.length, brotli });
      }
      const ordre = ["page de démarrage", "script principal", "feuille de style", "module partagé", "module différé"];
      lignes.sort((a, b) => ordre.indexOf(a.role) - ordre.indexOf(b.role) || a.nom.localeCompare(b.nom));
      const texte = ["", "Poids de la page (brut / Brotli) :"];
      for (const l of lignes) texte.push(`  ${l.role.padEnd(18)} ${l.nom.padEnd(34)} ${ko(l.brut)} ${ko(l.brotli)}`);
      const total = lignes.reduce((s, l) => ({ brut: s.brut + l.brut, brotli: s.brotli + l.brotli }), { brut: 0, brotli: 0 });
      texte.push(`  ${"total".padEnd(18)} ${"".padEnd(34)} ${ko(total.brut)} ${ko(total.brotli)}`);
      console.log(texte.join("\n"));
    },
  };
}
