// The capture modes a journey may take, in the order the mode screen shows them.
import { Camera, Film, ImagePlay, Infinity as Boucle, MessageCircle, Sparkles, Wallpaper, type LucideIcon } from "lucide-react";

interface ModeConnu {
  mode: string;
  /** The tile's label when the engine gives none, in French and in English. */
  libelle: { fr: string; en: string };
  icone: LucideIcon;
}

export const MODES_CONNUS: readonly ModeConnu[] = [
  { mode: "photo_no_ai", libelle: { fr: "Photo", en: "Photo" }, icone: Camera },
  { mode: "photo_ia", libelle: { fr: "Photo IA", en: "AI photo" }, icone: Sparkles },
  { mode: "photo_incrustation", libelle: { fr: "Incrustation photo", en: "Photo with backdrop" }, icone: Wallpaper },
  { mode: "boomerang", libelle: { fr: "Boomerang", en: "Boomerang" }, icone: Boucle },
  { mode: "gif", libelle: { fr: "GIF", en: "GIF" }, icone: ImagePlay },
  { mode: "video", libelle: { fr: "Vidéo", en: "Video" }, icone: Film },
  { mode: "video_hd", libelle: { fr: "Vidéo", en: "Video" }, icone: Film },
  { mode: "question_box", libelle: { fr: "Boîte à questions", en: "Question box" }, icone: MessageCircle },
];

/** Plain photos: no AI transformation. */
export const FAMILLE_PHOTO: ReadonlySet<string> = new Set(["photo_no_ai", "photo_incrustation"]);

const rang = (mode: string) => {
  const i = MODES_CONNUS.findIndex((m) => m.mode === mode);
  return i < 0 ? MODES_CONNUS.length : i;
};

/** The screen option `enabled_capture_modes` (default photo_ia), known modes first in table order. */
export function modesProposes(option: unknown): string[] {
  const modes = Array.isArray(option) ? option.filter((m): m is string => typeof m === "string" && m !== "") : ["photo_ia"];
  // A stable sort keeps the unknown modes in the engine's order.
  return [...new Set(modes)].sort((a, b) => rang(a) - rang(b));
}

/** The screen text "mode_<mode>" when not blank, else the table's label in the guest's language, else the mode's own name. */
export function libelleDuMode(mode: string, textes: Readonly<Record<string, string>>, langue: "fr" | "en"): string {
  const propre = textes[`mode_${mode}`];
  if (typeof propre === "string" && propre.trim() !== "") return propre;
  return MODES_CONNUS.find((m) => m.mode === mode)?.libelle[langue] ?? mode;
}

export function iconeDuMode(mode: string): LucideIcon {
  return MODES_CONNUS.find((m) => m.mode === mode)?.icone ?? Camera;
}
