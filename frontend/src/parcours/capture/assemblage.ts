// The assembly of a capture: the engine turns the shots or the recording into the journey's
// media while the page waits on the job's progress socket. A socket that drops is reopened
// twice, then replaced by a check of the job's result; a safety timer checks the result
// too, so a job that finished without telling the socket is still taken, and a stuck one
// ends in an error with a way out. Whichever comes first decides, once.
import { commencerLAttenteDuMedia } from "./attenteDuMedia";

export const DELAI_D_ASSEMBLAGE_MS = 30_000;
export const DELAI_D_ASSEMBLAGE_INCRUSTATION_MS = 150_000;
export const PAUSE_AVANT_DE_ROUVRIR_MS = 1_500;
export const REOUVERTURES_MAX = 2;
export const ATTENTE_CACHEE_APRES_MS = 1_000;

/** Modes whose media is a recording: their steps are shown, and their result is a video. */
export const MODES_ENREGISTRES: ReadonlySet<string> = new Set(["video", "video_hd", "question_box"]);

/** Engine codes of the capture orders and the texts (namespace "captureScreen") that tell them. */
export const CLES_DES_ERREURS_DE_CAPTURE: Readonly<Record<string, string>> = {
  "CAPTURE-VIDEO-001": "errors.video.alreadyRecording",
  "CAPTURE-VIDEO-003": "errors.video.cameraUnavailable",
  "CAPTURE-VIDEO-004": "errors.video.noRecording",
  "CAPTURE-VIDEO-007": "errors.video.sdCardMissing",
  "CAPTURE-VIDEO-008": "errors.video.startRefused",
  "CAPTURE-VIDEO-009": "errors.video.emptyCapture",
  "CAPTURE-VIDEO-010": "errors.video.downloadFailed",
  "CAPTURE-VIDEO-011": "errors.video.cameraBusy",
  "CAPTURE-VIDEO-012": "errors.video.startBusy",
  "CAPTURE-VIDEO-013": "errors.video.movieModeRefused",
  "CAPTURE-013": "errors.video.invalidMode",
  "CAPTURE-016": "errors.video.noVideo",
  "CAPTURE-017": "errors.cameraDisconnected",
  "CAPTURE-018": "errors.sequenceStartFailed",
  "CAPTURE-019": "errors.focusFailed",
  "CAPTURE-020": "errors.video.cameraBusy",
  "CAPTURE-022": "errors.cardOrBusy",
  "CAMERA-033": "errors.cameraPanne",
  "STORAGE-001": "errors.video.storageFull",
};

const ETAPES_DITES = new Set(["retrieving", "preparing", "dressing", "resizing", "optimizing", "finalizing"]);

/**
 * The safety time-out of a recording's assembly: its length (10 s when not positive) plus
 * 90 s, stretched by a slow-motion factor below 1, held between 2 and 15 minutes.
 */
export function delaiDeSecuriteVideo(dureeS: number, facteur: number): number {
  const d = Number.isFinite(dureeS) && dureeS > 0 ? dureeS : 10;
  const v = Number.isFinite(facteur) && facteur > 0 ? facteur : 1;
  let delai = d * 1_000 + 90_000;
  if (v < 1) delai /= v;
  return Math.min(900_000, Math.max(120_000, delai));
}

const texteNonVide = (valeur: unknown): valeur is string => typeof valeur === "string" && valeur.trim() !== "";

/**
 * What the waiting page says while a mode assembles: the screen's own text, else the built-in
 * one; for a recording, the step the socket named last once it is one the guest is told.
 */
export function texteDAssemblage(
  mode: string,
  textes: Readonly<Record<string, unknown>>,
  traduire: (cle: string, valeurs?: Record<string, unknown>) => string,
  estimationS: number | null,
  etape: string | null,
): string {
  if ((mode === "video" || mode === "video_hd") && etape !== null && ETAPES_DITES.has(etape))
    return traduire(`assembling.steps.${etape}`);
  const propre = (cle: string) => (texteNonVide(textes[cle]) ? textes[cle] : null);
  switch (mode) {
    case "photo_incrustation": {
      if (estimationS !== null && Number.isFinite(estimationS) && estimationS > 0) {
        const secondes = Math.round(estimationS);
        const texte = propre("assembling_incrustation_text");
        return texte !== null
          ? texte.replaceAll("{{secondes}}", String(secondes))
          : traduire("assembling.incrustation", { secondes });
      }
      return propre("assembling_incrustation_unknown_text") ?? traduire("assembling.incrustationUnknown");
    }
    case "boomerang":
      return propre("assembling_boomerang_text") ?? propre("assembling_text") ?? traduire("assembling.boomerang");
    case "gif":
      return propre("assembling_gif_text") ?? propre("assembling_text") ?? traduire("assembling.gif");
    case "photo_no_ai":
    case "photo_ia":
    case "photo":
      return propre("assembling_text") ?? traduire("assembling.photo");
    default:
      return propre("assembling_text") ?? "";
  }
}

export interface LecteurDesTravaux {
  lireLEtat: (job: string) => Promise<unknown>;
  lireLeResultat: (job: string) => Promise<unknown>;
}

const objet = (valeur: unknown): Record<string, unknown> =>
  typeof valeur === "object" && valeur !== null ? (valeur as Record<string, unknown>) : {};

/** Whether the job's media is ready; any failed request means not yet. */
export async function verifierLeResultat(job: string, enregistrement: boolean, lecteur: LecteurDesTravaux): Promise<boolean> {
  try {
    if (!enregistrement && objet(await lecteur.lireLEtat(job)).state === "complete") return true;
    const resultat = objet(await lecteur.lireLeResultat(job));
    if (enregistrement) return resultat.has_video === true && (texteNonVide(resultat.video_path) || texteNonVide(resultat.video_url));
    if (texteNonVide(resultat.gif_url) || texteNonVide(resultat.video_url) || resultat.has_video === true) return true;
    const sorties = Array.isArray(resultat.outputs) ? resultat.outputs.map(objet) : [];
    return sorties.some((s) => s.type === "gif_apercu" && (s.state === "complete" || s.success === true));
  } catch {
    return false;
  }
}

/** What the assembly needs of a WebSocket. */
export interface SocketDeProgression {
  onmessage: ((evenement: { data: unknown }) => void) | null;
  onclose: ((evenement?: unknown) => void) | null;
  onerror: ((evenement?: unknown) => void) | null;
  close: () => void;
}

export interface DependancesDeLAssemblage extends LecteurDesTravaux {
  assembler: (mode: string) => Promise<unknown>;
  /** Opens "/ws/generation/{job}" on the engine's WebSocket origin. */
  ouvrirLaSocket: (job: string) => SocketDeProgression;
  poserLeJob: (job: string) => void;
  effacerLIncrustation: () => void;
  /** Whether the capture screen is still shown. */
  estAffiche: () => boolean;
  allerALaSuite: () => Promise<void>;
  montrerLAttente: (visible: boolean) => void;
  poserLEtape: (etape: string | null) => void;
  poserLEstimation: (secondes: number | null) => void;
  /** The assembly failed: the screen shows the capture error text of `erreur`, else `repli`'s. */
  echouer: (erreur: unknown, repli: "errors.assembly" | "errors.assemblyTimeout") => void;
}

export type IssueDeLAssemblage = "complete" | "echec" | "delai" | "arretee";

export interface AssemblageEnCours {
  /** The screen is left: timers stop and the socket closes without reopening. */
  arreter: () => void;
  fin: Promise<IssueDeLAssemblage>;
}

export function assemblerLaPrise(
  mode: string,
  delaiMs: number = DELAI_D_ASSEMBLAGE_MS,
  deps: DependancesDeLAssemblage,
): AssemblageEnCours {
  const enregistrement = MODES_ENREGISTRES.has(mode);
  let fini = false;
  let socket: SocketDeProgression | null = null;
  let securite: ReturnType<typeof setTimeout> | undefined;
  let reouverture: ReturnType<typeof setTimeout> | undefined;
  let reouvertures = 0;
  let resoudre: (issue: IssueDeLAssemblage) => void = () => {};
  const fin = new Promise<IssueDeLAssemblage>((r) => (resoudre = r));

  const fermerLaSocket = () => {
    if (!socket) return;
    socket.onmessage = null;
    socket.onclose = null;
    socket.onerror = null;
    try {
      socket.close();
    } catch {
      // Already closed.
    }
    socket = null;
  };

  // Marks the end first, so that whatever comes later finds it decided.
  const terminer = (issue: IssueDeLAssemblage): boolean => {
    if (fini) return false;
    fini = true;
    clearTimeout(securite);
    clearTimeout(reouverture);
    fermerLaSocket();
    resoudre(issue);
    return true;
  };

  const completer = () => {
    if (!terminer("complete") || !deps.estAffiche()) return;
    deps.allerALaSuite().then(
      () => {
        setTimeout(() => {
          if (deps.estAffiche()) deps.montrerLAttente(false);
        }, ATTENTE_CACHEE_APRES_MS);
      },
      (erreur: unknown) => {
        console.error("[Capture] navigation après l’assemblage impossible", erreur);
        if (deps.estAffiche()) deps.montrerLAttente(false);
      },
    );
  };

  const echouer = (erreur: unknown, repli: "errors.assembly" | "errors.assemblyTimeout", issue: IssueDeLAssemblage = "echec") => {
    if (!terminer(issue) || !deps.estAffiche()) return;
    deps.montrerLAttente(false);
    deps.echouer(erreur, repli);
  };

  const verifierPuis = (job: string, sinon: () => void) => {
    void verifierLeResultat(job, enregistrement, deps).then((pret) => {
      if (fini) return;
      if (pret) completer();
      else sinon();
    });
  };

  const ouvrir = (job: string) => {
    if (fini) return;
    const ouverte = deps.ouvrirLaSocket(job);
    socket = ouverte;
    ouverte.onmessage = (evenement) => {
      let message: Record<string, unknown>;
      try {
        message = objet(JSON.parse(String(evenement.data)));
      } catch {
        return;
      }
      if (message.type === "progress" && typeof message.step === "string") {
        if (enregistrement) deps.poserLEtape(message.step);
      } else if (message.type === "complete") {
        completer();
      } else if (message.type === "error") {
        echouer(new Error(typeof message.message === "string" ? message.message : "generation error"), "errors.assembly");
      }
    };
    ouverte.onerror = () => {};
    ouverte.onclose = () => {
      if (fini || socket !== ouverte) return;
      socket = null;
      if (reouvertures < REOUVERTURES_MAX) {
        reouvertures += 1;
        reouverture = setTimeout(() => ouvrir(job), PAUSE_AVANT_DE_ROUVRIR_MS);
        return;
      }
      verifierPuis(job, () => echouer(new Error("La socket de progression s'est fermée avant la fin"), "errors.assembly"));
    };
  };

  const lancer = async () => {
    commencerLAttenteDuMedia();
    deps.poserLEtape(null);
    deps.poserLEstimation(null);
    let job: string;
    try {
      const reponse = objet(await deps.assembler(mode));
      if (typeof reponse.job_id !== "string" || reponse.job_id === "") throw new Error("No job_id returned from assemble");
      job = reponse.job_id;
      if (fini) return;
      if (typeof reponse.attente_estimee_s === "number") deps.poserLEstimation(reponse.attente_estimee_s);
      if (mode === "photo_incrustation") deps.effacerLIncrustation();
    } catch (erreur) {
      echouer(erreur, "errors.assembly");
      return;
    }
    deps.poserLeJob(job);
    securite = setTimeout(() => {
      verifierPuis(job, () =>
        echouer(new Error("La préparation de la création a dépassé son délai"), "errors.assemblyTimeout", "delai"),
      );
    }, delaiMs);
    ouvrir(job);
  };

  void lancer();
  return { arreter: () => void terminer("arretee"), fin };
}
