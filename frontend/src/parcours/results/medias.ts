// The media the results screen shows: from the generation result when there is a job, else
// from what the session kept.
import { resoudreLUrlDuMoteur } from "@pelmorane/port-moteur";

import type { CaptureMode } from "../../moteur/sessionStore";

export type GenreDeMedia = "original" | "transformed" | "video";

export interface MediaDuResultat {
  id: GenreDeMedia;
  type: GenreDeMedia;
  url: string;
  label: string;
  canPrint: boolean;
  gifUrl?: string;
  lectureUrl?: string;
  debutDeLaCapture?: number;
}

export interface LibellesDesMedias {
  original: string;
  transformed: string;
  video: string;
}

export interface ChoixDesMedias {
  showOriginal: boolean;
  showTransformed: boolean;
  showVideo: boolean;
}

const MODES_VIDEO: ReadonlySet<string | null> = new Set(["video", "video_hd", "question_box"]);

const texte = (valeur: unknown): string | null => (typeof valeur === "string" && valeur !== "" ? valeur : null);

export type LectureDuResultat =
  | { medias: MediaDuResultat[]; incrustation: { ok: boolean; code: string | null } | null }
  | { erreur: "loading_error" };

/**
 * `versFichierLocal` turns a path of the kiosk into an address of the shell's asset
 * protocol; it throws (or gives null) outside the shell.
 */
export function mediasDuResultat(
  resultat: unknown,
  mode: CaptureMode | null,
  choix: ChoixDesMedias,
  libelles: LibellesDesMedias,
  versFichierLocal: (chemin: string) => string | null,
): LectureDuResultat {
  if (typeof resultat !== "object" || resultat === null) return { erreur: "loading_error" };
  const r = resultat as Record<string, unknown>;
  if (!["photo_original_url", "photo_transformed_url", "video_url", "gif_url", "video_path"].some((cle) => texte(r[cle])))
    return { erreur: "loading_error" };

  let incrustation: { ok: boolean; code: string | null } | null = null;
  if (mode === "photo_incrustation" && typeof r.incrustation === "object" && r.incrustation !== null) {
    const i = r.incrustation as Record<string, unknown>;
    if (typeof i.ok === "boolean") incrustation = { ok: i.ok, code: texte(i.code) };
  }

  const local = (chemin: string | null): string | null => {
    if (!chemin) return null;
    try {
      return versFichierLocal(chemin);
    } catch {
      return null;
    }
  };

  const medias: MediaDuResultat[] = [];
  const montrerOriginal = typeof r.show_original === "boolean" ? r.show_original : choix.showOriginal;
  const original = resoudreLUrlDuMoteur(texte(r.photo_original_url));
  if (montrerOriginal && original) medias.push({ id: "original", type: "original", url: original, label: libelles.original, canPrint: true });
  const transformee = resoudreLUrlDuMoteur(texte(r.photo_transformed_url));
  if (choix.showTransformed && transformee)
    medias.push({ id: "transformed", type: "transformed", url: transformee, label: libelles.transformed, canPrint: true });
  if ((choix.showVideo || mode === "video" || mode === "question_box") && r.has_video === true) {
    const url = local(texte(r.video_path)) ?? resoudreLUrlDuMoteur(texte(r.video_url));
    if (url) {
      const media: MediaDuResultat = { id: "video", type: "video", url, label: libelles.video, canPrint: false };
      const gif = resoudreLUrlDuMoteur(texte(r.gif_url));
      if (gif) media.gifUrl = gif;
      const complete = local(texte(r.video_complete_path));
      if (complete) media.lectureUrl = complete;
      if (typeof r.debut_de_la_capture_s === "number" && Number.isFinite(r.debut_de_la_capture_s)) media.debutDeLaCapture = r.debut_de_la_capture_s;
      medias.push(media);
    }
  }
  if (MODES_VIDEO.has(mode) && !medias.some((m) => m.type === "video")) return { erreur: "loading_error" };
  return { medias, incrustation };
}

export function mediasDeLaSession(
  session: { capturedPhotoUrl: string | null; generatedPhotoUrl: string | null; generatedVideoUrl: string | null },
  choix: ChoixDesMedias,
  libelles: LibellesDesMedias,
): MediaDuResultat[] {
  const medias: MediaDuResultat[] = [];
  const { capturedPhotoUrl: prise, generatedPhotoUrl: photo, generatedVideoUrl: video } = session;
  if ((choix.showOriginal || (!photo && !video)) && prise)
    medias.push({ id: "original", type: "original", url: prise, label: libelles.original, canPrint: true });
  if (choix.showTransformed && photo) medias.push({ id: "transformed", type: "transformed", url: photo, label: libelles.transformed, canPrint: true });
  if (choix.showVideo && video) medias.push({ id: "video", type: "video", url: video, label: libelles.video, canPrint: false });
  return medias;
}
