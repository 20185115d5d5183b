import { describe, expect, it } from "vitest";

import { classesDeLaQuestionSeule, classesDUneQuestionDeLaGrille } from "../question/EcranDesQuestions";
import { clesDistinctes, hauteurSousLaVignette } from "./GrilleDImages";

describe("tuiles en image", () => {
  it("des ids répétés donnent des clés distinctes", () => {
    expect(clesDistinctes(["a", "b", "a", "a"])).toEqual(["a", "b", "a~1", "a~2"]);
  });

  it.each([
    [false, true, 16, 0],
    [true, false, 16, 44],
    [true, false, 24, 54],
    [true, true, 16, 64],
    [true, true, 20, 70],
  ])("noms %s, description %s, police %i px : %i px sous la tuile", (noms, description, police, attendu) => {
    expect(hauteurSousLaVignette(noms, description, police)).toBe(attendu);
  });
});

describe("taille du texte des questions", () => {
  it("une question seule de 121 caractères est plus petite qu'une de 120", () => {
    expect(classesDeLaQuestionSeule("q".repeat(121))).toContain("1.5rem");
    expect(classesDeLaQuestionSeule("q".repeat(120))).toContain("1.875rem");
  });

  it("dans la grille, le seuil est de 80 caractères", () => {
    expect(classesDUneQuestionDeLaGrille("q".repeat(81))).toBe("text-[1.125rem]");
    expect(classesDUneQuestionDeLaGrille("q".repeat(80))).toBe("text-[1.5rem]");
  });
});
