// The capture screen's phases, outside React: countdowns, shots with their review, series,
// recordings, the assembly wait and every failure, each ending in phase "error" with a way
// out. The screen subscribes to its state and calls its actions; everything it does to the
// outside (engine, sounds, music, navigation) comes in as dependencies, so that the whole
// machine runs under fake timers.
import { assemblerLaPrise, DELAI_D_ASSEMBLAGE_INCRUSTATION_MS, DELAI_D_ASSEMBLAGE_MS, delaiDeSecuriteVideo, type AssemblageEnCours, type DependancesDeLAssemblage } from "./assemblage";
import { commencerLAttenteDuMedia } from "./attenteDuMedia";
import {
  ECHECS_AVANT_L_ACCUEIL,
  ETATS_QUI_INTERROMPENT,
  FLASH_MS,
  RETOUR_A_L_ACCUEIL_MS,
  SONDAGE_DE_LA_CAMERA_MS,
  SONDAGES_DE_LA_CAMERA_MAX,
  demandeUnePreparation,
  familleDuMode,
  revueDeLaPrise,
  type Phase,
  type ReglagesDeCapture,
} from "./phases";

export type Preparation = "idle" | "preparing" | "ready" | "error";

export interface ErreurAffichee {
  message: string;
  code?: string;
}

export interface EtatDeLaCapture {
  phase: Phase;
  compte: number;
  totalDuDecompte: number;
  prisesFaites: number;
  totalDeLaSerie: number;
  erreur: ErreurAffichee | null;
  erreurMeneALAccueil: boolean;
  revue: { adresse: string; attendUnChoix: boolean } | null;
  attenteVisible: boolean;
  etapeDAssemblage: string | null;
  estimationS: number | null;
  preparation: Preparation;
  secondesEnregistrees: number;
  /** The engine says the camera is out of order (CAMERA-033) while in error. */
  cameraEnPanne: boolean;
}

export const ETAT_INITIAL: EtatDeLaCapture = Object.freeze<EtatDeLaCapture>({
  phase: "ready",
  compte: 0,
  totalDuDecompte: 0,
  prisesFaites: 0,
  totalDeLaSerie: 0,
  erreur: null,
  erreurMeneALAccueil: false,
  revue: null,
  attenteVisible: false,
  etapeDAssemblage: null,
  estimationS: null,
  preparation: "idle",
  secondesEnregistrees: 0,
  cameraEnPanne: false,
});

type Marques = Record<string, number>;

export interface ApiDeLaCapture {
  sequenceStart: () => Promise<unknown>;
  takePhoto: (marques: Marques) => Promise<unknown>;
  retakeLast: () => Promise<unknown>;
  videoPrepare: () => Promise<unknown>;
  videoUnprepare: () => Promise<unknown>;
  videoStart: () => Promise<unknown>;
  videoStop: () => Promise<unknown>;
  validate: () => Promise<unknown>;
  /** POST /runtime/next-screen as if leaving the preview: the screen it names. */
  ecranApresLApercu: () => Promise<unknown>;
  etatDeLaCamera: () => Promise<unknown>;
}

export interface DependancesDeLaMachine {
  mode: string | null;
  reglages: ReglagesDeCapture;
  api: ApiDeLaCapture;
  /** The capture error text of a failure (code table), else the fallback key's. */
  texteDErreur: (erreur: unknown, repli: string) => ErreurAffichee;
  /** A text of namespace "captureScreen". */
  texte: (cle: string) => string;
  /** The screen's `error_capture_failed`, else the built-in one. */
  texteDeLEchecDePrise: string;
  sons: { decompte: () => void; declencheur: () => void };
  musique: { demarrer: () => void; fondu: () => void; arreter: () => void };
  navigation: { goNext: () => Promise<void>; goToIdle: () => void; goTo: (ecran: string) => void };
  session: {
    setCapturedPhotoUrl: (adresse: string | null) => void;
    setPrisesDeLaSerie: (prises: number | null) => void;
    setCurrentJobId: (job: string | null) => void;
    setIncrustation: (valeur: null) => void;
  };
  /** The shot's address as the page loads it. */
  adresseDuMedia: (chemin: string) => string;
  /** The assembly's engine side: assemble, job status and result, progress socket. */
  assemblage: Pick<DependancesDeLAssemblage, "assembler" | "lireLEtat" | "lireLeResultat" | "ouvrirLaSocket">;
}

const objet = (v: unknown): Record<string, unknown> => (typeof v === "object" && v !== null ? (v as Record<string, unknown>) : {});

export class MachineDeCapture {
  private etat: EtatDeLaCapture = ETAT_INITIAL;
  private readonly ecouteurs = new Set<() => void>();
  private actif = false;
  private garde = false;
  private echecs = 0;
  private numeroDEnregistrement = 0;
  private arreteALaMain = false;
  private marques: Marques = {};
  private minuteries = new Set<ReturnType<typeof setTimeout>>();
  private intervalle: ReturnType<typeof setInterval> | undefined;
  private compteur: ReturnType<typeof setInterval> | undefined;
  private revueEnCours: { minuterie: ReturnType<typeof setTimeout>; suite: () => void; resultat: Record<string, unknown> } | null = null;
  private minuterieDeLAccueil: ReturnType<typeof setTimeout> | undefined;
  private sondage: ReturnType<typeof setTimeout> | undefined;
  private assemblage: AssemblageEnCours | null = null;
  private preparee = false;

  constructor(private readonly deps: DependancesDeLaMachine) {}

  get reglages(): ReglagesDeCapture {
    return this.deps.reglages;
  }

  // --- Subscription (useSyncExternalStore) ---

  lire = (): EtatDeLaCapture => this.etat;

  abonner = (ecouteur: () => void): (() => void) => {
    this.ecouteurs.add(ecouteur);
    return () => this.ecouteurs.delete(ecouteur);
  };

  private poser(changement: Partial<EtatDeLaCapture>) {
    if (!this.actif) return;
    const avant = this.etat.phase;
    this.etat = { ...this.etat, ...changement };
    if (this.etat.phase !== avant) this.entrerDans(this.etat.phase, avant);
    for (const e of this.ecouteurs) e();
  }

  private entrerDans(phase: Phase, avant: Phase) {
    if (avant === "error") {
      clearTimeout(this.minuterieDeLAccueil);
      clearTimeout(this.sondage);
      this.minuterieDeLAccueil = undefined;
    }
    if (phase === "ready") this.deps.musique.demarrer();
    if (phase === "error") {
      this.deps.musique.arreter();
      this.sonderLaCamera(0);
      if (this.etat.erreurMeneALAccueil) this.armerLeRetourALAccueil();
    }
  }

  private armerLeRetourALAccueil() {
    clearTimeout(this.minuterieDeLAccueil);
    this.minuterieDeLAccueil = setTimeout(() => {
      if (this.actif) this.deps.navigation.goToIdle();
    }, RETOUR_A_L_ACCUEIL_MS);
  }

  private attendre(ms: number, suite: () => void) {
    const minuterie = setTimeout(() => {
      this.minuteries.delete(minuterie);
      if (this.actif) suite();
    }, ms);
    this.minuteries.add(minuterie);
  }

  private echouerAvec(erreur: ErreurAffichee, meneALAccueil = false) {
    this.garde = false;
    this.poser({ erreur, erreurMeneALAccueil: meneALAccueil, phase: "error", attenteVisible: false });
    if (meneALAccueil && this.etat.phase === "error" && this.minuterieDeLAccueil === undefined) this.armerLeRetourALAccueil();
  }

  // --- Life of the screen ---

  entrer() {
    this.actif = true;
    const { mode } = this.deps;
    console.log(`[CaptureScreen] MOUNT — captureMode=${String(mode)} | isVideoMode=${mode === "video"} | isBoomerangMode=${mode === "boomerang"}`);
    this.deps.musique.demarrer();
    if (!demandeUnePreparation(mode)) return;
    this.poser({ preparation: "preparing" });
    this.deps.api.videoPrepare().then(
      () => {
        this.preparee = true;
        if (!this.actif) return void this.deps.api.videoUnprepare().catch(() => {});
        this.poser({ preparation: "ready" });
      },
      (erreur: unknown) => {
        if (!this.actif) return;
        this.poser({ preparation: "error" });
        this.echouerAvec(this.deps.texteDErreur(erreur, "errors.recordingStart"));
      },
    );
  }

  quitter() {
    this.actif = false;
    for (const m of this.minuteries) clearTimeout(m);
    this.minuteries.clear();
    clearInterval(this.intervalle);
    clearInterval(this.compteur);
    clearTimeout(this.revueEnCours?.minuterie);
    clearTimeout(this.minuterieDeLAccueil);
    clearTimeout(this.sondage);
    this.assemblage?.arreter();
    this.deps.musique.arreter();
    if (this.preparee) {
      this.preparee = false;
      this.deps.api.videoUnprepare().catch(() => {});
    }
  }

  // --- Start and countdowns ---

  demarrer() {
    if (!this.actif || this.etat.phase !== "ready" || this.garde) return;
    if (demandeUnePreparation(this.deps.mode) && this.etat.preparation !== "ready") return;
    const famille = familleDuMode(this.deps.mode);
    console.log(`[CaptureScreen] handleStartCapture — captureMode=${String(this.deps.mode)} famille=${famille}`);
    this.poser({ prisesFaites: 0, totalDeLaSerie: 0 });
    const premier = this.deps.reglages.premierDecompte;
    if (famille === "boomerang") {
      console.log("[CaptureScreen] → démarrage countdown BOOMERANG");
      this.decompte(premier, () => this.sequence(() => this.boomerang()));
    } else if (famille === "enregistrement") {
      console.log("[CaptureScreen] → démarrage countdown VIDEO");
      this.decompte(premier, () => this.sequence(() => this.video()));
    } else {
      console.log("[CaptureScreen] → démarrage countdown PHOTO");
      this.decompte(premier, () => this.sequence(() => this.photo()));
    }
  }

  private decompte(longueur: number, suite: () => void) {
    clearInterval(this.intervalle);
    const total = Math.max(1, Math.round(longueur));
    this.poser({ erreur: null, erreurMeneALAccueil: false, phase: "countdown", compte: total, totalDuDecompte: total });
    this.deps.sons.decompte();
    this.intervalle = setInterval(() => {
      if (!this.actif) return clearInterval(this.intervalle);
      const suivant = this.etat.compte - 1;
      if (suivant < 1) {
        clearInterval(this.intervalle);
        this.marques = { ecran_decompte_fini: Date.now() };
        suite();
        return;
      }
      this.poser({ compte: suivant });
      this.deps.sons.decompte();
    }, 1_000);
  }

  private sequence(suite: () => void) {
    this.deps.api.sequenceStart().then(
      () => {
        if (!this.actif) return;
        this.marques.ecran_sequence_rendue = Date.now();
        suite();
      },
      (erreur: unknown) => {
        if (!this.actif) return;
        this.echouerAvec(this.deps.texteDErreur(erreur, "errors.sequenceStartFailed"));
      },
    );
  }

  // --- Photos ---

  private photo() {
    if (this.garde) return;
    this.garde = true;
    commencerLAttenteDuMedia();
    this.marques.ecran_flash = Date.now();
    this.poser({ phase: "flash" });
    this.deps.sons.declencheur();
    this.attendre(FLASH_MS, () => {
      if (this.etat.phase === "flash") this.poser({ phase: "capturing" });
    });
    this.marques.ecran_envoi = Date.now();
    const marques = this.marques;
    this.marques = {};
    this.deps.api.takePhoto(marques).then(
      (reponse) => {
        if (!this.actif) return;
        const r = objet(reponse);
        if (typeof r.photo_url !== "string" || r.photo_url === "") return this.echecDePhoto(new Error(this.deps.texteDeLEchecDePrise));
        this.apresLaPhoto(r);
      },
      (erreur: unknown) => {
        if (this.actif) this.echecDePhoto(erreur);
      },
    );
  }

  private apresLaPhoto(r: Record<string, unknown>) {
    this.echecs = 0;
    this.deps.session.setCapturedPhotoUrl(r.photo_url as string);
    this.deps.session.setPrisesDeLaSerie(typeof r.total_captures === "number" ? r.total_captures : null);
    const total = typeof r.total_captures === "number" ? r.total_captures : 1;
    const index = typeof r.frame_index === "number" ? r.frame_index : 0;
    const derniere = r.all_captured === true;
    this.poser({ totalDeLaSerie: total, prisesFaites: index + 1 });
    const { revue } = this.deps.reglages;
    if (typeof r.frame_url === "string" && r.frame_url !== "" && revueDeLaPrise(revue, derniere)) {
      this.garde = false;
      const secondes = revue === "quick" ? this.deps.reglages.revueRapideS : this.deps.reglages.revueGardeeS;
      const suite = () => this.apresLaPrise(derniere);
      this.revueEnCours = {
        minuterie: setTimeout(() => this.garder(), secondes * 1_000),
        suite,
        resultat: r,
      };
      this.poser({ phase: "review", revue: { adresse: this.deps.adresseDuMedia(r.frame_url), attendUnChoix: revue === "confirm" } });
      return;
    }
    this.apresLaPrise(derniere);
  }

  /** Keep (or the review timer): the series goes on. */
  garder() {
    const enCours = this.revueEnCours;
    if (!enCours || !this.actif) return;
    clearTimeout(enCours.minuterie);
    this.revueEnCours = null;
    this.poser({ revue: null });
    enCours.suite();
  }

  /** Retake (confirm review only): the engine drops the last shot and it is taken again. */
  reprendre() {
    const enCours = this.revueEnCours;
    if (!enCours || !this.actif || !this.etat.revue?.attendUnChoix) return;
    clearTimeout(enCours.minuterie);
    this.revueEnCours = null;
    this.deps.api.retakeLast().then(
      () => {
        if (!this.actif) return;
        this.poser({ revue: null, prisesFaites: Math.max(0, this.etat.prisesFaites - 1), phase: "ready" });
        this.decompte(this.deps.reglages.decompteSuivant, () => this.photo());
      },
      () => {
        if (!this.actif) return;
        console.warn("[CaptureScreen] Reprise refusée par le moteur : photo gardée");
        this.revueEnCours = enCours;
        this.garder();
      },
    );
  }

  private apresLaPrise(derniere: boolean) {
    if (!this.actif) return;
    if (!derniere) {
      this.garde = false;
      this.poser({ phase: "ready" });
      this.decompte(this.deps.reglages.decompteSuivant, () => this.photo());
      return;
    }
    const famille = familleDuMode(this.deps.mode);
    if (famille === "photo_ia") {
      this.garde = false;
      if (this.deps.reglages.sauterLApercu) return void this.sauterLApercu();
      void this.deps.navigation.goNext();
      return;
    }
    this.garde = false;
    const mode = this.deps.mode ?? "photo_ia";
    this.assembler(mode, mode === "photo_incrustation" ? DELAI_D_ASSEMBLAGE_INCRUSTATION_MS : DELAI_D_ASSEMBLAGE_MS);
  }

  private sauterLApercu() {
    this.deps.api.validate().then(
      () => this.deps.api.ecranApresLApercu(),
    ).then(
      (cible) => {
        if (!this.actif) return;
        if (typeof cible === "string" && cible !== "") this.deps.navigation.goTo(cible);
        else void this.deps.navigation.goNext();
      },
      (erreur: unknown) => {
        if (!this.actif) return;
        console.error("[CaptureScreen] Validation sans aperçu impossible :", erreur);
        this.echouerAvec(this.deps.texteDErreur(erreur, "errors.captureFailed"));
      },
    );
  }

  private echecDePhoto(erreur: unknown) {
    console.error("[CaptureScreen] Capture error:", erreur);
    this.echecs += 1;
    if (this.echecs >= ECHECS_AVANT_L_ACCUEIL) {
      this.echouerAvec({ message: this.deps.texte("errors.video.captureFailedHome"), code: this.deps.texteDErreur(erreur, "errors.captureFailed").code }, true);
    } else {
      this.echouerAvec(this.deps.texteDErreur(erreur, "errors.captureFailed"));
    }
  }

  // --- Recordings ---

  private compterLesSecondes() {
    clearInterval(this.compteur);
    this.compteur = setInterval(() => {
      if (this.actif) this.poser({ secondesEnregistrees: this.etat.secondesEnregistrees + 1 });
    }, 1_000);
  }

  private commencerUnEnregistrement(): number | null {
    if (this.garde) return null;
    this.garde = true;
    this.arreteALaMain = false;
    this.numeroDEnregistrement += 1;
    this.poser({ phase: "recording", secondesEnregistrees: 0, erreur: null });
    this.deps.sons.declencheur();
    return this.numeroDEnregistrement;
  }

  private boomerang() {
    const numero = this.commencerUnEnregistrement();
    if (numero === null) return;
    this.deps.api.videoStart().then(
      () => {
        if (!this.actif || numero !== this.numeroDEnregistrement) return;
        this.compterLesSecondes();
        this.attendre(this.deps.reglages.dureeDuBoomerangMs, () => {
          clearInterval(this.compteur);
          if (numero !== this.numeroDEnregistrement) return;
          this.arreterPuisAssembler("boomerang", 30_000, "[CaptureScreen] videoStop failed:");
        });
      },
      (erreur: unknown) => this.echecDuDebut(erreur, numero),
    );
  }

  private video() {
    console.log(`[CaptureScreen] handleStartRecording START — isCapturing=${this.garde}`);
    const numero = this.commencerUnEnregistrement();
    if (numero === null) return;
    console.log("[CaptureScreen] → appel api.capture.videoStart()");
    this.deps.api.videoStart().then(
      () => {
        if (!this.actif || numero !== this.numeroDEnregistrement) return;
        this.compterLesSecondes();
        this.attendre(this.deps.reglages.dureeDEnregistrementS * 1_000, () => {
          if (this.arreteALaMain || numero !== this.numeroDEnregistrement) return;
          clearInterval(this.compteur);
          this.deps.musique.fondu();
          this.arreterPuisAssembler(this.deps.mode ?? "video", this.delaiVideo(), "[CaptureScreen] videoStop (auto) failed:");
        });
      },
      (erreur: unknown) => this.echecDuDebut(erreur, numero),
    );
  }

  /** The stop button: the recording ends now, and its timer's stop is ignored. */
  arreter() {
    if (!this.actif || this.etat.phase !== "recording" || !this.garde) return;
    this.arreteALaMain = true;
    this.numeroDEnregistrement += 1;
    clearInterval(this.compteur);
    this.deps.musique.fondu();
    this.arreterPuisAssembler(this.deps.mode ?? "video", this.delaiVideo(), "[CaptureScreen] videoStop (manual) failed:");
  }

  private delaiVideo() {
    return delaiDeSecuriteVideo(this.deps.reglages.dureeDEnregistrementS, this.deps.reglages.facteurDeVitesse);
  }

  private echecDuDebut(erreur: unknown, numero: number) {
    if (!this.actif || numero !== this.numeroDEnregistrement) return;
    this.echouerAvec(this.deps.texteDErreur(erreur, "errors.recordingStart"));
  }

  private arreterPuisAssembler(mode: string, delai: number, journal: string) {
    this.garde = false;
    const numero = this.numeroDEnregistrement;
    this.deps.api.videoStop().then(
      () => {
        if (!this.actif || numero !== this.numeroDEnregistrement || this.etat.phase !== "recording") return;
        this.assembler(mode, delai);
      },
      (erreur: unknown) => {
        if (!this.actif || numero !== this.numeroDEnregistrement || this.etat.phase !== "recording") return;
        console.error(journal, erreur);
        this.echouerAvec(this.deps.texteDErreur(erreur, "errors.video.captureFailedHome"), true);
      },
    );
  }

  /** The live view's camera state: a lost camera abandons the running recording. */
  etatDeLaCamera(statut: string) {
    if (!this.actif || this.etat.phase !== "recording" || !ETATS_QUI_INTERROMPENT.has(statut)) return;
    this.numeroDEnregistrement += 1;
    clearInterval(this.compteur);
    for (const m of this.minuteries) clearTimeout(m);
    this.minuteries.clear();
    this.echouerAvec({ message: this.deps.texte("errors.cameraDisconnected") });
  }

  // --- Assembly ---

  private assembler(mode: string, delai: number) {
    this.poser({ attenteVisible: true, etapeDAssemblage: null, estimationS: null });
    this.assemblage = assemblerLaPrise(mode, delai, {
      ...this.deps.assemblage,
      poserLeJob: (job) => this.deps.session.setCurrentJobId(job),
      effacerLIncrustation: () => this.deps.session.setIncrustation(null),
      estAffiche: () => this.actif,
      allerALaSuite: () => this.deps.navigation.goNext(),
      montrerLAttente: (visible) => this.poser({ attenteVisible: visible }),
      poserLEtape: (etape) => this.poser({ etapeDAssemblage: etape }),
      poserLEstimation: (secondes) => this.poser({ estimationS: secondes }),
      echouer: (erreur, repli) => this.echouerAvec(this.deps.texteDErreur(erreur, repli)),
    });
  }

  // --- Errors ---

  private sonderLaCamera(essai: number) {
    clearTimeout(this.sondage);
    if (essai >= SONDAGES_DE_LA_CAMERA_MAX) return;
    const lire = () => {
      this.deps.api.etatDeLaCamera().then(
        (reponse) => {
          if (!this.actif || this.etat.phase !== "error") return;
          if (objet(reponse).error_code === "CAMERA-033") return this.poser({ cameraEnPanne: true });
          this.sondage = setTimeout(() => this.sonderLaCamera(essai + 1), SONDAGE_DE_LA_CAMERA_MS);
        },
        () => {
          if (!this.actif || this.etat.phase !== "error") return;
          this.sondage = setTimeout(() => this.sonderLaCamera(essai + 1), SONDAGE_DE_LA_CAMERA_MS);
        },
      );
    };
    lire();
  }

  /** Retry: a new sequence, then everything cleared and back to "ready". */
  reessayer() {
    if (!this.actif || this.etat.phase !== "error" || this.etat.erreurMeneALAccueil) return;
    this.deps.api.sequenceStart().then(
      () => {
        if (!this.actif) return;
        this.garde = false;
        this.poser({
          erreur: null,
          erreurMeneALAccueil: false,
          cameraEnPanne: false,
          prisesFaites: 0,
          totalDeLaSerie: 0,
          attenteVisible: false,
          etapeDAssemblage: null,
          estimationS: null,
          revue: null,
          phase: "ready",
        });
      },
      (erreur: unknown) => {
        if (!this.actif) return;
        this.poser({ erreur: this.deps.texteDErreur(erreur, "errors.sequenceStartFailed") });
      },
    );
  }

  /** Back home now (the error's button). */
  retourALAccueil() {
    if (this.actif) this.deps.navigation.goToIdle();
  }
}
