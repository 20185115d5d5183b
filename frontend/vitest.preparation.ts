// Run before every test file of every project. Tests wait on conditions, never on durations:
// the bound on a wait only says when to give up, and it is generous because the suite also
// runs on busy two-core machines, where a React commit or a mocked promise chain can take
// well over the libraries' default second.
import { configure } from "@testing-library/dom";
import { vi } from "vitest";

export const ATTENTE_MAXIMALE_MS = 15_000;

configure({ asyncUtilTimeout: ATTENTE_MAXIMALE_MS });

// vi.waitFor has no setting of its own for that bound: a call without one gets the same.
const attendre = vi.waitFor.bind(vi);
vi.waitFor = (rappel, options) =>
  attendre(rappel, typeof options === "number" ? options : { timeout: ATTENTE_MAXIMALE_MS, ...options });
