import { beforeEach, describe, expect, it, vi } from "vitest";

import { CLE_DE_LA_SESSION, SESSION_INITIALE, useSessionStore } from "./sessionStore";

beforeEach(() => {
  localStorage.clear();
  useSessionStore.setState({ ...SESSION_INITIALE });
});

describe("SessionStore", () => {
  it("les tirages ne deviennent jamais négatifs", () => {
    const { ajouterDesTirages, poserLesTiragesDeLaSeance } = useSessionStore.getState();
    ajouterDesTirages(2);
    ajouterDesTirages(-3);
    expect(useSessionStore.getState().tiragesDeLaSeance).toBe(2);
    poserLesTiragesDeLaSeance(-1);
    expect(useSessionStore.getState().tiragesDeLaSeance).toBe(0);
  });

  it("reset sur une séance neuve ne réveille personne ; sinon une fois, en gardant la langue", () => {
    const abonne = vi.fn();
    const arret = useSessionStore.subscribe(abonne);
    useSessionStore.getState().reset();
    expect(abonne).not.toHaveBeenCalled();
    useSessionStore.getState().setLanguage("fr");
    useSessionStore.getState().setCaptureMode("gif");
    useSessionStore.getState().setPrisesDeLaSerie(4);
    abonne.mockClear();
    useSessionStore.getState().reset();
    expect(abonne).toHaveBeenCalledTimes(1);
    expect(useSessionStore.getState()).toMatchObject({ captureMode: null, prisesDeLaSerie: null, language: "fr" });
    arret();
  });

  it("seule la langue est écrite dans le stockage, et seule elle revient", async () => {
    useSessionStore.getState().setLanguage("de");
    useSessionStore.getState().setSessionId("s1");
    expect(JSON.parse(localStorage.getItem(CLE_DE_LA_SESSION)!)).toEqual({ state: { language: "de" }, version: 0 });
    useSessionStore.setState({ ...SESSION_INITIALE });
    localStorage.setItem(CLE_DE_LA_SESSION, JSON.stringify({ state: { language: "it", sessionId: "x" }, version: 0 }));
    await useSessionStore.persist.rehydrate();
    expect(useSessionStore.getState()).toMatchObject({ language: "it", sessionId: null });
    localStorage.setItem(CLE_DE_LA_SESSION, "pas du json");
    useSessionStore.setState({ language: "" });
    await useSessionStore.persist.rehydrate();
    expect(useSessionStore.getState().language).toBe("");
  });
});
