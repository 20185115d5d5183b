// The means of payment of the last sale state read, kept for the page's whole life: a
// payment screen shows them, disabled, while it loads.
import { create } from "zustand";

import { moyensDeLaSeance, type EtatDeLaVente, type MoyenDePaiement } from "./enregistrements";

interface DerniersMoyens {
  moyens: MoyenDePaiement[];
}

const AVANT_TOUTE_LECTURE: MoyenDePaiement[] = [{ type: "qr", utilisable: true }];

export const useDerniersMoyens = create<DerniersMoyens>()(() => ({ moyens: AVANT_TOUTE_LECTURE }));

/** Records the means of a sale state read anywhere; an empty list changes nothing. */
export function noterLesMoyens(etat: EtatDeLaVente | null | undefined): void {
  const moyens = moyensDeLaSeance(etat);
  if (moyens.length > 0) useDerniersMoyens.setState({ moyens });
}
