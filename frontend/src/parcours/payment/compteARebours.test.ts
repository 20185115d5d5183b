import { expect, it } from "vitest";

import { minutesEtSecondes, secondesDeDepart } from "./compteARebours";

it("secondes de départ du lecteur, bornées à 180", () => {
  const maintenant = Date.parse("2026-01-01T10:00:00Z");
  expect(secondesDeDepart("2026-01-01T10:02:00Z", maintenant)).toBe(120);
  expect(secondesDeDepart("2026-01-01T10:01:59.500Z", maintenant)).toBe(120);
  expect(secondesDeDepart("2026-01-01T10:10:00Z", maintenant)).toBe(180);
  expect(secondesDeDepart("2026-01-01T09:59:00Z", maintenant)).toBe(180);
  expect(secondesDeDepart("demain", maintenant)).toBeNull();
  expect(secondesDeDepart(undefined, maintenant)).toBeNull();
  expect(minutesEtSecondes(125)).toBe("2:05");
  expect(minutesEtSecondes(9)).toBe("0:09");
});
