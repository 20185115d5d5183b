import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";

import type { EtatDuPaiement } from "./controleurDePaiement";
import type { VueDuPaiement } from "./enregistrements";
import { useEcheanceDeLaCarte } from "./useEcheanceDeLaCarte";

const ouvert = (vue: VueDuPaiement, id = "c1"): EtatDuPaiement => ({
  phase: "ouvert",
  vue,
  paiement: { paiement_id: id, etat: "en_attente", motif: null, moyen: "carte" },
});

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

it("200 s après la première vue de la carte, une fois par tentative ; l'autorisation ajoute 60 s", () => {
  const echeance = vi.fn();
  const { rerender } = renderHook(({ etat }) => useEcheanceDeLaCarte(etat, echeance, true), {
    initialProps: { etat: ouvert("carte") },
  });
  vi.advanceTimersByTime(150_000);
  // Authorising: the deadline moves to start + 260 s, from the same start.
  rerender({ etat: ouvert("autorisation") });
  vi.advanceTimersByTime(100_000);
  expect(echeance).not.toHaveBeenCalled();
  // Back to waiting for the card: start + 200 s has passed, it fires at once.
  rerender({ etat: ouvert("carte") });
  vi.advanceTimersByTime(0);
  expect(echeance).toHaveBeenCalledTimes(1);
  rerender({ etat: ouvert("autorisation") });
  vi.advanceTimersByTime(500_000);
  expect(echeance).toHaveBeenCalledTimes(1);
});

it("suspendue hors des vues de la carte, reprise avec le même départ ; une nouvelle tentative a le sien", () => {
  const echeance = vi.fn();
  const { rerender } = renderHook(({ etat }) => useEcheanceDeLaCarte(etat, echeance, true), {
    initialProps: { etat: ouvert("carte") },
  });
  vi.advanceTimersByTime(100_000);
  rerender({ etat: ouvert("verification") });
  vi.advanceTimersByTime(150_000);
  expect(echeance).not.toHaveBeenCalled();
  rerender({ etat: ouvert("carte") });
  vi.advanceTimersByTime(0);
  expect(echeance).toHaveBeenCalledTimes(1);
  rerender({ etat: ouvert("carte", "c2") });
  vi.advanceTimersByTime(199_999);
  expect(echeance).toHaveBeenCalledTimes(1);
  vi.advanceTimersByTime(1);
  expect(echeance).toHaveBeenCalledTimes(2);
});
