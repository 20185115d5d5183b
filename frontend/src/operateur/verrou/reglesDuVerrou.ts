// The exit lock's rules: where its button shows, which exit settings apply, the corner
// gesture, the PIN lock delay and the pending uploads. Pure, so that each is tried as a table.

export type Cadenas = "jamais" | "partout" | "accueil";

export type ReglagesDeSortie = {
  cadenas: Cadenas;
  quitter_avec_le_code: boolean;
  configurer_apres_le_code: boolean;
};

/** When no record is given at all. */
export const REGLAGES_DE_SORTIE_PAR_DEFAUT: ReglagesDeSortie = {
  cadenas: "accueil",
  quitter_avec_le_code: false,
  configurer_apres_le_code: true,
};

export const TAILLE_DU_COIN_PX = 88;
export const DUREE_DE_L_APPUI_LONG_MS = 1_000;
export const DEPLACEMENT_MAX_PX = 16;
export const LONGUEUR_DU_PIN = 4;

function estUnObjet(valeur: unknown): valeur is Record<string, unknown> {
  return typeof valeur === "object" && valeur !== null && !Array.isArray(valeur);
}

/** A record as given: an unknown `cadenas` counts as "accueil", a missing flag as false. */
export function lireLesReglagesDeSortie(valeur: unknown): ReglagesDeSortie | null {
  if (!estUnObjet(valeur)) return null;
  const cadenas = valeur.cadenas === "jamais" || valeur.cadenas === "partout" ? valeur.cadenas : "accueil";
  return {
    cadenas,
    quitter_avec_le_code: valeur.quitter_avec_le_code === true,
    configurer_apres_le_code: valeur.configurer_apres_le_code === true,
  };
}

const estDuBooth = (chemin: string) => chemin.startsWith("/booth/");

/** On a guest path the event's record when it has one; else the start-up record, else the default. */
export function reglagesEffectifs(chemin: string, duParcours: unknown, duDemarrage: unknown): ReglagesDeSortie {
  const parcours = lireLesReglagesDeSortie(duParcours);
  if (estDuBooth(chemin) && parcours) return parcours;
  return lireLesReglagesDeSortie(duDemarrage) ?? REGLAGES_DE_SORTIE_PAR_DEFAUT;
}

/** Whether the event code also opens the event's configuration. */
export function leCodeConfigureAussi(chemin: string, duParcours: unknown, duDemarrage: unknown): boolean {
  const parcours = lireLesReglagesDeSortie(duParcours);
  if (estDuBooth(chemin) && parcours) return parcours.configurer_apres_le_code;
  const demarrage = lireLesReglagesDeSortie(duDemarrage) ?? REGLAGES_DE_SORTIE_PAR_DEFAUT;
  if (estUnObjet(duParcours) && duParcours.configurer_apres_le_code === false) return false;
  return demarrage.configurer_apres_le_code;
}

/** Whether the lock button shows on this path. */
export function boutonVisible(cadenas: Cadenas, chemin: string): boolean {
  if (cadenas === "jamais") return false;
  const demarrage = chemin.startsWith("/startup/");
  if (cadenas === "partout") return demarrage || estDuBooth(chemin);
  return demarrage || chemin === "/booth/idle";
}

/** Whether a press at (x, y) falls in the top-right corner of a window `largeur` wide. */
export function dansLeCoin(x: number, y: number, largeur: number): boolean {
  return x >= largeur - TAILLE_DU_COIN_PX && y <= TAILLE_DU_COIN_PX;
}

export function tropDeplace(depart: { x: number; y: number }, x: number, y: number): boolean {
  return Math.hypot(x - depart.x, y - depart.y) > DEPLACEMENT_MAX_PX;
}

/** How long the engine's lock answer locks the PIN entry, in seconds (1 to 60). */
export function delaiDeVerrouillage(details: unknown): number {
  const valeur = estUnObjet(details) ? details.retry_after_s : undefined;
  if (typeof valeur !== "number" || !Number.isFinite(valeur) || valeur < 0) return 60;
  return Math.min(60, Math.max(1, Math.ceil(valeur)));
}

/** The seconds shown while locked. */
export function secondesRestantes(finMs: number, maintenantMs: number): number {
  return Math.max(1, Math.ceil((finMs - maintenantMs) / 1_000));
}

/** The pending guest sessions of the sync status; null when unknown. */
export function photosEnAttente(statut: unknown): number | null {
  if (!estUnObjet(statut)) return null;
  const valeur = "upload_sessions_pending" in statut ? statut.upload_sessions_pending : statut.uploads_pending;
  return typeof valeur === "number" && Number.isInteger(valeur) && valeur >= 0 ? valeur : null;
}

export function ilResteDesPhotos(compte: number | null): boolean {
  return compte !== null && compte > 0;
}

/** What the PIN entry keeps of a typed text: its digits, at most four. */
export function chiffresDuPin(texte: string): string {
  return texte.replace(/\D/g, "").slice(0, LONGUEUR_DU_PIN);
}

/** The set-up form's error key for a new PIN, or null to send it. */
export function erreurDuNouveauPin(nouveau: string, confirmation: string, pinDUsine: string): string | null {
  if (!/^\d{4}$/.test(nouveau)) return "pinSetup.errors.invalidFormat";
  if (nouveau === pinDUsine) return "pinSetup.errors.stillDefault";
  if (confirmation !== nouveau) return "pinSetup.errors.mismatch";
  return null;
}

/** Whether a typed event code is the current one (case ignored); never without an event. */
export function codeDeSortieValide(saisi: string, codeCourant: string): boolean {
  return codeCourant !== "" && saisi.toUpperCase() === codeCourant.toUpperCase();
}
