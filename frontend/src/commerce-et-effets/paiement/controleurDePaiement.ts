// The payment state machine shared by the session payment, the donation and the souvenir
// orders. Money is never lost nor taken twice: every callback carries the generation it
// started in and does nothing once it moved, a payment opened by a stale request is
// cancelled, a switch of means waits until the cancelled attempt has ended (and counts it
// when it was paid meanwhile), and the guest's time running out still honours a payment
// made meanwhile.
import {
  estTerminal,
  lireLePaiement,
  moyenDuPaiement,
  moyensDeLaSeance,
  reactionParDefaut,
  suiteDeLaSeance,
  tentativeInconnue,
  vueDuPaiement,
  type EtatDeLaVente,
  type Moyen,
  type MoyenDePaiement,
  type Paiement,
  type Reaction,
  type Suite,
  type VueDuPaiement,
} from "./enregistrements";

export const INTERVALLE_MS = 2_000;
export const ATTENTE_D_ABANDON_MS = 30_000;

export type Issue = "refuse" | "expire" | "annule";

export type EtatDuPaiement =
  | { phase: "chargement" }
  | { phase: "recapitulatif"; moyens: MoyenDePaiement[] }
  | { phase: "ouverture"; moyen: Moyen; rejoue: boolean }
  | { phase: "ouvert"; paiement: Paiement; vue: VueDuPaiement }
  | { phase: "accepte"; paiement: Paiement }
  | { phase: "echec"; issue: Issue; moyen: Moyen; motif: string | null }
  | { phase: "avancer"; droitAcquis: boolean }
  | { phase: "accueil" }
  | { phase: "indisponible" }
  | { phase: "lecteurIndisponible"; carteReessayable: boolean };

export type Phase = EtatDuPaiement["phase"];

/** What differs between the session payment, the donation and a souvenir order. */
export interface OperationsDOuverture {
  /** Opens an attempt; answers the payment record, or anything without one when nothing is to pay. */
  ouvrir: (moyen: Moyen) => Promise<unknown>;
  suivant: (etat: EtatDeLaVente) => Suite;
  moyens: (etat: EtatDeLaVente) => MoyenDePaiement[];
  reaction: (erreur: unknown) => Reaction;
}

/** The engine calls the controller makes besides the opening. */
export interface AccesAuCommerce {
  etat: () => Promise<unknown>;
  lire: (paiementId: string) => Promise<unknown>;
  annuler: (paiementId: string) => Promise<unknown>;
  /** Records the means of every sale state read. */
  noterLesMoyens: (etat: EtatDeLaVente) => void;
  /** Cancels without waiting; the idle screen waits for it before the next journey. */
  annulerEnFond: (paiementId: string) => void;
}

export interface InstantaneDuPaiement {
  etat: EtatDuPaiement;
  seance: EtatDeLaVente | null;
  moyens: MoyenDePaiement[];
  ouvert: boolean;
}

export function operationsDeLaSeance(ouvrir: (moyen: Moyen) => Promise<unknown>): OperationsDOuverture {
  return { ouvrir, suivant: suiteDeLaSeance, moyens: moyensDeLaSeance, reaction: reactionParDefaut };
}

function estUnObjet(valeur: unknown): valeur is Record<string, unknown> {
  return typeof valeur === "object" && valeur !== null && !Array.isArray(valeur);
}

export class ControleurDePaiement {
  private generation = 0;
  private actif = false;
  private etat: EtatDuPaiement = { phase: "chargement" };
  private seance: EtatDeLaVente | null = null;
  private lecteurEnPanne = false;
  private instantane: InstantaneDuPaiement;
  private readonly abonnes = new Set<() => void>();

  // Per attempt; cleared by `reinitialiser`.
  private ouvertureEnCours = false;
  private moyenRetenu: Moyen = "qr";
  private paiement: Paiement | null = null;
  private annulationDemandee = false;
  private annulationARenvoyer = false;
  private autreTentative: string | null = null;
  private changementVers: Moyen | null = null;
  private tempsEcoule = false;
  private sondage: ReturnType<typeof setTimeout> | undefined;
  private reessai: ReturnType<typeof setTimeout> | undefined;
  private abandon: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly acces: AccesAuCommerce,
    private operations: OperationsDOuverture,
  ) {
    this.instantane = this.faireLInstantane();
  }

  // --- What the screens read -------------------------------------------------------------

  abonner = (abonne: () => void): (() => void) => {
    this.abonnes.add(abonne);
    return () => this.abonnes.delete(abonne);
  };

  lireLInstantane = (): InstantaneDuPaiement => this.instantane;

  definirLesOperations(operations: OperationsDOuverture): void {
    this.operations = operations;
  }

  // --- Life -----------------------------------------------------------------------------

  activer(): void {
    if (this.actif) return;
    this.actif = true;
    const generation = ++this.generation;
    this.reinitialiser();
    void this.charger(generation);
  }

  desactiver(): void {
    if (!this.actif) return;
    this.actif = false;
    this.generation += 1;
    const tenu = this.paiement;
    this.reinitialiser();
    if (tenu && !estTerminal(tenu)) this.acces.annulerEnFond(tenu.paiement_id);
  }

  // --- Guest's actions ------------------------------------------------------------------

  payer = (moyen: Moyen): void => {
    const phase = this.etat.phase;
    if (!this.actif || this.ouvertureEnCours) return;
    if (phase !== "recapitulatif" && phase !== "echec" && phase !== "lecteurIndisponible") return;
    if (phase !== "recapitulatif") {
      this.generation += 1;
      this.reinitialiser();
    }
    this.moyenRetenu = moyen;
    this.poser({ phase: "ouverture", moyen, rejoue: false });
    void this.ouvrir(moyen, this.generation);
  };

  annuler = (): void => {
    if (this.etat.phase !== "ouvert" || !this.paiement || this.annulationDemandee) return;
    this.annulationDemandee = true;
    clearTimeout(this.sondage);
    this.poser({ phase: "ouvert", paiement: this.paiement, vue: "verification" });
    void this.envoyerLAnnulation(this.generation);
  };

  changerDeMoyen = (moyen: Moyen): void => {
    const etat = this.etat;
    if (etat.phase !== "ouvert" || this.annulationDemandee || !this.paiement) return;
    if (moyen === moyenDuPaiement(this.paiement)) return;
    if (etat.vue !== "qr" && etat.vue !== "carte" && etat.vue !== "lecteur_muet") return;
    this.changementVers = moyen;
    this.annuler();
  };

  reessayer = (): void => {
    if (!this.actif || this.etat.phase !== "echec") return;
    const generation = ++this.generation;
    this.reinitialiser();
    void this.charger(generation);
  };

  /** The guest's time ran out (screen time-out or card deadline). */
  echeance = (): void => {
    const phase = this.etat.phase;
    if ((phase !== "ouverture" && phase !== "ouvert") || this.tempsEcoule) return;
    this.tempsEcoule = true;
    const generation = this.generation;
    this.abandon = setTimeout(() => {
      if (generation !== this.generation) return;
      this.arreterLesMinuteries();
      this.poser({ phase: "accueil" });
    }, ATTENTE_D_ABANDON_MS);
    if (phase === "ouvert") this.annuler();
  };

  // --- Steps ----------------------------------------------------------------------------

  private perime(generation: number): boolean {
    return generation !== this.generation;
  }

  private async charger(generation: number): Promise<void> {
    this.poser({ phase: "chargement" });
    let lu: unknown;
    try {
      lu = await this.acces.etat();
    } catch {
      if (!this.perime(generation)) this.poser({ phase: "indisponible" });
      return;
    }
    if (this.perime(generation)) return;
    const seance = estUnObjet(lu) ? lu : {};
    this.garderLaSeance(seance);
    switch (this.operations.suivant(seance)) {
      case "avancer":
        this.poser({ phase: "avancer", droitAcquis: seance.droit_acquis === true });
        return;
      case "indisponible":
        this.poser({ phase: "indisponible" });
        return;
      case "recapitulatif":
        this.poser({ phase: "recapitulatif", moyens: this.operations.moyens(seance) });
        return;
      case "reprendre": {
        const enCours = lireLePaiement(seance.paiement_en_cours);
        if (!enCours) {
          this.poser({ phase: "indisponible" });
          return;
        }
        this.moyenRetenu = moyenDuPaiement(enCours);
        this.appliquer(enCours, generation);
      }
    }
  }

  private garderLaSeance(seance: EtatDeLaVente): void {
    this.acces.noterLesMoyens(seance);
    this.seance = seance;
    if (this.operations.moyens(seance).some((m) => m.type === "carte" && m.utilisable)) this.lecteurEnPanne = false;
  }

  private async ouvrir(moyen: Moyen, generation: number): Promise<void> {
    this.ouvertureEnCours = true;
    let reponse: unknown;
    try {
      reponse = await this.operations.ouvrir(moyen);
    } catch (erreur) {
      if (this.perime(generation)) return;
      this.ouvertureEnCours = false;
      this.reagir(erreur, generation);
      return;
    }
    const paiement = lireLePaiement(reponse);
    if (this.perime(generation)) {
      if (paiement && !estTerminal(paiement)) this.acces.annulerEnFond(paiement.paiement_id);
      return;
    }
    this.ouvertureEnCours = false;
    if (!paiement) {
      this.poser({ phase: "avancer", droitAcquis: true });
      return;
    }
    if (this.tempsEcoule && !estTerminal(paiement)) {
      this.paiement = paiement;
      this.annulationDemandee = true;
      this.poser({ phase: "ouvert", paiement, vue: "verification" });
      void this.envoyerLAnnulation(generation);
      return;
    }
    this.appliquer(paiement, generation);
  }

  private reagir(erreur: unknown, generation: number): void {
    const reaction = this.operations.reaction(erreur);
    switch (reaction.type) {
      case "reverifier":
        this.poser({ phase: "ouverture", moyen: this.moyenRetenu, rejoue: true });
        clearTimeout(this.reessai);
        this.reessai = setTimeout(() => {
          if (!this.perime(generation)) void this.ouvrir(this.moyenRetenu, generation);
        }, INTERVALLE_MS);
        return;
      case "avancer":
        this.poser({ phase: "avancer", droitAcquis: reaction.droitAcquis });
        return;
      case "annulerLAutre":
        void this.annulerLAutreTentative(reaction.paiementId, generation);
        return;
      case "lecteurIndisponible":
        this.lecteurEnPanne = true;
        this.poser({ phase: "lecteurIndisponible", carteReessayable: reaction.reessayable });
        this.acces.etat().then(
          (lu) => {
            // A new tap on "pay" may have moved the counter once; the reading still holds.
            if (this.generation - generation > 1 || !estUnObjet(lu)) return;
            this.garderLaSeance(lu);
            this.publier();
          },
          () => {},
        );
        return;
      case "indisponible":
        this.poser({ phase: "indisponible" });
    }
  }

  private appliquer(paiement: Paiement, generation: number): void {
    this.paiement = paiement;
    if (this.autreTentative !== null && paiement.paiement_id === this.autreTentative) {
      if (estTerminal(paiement)) {
        if (this.tempsEcoule) {
          this.arreterLesMinuteries();
          this.poser({ phase: "accueil" });
        } else {
          this.reinitialiser();
          void this.charger(generation);
        }
      } else {
        this.poser({ phase: "ouverture", moyen: this.moyenRetenu, rejoue: true });
        this.planifierLeSondage(generation);
      }
      return;
    }
    if (estTerminal(paiement) && paiement.etat !== "reussi" && this.changementVers && !this.tempsEcoule) {
      const nouveau = this.changementVers;
      this.reinitialiser();
      const suivante = ++this.generation;
      this.moyenRetenu = nouveau;
      this.poser({ phase: "ouverture", moyen: nouveau, rejoue: true });
      void this.ouvrir(nouveau, suivante);
      return;
    }
    if (estTerminal(paiement)) {
      this.arreterLesMinuteries();
      if (paiement.etat === "reussi") this.poser({ phase: "accepte", paiement });
      else if (this.tempsEcoule) this.poser({ phase: "accueil" });
      else
        this.poser({
          phase: "echec",
          issue: paiement.etat as Issue,
          moyen: moyenDuPaiement(paiement),
          motif: paiement.motif,
        });
      return;
    }
    this.poser({ phase: "ouvert", paiement, vue: vueDuPaiement(paiement, this.annulationDemandee) });
    this.planifierLeSondage(generation);
  }

  private planifierLeSondage(generation: number): void {
    clearTimeout(this.sondage);
    this.sondage = setTimeout(() => {
      if (!this.perime(generation)) void this.sonder(generation);
    }, INTERVALLE_MS);
  }

  private async sonder(generation: number): Promise<void> {
    if (this.annulationARenvoyer) {
      void this.envoyerLAnnulation(generation);
      return;
    }
    const tenu = this.paiement;
    if (!tenu) return;
    let lu: unknown;
    try {
      lu = await this.acces.lire(tenu.paiement_id);
    } catch (erreur) {
      if (this.perime(generation)) return;
      if (tentativeInconnue(erreur)) {
        this.arreterLesMinuteries();
        this.poser({ phase: "indisponible" });
      } else {
        this.appliquer({ ...tenu, joignable: false }, generation);
      }
      return;
    }
    if (this.perime(generation)) return;
    this.appliquer(lireLePaiement(lu) ?? { ...tenu, joignable: false }, generation);
  }

  private async envoyerLAnnulation(generation: number): Promise<void> {
    const tenu = this.paiement;
    if (!tenu) return;
    this.annulationARenvoyer = false;
    let lu: unknown;
    try {
      lu = await this.acces.annuler(tenu.paiement_id);
    } catch (erreur) {
      if (this.perime(generation)) return;
      if (tentativeInconnue(erreur)) {
        if (this.autreTentative === tenu.paiement_id) {
          this.reinitialiser();
          void this.charger(generation);
        } else {
          this.arreterLesMinuteries();
          this.poser({ phase: "indisponible" });
        }
        return;
      }
      this.annulationARenvoyer = true;
      this.appliquer({ ...tenu, joignable: false }, generation);
      return;
    }
    if (this.perime(generation)) return;
    this.appliquer(lireLePaiement(lu) ?? { ...tenu, joignable: false }, generation);
  }

  private async annulerLAutreTentative(paiementId: string, generation: number): Promise<void> {
    this.autreTentative = paiementId;
    this.annulationDemandee = true;
    this.ouvertureEnCours = true;
    this.poser({ phase: "ouverture", moyen: this.moyenRetenu, rejoue: true });
    let lu: unknown;
    try {
      lu = await this.acces.annuler(paiementId);
    } catch (erreur) {
      if (this.perime(generation)) return;
      if (tentativeInconnue(erreur)) {
        this.reinitialiser();
        void this.charger(generation);
      } else {
        clearTimeout(this.reessai);
        this.reessai = setTimeout(() => {
          if (!this.perime(generation)) void this.annulerLAutreTentative(paiementId, generation);
        }, INTERVALLE_MS);
      }
      return;
    }
    if (this.perime(generation)) return;
    const paiement = lireLePaiement(lu);
    if (paiement && paiement.paiement_id === paiementId) this.appliquer(paiement, generation);
    else this.appliquer({ paiement_id: paiementId, etat: "en_cours", motif: null, moyen: "", joignable: false }, generation);
  }

  // --- State ----------------------------------------------------------------------------

  private arreterLesMinuteries(): void {
    clearTimeout(this.sondage);
    clearTimeout(this.reessai);
    clearTimeout(this.abandon);
    this.sondage = this.reessai = this.abandon = undefined;
  }

  private reinitialiser(): void {
    this.arreterLesMinuteries();
    this.ouvertureEnCours = false;
    this.paiement = null;
    this.annulationDemandee = false;
    this.annulationARenvoyer = false;
    this.autreTentative = null;
    this.changementVers = null;
    this.tempsEcoule = false;
  }

  private poser(etat: EtatDuPaiement): void {
    this.etat = etat;
    this.publier();
  }

  private faireLInstantane(): InstantaneDuPaiement {
    const seance = this.seance;
    const moyens = seance ? this.operations.moyens(seance) : [];
    return {
      etat: this.etat,
      seance,
      moyens: this.lecteurEnPanne
        ? moyens.map((m) => (m.type === "carte" ? { ...m, utilisable: false } : m))
        : moyens,
      ouvert: this.etat.phase === "ouverture" || this.etat.phase === "ouvert",
    };
  }

  private publier(): void {
    this.instantane = this.faireLInstantane();
    for (const abonne of this.abonnes) abonne();
  }
}
