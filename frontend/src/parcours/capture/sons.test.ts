import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { adresseDeLaMusique, creerLaMusique } from "./musiquePendantLaPrise";
import { creerUnLecteur } from "./sonsDeLaPrise";

describe("sons et musique de la prise", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("sans son de déclencheur, la prise est muette et rien n'est journalisé", () => {
    const journal = vi.spyOn(console, "warn");
    for (const adresse of [null, undefined, "", "   "]) creerUnLecteur(adresse).jouer();
    expect(journal).not.toHaveBeenCalled();
  });

  it("la musique s'éteint de 1 au silence en 20 pas de 50 ms, puis revient au départ", () => {
    const audio = { volume: 1, currentTime: 12, loop: false, preload: "", paused: false, play: vi.fn(async () => {}), pause: vi.fn() };
    const musique = creerLaMusique("http://moteur/musique.mp3", () => audio as unknown as HTMLAudioElement);
    musique.demarrer();
    expect(audio).toMatchObject({ loop: true, volume: 1, currentTime: 0 });
    musique.fondu();
    musique.fondu();
    vi.advanceTimersByTime(19 * 50);
    expect(audio.volume).toBeCloseTo(0.05);
    expect(audio.pause).not.toHaveBeenCalled();
    vi.advanceTimersByTime(50);
    expect(audio.pause).toHaveBeenCalledTimes(1);
    expect(audio.volume).toBe(1);
    vi.advanceTimersByTime(500);
    expect(audio.pause).toHaveBeenCalledTimes(1);
  });

  it.each([
    [{ video_music_during_capture: true, video_music_during_capture_url: "/m.mp3" }, "video", true],
    [{ video_music_during_capture: true, video_music_during_capture_url: "/m.mp3" }, "gif", false],
    [{ video_music_during_capture: "true", video_music_during_capture_url: "/m.mp3" }, "video_hd", false],
    [{ video_music_during_capture: true, video_music_during_capture_url: " " }, "video", false],
  ])("musique pour %j en %s : %s", (options, mode, attendue) => {
    expect(adresseDeLaMusique(options, mode) !== null).toBe(attendue);
  });
});
