// The kiosk window and the back-office window as the page drives them through the shell's
// window facility. Each operation catches and logs its own failure: a window that cannot be
// changed never stops a journey, and the kiosk stays usable when the back-office cannot open.
import { invoke } from "@pelmorane/vantor-api/core";
import { EVENEMENTS_DE_FENETRE, emit, listen, once, type UnlistenFn } from "@pelmorane/vantor-api/event";
import { Window } from "@pelmorane/vantor-api/window";
import { WebviewWindow } from "@pelmorane/vantor-api/webviewWindow";

import {
  adresseDuBackoffice,
  estUnePageDuBackoffice,
  nouveauLancement,
  pageParDefaut,
  type AccesAuBackoffice,
} from "./adresseDuBackoffice";

export { estUnePageDuBackoffice, type AccesAuBackoffice } from "./adresseDuBackoffice";

const FENETRE_DE_LA_BORNE = "main";
const FENETRE_DU_BACKOFFICE = "backoffice";
// Where the back-office would answer in development; with the server down nothing answers
// there, and the shell grants a page of that address nothing.
const SERVEUR_DE_REPLI = "http://localhost:3003";
const ATTENTE_DE_LA_DESTRUCTION_MS = 2_000;
const ATTENTE_DE_LA_CREATION_MS = 5_000;
const NAVIGATION_APRES_CREATION_MS = 1_000;

/** Made once per load of the page: the back-office tells its launches apart with it. */
export const LANCEMENT = nouveauLancement();

// The one owner of the windows' state for the page's life.
const etat = {
  acces: null as AccesAuBackoffice | null,
  enConfiguration: false,
  accesDeLaDerniereConfiguration: null as AccesAuBackoffice | null,
  ouvertParLAdmin: false,
  lancementParLAdmin: false,
  pageQuiLance: null as { page: string; acces: AccesAuBackoffice } | null,
  ecouteDeFermeture: false,
  // While the page replaces the back-office window itself (another access), the destruction
  // it causes is not the operator closing the back-office.
  remplacementEnCours: false,
};

export function estEnConfiguration(): boolean {
  return etat.enConfiguration;
}

export function accesDeLaDerniereConfiguration(): AccesAuBackoffice | null {
  return etat.accesDeLaDerniereConfiguration;
}

/** The current launch of the booth came from a back-office that an administrator opened with the PIN. */
export function lancementParLAdmin(): boolean {
  return etat.lancementParLAdmin;
}

export function noterLeLancementDepuisLeBackoffice(): void {
  etat.lancementParLAdmin = etat.ouvertParLAdmin;
}

/** Remembers the back-office page that launched the booth, to reopen it there next time. */
export function noterLaPageDuBackofficeQuiLance(page: unknown): void {
  etat.pageQuiLance = estUnePageDuBackoffice(page) ? { page, acces: etat.acces ?? "admin" } : null;
}

/** Puts window `main` in or out of full screen; answers whether the shell did it. */
export async function setFullscreen(actif: boolean): Promise<boolean> {
  try {
    await new Window(FENETRE_DE_LA_BORNE).setFullscreen(actif);
    console.log(`[vantor-windows] Plein écran: ${actif}`);
    return true;
  } catch (erreur) {
    console.error("[vantor-windows] Erreur setFullscreen:", erreur);
    return false;
  }
}

/** Whether a back-office window exists (false when the shell cannot say). */
export async function backofficeOuvert(): Promise<boolean> {
  try {
    return (await Window.getByLabel(FENETRE_DU_BACKOFFICE)) !== null;
  } catch {
    return false;
  }
}

async function adresseDuServeur(): Promise<string> {
  const port = await invoke<number | null>("get_backoffice_port");
  if (port === null || port === 0 || typeof port !== "number") {
    console.error("[vantor-windows] Serveur backoffice non démarré (port=0)");
    return SERVEUR_DE_REPLI;
  }
  const adresse = `http://localhost:${port}`;
  console.log(`[vantor-windows] Backoffice URL: ${adresse}`);
  return adresse;
}

function pageAOuvrir(acces: AccesAuBackoffice): string {
  const retenue = etat.pageQuiLance;
  // Used or not, a remembered page serves one opening only.
  etat.pageQuiLance = null;
  return retenue && retenue.acces === acces ? retenue.page : pageParDefaut(acces);
}

function naviguerVersLEvenement(eventId: string | null | undefined): void {
  if (!eventId) return;
  emit("navigate-to-event", { eventId }).catch((erreur: unknown) => console.error("[vantor-windows] navigate-to-event:", erreur));
}

async function attendreLaDestruction(): Promise<void> {
  let arret: UnlistenFn | null = null;
  await new Promise<void>((fini) => {
    const delai = setTimeout(fini, ATTENTE_DE_LA_DESTRUCTION_MS);
    once(EVENEMENTS_DE_FENETRE.DETRUITE, () => {
      clearTimeout(delai);
      fini();
    }, { target: FENETRE_DU_BACKOFFICE })
      .then(async (fonction) => {
        arret = fonction;
        await new Window(FENETRE_DU_BACKOFFICE).destroy();
      })
      .catch(() => {
        clearTimeout(delai);
        fini();
      });
  });
  await (arret as UnlistenFn | null)?.().catch(() => {});
}

/** No back-office any more: the configuration ends and the kiosk shows again. */
async function sortirDeLaConfiguration(): Promise<void> {
  etat.acces = null;
  etat.enConfiguration = false;
  etat.ouvertParLAdmin = false;
  await afficherLeBooth();
}

async function ecouterLaFermetureDuBackoffice(): Promise<void> {
  if (etat.ecouteDeFermeture) return;
  etat.ecouteDeFermeture = true;
  try {
    await listen(
      EVENEMENTS_DE_FENETRE.DETRUITE,
      () => {
        if (etat.remplacementEnCours) return;
        void (async () => {
          if (await backofficeOuvert()) return;
          await sortirDeLaConfiguration();
        })();
      },
      { target: FENETRE_DU_BACKOFFICE },
    );
  } catch (erreur) {
    etat.ecouteDeFermeture = false;
    console.error("[vantor-windows] Écoute de la fermeture du backoffice impossible:", erreur);
  }
}

/** The outcome of a new window: created, failed, or whether it exists after 5 s. */
async function issueDeLaCreation(creer: () => void): Promise<boolean> {
  const arrets: UnlistenFn[] = [];
  try {
    return await new Promise<boolean>((fini, echoue) => {
      const delai = setTimeout(() => void backofficeOuvert().then(fini), ATTENTE_DE_LA_CREATION_MS);
      const regler = (valeur: boolean) => {
        clearTimeout(delai);
        fini(valeur);
      };
      Promise.all([
        once(EVENEMENTS_DE_FENETRE.CREEE, () => {
          console.log("[vantor-windows] Backoffice fenêtre créée");
          regler(true);
        }, { target: FENETRE_DU_BACKOFFICE }),
        once<unknown>(EVENEMENTS_DE_FENETRE.ERREUR, (evenement) => {
          console.error("[vantor-windows] Erreur création fenêtre backoffice:", evenement.payload);
          regler(false);
        }, { target: FENETRE_DU_BACKOFFICE }),
      ])
        .then((fonctions) => {
          arrets.push(...fonctions);
          creer();
        })
        .catch((erreur: unknown) => {
          clearTimeout(delai);
          echoue(erreur instanceof Error ? erreur : new Error(String(erreur)));
        });
    });
  } finally {
    for (const arret of arrets) void arret().catch(() => {});
  }
}

/** A new back-office window for `acces`; answers whether it opened. */
async function creerLeBackoffice(eventId: string | null | undefined, acces: AccesAuBackoffice, options: { agrandi?: boolean }): Promise<boolean> {
  const url = adresseDuBackoffice(await adresseDuServeur(), pageAOuvrir(acces), { eventId, acces, lancement: LANCEMENT });
  await ecouterLaFermetureDuBackoffice();
  const ouverte = await issueDeLaCreation(() => {
    new WebviewWindow(FENETRE_DU_BACKOFFICE, {
      url,
      title: "pelmorane - Backoffice",
      width: 1400,
      height: 900,
      minWidth: 600,
      minHeight: 500,
      center: true,
      maximized: options.agrandi === true,
      dragDropEnabled: false,
    });
    etat.acces = acces;
  });
  if (ouverte && eventId) setTimeout(() => naviguerVersLEvenement(eventId), NAVIGATION_APRES_CREATION_MS);
  return ouverte;
}

/** Opens the back-office window (or brings back the open one); answers whether it is open. */
export async function openBackoffice(
  eventId?: string | null,
  acces: AccesAuBackoffice = "admin",
  options: { agrandi?: boolean } = {},
): Promise<boolean> {
  try {
    const existante = await Window.getByLabel(FENETRE_DU_BACKOFFICE);
    if (existante && etat.acces !== acces) {
      console.log("[vantor-windows] Backoffice ouvert dans un autre mode → fermeture et réouverture");
      etat.remplacementEnCours = true;
      try {
        await attendreLaDestruction();
        return await creerLeBackoffice(eventId, acces, options);
      } finally {
        etat.remplacementEnCours = false;
      }
    }
    if (existante) {
      await existante.unminimize();
      if (options.agrandi) await existante.maximize();
      await existante.setFocus();
      naviguerVersLEvenement(eventId);
      console.log("[vantor-windows] Backoffice fenêtre existante → ramenée");
      return true;
    }
    return await creerLeBackoffice(eventId, acces, options);
  } catch (erreur) {
    console.error("[vantor-windows] Erreur openBackoffice:", erreur);
    return false;
  }
}

/** Parks the kiosk and hands over to the back-office, maximised. */
export async function passerEnConfiguration(
  eventId?: string | null,
  acces: AccesAuBackoffice = "admin",
  options: { ouverteSansCode?: boolean } = {},
): Promise<void> {
  etat.ouvertParLAdmin = false;
  etat.lancementParLAdmin = false;
  etat.enConfiguration = true;
  etat.accesDeLaDerniereConfiguration = acces;
  await setFullscreen(false);
  const ouverte = await openBackoffice(eventId, acces, { agrandi: true });
  if (!ouverte || !(await backofficeOuvert())) {
    console.warn("[vantor-windows] Backoffice non ouvert → le booth reste affiché");
    // The kiosk may have been hidden by an earlier configuration, whose back-office this
    // opening replaced: shown again, or nothing would be left on screen.
    await sortirDeLaConfiguration();
    return;
  }
  etat.ouvertParLAdmin = acces === "admin" && options.ouverteSansCode !== true;
  try {
    await new Window(FENETRE_DE_LA_BORNE).hide();
    console.log("[vantor-windows] Configuration : booth masqué");
  } catch (erreur) {
    console.error("[vantor-windows] Erreur masquage du booth:", erreur);
  }
}

/** Back to the guests: the kiosk shown full screen. */
export async function passerEnExploitation(): Promise<void> {
  etat.enConfiguration = false;
  await afficherLeBooth();
  await setFullscreen(true);
}

/** The kiosk hidden again behind the open back-office (its close box was used meanwhile). */
export async function reparquerLeBooth(): Promise<void> {
  if (!(await backofficeOuvert())) {
    console.log("[vantor-windows] Plus de backoffice : le booth reste affiché");
    return;
  }
  try {
    await new Window(FENETRE_DE_LA_BORNE).hide();
    const backoffice = new Window(FENETRE_DU_BACKOFFICE);
    await backoffice.maximize();
    await backoffice.setFocus();
    console.log("[vantor-windows] Configuration : booth reparqué");
  } catch (erreur) {
    console.error("[vantor-windows] Erreur reparquage du booth:", erreur);
  }
}

export async function afficherLeBooth(): Promise<void> {
  try {
    const borne = new Window(FENETRE_DE_LA_BORNE);
    await borne.show();
    await borne.unminimize();
    await borne.setFocus();
    console.log("[vantor-windows] Booth affiché");
  } catch (erreur) {
    console.error("[vantor-windows] Erreur affichage du booth:", erreur);
  }
}

export async function closeBackoffice(): Promise<void> {
  try {
    const backoffice = await Window.getByLabel(FENETRE_DU_BACKOFFICE);
    if (!backoffice) return;
    await backoffice.destroy();
    console.log("[vantor-windows] Backoffice fermé");
  } catch (erreur) {
    console.error("[vantor-windows] Erreur closeBackoffice:", erreur);
  }
}

/** For tests: the page-wide state as a fresh page has it. */
export function reinitialiserLesFenetres(): void {
  Object.assign(etat, {
    acces: null,
    enConfiguration: false,
    accesDeLaDerniereConfiguration: null,
    ouvertParLAdmin: false,
    lancementParLAdmin: false,
    pageQuiLance: null,
    ecouteDeFermeture: false,
    remplacementEnCours: false,
  });
}
