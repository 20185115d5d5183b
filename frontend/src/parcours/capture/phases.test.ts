import { describe, expect, it } from "vitest";

import { couleurDuFlash, enTeteDeLaPhase, lireLesReglages, texteDeDuree, type Phase } from "./phases";

const textes = {
  ready_title: "Prêts ?",
  ready_subtitle: "Touchez le bouton",
  countdown_title: "Souriez",
  countdown_subtitle: "Regardez ici",
  focus_message: "Ne bougez plus",
  capturing_text: "Clic",
  recording_title: "On tourne",
  error_title: "Oups",
};

describe("en-tête par phase", () => {
  it.each<[Phase, string | null, number, string, string]>([
    ["ready", "gif", 0, "Prêts ?", "Touchez le bouton"],
    ["countdown", "gif", 3, "Souriez", "Regardez ici"],
    ["countdown", "gif", 2, "Ne bougez plus", ""],
    ["flash", "photo_ia", 1, "Ne bougez plus", ""],
    ["countdown", "video_hd", 1, "Souriez", " "],
    ["countdown", "video_hd", 3, "Souriez", "Regardez ici"],
    ["countdown", "question_box", 1, "", ""],
    ["recording", "question_box", 0, "", ""],
    ["recording", "video", 0, "On tourne", ""],
    ["review", "gif", 0, "", ""],
    ["capturing", "gif", 0, "Clic", ""],
    ["error", "gif", 0, "Oups", ""],
    ["review", "video_hd", 0, " ", " "],
  ])("%s en %s (compte %s)", (phase, mode, compte, titre, sousTitre) => {
    expect(enTeteDeLaPhase(phase, mode, compte, 2, textes)).toEqual({ titre, sousTitre });
  });
});

describe("couleur du flash", () => {
  it.each([
    ["#FFFFFF", "#0F172A", "#FFFFFF"],
    ["#333", "#fafafa", "#fafafa"],
    ["rgb(250, 250, 250)", "#000000", "rgb(250, 250, 250)"],
    ["#777777", "#0F172A", "#ffffff"],
    ["rgb(300, 0, 0)", "#ffff00cc", "#ffff00cc"],
    ["pas une couleur", "aussi", "#ffffff"],
  ])("texte %s, fond %s : %s", (texte, fond, attendue) => {
    expect(couleurDuFlash(texte, fond)).toBe(attendue);
  });
});

describe("réglages", () => {
  it("décomptes du mode d'abord, revue lue par mode, secondes hors 1-60 remises aux défauts", () => {
    const r = lireLesReglages(
      {
        countdowns_by_mode: { gif: { first: 4 } },
        countdown_next_captures: 2,
        photo_review_by_mode: { gif: "quick", video: "confirm" },
        photo_review_quick_seconds: 0,
        photo_review_auto_keep_seconds: 61,
        question_box_capture_duration_s: 30,
        recording_progress_style: "bizarre",
      },
      "gif",
      { skip_preview: "true" },
    );
    expect(r).toMatchObject({ premierDecompte: 4, decompteSuivant: 2, revue: "quick", revueRapideS: 2, revueGardeeS: 10, dureeDEnregistrementS: 10, progression: "progress_bar", sauterLApercu: false });
    expect(lireLesReglages({ photo_review_by_mode: { gif: "QUICK" }, question_box_capture_duration_s: 30 }, "question_box")).toMatchObject({ revue: "none", dureeDEnregistrementS: 30, premierDecompte: 5, decompteSuivant: 3 });
  });

  it.each([
    [0, "0s"],
    [42, "42s"],
    [59.9, "59s"],
    [60, "1:00"],
    [65, "1:05"],
  ])("%s s s'écrit %s", (s, texte) => {
    expect(texteDeDuree(s)).toBe(texte);
  });
});
