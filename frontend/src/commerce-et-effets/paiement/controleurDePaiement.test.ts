import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "@pelmorane/port-moteur";

import {
  ATTENTE_D_ABANDON_MS,
  ControleurDePaiement,
  INTERVALLE_MS,
  operationsDeLaSeance,
  type AccesAuCommerce,
} from "./controleurDePaiement";
import { reactionAvecDejaFait, suiteDUneCommande, type EtatDeLaVente, type Moyen } from "./enregistrements";

// Engine calls answered by hand: each call waits until the test settles it.
interface Appel {
  nom: string;
  argument?: string;
  resoudre: (valeur: unknown) => void;
  rejeter: (erreur: unknown) => void;
}

function banc(etatInitial?: EtatDeLaVente) {
  const appels: Appel[] = [];
  const enFond: string[] = [];
  const appel = (nom: string, argument?: string) =>
    new Promise<unknown>((resoudre, rejeter) => appels.push({ nom, argument, resoudre, rejeter }));
  const acces: AccesAuCommerce = {
    etat: () => appel("etat"),
    lire: (id) => appel("lire", id),
    annuler: (id) => appel("annuler", id),
    noterLesMoyens: () => {},
    annulerEnFond: (id) => enFond.push(id),
  };
  const ouvrir = vi.fn((moyen: Moyen) => appel("ouvrir", moyen));
  const controleur = new ControleurDePaiement(acces, operationsDeLaSeance(ouvrir));
  const phase = () => controleur.lireLInstantane().etat.phase;
  /** The oldest unsettled call of that name. */
  const prendre = (nom: string) => {
    const i = appels.findIndex((a) => a.nom === nom);
    if (i < 0) throw new Error(`aucun appel ${nom} en attente (${appels.map((a) => a.nom).join(", ")})`);
    const [pris] = appels.splice(i, 1);
    if (!pris) throw new Error(nom);
    return pris;
  };
  const repondre = async (nom: string, valeur: unknown) => {
    const a = prendre(nom);
    a.resoudre(valeur);
    await vi.advanceTimersByTimeAsync(0);
    return a;
  };
  const echouer = async (nom: string, erreur: unknown) => {
    const a = prendre(nom);
    a.rejeter(erreur);
    await vi.advanceTimersByTimeAsync(0);
    return a;
  };
  const demarrer = async () => {
    controleur.activer();
    if (etatInitial) await repondre("etat", etatInitial);
  };
  return { appels, enFond, ouvrir, controleur, phase, prendre, repondre, echouer, demarrer };
}

const A_PAYER: EtatDeLaVente = {
  droit_acquis: false,
  offre: { statut: "payant", prix_affiche: "5,00 €" },
  vente_possible: true,
  moyens: [
    { type: "qr", proposable: true },
    { type: "carte", etat: "pret" },
  ],
};

const qr = (etat: string, id = "p1", autres: Record<string, unknown> = {}) => ({
  paiement_id: id,
  etat,
  moyen: "qr",
  qr_url: "https://payer.example/p1",
  ...autres,
});
const carte = (etat: string, id = "c1", autres: Record<string, unknown> = {}) => ({
  paiement_id: id,
  etat,
  moyen: "carte",
  ...autres,
});
const erreur = (status: number, code?: string, details?: Record<string, unknown>) =>
  new ApiError({ status, message: code ?? "échec", code, details });

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("chargement", () => {
  it.each([
    ["droit acquis", { ...A_PAYER, droit_acquis: true }, { phase: "avancer", droitAcquis: true }],
    ["offre gratuite", { ...A_PAYER, offre: { statut: "gratuit" } }, { phase: "avancer", droitAcquis: false }],
    ["offre illisible", { ...A_PAYER, offre: { statut: "illisible" } }, { phase: "indisponible" }],
    ["vente impossible", { ...A_PAYER, vente_possible: false }, { phase: "indisponible" }],
    ["vente_possible non booléen", { ...A_PAYER, vente_possible: "true" }, { phase: "indisponible" }],
    ["aucun moyen", { ...A_PAYER, moyens: [{ type: "qr", proposable: false }] }, { phase: "indisponible" }],
    [
      "moyens de l'événement",
      { ...A_PAYER, moyens: [], evenement: { moyens: [{ type: "qr" }] } },
      { phase: "recapitulatif", moyens: [{ type: "qr", utilisable: true }] },
    ],
    [
      "à payer",
      A_PAYER,
      {
        phase: "recapitulatif",
        moyens: [
          { type: "qr", utilisable: true },
          { type: "carte", utilisable: true },
        ],
      },
    ],
  ])("%s", async (_nom, etat: EtatDeLaVente, attendu) => {
    const b = banc(etat);
    await b.demarrer();
    expect(b.controleur.lireLInstantane().etat).toEqual(attendu);
  });

  it("reprend une tentative en cours, et une lecture en échec rend le paiement indisponible", async () => {
    const b = banc({ ...A_PAYER, paiement_en_cours: qr("en_attente") });
    await b.demarrer();
    expect(b.controleur.lireLInstantane().etat).toMatchObject({ phase: "ouvert", vue: "qr" });
    await vi.advanceTimersByTimeAsync(INTERVALLE_MS);
    expect(b.prendre("lire").argument).toBe("p1");

    const c = banc();
    c.controleur.activer();
    await c.echouer("etat", erreur(0));
    expect(c.phase()).toBe("indisponible");
  });
});

describe("payer", () => {
  it("un paiement QR accepté, et le double appui n'ouvre qu'une tentative", async () => {
    const b = banc(A_PAYER);
    await b.demarrer();
    b.controleur.payer("qr");
    b.controleur.payer("qr");
    expect(b.ouvrir).toHaveBeenCalledTimes(1);
    await b.repondre("ouvrir", qr("en_attente"));
    expect(b.controleur.lireLInstantane().etat).toMatchObject({ phase: "ouvert", vue: "qr" });
    b.controleur.payer("qr");
    expect(b.ouvrir).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(INTERVALLE_MS);
    await b.repondre("lire", qr("en_cours"));
    expect(b.controleur.lireLInstantane().etat).toMatchObject({ phase: "ouvert", vue: "en_cours" });
    await vi.advanceTimersByTimeAsync(INTERVALLE_MS);
    await b.repondre("lire", qr("reussi"));
    expect(b.phase()).toBe("accepte");
    await vi.advanceTimersByTimeAsync(10 * INTERVALLE_MS);
    expect(b.appels).toHaveLength(0);
  });

  it("une carte refusée puis un nouveau paiement par QR, sans réponse tardive de la première", async () => {
    const b = banc(A_PAYER);
    await b.demarrer();
    b.controleur.payer("carte");
    await b.repondre("ouvrir", carte("en_attente"));
    await vi.advanceTimersByTimeAsync(INTERVALLE_MS);
    await b.repondre("lire", carte("refuse", "c1", { motif: "lecteur_interrompu" }));
    expect(b.controleur.lireLInstantane().etat).toEqual({
      phase: "echec",
      issue: "refuse",
      moyen: "carte",
      motif: "lecteur_interrompu",
    });
    b.controleur.payer("qr");
    expect(b.ouvrir).toHaveBeenLastCalledWith("qr");
    await b.repondre("ouvrir", qr("en_attente", "p2"));
    expect(b.controleur.lireLInstantane().etat).toMatchObject({ phase: "ouvert", vue: "qr" });
  });

  it("un sondage sans réponse montre la vérification et sonde encore 2 s plus tard", async () => {
    const b = banc(A_PAYER);
    await b.demarrer();
    b.controleur.payer("qr");
    await b.repondre("ouvrir", qr("en_attente"));
    await vi.advanceTimersByTimeAsync(INTERVALLE_MS);
    await b.echouer("lire", erreur(0));
    expect(b.controleur.lireLInstantane().etat).toMatchObject({ phase: "ouvert", vue: "verification" });
    await vi.advanceTimersByTimeAsync(INTERVALLE_MS - 1);
    expect(b.appels).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await b.repondre("lire", qr("reussi"));
    expect(b.phase()).toBe("accepte");
  });

  it("une tentative inconnue du moteur rend le paiement indisponible", async () => {
    const b = banc(A_PAYER);
    await b.demarrer();
    b.controleur.payer("qr");
    await b.repondre("ouvrir", qr("en_attente"));
    await vi.advanceTimersByTimeAsync(INTERVALLE_MS);
    await b.echouer("lire", erreur(404, "COMMERCE-PAIEMENT-INCONNU"));
    expect(b.phase()).toBe("indisponible");
  });
});

describe("erreurs à l'ouverture", () => {
  it.each([
    ["COMMERCE-DEJA-PAYE", 409, { phase: "avancer", droitAcquis: true }],
    ["COMMERCE-MODE-GRATUIT", 409, { phase: "avancer", droitAcquis: false }],
    ["COMMERCE-LECTEUR-INDISPONIBLE", 503, { phase: "lecteurIndisponible", carteReessayable: true }],
    ["COMMERCE-MOYEN-INDISPONIBLE", 503, { phase: "lecteurIndisponible", carteReessayable: false }],
    ["COMMERCE-AUTRE", 500, { phase: "indisponible" }],
    ["COMMERCE-VERIFICATION", 409, { phase: "ouverture", moyen: "carte", rejoue: true }],
    [undefined, 0, { phase: "ouverture", moyen: "carte", rejoue: true }],
    ["COMMERCE-TENTATIVE-EN-COURS", 409, { phase: "ouverture", moyen: "carte", rejoue: true }],
  ])("%s (statut %s)", async (code, status, attendu) => {
    const b = banc(A_PAYER);
    await b.demarrer();
    b.controleur.payer("carte");
    await b.echouer("ouvrir", erreur(status, code));
    expect(b.controleur.lireLInstantane().etat).toEqual(attendu);
  });

  it("re-vérifier rouvre 2 s plus tard avec le même moyen", async () => {
    const b = banc(A_PAYER);
    await b.demarrer();
    b.controleur.payer("carte");
    await b.echouer("ouvrir", erreur(0));
    await vi.advanceTimersByTimeAsync(INTERVALLE_MS);
    expect(b.ouvrir).toHaveBeenCalledTimes(2);
    expect(b.ouvrir).toHaveBeenLastCalledWith("carte");
    await b.repondre("ouvrir", carte("en_attente"));
    expect(b.controleur.lireLInstantane().etat).toMatchObject({ phase: "ouvert", vue: "carte" });
  });

  it("une autre tentative en cours est annulée, puis la séance relue et le paiement possible", async () => {
    const b = banc(A_PAYER);
    await b.demarrer();
    b.controleur.payer("qr");
    await b.echouer("ouvrir", erreur(409, "COMMERCE-TENTATIVE-EN-COURS", { paiement_id: "vieux" }));
    const annulation = b.prendre("annuler");
    expect(annulation.argument).toBe("vieux");
    annulation.resoudre(qr("en_attente", "vieux"));
    await vi.advanceTimersByTimeAsync(0);
    expect(b.controleur.lireLInstantane().etat).toEqual({ phase: "ouverture", moyen: "qr", rejoue: true });
    await vi.advanceTimersByTimeAsync(INTERVALLE_MS);
    expect(b.prendre("lire").argument).toBe("vieux");

    const c = banc(A_PAYER);
    await c.demarrer();
    c.controleur.payer("qr");
    await c.echouer("ouvrir", erreur(409, "COMMERCE-TENTATIVE-EN-COURS", { paiement_id: "vieux" }));
    await c.repondre("annuler", qr("annule", "vieux"));
    expect(c.phase()).toBe("chargement");
    await c.repondre("etat", A_PAYER);
    expect(c.phase()).toBe("recapitulatif");
    c.controleur.payer("qr");
    await c.repondre("ouvrir", qr("en_attente", "neuf"));
    expect(c.controleur.lireLInstantane().etat).toMatchObject({ phase: "ouvert", paiement: { paiement_id: "neuf" } });
  });

  it("le lecteur indisponible rend la carte inutilisable jusqu'à une lecture qui la dit prête", async () => {
    const b = banc(A_PAYER);
    await b.demarrer();
    b.controleur.payer("carte");
    await b.echouer("ouvrir", erreur(503, "COMMERCE-LECTEUR-INDISPONIBLE"));
    expect(b.controleur.lireLInstantane().moyens).toContainEqual({ type: "carte", utilisable: false });
    await b.repondre("etat", { ...A_PAYER, moyens: [{ type: "qr" }, { type: "carte", etat: "hors_ligne" }] });
    expect(b.controleur.lireLInstantane().moyens).toContainEqual({ type: "carte", utilisable: false });
    b.controleur.payer("carte");
    await b.echouer("ouvrir", erreur(503, "COMMERCE-LECTEUR-INDISPONIBLE"));
    await b.repondre("etat", A_PAYER);
    expect(b.controleur.lireLInstantane().moyens).toContainEqual({ type: "carte", utilisable: true });
  });
});

describe("changement de moyen", () => {
  /** A QR attempt open, then a switch to the card: the QR cancellation is on its way. */
  async function changementEnCours() {
    const b = banc(A_PAYER);
    await b.demarrer();
    b.controleur.payer("qr");
    await b.repondre("ouvrir", qr("en_attente"));
    b.controleur.changerDeMoyen("carte");
    expect(b.appels.find((a) => a.nom === "annuler")?.argument).toBe("p1");
    expect(b.controleur.lireLInstantane().etat).toMatchObject({ phase: "ouvert", vue: "verification" });
    return b;
  }

  it("la carte ne s'ouvre qu'une fois la tentative QR terminée", async () => {
    const b = await changementEnCours();
    // The engine has not finished cancelling: still no card attempt.
    await b.repondre("annuler", qr("en_attente"));
    expect(b.ouvrir).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(INTERVALLE_MS);
    await b.repondre("lire", qr("annule"));
    expect(b.ouvrir).toHaveBeenCalledTimes(2);
    expect(b.ouvrir).toHaveBeenLastCalledWith("carte");
    await b.repondre("ouvrir", carte("en_attente"));
    expect(b.controleur.lireLInstantane().etat).toMatchObject({ phase: "ouvert", vue: "carte" });
  });

  it("un paiement réussi pendant le changement compte, et aucune carte n'est ouverte", async () => {
    const b = await changementEnCours();
    await b.repondre("annuler", qr("reussi"));
    expect(b.phase()).toBe("accepte");
    expect(b.ouvrir).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(10 * INTERVALLE_MS);
    expect(b.appels).toHaveLength(0);
  });

  it("une annulation sans réponse est renvoyée au sondage suivant", async () => {
    const b = await changementEnCours();
    await b.echouer("annuler", erreur(0));
    expect(b.controleur.lireLInstantane().etat).toMatchObject({ phase: "ouvert", vue: "verification" });
    await vi.advanceTimersByTimeAsync(INTERVALLE_MS);
    await b.repondre("annuler", qr("annule"));
    expect(b.ouvrir).toHaveBeenLastCalledWith("carte");
  });

  it("le même moyen, ou un second changement pendant l'annulation, ne fait rien", async () => {
    const b = await changementEnCours();
    b.controleur.changerDeMoyen("qr");
    b.controleur.changerDeMoyen("carte");
    expect(b.appels.filter((a) => a.nom === "annuler")).toHaveLength(1);
  });
});

describe("temps écoulé", () => {
  async function carteOuverte() {
    const b = banc(A_PAYER);
    await b.demarrer();
    b.controleur.payer("carte");
    await b.repondre("ouvrir", carte("en_attente"));
    b.controleur.echeance();
    return b;
  }

  it("paiement fait pendant l'abandon : accepté", async () => {
    const b = await carteOuverte();
    await b.repondre("annuler", carte("reussi"));
    expect(b.phase()).toBe("accepte");
    await vi.advanceTimersByTimeAsync(ATTENTE_D_ABANDON_MS);
    expect(b.phase()).toBe("accepte");
  });

  it("tentative annulée : retour à l'accueil", async () => {
    const b = await carteOuverte();
    await b.repondre("annuler", carte("annule"));
    expect(b.phase()).toBe("accueil");
  });

  it("sans réponse : l'accueil après 30 s", async () => {
    const b = await carteOuverte();
    await vi.advanceTimersByTimeAsync(ATTENTE_D_ABANDON_MS - 1);
    expect(b.phase()).toBe("ouvert");
    await vi.advanceTimersByTimeAsync(1);
    expect(b.phase()).toBe("accueil");
  });

  it("pendant l'ouverture : la tentative arrivée ensuite est annulée", async () => {
    const b = banc(A_PAYER);
    await b.demarrer();
    b.controleur.payer("qr");
    b.controleur.echeance();
    await b.repondre("ouvrir", qr("en_attente"));
    expect(b.controleur.lireLInstantane().etat).toMatchObject({ phase: "ouvert", vue: "verification" });
    await b.repondre("annuler", qr("annule"));
    expect(b.phase()).toBe("accueil");
  });
});

describe("réponses périmées", () => {
  it("une ouverture répondue après le départ de l'écran est annulée en fond, sans changer l'état", async () => {
    const b = banc(A_PAYER);
    await b.demarrer();
    b.controleur.payer("qr");
    b.controleur.desactiver();
    const avant = b.controleur.lireLInstantane();
    await b.repondre("ouvrir", qr("en_attente", "tardif"));
    expect(b.enFond).toEqual(["tardif"]);
    expect(b.controleur.lireLInstantane()).toBe(avant);
  });

  it("quitter l'écran annule en fond la tentative tenue, pas une tentative terminée", async () => {
    const b = banc(A_PAYER);
    await b.demarrer();
    b.controleur.payer("qr");
    await b.repondre("ouvrir", qr("en_attente"));
    b.controleur.desactiver();
    expect(b.enFond).toEqual(["p1"]);

    const c = banc(A_PAYER);
    await c.demarrer();
    c.controleur.payer("qr");
    await c.repondre("ouvrir", qr("reussi"));
    c.controleur.desactiver();
    expect(c.enFond).toEqual([]);
  });

  it("un sondage d'une tentative abandonnée ne touche pas la suivante", async () => {
    const b = banc(A_PAYER);
    await b.demarrer();
    b.controleur.payer("qr");
    await b.repondre("ouvrir", qr("en_attente"));
    await vi.advanceTimersByTimeAsync(INTERVALLE_MS);
    const sondage = b.prendre("lire");
    b.controleur.annuler();
    await b.repondre("annuler", qr("annule"));
    expect(b.phase()).toBe("echec");
    b.controleur.reessayer();
    await b.repondre("etat", A_PAYER);
    sondage.resoudre(qr("reussi"));
    await vi.advanceTimersByTimeAsync(0);
    expect(b.phase()).toBe("recapitulatif");
  });
});

describe("commandes (don, souvenirs)", () => {
  it("une réponse sans paiement avance avec le droit acquis ; « déjà fait » aussi", async () => {
    const ouvrir = vi.fn(async (_moyen: Moyen) => ({ paiement: null }));
    const acces: AccesAuCommerce = {
      etat: async () => ({ moyens: [{ type: "qr" }] }),
      lire: async () => ({}),
      annuler: async () => ({}),
      noterLesMoyens: () => {},
      annulerEnFond: () => {},
    };
    const operations = {
      ouvrir: (moyen: Moyen) => ouvrir(moyen).then((r) => r.paiement),
      suivant: (etat: EtatDeLaVente) => suiteDUneCommande(etat, [{ type: "qr" as const, utilisable: true }]),
      moyens: () => [{ type: "qr" as const, utilisable: true }],
      reaction: reactionAvecDejaFait("COMMERCE-DON-DEJA-FAIT"),
    };
    const controleur = new ControleurDePaiement(acces, operations);
    controleur.activer();
    await vi.advanceTimersByTimeAsync(0);
    controleur.payer("qr");
    await vi.advanceTimersByTimeAsync(0);
    expect(controleur.lireLInstantane().etat).toEqual({ phase: "avancer", droitAcquis: true });

    const refus = new ControleurDePaiement(acces, {
      ...operations,
      ouvrir: async () => {
        throw erreur(409, "COMMERCE-DON-DEJA-FAIT");
      },
    });
    refus.activer();
    await vi.advanceTimersByTimeAsync(0);
    refus.payer("qr");
    await vi.advanceTimersByTimeAsync(0);
    expect(refus.lireLInstantane().etat).toEqual({ phase: "avancer", droitAcquis: true });
  });
});
