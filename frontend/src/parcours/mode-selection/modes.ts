// The capture modes a journey may take, in the order the mode screen shows them.
import { Camera, Film, ImagePlay, Infinity as Boucle, MessageCircle, Sparkles, Wallpaper, type LucideIcon } from "lucide-react";

interface ModeConnu {
  mode: string;
  libelle: string;
  icone: LucideIcon;
}

export const MODES_CONNUS: readonly ModeConnu[] = [
  { mode: "photo_no_ai", libelle: "Photo", icone: Camera },
  { mode: "photo_ia", libelle: "Photo IA", icone: Sparkles },
  { mode: "photo_incrustation", libelle: "Incrustation photo", icone: Wallpaper },
  { mode: "boomerang", libelle: "Boomerang", icone: Boucle },
  { mode: "gif", libelle: "GIF", icone: ImagePlay },
  { mode: "video", libelle: "Vidéo", icone: Film },
  { mode: "video_hd", libelle: "Vidéo", icone: Film },
  { mode: "question_box", libelle: "Boîte à questions", icone: MessageCircle },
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

/** The screen text "mode_<mode>" when not blank, else the table's label, else the mode's own name. */
export function libelleDuMode(mode: string, textes: Readonly<Record<string, string>>): string {
  const propre = textes[`mode_${mode}`];
  if (typeof propre === "string" && propre.trim() !== "") return propre;
  return MODES_CONNUS.find((m) => m.mode === mode)?.libelle ?? mode;
}

export function iconeDuMode(mode: string): LucideIcon {
  return MODES_CONNUS.find((m) => m.mode === mode)?.icone ?? Camera;
}
