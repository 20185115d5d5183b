import { describe, expect, it } from "vitest";

import { avecCacheBuster, ratioDuMasque } from "./regles";

describe("aperçu", () => {
  it.each([
    ["http://m/api/p.jpg", "http://m/api/p.jpg?_cb=1700"],
    ["http://m/api/p.jpg?v=2", "http://m/api/p.jpg?v=2&_cb=1700"],
  ])("%s garde le même cache-buster pour la visite", (adresse, attendue) => {
    expect(avecCacheBuster(adresse, 1700)).toBe(attendue);
  });

  const masque = (mode: string | undefined, zone1: unknown) => ({
    mask_id: "m1",
    mask_info: { ...(mode ? { mode } : {}), analysis: { zone1 } },
  });
  it.each([
    ["photo IA : le cadre", masque("photo_ia", { cadre: { largeur: 1200, hauteur: 1800 }, aspect_ratio: 1.5 }), 1200 / 1800],
    ["sans mode : photo IA", masque(undefined, { cadre: { largeur: 400, hauteur: 200 } }), 2],
    ["boomerang : le rapport de la zone, jamais son cadre", masque("boomerang", { cadre: { largeur: 400, hauteur: 200 }, aspect_ratio: 0.75 }), 0.75],
    ["cadre nul : le rapport de la zone", masque("photo_no_ai", { cadre: { largeur: 0, hauteur: 200 }, aspect_ratio: 1.25 }), 1.25],
    ["ni l'un ni l'autre", masque("gif", { aspect_ratio: -1 }), null],
    ["pas de masque", { mask_id: null, mask_info: null }, null],
    ["réponse illisible", "rien", null],
  ])("%s", (_nom, reponse, attendu) => {
    expect(ratioDuMasque(reponse)).toBe(attendu);
  });
});
