import { Camera, Film } from "lucide-react";
import { describe, expect, it } from "vitest";

import { iconeDuMode, libelleDuMode, modesProposes } from "./modes";
import { libelleDeLaLangue } from "../language/langues";

describe("modes proposés", () => {
  it("dans l'ordre de la table, les inconnus après, dans leur ordre", () => {
    expect(modesProposes(["zz", "gif", "photo_no_ai", "aa", "question_box", "video"])).toEqual([
      "photo_no_ai",
      "gif",
      "video",
      "question_box",
      "zz",
      "aa",
    ]);
  });

  it("par défaut, photo IA", () => {
    expect(modesProposes(undefined)).toEqual(["photo_ia"]);
  });

  it("video et video_hd : deux tuiles « Vidéo » sauf textes propres", () => {
    expect([libelleDuMode("video", {}, "fr"), libelleDuMode("video_hd", {}, "fr")]).toEqual(["Vidéo", "Vidéo"]);
    expect([libelleDuMode("photo_ia", {}, "en"), libelleDuMode("video", {}, "en")]).toEqual(["AI photo", "Video"]);
    expect(libelleDuMode("video_hd", { mode_video_hd: "Vidéo HD" }, "en")).toBe("Vidéo HD");
    expect(libelleDuMode("video", { mode_video: "  " }, "fr")).toBe("Vidéo");
    expect(iconeDuMode("video_hd")).toBe(Film);
  });

  it("un mode inconnu : son nom, l'appareil photo", () => {
    expect(libelleDuMode("selfie_3d", {}, "fr")).toBe("selfie_3d");
    expect(iconeDuMode("selfie_3d")).toBe(Camera);
  });
});

describe("libellé d'une langue", () => {
  it.each([
    [{ code: "pt", name: "Portuguese", native_name: "" }, "Português"],
    [{ code: "sv", name: "", native_name: "" }, "SV"],
    [{ code: "sv", name: "Swedish", native_name: "" }, "Swedish"],
    [{ code: "fr", name: "French", native_name: "Français (FR)" }, "Français (FR)"],
  ])("%j → %s", (langue, attendu) => {
    expect(libelleDeLaLangue(langue)).toBe(attendu);
  });
});
