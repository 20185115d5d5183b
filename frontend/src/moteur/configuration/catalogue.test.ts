import { describe, expect, it } from "vitest";

import { lireLesFonds, nomDuCatalogue, titreLocalise } from "./catalogue";

describe("catalogue", () => {
  it("le nom français d'un thème connu, sinon celui du moteur", () => {
    expect(nomDuCatalogue("themes", "theme_020167388280", " FR-ca ", "Fire and ice")).toBe("Feu et glace");
    expect(nomDuCatalogue("themes", "theme_020167388280", "en", "Fire and ice")).toBe("Fire and ice");
    expect(nomDuCatalogue("themes", "theme_inconnu", "fr", 3)).toBe("");
  });

  it("fonds : doublons, id vide et entrées qui ne sont pas des objets écartés", () => {
    expect(lireLesFonds([{ id: "a", titre: 4 }, { id: "a", titre: "Deux" }, { id: "" }, "x"])).toEqual([
      { id: "a", titre: "", vignette_url: "" },
    ]);
    expect(lireLesFonds("aucun")).toEqual([]);
  });

  it.each([
    ["Plage", "fr", "Plage"],
    [{ fr: "  ", en: "Beach" }, "fr", "Beach"],
    [{ de: "Strand" }, "fr", "Strand"],
    [{ en: "Beach", fr: "Plage" }, "de", "Beach"],
    [7, "fr", ""],
  ])("titre %j en %s", (titre, langue, attendu) => {
    expect(titreLocalise(titre, langue)).toBe(attendu);
  });
});
