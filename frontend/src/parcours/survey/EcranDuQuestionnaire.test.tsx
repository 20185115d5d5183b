// The survey screen around stand-ins for the engine and the navigation: its last page goes to
// the engine once, however fast the guest taps again while the journey moves on.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const h = vi.hoisted(() => ({
  nav: { goNext: vi.fn(), goTo: vi.fn(), goToIdle: vi.fn(), restartSession: vi.fn(), suspendTimeout: vi.fn() },
  submitSurvey: vi.fn(),
  skipSurvey: vi.fn(),
  options: {},
}));

vi.mock("@pelmorane/port-moteur", async (original) => ({
  ...(await original<typeof import("@pelmorane/port-moteur")>()),
  api: { session: { submitSurvey: h.submitSurvey, skipSurvey: h.skipSurvey } },
}));
vi.mock("../../moteur/navigation/useBoothNavigation", () => ({ useBoothNavigation: () => h.nav }));
vi.mock("../../moteur/configuration/useScreenConfig", () => ({
  useScreenConfig: () => ({ bundle: {}, options: h.options, texts: {}, timeout: 90, isLoading: false, error: null, refetch: vi.fn() }),
}));
vi.mock("../../moteur/configuration/useScreenAppearance", () => ({
  useScreenAppearance: () => ({ accentColor: "#8b5cf6", textColor: "#ffffff", backgroundColor: "#000000", fontFamily: "Outfit" }),
}));
vi.mock("../../socle/textes/useSystemTexts", () => ({ useSystemTexts: () => (cle: string) => cle }));
vi.mock("../kit/useEmailConnu", () => ({ useEmailConnu: () => null }));

import { EcranDuQuestionnaire } from "./EcranDuQuestionnaire";

const UNE_QUESTION = {
  position: "end_of_session",
  layout: "one_per_page",
  questions: [{ id: "venue", type: "single_choice", label: "Venue ?", options: [{ id: "amis", label: "Des amis" }] }],
};

beforeEach(() => {
  for (const f of [...Object.values(h.nav), h.submitSurvey, h.skipSurvey]) f.mockReset();
  h.submitSurvey.mockResolvedValue({});
  h.skipSurvey.mockResolvedValue({});
  // The engine takes its time to name the next screen: the guest is still on the survey.
  h.nav.goNext.mockReturnValue(new Promise(() => {}));
  h.options = { survey: UNE_QUESTION };
});

afterEach(cleanup);

const taper = async (testId: string) => {
  await act(async () => {
    fireEvent.click(screen.getByTestId(testId));
    await Promise.resolve();
  });
};

describe("EcranDuQuestionnaire", () => {
  it.each([
    ["Suivant", "questionnaire-suivant"],
    ["Tout passer", "questionnaire-tout-passer"],
    ["Passer", "questionnaire-passer"],
  ])("after the last page is sent, more taps on %s send nothing", async (_nom, seconde) => {
    render(<EcranDuQuestionnaire />);
    await act(async () => {
      fireEvent.click(screen.getByRole("radio", { name: "Des amis" }));
    });
    await taper("questionnaire-suivant");
    expect(h.submitSurvey).toHaveBeenCalledWith({ answers: { venue: "amis" }, final: true });
    expect(h.nav.goNext).toHaveBeenCalledTimes(1);

    await taper(seconde);
    await taper(seconde);
    expect(h.submitSurvey).toHaveBeenCalledTimes(1);
    expect(h.skipSurvey).not.toHaveBeenCalled();
    expect(h.nav.goNext).toHaveBeenCalledTimes(1);
  });
});
