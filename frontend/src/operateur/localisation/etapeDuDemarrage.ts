// Where the booth goes once its hardware is checked: the localisation question the first
// time an administrator launches it in this run, the guest home screen afterwards.

// Whether the current launch came from an administrator's back-office is the back-office
// window's to know.
export { lancementParLAdmin } from "../../socle/pont/fenetres";

// Page-wide for the life of the page: whether the localisation step was passed.
const etat = { localisationTraitee: false };

export function localisationTraitee(): boolean {
  return etat.localisationTraitee;
}

export function noterLaLocalisationTraitee(): void {
  etat.localisationTraitee = true;
}

export const ACCUEIL_DU_BOOTH = "/booth/idle";
export const PAGE_DE_LOCALISATION = "/startup/localisation";

export function etapeSuivanteDuDemarrage(): string {
  return etat.localisationTraitee ? ACCUEIL_DU_BOOTH : PAGE_DE_LOCALISATION;
}

/** Only an administrator's launch inside the shell asks, and only while the engine has no answer yet. */
export function poserLaQuestion(dansLaCoquille: boolean, parLAdmin: boolean, preference: unknown): boolean {
  return dansLaCoquille && parLAdmin && preference === null;
}

/** For tests: a fresh page. */
export function oublierLEtapeDuDemarrage(): void {
  etat.localisationTraitee = false;
}
