// Confirming the guest's effect with the engine: the retry and fall-back rules, and the wait
// for the engine's preparation job (its progress socket, asked again every second, decided at
// 90 s). The screen owns what is shown; this module decides what happens next.
import { CODE_EFFET_NON_APPLICABLE, CODE_EFFET_SANS_SEANCE, estUneApiError } from "@pelmorane/port-moteur";

export type Origine = "invite" | "automatique";
/** Where a confirmation ends: the next screen, the idle screen, a retry message or a failed job. */
export type Issue = "suivant" | "accueil" | "reessayer" | "echec" | "abandon";

export const INTERVALLE_DE_RELANCE_MS = 1_000;
export const ATTENTE_MAX_DU_TRAVAIL_MS = 90_000;

export interface ReponseDuChoix {
  job_id?: string | null;
  pret?: boolean;
}

interface SocketDeProgression {
  readyState: number;
  onmessage: ((e: MessageEvent) => void) | null;
  onerror: ((e: Event) => void) | null;
  close(): void;
}

export interface DependancesDeLaValidation {
  choisir: (effet: string, demandeId: string) => Promise<ReponseDuChoix>;
  /** The generation socket of a job; may throw or give null when it cannot be opened. */
  ouvrirLaSocket: (job: string) => SocketDeProgression | null;
  garderLeTravail: (job: string) => void;
  /** Makes "original" the shown choice after a fall-back. */
  montrerLOriginal: () => void;
  signal: AbortSignal;
}

/** Waits for a preparation job; "abandon" when the signal cancels it (the screen left). */
export function attendreLeTravail(
  job: string,
  redemander: () => Promise<ReponseDuChoix>,
  ouvrirLaSocket: DependancesDeLaValidation["ouvrirLaSocket"],
  signal: AbortSignal,
): Promise<"pret" | "echec" | "abandon"> {
  return new Promise((resoudre) => {
    let fini = false;
    let socket: SocketDeProgression | null = null;
    const terminer = (issue: "pret" | "echec" | "abandon") => {
      if (fini) return;
      fini = true;
      clearInterval(relance);
      clearTimeout(limite);
      signal.removeEventListener("abort", surAbandon);
      if (socket) {
        socket.onmessage = null;
        socket.onerror = null;
        // CONNECTING (0) or OPEN (1).
        if (socket.readyState <= 1) socket.close();
      }
      resoudre(issue);
    };
    const surAbandon = () => terminer("abandon");
    signal.addEventListener("abort", surAbandon);
    try {
      socket = ouvrirLaSocket(job);
    } catch {
      socket = null;
    }
    if (socket) {
      socket.onmessage = (e: MessageEvent) => {
        try {
          const type = (JSON.parse(String(e.data)) as { type?: unknown } | null)?.type;
          if (type === "complete") terminer("pret");
          else if (type === "error") terminer("echec");
        } catch {
          // An unreadable message changes nothing.
        }
      };
      socket.onerror = () => {};
    }
    // Set before the one-second asks, so that at 90 s it runs first and the last ask is its own.
    const limite = setTimeout(() => {
      clearInterval(relance);
      redemander().then(
        (reponse) => terminer(reponse.pret === true ? "pret" : "echec"),
        () => terminer("echec"),
      );
    }, ATTENTE_MAX_DU_TRAVAIL_MS);
    const relance = setInterval(() => {
      redemander().then(
        (reponse) => {
          if (reponse.pret === true) terminer("pret");
        },
        () => {},
      );
    }, INTERVALLE_DE_RELANCE_MS);
    if (signal.aborted) terminer("abandon");
  });
}

/**
 * One confirmation of effect `effet`. `echecs` counts the failures of this visit and is
 * updated in place.
 */
export async function confirmerLEffet(
  effet: string,
  origine: Origine,
  demandeId: string,
  echecs: { n: number },
  d: DependancesDeLaValidation,
): Promise<Issue> {
  let courant = effet;
  for (;;) {
    let reponse: ReponseDuChoix;
    try {
      reponse = await d.choisir(courant, demandeId);
    } catch (erreur) {
      if (d.signal.aborted) return "abandon";
      const code = estUneApiError(erreur) ? erreur.code : undefined;
      if (code === CODE_EFFET_NON_APPLICABLE || code === CODE_EFFET_SANS_SEANCE) {
        console.warn(`[Effets] choix refusé (${code}) : la session continue`);
        return "suivant";
      }
      echecs.n += 1;
      if (origine === "invite" && echecs.n < 2) {
        console.warn("[Effets] choix impossible", erreur);
        return "reessayer";
      }
      if (courant !== "original") {
        console.warn(`[Effets] choix de ${courant} impossible (${echecs.n} échec(s)) : Original`);
        d.montrerLOriginal();
        courant = "original";
        continue;
      }
      console.warn("[Effets] choix impossible, Original compris : retour à l’accueil");
      return "accueil";
    }
    if (d.signal.aborted) return "abandon";
    const job = typeof reponse.job_id === "string" && reponse.job_id !== "" ? reponse.job_id : null;
    if (job) d.garderLeTravail(job);
    if (reponse.pret === true || !job) return "suivant";
    const choisi = courant;
    const issue = await attendreLeTravail(job, () => d.choisir(choisi, demandeId), d.ouvrirLaSocket, d.signal);
    return issue === "pret" ? "suivant" : issue;
  }
}

/** The visit's request id: a random UUID, else a time-and-random text. */
export function nouvelleDemande(): string {
  try {
    if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  } catch {
    // Not offered outside a secure context: the fallback below.
  }
  const hasard = Math.floor(Math.random() * 0xffffffff)
    .toString(16)
    .padStart(8, "0");
  return `effets-${Date.now()}-${hasard}`;
}
