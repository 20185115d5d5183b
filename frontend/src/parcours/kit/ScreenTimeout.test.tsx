// A screen whose indicator is hidden still leaves on its time-out.
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { ScreenTimeout } from "./ScreenTimeout";

const options: { valeur: Record<string, unknown> } = vi.hoisted(() => ({ valeur: {} }));
vi.mock("../../moteur/configuration/useScreenConfig", () => ({ useScreenConfig: () => ({ options: options.valeur }) }));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date", "requestAnimationFrame", "cancelAnimationFrame"] });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("ScreenTimeout", () => {
  it.each([
    ["montré", {}, ""],
    ["caché", { show_timeout_indicator: false }, "none"],
  ])("%s : l'action du délai a lieu après sa durée", (_cas, valeur, affichage) => {
    options.valeur = valeur;
    const fin = vi.fn();
    render(<ScreenTimeout screenId="results" duration={20} onTimeout={fin} />);
    expect(screen.getByTestId("delai-de-l-ecran").style.display).toBe(affichage);
    act(() => {
      vi.advanceTimersByTime(19_900);
    });
    expect(fin).not.toHaveBeenCalled();
    act(() => {
      vi.advanceTimersByTime(200);
    });
    expect(fin).toHaveBeenCalledTimes(1);
  });
});
