import { afterEach, beforeEach, expect, it, vi } from "vitest";

import { attendreLesFermetures, enregistrerUneFermeture, fermeturesEnCours } from "./fermeturesDuParcours";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

it("attend les fermetures enregistrées, au plus le délai donné, échec compris", async () => {
  let finir!: () => void;
  enregistrerUneFermeture(new Promise<void>((r) => (finir = r)));
  enregistrerUneFermeture(Promise.reject(new Error("sans réponse")));
  let fini = false;
  void attendreLesFermetures(3_000).then(() => (fini = true));
  await vi.advanceTimersByTimeAsync(2_999);
  expect(fini).toBe(false);
  await vi.advanceTimersByTimeAsync(1);
  expect(fini).toBe(true);
  expect(fermeturesEnCours()).toBe(1);
  finir();
  await vi.advanceTimersByTimeAsync(0);
  expect(fermeturesEnCours()).toBe(0);
  await expect(attendreLesFermetures(3_000)).resolves.toBeUndefined();
});
