// What the frame offers the screens drawn inside it.
import { createContext, useContext, type CSSProperties } from "react";

import { estUnObjet } from "../../moteur/configuration/configurationActive";

/** The renter's assistance contact, as the event sets it. */
export interface AssistanceDuLoueur {
  active: true;
  sur_erreurs: boolean;
  presentation: string | null;
  telephone: string | null;
  message: string | null;
  /** A web address, else null. */
  url_qr: string | null;
  assistance_qr: string | null;
  assistance_titre: string | null;
  assistance_accueil: string | null;
  details_techniques: boolean;
  texte_bouton: string | null;
  coin: string | null;
}

const texteOuNul = (valeur: unknown) => (typeof valeur === "string" ? valeur : null);

/** The record, only when it is an object with `active` true. */
export function lireLAssistance(valeur: unknown): AssistanceDuLoueur | null {
  if (!estUnObjet(valeur) || valeur.active !== true) return null;
  const url = texteOuNul(valeur.url_qr);
  return {
    active: true,
    sur_erreurs: valeur.sur_erreurs === true,
    presentation: texteOuNul(valeur.presentation),
    telephone: texteOuNul(valeur.telephone),
    message: texteOuNul(valeur.message),
    url_qr: url !== null && /^https?:\/\//i.test(url) ? url : null,
    assistance_qr: texteOuNul(valeur.assistance_qr),
    assistance_titre: texteOuNul(valeur.assistance_titre),
    assistance_accueil: texteOuNul(valeur.assistance_accueil),
    details_techniques: valeur.details_techniques === true,
    texte_bouton: texteOuNul(valeur.texte_bouton),
    coin: texteOuNul(valeur.coin),
  };
}

export const AssistanceDuCadre = createContext<AssistanceDuLoueur | null>(null);
export const useAssistance = () => useContext(AssistanceDuCadre);

export interface CoinsDuCadre {
  haut_gauche: HTMLElement | null;
  bas_gauche: HTMLElement | null;
  bas_droite: HTMLElement | null;
}
export const CoinsDuCadreContexte = createContext<CoinsDuCadre>({ haut_gauche: null, bas_gauche: null, bas_droite: null });
/** The corners a screen may place content into (through a portal). */
export const useCoinsDuCadre = () => useContext(CoinsDuCadreContexte);

export const PositionDuTitre = createContext<string | null>(null);
/** The title position of the screen on display ("top", "center"), or none. */
export const usePositionDuTitre = () => useContext(PositionDuTitre);

export const SansFlou = createContext(false);
/** True while the background video plays: panels are drawn without backdrop blur. */
export const useSansFlou = () => useContext(SansFlou);

/** A backdrop blur of that radius, or none while the frame asks for no blur. */
export function flouDeFond(rayon: number, sansFlou: boolean): CSSProperties {
  if (sansFlou) return {};
  const flou = `blur(${rayon}px)`;
  return { backdropFilter: flou, WebkitBackdropFilter: flou };
}
