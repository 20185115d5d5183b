// What the event pages decide without the engine: the code's form, which events the list
// shows, an event's period, its card's initials, disc colour and status badge.

/** Six digits, or three capital letters then three digits. */
export const FORME_DU_CODE = /^([0-9]{6}|[A-Z]{3}[0-9]{3})$/;

export function codeValide(code: string): boolean {
  return FORME_DU_CODE.test(code);
}

/** An event as the engine lists it; only these fields are read. */
export type Evenement = {
  id: string;
  name?: string;
  client?: string | null;
  status?: string | null;
  event_code?: string | null;
  code_provisoire?: boolean;
  thumbnail_url?: string | null;
  start_date?: string | null;
  end_date?: string | null;
  created_at?: string | null;
};

export type Periode = "upcoming" | "ongoing" | "past" | "no_date";

export const STATUTS_PAR_DEFAUT = ["active", "ready"];
export const PERIODES_PAR_DEFAUT: Periode[] = ["upcoming", "ongoing", "past", "no_date"];

/** Drafts and events being prepared are all "ready" on the list, in the filter and on the card. */
export function statutDeLaListe(statut: string | null | undefined): string | null {
  if (statut === undefined || statut === null || statut === "") return null;
  return statut === "draft" || statut === "brouillon" || statut === "in_progress" ? "ready" : statut;
}

function instant(texte: string | null | undefined): number | null {
  if (typeof texte !== "string" || texte === "") return null;
  const t = new Date(texte).getTime();
  return Number.isNaN(t) ? null : t;
}

/** A start date alone lasts one calendar day; an end date alone is no date at all. */
export function periodeDe(evenement: Pick<Evenement, "start_date" | "end_date">, maintenant: Date): Periode {
  const debut = instant(evenement.start_date);
  if (debut === null) return "no_date";
  let fin = instant(evenement.end_date);
  if (fin === null) {
    const lendemain = new Date(debut);
    lendemain.setDate(lendemain.getDate() + 1);
    fin = lendemain.getTime();
  }
  const t = maintenant.getTime();
  if (t < debut) return "upcoming";
  if (t > fin) return "past";
  return "ongoing";
}

export type FiltresDeLaListe = { statuts: string[]; periodes: string[] };

/** The engine's active event always shows; the others pass both filters. */
export function evenementsVisibles(
  evenements: Evenement[],
  { statuts, periodes }: FiltresDeLaListe,
  actif: string | null,
  maintenant: Date,
): Evenement[] {
  return evenements.filter((e) => {
    if (actif !== null && e.id === actif) return true;
    const statut = statutDeLaListe(e.status);
    if (statut !== null && !statuts.includes(statut)) return false;
    return periodes.includes(periodeDe(e, maintenant));
  });
}

/** A list of texts from the settings, else the default. */
export function listeDeTextes<T extends string>(valeur: unknown, defaut: T[]): string[] {
  return Array.isArray(valeur) && valeur.every((v) => typeof v === "string") ? valeur : defaut;
}

export function initiales(nom: string): string {
  const mots = nom
    .replace(/[&+]/g, " ")
    .split(/\s+/)
    .filter((m) => m !== "" && m !== "&");
  const premier = mots[0];
  const dernier = mots[mots.length - 1];
  if (premier === undefined || dernier === undefined) return "??";
  if (mots.length === 1) return [...premier].slice(0, 2).join("").toUpperCase();
  return (([...premier][0] ?? "") + ([...dernier][0] ?? "")).toUpperCase();
}

/** The disc's hue comes from a hash of the event's id, so that an event keeps its colour. */
export function couleurDuDisque(id: string): string {
  let hash = 0;
  for (let k = 0; k < id.length; k++) hash = id.charCodeAt(k) + (((hash | 0) << 5) - hash);
  return `hsl(${Math.abs(hash) % 360}, 55%, 45%)`;
}

export type Badge = { libelle: string | null; texte: string; classe: string | null };

const BADGES: Record<string, { cle: string; classe: string }> = {
  active: { cle: "eventGrid.status.active", classe: "event-grid-card__status--active" },
  ready: { cle: "eventGrid.status.ready", classe: "event-grid-card__status--ready" },
  archived: { cle: "eventGrid.status.archived", classe: "event-grid-card__status--archived" },
  completed: { cle: "eventGrid.status.completed", classe: "event-grid-card__status--archived" },
};

/** The badge's text key and class; a status the page does not know shows as it is. */
export function badgeDuStatut(statut: string): Badge {
  const connu = Object.prototype.hasOwnProperty.call(BADGES, statut) ? BADGES[statut] : undefined;
  return connu ? { libelle: connu.cle, texte: statut, classe: connu.classe } : { libelle: null, texte: statut, classe: null };
}
