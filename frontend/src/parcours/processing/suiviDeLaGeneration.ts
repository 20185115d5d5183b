// The processing screen's follow-up of one generation job: the start, the engine's socket
// with the status poll beside it (each backs the other up), the watchdog, the cancel button,
// and the ways out of the failure page. A plain object with injected engine calls, clock and
// moves, so that its races can be played with fake timers; the screen only draws its state.
import { resoudreLUrlDuMoteur } from "@pelmorane/port-moteur";

import { useSessionStore } from "../../moteur/sessionStore";
import { commencerLAttenteDuMedia } from "../capture/attenteDuMedia";
import {
  adresseDeLaPremiereSortie,
  CHIEN_DE_GARDE_MS,
  CLE_DE_L_ERREUR_GENERIQUE,
  CLES_DES_ERREURS_DE_GENERATION,
  CODE_DU_CHIEN_DE_GARDE,
  delaiAvantLesResultats,
  estTerminal,
  estUnEtat,
  etatDuStatut,
  PREMIER_RELEVE_MS,
  PROGRESSION_INITIALE,
  progressionDuMessage,
  progressionDuStatut,
  RELEVE_MS,
  type EtatDuTravail,
  type Progression,
} from "./etatsDuTravail";

type Objet = Record<string, unknown>;

export interface ApiDuSuivi {
  start: (corps: { theme_id: string | null; format_choice: string; generation_type: string }) => Promise<Objet>;
  getStatus: (job: string) => Promise<Objet>;
  getResult: (job: string) => Promise<Objet>;
  cancel: (job: string, raison: string) => Promise<unknown>;
  confirmVideo: (job: string, confirmer: boolean) => Promise<unknown>;
  continueWithPhoto: () => Promise<Objet>;
}

/** What the follow-up needs of a WebSocket. */
export interface SocketDeGeneration {
  readonly readyState: number;
  addEventListener(type: string, ecouteur: (evenement: Event) => void): void;
  close(): void;
}

export interface ReglagesDuSuivi {
  formatParDefaut: string;
  typeDeGeneration: string;
  delaiDuBoutonAnnulerS: number;
  /** "video_first": a job that ends first waits for the custom animation. */
  videoDAbord: boolean;
  /** The results screen's time-out: the failure page leaves by itself after it. */
  delaiDesResultatsS: number;
  erreurParDefaut: string;
  raisonDAnnulation: string;
}

export interface DependancesDuSuivi {
  api: ApiDuSuivi;
  ouvrirLaSocket: (job: string) => SocketDeGeneration;
  versLaConfirmation: () => void;
  versLesResultats: () => void;
  versLAccueil: () => void;
  /** A toast for the guest. */
  avertir: (texte: string) => void;
  /** The boothSystem lookup. */
  traduire: (cle: string) => string;
  /** The custom animation is on screen and has not ended. */
  animationEnCours: () => boolean;
  quandLeTravailEstFini?: () => void;
  maintenant?: () => number;
}

export interface ErreurAffichee {
  message: string;
  code: string | null;
}

export interface EtatDuSuivi {
  jobId: string | null;
  etat: EtatDuTravail;
  progression: Progression;
  boutonAnnuler: boolean;
  annulation: boolean;
  erreur: ErreurAffichee | null;
  echecDuChienDeGarde: boolean;
  depart: boolean;
  traitementFini: boolean;
  animationFinie: boolean;
}

export const ETAT_INITIAL_DU_SUIVI: EtatDuSuivi = {
  jobId: null,
  etat: "idle",
  progression: PROGRESSION_INITIALE,
  boutonAnnuler: false,
  annulation: false,
  erreur: null,
  echecDuChienDeGarde: false,
  depart: false,
  traitementFini: false,
  animationFinie: false,
};

const ETATS_A_ANNULER: ReadonlySet<EtatDuTravail> = new Set(["pending", "generating_photo", "generating_video"]);

function messageDe(erreur: unknown): string | undefined {
  const message = erreur instanceof Error ? erreur.message : (erreur as { message?: unknown } | null)?.message;
  return typeof message === "string" && message !== "" ? message : undefined;
}

function codeDe(erreur: unknown): string | undefined {
  const code = typeof erreur === "object" && erreur !== null ? (erreur as { code?: unknown }).code : undefined;
  return typeof code === "string" && code !== "" ? code : undefined;
}

const session = () => useSessionStore.getState();

export class SuiviDeLaGeneration {
  private etat: EtatDuSuivi = ETAT_INITIAL_DU_SUIVI;
  private readonly abonnes = new Set<() => void>();
  private socket: SocketDeGeneration | null = null;
  private releve: ReturnType<typeof setTimeout> | null = null;
  private chienDeGarde: ReturnType<typeof setTimeout> | null = null;
  private minuterieDuBouton: ReturnType<typeof setTimeout> | null = null;
  private minuterieDeNavigation: ReturnType<typeof setTimeout> | null = null;
  private sortieAutomatique: ReturnType<typeof setTimeout> | null = null;
  private lance = false;
  private navigue = false;
  private confirmationEnvoyee = false;
  private arrete = false;
  private debut = 0;
  private readonly maintenant: () => number;

  constructor(
    private readonly d: DependancesDuSuivi,
    private readonly reglages: ReglagesDuSuivi,
  ) {
    this.maintenant = d.maintenant ?? Date.now;
  }

  // --- For the screen --------------------------------------------------------------------

  lire = (): EtatDuSuivi => this.etat;

  abonner = (abonne: () => void): (() => void) => {
    this.abonnes.add(abonne);
    return () => this.abonnes.delete(abonne);
  };

  /** Once the configuration is loaded: resume a video job, or start a photo job. */
  monter(): void {
    this.debut = this.maintenant();
    const { generationPhase, currentJobId } = session();
    if (generationPhase === "video" && currentJobId) {
      console.log("[ProcessingScreen] Reprise génération vidéo, job:", currentJobId);
      this.confirmationEnvoyee = false;
      this.poser({ jobId: currentJobId });
      this.changerDEtat("generating_video");
      this.suivre(currentJobId);
      return;
    }
    session().setGenerationPhase("photo");
    void this.lancer();
  }

  demonter(): void {
    this.arrete = true;
    this.fermerLaSocket();
    for (const minuterie of [this.releve, this.chienDeGarde, this.minuterieDuBouton, this.minuterieDeNavigation, this.sortieAutomatique])
      if (minuterie) clearTimeout(minuterie);
    this.abonnes.clear();
  }

  async annuler(): Promise<void> {
    if (this.etat.annulation) return;
    this.poser({ annulation: true, boutonAnnuler: false });
    const job = this.etat.jobId;
    console.log("[ProcessingScreen] Annulation du job:", job);
    if (!job) {
      this.allerALAccueil();
      return;
    }
    try {
      await this.d.api.cancel(job, this.reglages.raisonDAnnulation);
    } catch (erreur) {
      console.error("[ProcessingScreen] Erreur annulation:", erreur);
      this.allerALAccueil();
    }
  }

  continuerAvecLaPhotoIa(): void {
    if (!this.partir()) return;
    this.d.versLesResultats();
  }

  async continuerAvecLaPhoto(): Promise<void> {
    if (!this.partir()) return;
    const s = session();
    s.setCurrentJobId(null);
    s.setTransformedPhotoUrl(null);
    s.setGeneratedPhoto(null);
    s.setGeneratedVideo(null);
    try {
      const reponse = await this.d.api.continueWithPhoto();
      const adresse = resoudreLUrlDuMoteur(typeof reponse.photo_url === "string" ? reponse.photo_url : null);
      if (adresse) session().setCapturedPhotoUrl(adresse);
    } catch (erreur) {
      console.warn("[ProcessingScreen] Photo source non préparée par le moteur, capture telle quelle :", erreur);
    }
    if (!this.arrete) this.d.versLesResultats();
  }

  rentrer(): void {
    if (!this.partir()) return;
    this.d.versLAccueil();
  }

  async reessayer(): Promise<void> {
    if (this.etat.depart) return;
    const job = this.etat.jobId;
    if (this.etat.echecDuChienDeGarde && job) {
      // The job the watchdog gave up on may still run: it must not finish behind the new one.
      this.fermerLaSocket();
      this.d.api.cancel(job, this.reglages.raisonDAnnulation).catch((erreur: unknown) => {
        console.warn("[ProcessingScreen] Travail abandonné par le chien de garde non annulé :", erreur);
      });
    }
    this.fermerLaSocket();
    for (const minuterie of [this.releve, this.chienDeGarde, this.minuterieDuBouton, this.sortieAutomatique]) if (minuterie) clearTimeout(minuterie);
    this.releve = this.chienDeGarde = this.minuterieDuBouton = this.sortieAutomatique = null;
    this.navigue = false;
    this.lance = false;
    this.confirmationEnvoyee = false;
    this.poser({ ...ETAT_INITIAL_DU_SUIVI });
    session().setGenerationPhase("photo");
    await this.lancer();
  }

  /** The custom animation played to its end (not looping). */
  finDeLAnimation(): void {
    console.log("[ProcessingScreen] Vidéo terminée");
    this.poser({ animationFinie: true });
    if (this.etat.traitementFini && this.reglages.videoDAbord) this.allerAuxResultatsPlusTard(500, "[ProcessingScreen] Navigation vers Results");
  }

  passer(): void {
    if (!(this.etat.traitementFini && this.reglages.videoDAbord)) return;
    console.log("[ProcessingScreen] Skip par utilisateur");
    this.allerAuxResultatsPlusTard(500, "[ProcessingScreen] Navigation vers Results");
  }

  // --- The job --------------------------------------------------------------------------

  private async lancer(): Promise<void> {
    if (this.lance) return;
    this.lance = true;
    // The results screen reports how long the guest waited from here to the creation shown.
    commencerLAttenteDuMedia();
    this.poser({ progression: { ...this.etat.progression, step: "uploading" } });
    this.changerDEtat("pending");
    const { selectedThemeId, selectedFormat } = session();
    const corps = {
      theme_id: selectedThemeId ?? null,
      format_choice: selectedFormat ?? this.reglages.formatParDefaut,
      generation_type: this.reglages.typeDeGeneration,
    };
    console.log("[ProcessingScreen] Démarrage génération photo...", corps);
    try {
      const reponse = await this.d.api.start(corps);
      if (this.arrete) return;
      console.log("[ProcessingScreen] Génération démarrée:", reponse);
      const job = typeof reponse.job_id === "string" ? reponse.job_id : String(reponse.job_id);
      session().setCurrentJobId(job);
      this.poser({
        jobId: job,
        progression: { ...this.etat.progression, percent: typeof reponse.percent === "number" ? reponse.percent : this.etat.progression.percent },
      });
      if (estUnEtat(reponse.state) && reponse.state !== "idle") this.changerDEtat(reponse.state);
      this.suivre(job);
    } catch (erreur) {
      if (this.arrete) return;
      console.error("[ProcessingScreen] Erreur démarrage génération:", erreur);
      this.d.avertir(this.d.traduire(CLE_DE_L_ERREUR_GENERIQUE));
      this.echouer({ message: messageDe(erreur) ?? this.reglages.erreurParDefaut, code: codeDe(erreur) ?? "GENERATION-START" });
    }
  }

  private suivre(job: string): void {
    this.ouvrirLaSocket(job);
    this.planifierLeReleve(PREMIER_RELEVE_MS);
  }

  private ouvrirLaSocket(job: string): void {
    console.log("[ProcessingScreen] Connexion WebSocket pour job:", job);
    let socket: SocketDeGeneration;
    try {
      socket = this.d.ouvrirLaSocket(job);
    } catch (erreur) {
      // The poll carries the job alone.
      console.error("[ProcessingScreen] Erreur WebSocket:", erreur);
      return;
    }
    this.socket = socket;
    socket.addEventListener("open", () => console.log("[ProcessingScreen] WebSocket connecté"));
    socket.addEventListener("error", (evenement) => console.error("[ProcessingScreen] Erreur WebSocket:", evenement));
    socket.addEventListener("close", (evenement) => {
      const { code, reason } = evenement as CloseEvent;
      console.log("[ProcessingScreen] WebSocket fermé:", code, reason);
    });
    socket.addEventListener("message", (evenement) => {
      if (this.arrete || this.etat.depart || this.socket !== socket) return;
      let message: unknown;
      try {
        message = JSON.parse(String((evenement as MessageEvent).data));
      } catch (erreur) {
        console.error("[ProcessingScreen] Erreur parsing message WS:", erreur);
        return;
      }
      if (typeof message !== "object" || message === null) return;
      console.log("[ProcessingScreen] Message WS:", message);
      void this.recevoir(job, message as Objet);
    });
  }

  private fermerLaSocket(): void {
    const socket = this.socket;
    this.socket = null;
    if (socket && socket.readyState < 2) socket.close();
  }

  private async recevoir(job: string, message: Objet): Promise<void> {
    switch (message.type) {
      case "connected": {
        this.poser({ progression: progressionDuMessage(message, this.etat.progression) });
        this.changerDEtat(estUnEtat(message.state) ? message.state : "pending");
        if (session().generationPhase === "video" && !this.confirmationEnvoyee) {
          this.confirmationEnvoyee = true;
          console.log("[ProcessingScreen] WebSocket connecté, appel confirm-video pour job:", job);
          try {
            await this.d.api.confirmVideo(job, true);
            console.log("[ProcessingScreen] confirm-video OK, génération vidéo démarrée");
          } catch (erreur) {
            if (this.arrete) return;
            console.error("[ProcessingScreen] Erreur confirm-video:", erreur);
            this.d.avertir(this.d.traduire(CLE_DE_L_ERREUR_GENERIQUE));
            this.echouer({ message: messageDe(erreur) ?? this.reglages.erreurParDefaut, code: codeDe(erreur) ?? "GENERATION-VIDEO" });
          }
        }
        return;
      }
      case "progress":
        this.poser({ progression: progressionDuMessage(message, this.etat.progression) });
        if (estUnEtat(message.state) && this.etat.etat !== "failed") this.changerDEtat(message.state);
        return;
      case "confirmation_needed":
        this.poser({ progression: { ...this.etat.progression, photoPrete: true } });
        this.changerDEtat("waiting_confirmation");
        if (this.navigue) return;
        this.navigue = true;
        console.log("[ProcessingScreen] WS confirmation_needed: récupération URLs...");
        await this.recupererLeResultat(job);
        if (this.arrete) return;
        console.log("[ProcessingScreen] WS: Navigation vers VideoConfirmation");
        this.d.versLaConfirmation();
        return;
      case "complete": {
        this.poser({
          progression: { ...this.etat.progression, percent: typeof message.percent === "number" ? message.percent : 100, photoPrete: true },
        });
        this.changerDEtat("complete");
        if (this.navigue || this.etat.traitementFini) return;
        const video = session().generationPhase === "video";
        session().setGenerationPhase(null);
        console.log("[ProcessingScreen] WS complete: récupération URLs...");
        this.navigue = true;
        await this.recupererLeResultat(job);
        if (this.arrete) return;
        if (this.reglages.videoDAbord && this.d.animationEnCours() && !this.etat.animationFinie) {
          console.log("[ProcessingScreen] Mode video_first: traitement terminé, attente fin vidéo...");
          this.navigue = false;
          this.poser({ traitementFini: true });
          return;
        }
        this.allerAuxResultatsPlusTard(delaiAvantLesResultats(video, this.maintenant() - this.debut));
        return;
      }
      case "error": {
        const code = typeof message.error_code === "string" && message.error_code !== "" ? message.error_code : null;
        this.poser({ echecDuChienDeGarde: false });
        this.echouer({ message: typeof message.message === "string" && message.message !== "" ? message.message : this.reglages.erreurParDefaut, code });
        this.d.avertir(this.d.traduire((code !== null ? CLES_DES_ERREURS_DE_GENERATION[code] : undefined) ?? CLE_DE_L_ERREUR_GENERIQUE));
        return;
      }
      case "cancelled":
        if (this.etat.etat === "failed" && this.etat.erreur) {
          this.poser({ echecDuChienDeGarde: false });
          return;
        }
        this.changerDEtat("cancelled");
        if (!this.navigue) {
          this.navigue = true;
          this.allerALAccueil();
        }
        return;
      case "heartbeat":
      case "pong":
        return;
      default:
        console.log("[ProcessingScreen] Message WS non géré:", message);
    }
  }

  // --- The poll -------------------------------------------------------------------------

  private planifierLeReleve(delai: number): void {
    if (this.releve) clearTimeout(this.releve);
    this.releve = setTimeout(() => void this.relever(), delai);
  }

  private doitRelever(): boolean {
    return this.etat.jobId !== null && (!estTerminal(this.etat.etat) || this.etat.echecDuChienDeGarde);
  }

  private async relever(): Promise<void> {
    this.releve = null;
    const job = this.etat.jobId;
    if (this.arrete || !job || !this.doitRelever()) return;
    try {
      const statut = await this.d.api.getStatus(job);
      console.log("[ProcessingScreen] Polling status:", statut);
      if (!this.arrete && !this.etat.depart && this.etat.jobId === job) await this.appliquerLeStatut(job, statut ?? {});
    } catch (erreur) {
      console.warn("[ProcessingScreen] Erreur polling:", erreur);
    }
    if (!this.arrete && this.etat.jobId === job && this.doitRelever()) this.planifierLeReleve(RELEVE_MS);
  }

  private async appliquerLeStatut(job: string, statut: Objet): Promise<void> {
    const nouvel = etatDuStatut(statut, this.etat.etat);
    if (this.etat.echecDuChienDeGarde) {
      if (nouvel === "cancelled" && this.etat.erreur) {
        this.poser({ echecDuChienDeGarde: false });
        return;
      }
      // The watchdog's failure page stays until the job ends or asks for the confirmation.
      if (!estTerminal(nouvel) && nouvel !== "waiting_confirmation") {
        this.poser({ progression: progressionDuStatut(statut, this.etat.progression) });
        return;
      }
    }
    this.poser({ progression: progressionDuStatut(statut, this.etat.progression) });
    this.changerDEtat(nouvel);
    if (this.navigue || this.etat.traitementFini) return;
    switch (nouvel) {
      case "waiting_confirmation":
        console.log("[ProcessingScreen] État waiting_confirmation détecté (polling)");
        this.navigue = true;
        await this.recupererLeResultat(job);
        if (this.arrete) return;
        console.log("[ProcessingScreen] Navigation vers VideoConfirmation");
        this.d.versLaConfirmation();
        return;
      case "complete": {
        console.log("[ProcessingScreen] Génération terminée (polling)");
        this.navigue = true;
        const video = session().generationPhase === "video";
        session().setGenerationPhase(null);
        await this.recupererLeResultat(job);
        if (this.arrete) return;
        this.allerAuxResultatsPlusTard(delaiAvantLesResultats(video, this.maintenant() - this.debut));
        return;
      }
      case "failed":
        if (!this.etat.erreur) {
          const message =
            (typeof statut.error_message === "string" && statut.error_message) ||
            (typeof statut.message === "string" && statut.message) ||
            this.reglages.erreurParDefaut;
          const code = typeof statut.error_code === "string" && statut.error_code !== "" ? statut.error_code : null;
          this.echouer({ message, code });
          this.d.avertir(this.d.traduire((code !== null ? CLES_DES_ERREURS_DE_GENERATION[code] : undefined) ?? CLE_DE_L_ERREUR_GENERIQUE));
        }
        this.poser({ echecDuChienDeGarde: false });
        return;
      case "cancelled":
        this.navigue = true;
        this.allerALAccueil();
        return;
      default:
    }
  }

  // --- Result, moves, state -------------------------------------------------------------

  private async recupererLeResultat(job: string): Promise<void> {
    try {
      const resultat = await this.d.api.getResult(job);
      console.log("[ProcessingScreen] Result data:", resultat);
      const s = session();
      const original = resoudreLUrlDuMoteur(typeof resultat.photo_original_url === "string" ? resultat.photo_original_url : null);
      if (original) {
        console.log("[ProcessingScreen] Storing original URL:", original);
        s.setCapturedPhotoUrl(original);
      }
      const transformee = resoudreLUrlDuMoteur(typeof resultat.photo_transformed_url === "string" ? resultat.photo_transformed_url : null);
      if (transformee) {
        console.log("[ProcessingScreen] Storing transformed URL:", transformee);
        s.setGeneratedPhoto(transformee);
        s.setTransformedPhotoUrl(transformee);
      } else {
        const deLaSortie = adresseDeLaPremiereSortie(resultat.outputs);
        if (deLaSortie) {
          console.log("[ProcessingScreen] Storing transformed URL (from outputs):", deLaSortie);
          s.setGeneratedPhoto(deLaSortie);
          s.setTransformedPhotoUrl(deLaSortie);
        }
      }
      const video = resultat.has_video === true ? resoudreLUrlDuMoteur(typeof resultat.video_url === "string" ? resultat.video_url : null) : null;
      if (video) {
        console.log("[ProcessingScreen] Storing video URL:", video);
        s.setGeneratedVideo(video);
      }
    } catch (erreur) {
      console.error("[ProcessingScreen] Erreur récupération URLs:", erreur);
    }
  }

  private allerAuxResultatsPlusTard(delai: number, journal = "[ProcessingScreen] Navigation vers Results dans"): void {
    this.navigue = true;
    if (journal.endsWith("dans")) console.log(`${journal} ${delai}ms`);
    else console.log(journal);
    if (this.minuterieDeNavigation) clearTimeout(this.minuterieDeNavigation);
    this.minuterieDeNavigation = setTimeout(() => {
      this.minuterieDeNavigation = null;
      if (!this.arrete) this.d.versLesResultats();
    }, delai);
  }

  private allerALAccueil(): void {
    if (this.arrete) return;
    this.poser({ depart: true });
    this.d.versLAccueil();
  }

  /** Takes a way out once; false when one was already taken. */
  private partir(): boolean {
    if (this.etat.depart || this.arrete) return false;
    this.poser({ depart: true });
    if (this.sortieAutomatique) clearTimeout(this.sortieAutomatique);
    this.sortieAutomatique = null;
    return true;
  }

  private echouer(erreur: ErreurAffichee): void {
    this.poser({ erreur });
    this.changerDEtat("failed");
  }

  private changerDEtat(nouvel: EtatDuTravail): void {
    const ancien = this.etat.etat;
    if (nouvel === ancien) return;
    console.log("[ProcessingScreen] Changement d'état:", ancien, "->", nouvel);
    this.poser({ etat: nouvel });

    if (this.chienDeGarde) clearTimeout(this.chienDeGarde);
    this.chienDeGarde = null;
    if (!estTerminal(nouvel) && nouvel !== "idle") this.chienDeGarde = setTimeout(() => this.aboyer(), CHIEN_DE_GARDE_MS);

    if (ETATS_A_ANNULER.has(nouvel)) {
      if (this.minuterieDuBouton) clearTimeout(this.minuterieDuBouton);
      this.minuterieDuBouton = setTimeout(() => {
        this.minuterieDuBouton = null;
        if (!this.etat.annulation && this.etat.etat !== "complete") this.poser({ boutonAnnuler: true });
      }, Math.max(0, this.reglages.delaiDuBoutonAnnulerS) * 1_000);
    }
    if (nouvel === "complete") this.d.quandLeTravailEstFini?.();

    if (this.sortieAutomatique) clearTimeout(this.sortieAutomatique);
    this.sortieAutomatique = null;
    if (nouvel === "failed" && this.reglages.delaiDesResultatsS > 0)
      this.sortieAutomatique = setTimeout(() => this.sortirDeLEchec(), this.reglages.delaiDesResultatsS * 1_000);
  }

  private aboyer(): void {
    this.chienDeGarde = null;
    if (this.navigue || this.arrete) return;
    console.error("[Booth] Generation timeout after 180s — failure screen with the photo exit");
    this.d.avertir(this.d.traduire("errors.generation.timeout"));
    this.poser({ echecDuChienDeGarde: true });
    this.echouer({ message: this.reglages.erreurParDefaut, code: CODE_DU_CHIEN_DE_GARDE });
    // The poll goes on: a job that ends after all still leads on.
    if (!this.releve && this.etat.jobId) this.planifierLeReleve(RELEVE_MS);
  }

  private sortirDeLEchec(): void {
    this.sortieAutomatique = null;
    if (this.etat.etat !== "failed" || !this.etat.erreur) return;
    const { generatedPhotoUrl, capturedPhotoUrl } = session();
    if (generatedPhotoUrl) this.continuerAvecLaPhotoIa();
    else if (capturedPhotoUrl) void this.continuerAvecLaPhoto();
    else this.rentrer();
  }

  private poser(changement: Partial<EtatDuSuivi>): void {
    this.etat = { ...this.etat, ...changement };
    for (const abonne of this.abonnes) abonne();
  }
}

/**
 * The screen's hold on the follow-up of the moment: one follow-up per mount of the screen,
 * made in an effect, and a store that the screen reads whichever one is current.
 */
export class PorteurDuSuivi {
  private suivi: SuiviDeLaGeneration | null = null;
  private desabonner: (() => void) | null = null;
  private readonly abonnes = new Set<() => void>();

  poser(suivi: SuiviDeLaGeneration | null): void {
    this.desabonner?.();
    this.suivi = suivi;
    this.desabonner = suivi ? suivi.abonner(() => this.prevenir()) : null;
    this.prevenir();
  }

  courant = (): SuiviDeLaGeneration | null => this.suivi;
  lire = (): EtatDuSuivi => this.suivi?.lire() ?? ETAT_INITIAL_DU_SUIVI;
  abonner = (abonne: () => void): (() => void) => {
    this.abonnes.add(abonne);
    return () => this.abonnes.delete(abonne);
  };

  private prevenir(): void {
    for (const abonne of this.abonnes) abonne();
  }
}
