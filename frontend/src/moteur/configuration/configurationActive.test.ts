// The runtime record as the screens see it: built-in values wherever the engine's answer is
// missing or of another type, and the route tables both ways.
import { describe, expect, it } from "vitest";

import {
  LANGUES_INTEGREES,
  delaiDeLEcran,
  lireLaConfigurationActive,
  resoudreLEcran,
  textesDeLEcran,
} from "./configurationActive";
import { ecranDeLaRoute, ecranDuSegment, routeDeLEcran, ScreenId } from "./ecrans";

const lire = (reponse: unknown) => lireLaConfigurationActive(reponse).configuration;

describe("lecture de la réponse du moteur", () => {
  it("une réponse sans config laisse chaque écran sur ses textes, couleurs et délais intégrés", () => {
    const { config, screens, availableLanguages, boothMode, defaultLanguage, themes } = lire({});
    expect(config).toBeNull();
    expect(screens).toEqual([]);
    expect(themes).toEqual([]);
    expect(availableLanguages).toEqual(LANGUES_INTEGREES);
    expect([boothMode, defaultLanguage]).toEqual(["multilingual", "fr"]);
    const paiement = resoudreLEcran("payment", undefined, config);
    expect(paiement.texts.title).toBe("Paiement");
    expect(paiement.timeout_seconds).toBe(180);
    expect([paiement.background_color, paiement.text_color, paiement.font_family, paiement.accent_color]).toEqual([
      "#0F172A",
      "#FFFFFF",
      "Inter",
      "#8b5cf6",
    ]);
  });

  it.each([
    ["un texte à la place de l'objet", "n'importe quoi"],
    ["une liste", [1, 2]],
    ["null", null],
  ])("%s : la configuration vide, sans exception", (_cas, reponse) => {
    const { configuration } = lireLaConfigurationActive(reponse);
    expect(configuration.config).toBeNull();
    expect(configuration.availableLanguages.map((l) => l.code)).toEqual(["fr", "en"]);
  });

  it("les champs d'un autre type sont écartés un à un et nommés, le reste est gardé", () => {
    const { configuration, ecartes } = lireLaConfigurationActive({
      config: {
        global_accent_color: 42,
        screens: [
          7,
          { screen_id: "results", texts: { title: "Bravo", subtitle: 3 }, timeout_seconds: "long", options: [1], allow_back: "oui" },
          { screen_id: "ecran_fantome", texts: { title: "?" } },
          { texts: {} },
        ],
      },
      themes: [{ id: "t1" }, "t2"],
      available_languages: [{ code: "de", name: "German" }, { name: "sans code" }],
      booth_mode: 3,
      default_language: null,
    });
    expect(ecartes).toEqual([
      "config.screens[0]",
      "config.screens[1].texts.subtitle",
      "config.screens[1].options",
      "config.screens[1].timeout_seconds",
      "config.screens[1].allow_back",
      "config.screens[2].screen_id (ecran_fantome)",
      "config.screens[3]",
      "themes[1]",
      "available_languages[1]",
      "booth_mode",
    ]);
    const resultats = configuration.screens.find((e) => e.screen_id === "results");
    expect(resultats).toEqual({ screen_id: "results", texts: { title: "Bravo" } });
    const resolu = resoudreLEcran("results", resultats, configuration.config);
    expect(resolu.timeout_seconds).toBe(120);
    expect(resolu.accent_color).toBe("#8b5cf6");
    expect(resolu.allow_back).toBe(true);
    expect(textesDeLEcran("results", resultats, "fr")).toMatchObject({ title: "Bravo", subtitle: "Partagez votre chef-d'œuvre" });
    expect(configuration.themes).toEqual([{ id: "t1" }]);
    expect(configuration.availableLanguages).toEqual([{ code: "de", name: "German", native_name: "", flag: "" }]);
    expect(configuration.boothMode).toBe("multilingual");
    expect(configuration.defaultLanguage).toBe("fr");
  });

  it("une couleur ou une police hostile compte comme absente, à chaque niveau, et chacune est nommée", () => {
    const injection = "red, transparent)}*{visibility:hidden!important}";
    const { configuration, refuses } = lireLaConfigurationActive({
      config: {
        global_accent_color: injection,
        global_text_color: "  #111111 ",
        global_background_color: "url(http://ailleurs.example/fond.png)",
        global_font_family: 'Inter"; } * { display: none',
        screens: [
          {
            screen_id: "idle",
            accent_color: "var(--x)",
            text_color: "",
            background_color: "#222",
            font_family: "Playfair Display",
            options: { welcome_text_color: "red;}", title_color: "hsl(0, 0%, 50%)", title_font: "x{}", show_texts: true },
          },
          { screen_id: "capture", accent_color: "#00ff00", font_family: "a\\62 c" },
        ],
      },
    });
    expect(refuses).toEqual([
      { champ: "config.global_background_color", valeur: "url(http://ailleurs.example/fond.png)" },
      { champ: "config.global_accent_color", valeur: injection },
      { champ: "config.global_font_family", valeur: 'Inter"; } * { display: none' },
      { champ: "config.screens[0].accent_color", valeur: "var(--x)" },
      { champ: "config.screens[0].options.welcome_text_color", valeur: "red;}" },
      { champ: "config.screens[0].options.title_font", valeur: "x{}" },
      { champ: "config.screens[1].font_family", valeur: "a\\62 c" },
    ]);
    const { config, screens } = configuration;
    expect(config).toMatchObject({ global_text_color: "#111111" });
    expect(config).not.toHaveProperty("global_accent_color");
    expect(config).not.toHaveProperty("global_background_color");
    expect(config).not.toHaveProperty("global_font_family");
    const accueil = resoudreLEcran("idle", screens[0], config);
    expect([accueil.accent_color, accueil.text_color, accueil.background_color, accueil.font_family]).toEqual([
      "#8b5cf6",
      "#111111",
      "#222",
      "Playfair Display",
    ]);
    expect(accueil.options).toEqual({ title_color: "hsl(0, 0%, 50%)", show_texts: true });
    const capture = resoudreLEcran("capture", screens[1], config);
    expect([capture.accent_color, capture.font_family]).toEqual(["#00ff00", "Inter"]);
  });

  it("config.screens absent ou illisible : aucun écran, la config gardée pour ses autres clés", () => {
    const { configuration, ecartes } = lireLaConfigurationActive({ config: { screens: "idle", event_id: "e1" } });
    expect(configuration.screens).toEqual([]);
    expect(configuration.config?.event_id).toBe("e1");
    expect(ecartes).toEqual(["config.screens"]);
  });
});

describe("écran résolu", () => {
  const config = { global_accent_color: "", global_text_color: "#111111", global_background_color: "#222222" };

  it("un accent global vide compte pour absent ; l'écran l'emporte sur le global", () => {
    expect(resoudreLEcran("capture", { screen_id: "capture" }, config).accent_color).toBe("#8b5cf6");
    expect(resoudreLEcran("capture", { screen_id: "capture", accent_color: "#00ff00" }, config).accent_color).toBe("#00ff00");
    expect(resoudreLEcran("capture", { screen_id: "capture", text_color: "" }, config).text_color).toBe("#111111");
    expect(resoudreLEcran("capture", undefined, config).background_color).toBe("#222222");
  });

  it("les textes du moteur couvrent les intégrés clé par clé", () => {
    const textes = textesDeLEcran("idle", { screen_id: "idle", texts: { title: "Hello" } }, "fr");
    expect(textes.title).toBe("Hello");
    expect(textes.subtitle).toBe("Touchez l'écran pour commencer");
    expect(textes.button_back).toBe("Retour");
  });

  it.each([
    ["results", { screen_id: "results", timeout_seconds: 15 }, false, 15],
    ["results", { screen_id: "results" }, false, 120],
    ["results", undefined, false, 120],
    ["results", { screen_id: "results", timeout_seconds: 15 }, true, 0],
    ["capture", undefined, true, 0],
    ["inconnu", undefined, false, 0],
  ])("délai de %s (%j, chargement %s) → %i", (ecran, enregistrement, chargement, attendu) => {
    expect(delaiDeLEcran(ecran, enregistrement, chargement)).toBe(attendu);
  });
});

describe("routes du booth", () => {
  it.each([
    ["/booth", "idle"],
    ["/booth/idle", "idle"],
    ["/booth/themes", "prompt_selection"],
    ["/booth/fonds/", "background_selection"],
    ["/booth/video-confirm", "video_confirmation"],
    ["/booth/nulle-part", "idle"],
    ["/startup/event-code", "idle"],
  ])("%s → %s", (chemin, ecran) => {
    expect(ecranDeLaRoute(chemin)).toBe(ecran);
  });

  it("chaque écran a sa route, souvenirs et remerciement du don passent par les résultats", () => {
    for (const ecran of Object.values(ScreenId)) {
      const route = routeDeLEcran(ecran);
      expect(route, ecran).toMatch(/^\/booth\//);
      if (ecran !== "souvenirs" && ecran !== "donation_thanks") expect(ecranDeLaRoute(route!)).toBe(ecran);
    }
    expect(routeDeLEcran("souvenirs")).toBe("/booth/results");
    expect(routeDeLEcran("donation_thanks")).toBe("/booth/results");
    expect(routeDeLEcran("ecran_fantome")).toBeNull();
  });

  it.each([
    ["themes", "prompt_selection"],
    ["email", "email_input"],
    ["capture", "capture"],
    ["booth", "booth"],
    ["inconnu", "inconnu"],
  ])("segment %s → %s", (segment, ecran) => {
    expect(ecranDuSegment(segment)).toBe(ecran);
  });
});
