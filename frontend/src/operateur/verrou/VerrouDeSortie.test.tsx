import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { createMemoryRouter } from "react-router";
import { ApiError, apiClient } from "@pelmorane/port-moteur";
import { PontFactice } from "@pelmorane/vantor-api/pontFactice";

import { demanderLaSortie } from "../../socle/pont/sortie";
import { VerrouDeSortie } from "./VerrouDeSortie";
import { PIN_D_USINE } from "./pin";
import { clientDEssai, rendreLeRouteur } from "../../socle/essais/rendreLeRouteur";

type Moteur = {
  demarrage?: unknown;
  parcours?: unknown;
  pinParDefaut?: boolean;
  verifier?: (pin: string) => Promise<unknown>;
};

let pont: PontFactice;
let poste: { mock: { calls: unknown[] } };
let met: { mock: { calls: unknown[] } };
let lectures: string[];

function monter(moteur: Moteur, chemin = "/booth/idle", lire: () => Promise<number | null> = () => Promise.resolve(0)) {
  lectures = [];
  vi.spyOn(apiClient, "get").mockImplementation(async (url: string) => {
    lectures.push(url);
    if (url === "/settings/startup") return { data: { mode: "kiosk", sortie_du_booth: moteur.demarrage } };
    if (url.startsWith("/runtime/active")) return { data: { config: { event_id: "evt-1", sortie_du_booth: moteur.parcours } } };
    if (url === "/events/evt-1") return { data: { id: "evt-1", event_code: "ABC123" } };
    if (url === "/settings/security/pin") return { data: { is_default: moteur.pinParDefaut ?? false } };
    throw new ApiError({ status: 404, message: "absent" });
  });
  poste = vi.spyOn(apiClient, "post").mockImplementation(async (url: string, corps: unknown) => {
    if (url === "/settings/security/pin/verify") return { data: await (moteur.verifier ?? (() => Promise.resolve({ valid: false })))((corps as { pin: string }).pin) };
    throw new ApiError({ status: 404, message: "absent" });
  });
  met = vi.spyOn(apiClient, "put").mockResolvedValue({ data: { ok: true } });
  const client = clientDEssai();
  const routeur = createMemoryRouter(
    [{ path: "*", element: <VerrouDeSortie lire={lire} /> }],
    { initialEntries: [chemin] },
  );
  rendreLeRouteur(routeur, client);
  return { routeur };
}

const taper = (chiffres: string) => {
  for (const c of chiffres) fireEvent.click(screen.getAllByRole("button", { name: c }).at(-1)!);
};

beforeEach(() => {
  pont = new PontFactice();
  pont.repondre("plugin:process|exit", null).repondre("noter_la_sortie_explicite", null).repondre("get_backoffice_port", 0);
  pont.installer("main");
});
afterEach(() => {
  cleanup();
  PontFactice.retirer();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("verrou de sortie", () => {
  it("PIN faux, puis verrouillage par le moteur : le délai s'affiche et la saisie est bloquée", async () => {
    let essais = 0;
    monter({ verifier: async () => (++essais < 3 ? { valid: false } : Promise.reject(new ApiError({ status: 429, message: "", code: "SECURITY-PIN-LOCKED", details: { retry_after_s: 12 } }))) });
    fireEvent.click(await screen.findByTestId("bouton-du-verrou"));
    await screen.findByTestId("champ-du-pin");
    // From here time moves only when the test says so: the lock's countdown is read at
    // exact instants, whatever the machine's load.
    vi.useFakeTimers();
    taper("1111");
    await vi.waitFor(() => screen.getByText("Code PIN incorrect"));
    await act(async () => vi.advanceTimersByTimeAsync(700));
    taper("2222");
    await act(async () => vi.advanceTimersByTimeAsync(700));
    taper("3333");
    await vi.waitFor(() => screen.getByText("Trop d'essais. Réessayez dans 12 s."));
    expect(screen.getByTestId<HTMLInputElement>("champ-du-pin").disabled).toBe(true);
    await act(async () => vi.advanceTimersByTimeAsync(5_000));
    expect(screen.getByTestId("erreur-du-pin").textContent).toMatch(/Réessayez dans [67] s/);
    await act(async () => vi.advanceTimersByTimeAsync(8_000));
    expect(screen.getByTestId<HTMLInputElement>("champ-du-pin").disabled).toBe(false);
    expect(poste.mock.calls).toHaveLength(3);
  });

  it("un PIN tapé plus vite que le moteur ne répond : une seule vérification à la fois", async () => {
    let repondre!: (v: unknown) => void;
    monter({ verifier: () => new Promise((r) => (repondre = r)) });
    fireEvent.click(await screen.findByTestId("bouton-du-verrou"));
    await screen.findByTestId("champ-du-pin");
    taper("1234");
    fireEvent.change(screen.getByTestId("champ-du-pin"), { target: { value: "5678" } });
    expect(poste.mock.calls).toHaveLength(1);
    await act(async () => repondre({ valid: true }));
  });

  it("PIN d'usine en vigueur : le formulaire de nouveau PIN refuse le PIN d'usine, envoie un autre", async () => {
    monter({ pinParDefaut: true });
    fireEvent.click(await screen.findByTestId("bouton-du-verrou"));
    await screen.findByTestId("pin-setup");
    expect(screen.getByText(`Le code d'usine (${PIN_D_USINE}) est encore actif.`, { exact: false })).toBeTruthy();
    // No system keyboard: every cell is keyboard-less, and the one drawn keypad types.
    const champs = screen.getAllByRole<HTMLInputElement>("textbox");
    expect(champs).toHaveLength(8);
    expect(champs.every((c) => c.readOnly && c.inputMode === "none")).toBe(true);
    expect(screen.getByTestId("pin-setup").querySelectorAll(".numeric-keypad")).toHaveLength(1);
    // The new PIN first; once it has four digits the keypad goes on in the confirmation.
    taper(PIN_D_USINE + PIN_D_USINE);
    expect(champs.map((c) => c.value).join("")).toBe(PIN_D_USINE + PIN_D_USINE);
    fireEvent.click(screen.getByText("Définir le PIN"));
    expect(await screen.findByText(`Le code PIN ne peut pas rester ${PIN_D_USINE}`)).toBeTruthy();
    expect(met.mock.calls).toHaveLength(0);

    // A touch on the new PIN's field sends the keypad back there; the erase key works there.
    fireEvent.focus(champs[3]!);
    fireEvent.click(screen.getByRole("button", { name: "Effacer" }));
    taper("7");
    fireEvent.focus(champs[4]!);
    for (let i = 0; i < 4; i++) fireEvent.click(screen.getByRole("button", { name: "Effacer" }));
    taper("5067");
    expect(champs.map((c) => c.value).join("")).toBe("50675067");
    fireEvent.click(screen.getByText("Définir le PIN"));
    await vi.waitFor(() => expect(met.mock.calls).toEqual([["/settings/security/pin", { current_pin: PIN_D_USINE, new_pin: "5067" }]]));
  });

  it("code événement en minuscules → choix de sortie ; Quitter sans photos en attente quitte avec la note explicite", async () => {
    monter({ demarrage: { cadenas: "accueil", quitter_avec_le_code: true, configurer_apres_le_code: false } }, "/startup/event-code");
    fireEvent.click(await screen.findByTestId("bouton-du-verrou"));
    const cellules = await screen.findAllByRole("textbox");
    await vi.waitFor(() => expect(lectures).toContain("/events/evt-1"));
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    for (const [k, c] of [..."abc123"].entries()) fireEvent.keyDown(cellules[k]!, { key: c });
    expect((await screen.findByTestId("dialogue-du-verrou")).dataset.etape).toBe("exit_choice");
    expect(screen.queryByTestId("configurer")).toBeNull();
    fireEvent.click(screen.getByTestId("quitter"));
    await vi.waitFor(() => expect(pont.appels.map((a) => a.cmd)).toEqual(["noter_la_sortie_explicite", "plugin:process|exit"]));
  });

  it("demande de fermeture avec 2 sessions en attente : l'avertissement sans PIN ; une 2e demande quitte sans note", async () => {
    monter({}, "/booth/capture", () => Promise.resolve(2));
    await vi.waitFor(() => expect(lectures).toContain("/settings/startup"));
    act(() => void demanderLaSortie());
    expect((await screen.findByTestId("dialogue-du-verrou")).dataset.etape).toBe("photos_en_attente");
    expect(screen.getByText(/2 sessions d’invités ne sont pas encore envoyées/)).toBeTruthy();
    act(() => void demanderLaSortie());
    await vi.waitFor(() => expect(pont.appels.map((a) => a.cmd)).toEqual(["plugin:process|exit"]));
  });

  it("demande de fermeture, état d'envoi inconnu : on quitte sans avertissement", async () => {
    monter({}, "/booth/capture", () => Promise.resolve(null));
    act(() => void demanderLaSortie());
    await vi.waitFor(() => expect(pont.appels.map((a) => a.cmd)).toEqual(["plugin:process|exit"]));
  });

  it("code à lettres tapé sur le clavier dessiné ; chaque ouverture repart sur le pavé numérique", async () => {
    monter({ parcours: { cadenas: "partout", quitter_avec_le_code: true, configurer_apres_le_code: false } }, "/booth/idle");
    await vi.waitFor(() => expect(lectures).toContain("/events/evt-1"));
    fireEvent.click(await screen.findByTestId("bouton-du-verrou"));
    const dialogue = await screen.findByTestId("dialogue-du-verrou");
    expect(dialogue.dataset.etape).toBe("event_code");
    expect(dialogue.querySelector(".numeric-keypad")).not.toBeNull();
    expect(screen.queryByRole("button", { name: "A" })).toBeNull();
    fireEvent.click(screen.getByText("Mon code contient des lettres"));
    expect(dialogue.querySelector(".numeric-keypad")).toBeNull();
    expect(dialogue.querySelector(".clavier-du-code__key--espace")).toBeNull();
    taper("AB");
    fireEvent.click(screen.getByRole("button", { name: "Effacer" }));
    taper("XC123");
    expect(dialogue.dataset.etape).toBe("event_code");
    expect(screen.getByRole("alert").textContent).toBe("Code événement incorrect");
    taper("ABC123");
    expect(screen.getByTestId("dialogue-du-verrou").dataset.etape).toBe("exit_choice");
    fireEvent.click(screen.getByTestId("relancer"));
    expect(screen.queryByTestId("dialogue-du-verrou")).toBeNull();

    fireEvent.click(screen.getByTestId("bouton-du-verrou"));
    const rouvert = await screen.findByTestId("dialogue-du-verrou");
    expect(rouvert.querySelector(".numeric-keypad")).not.toBeNull();
    expect(screen.getByText("Mon code contient des lettres")).toBeTruthy();
  });

  it("sur un écran des invités, le dialogue laissé 60 s sans geste se ferme, à toute étape", async () => {
    const journal = vi.spyOn(console, "log").mockImplementation(() => {});
    monter({ parcours: { cadenas: "partout", quitter_avec_le_code: true, configurer_apres_le_code: true } }, "/booth/idle");
    await vi.waitFor(() => expect(lectures).toContain("/events/evt-1"));
    const bouton = await screen.findByTestId("bouton-du-verrou");
    vi.useFakeTimers();
    fireEvent.click(bouton);
    expect(screen.getByTestId("dialogue-du-verrou").dataset.etape).toBe("event_code");
    await act(async () => vi.advanceTimersByTimeAsync(59_000));
    // A touch inside the dialog starts the minute again; one outside it does not count.
    fireEvent.pointerDown(screen.getByTestId("dialogue-du-verrou"));
    await act(async () => vi.advanceTimersByTimeAsync(59_000));
    fireEvent.pointerDown(document.body);
    await act(async () => vi.advanceTimersByTimeAsync(999));
    expect(screen.getByTestId("dialogue-du-verrou")).toBeTruthy();
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(screen.queryByTestId("dialogue-du-verrou")).toBeNull();
    expect(journal).toHaveBeenCalledWith("[VerrouDeSortie] dialogue fermé après 60 s sans geste");

    // After a right code, the exit choice closes the same way: no guest finds it open.
    fireEvent.click(screen.getByTestId("bouton-du-verrou"));
    fireEvent.click(screen.getByTestId("lettres-ou-chiffres"));
    taper("ABC123");
    expect(screen.getByTestId("dialogue-du-verrou").dataset.etape).toBe("exit_choice");
    fireEvent.keyDown(screen.getByTestId("quitter"), { key: "Shift" });
    await act(async () => vi.advanceTimersByTimeAsync(59_999));
    expect(screen.getByTestId("dialogue-du-verrou").dataset.etape).toBe("exit_choice");
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(screen.queryByTestId("dialogue-du-verrou")).toBeNull();
    expect(pont.appels).toEqual([]);
  });

  it("la fermeture sans geste clôt aussi l'avertissement des photos en attente, qui ne revient pas seul", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    monter({}, "/booth/capture", () => Promise.resolve(2));
    await act(async () => new Promise((r) => setTimeout(r, 20)));
    vi.useFakeTimers();
    await act(async () => void demanderLaSortie());
    expect(screen.getByTestId("dialogue-du-verrou").dataset.etape).toBe("photos_en_attente");
    await act(async () => vi.advanceTimersByTimeAsync(60_000));
    expect(screen.queryByTestId("dialogue-du-verrou")).toBeNull();
    // The warning is cleared: a new close request reads the count again instead of quitting.
    await act(async () => void demanderLaSortie());
    expect(screen.getByTestId("dialogue-du-verrou").dataset.etape).toBe("photos_en_attente");
    expect(pont.appels).toEqual([]);
  });

  it("sur les pages de démarrage, le dialogue reste ouvert", async () => {
    monter({ demarrage: { cadenas: "accueil", quitter_avec_le_code: false } }, "/startup/event-code");
    const bouton = await screen.findByTestId("bouton-du-verrou");
    vi.useFakeTimers();
    fireEvent.click(bouton);
    await act(async () => vi.advanceTimersByTimeAsync(180_000));
    expect(screen.getByTestId("dialogue-du-verrou").dataset.etape).toBe("pin");
  });

  it("cadenas « jamais » : pas de bouton, mais un appui d'une seconde dans le coin ouvre le dialogue", async () => {
    vi.useFakeTimers();
    monter({ demarrage: { cadenas: "jamais" } }, "/startup/event-code");
    await vi.waitFor(() => expect(lectures).toContain("/settings/startup"));
    await act(async () => vi.advanceTimersByTimeAsync(100));
    expect(screen.queryByTestId("bouton-du-verrou")).toBeNull();
    const x = window.innerWidth - 10;
    // jsdom has no PointerEvent: a mouse event of the same type carries the coordinates.
    const pointeur = (type: string, clientX: number, clientY: number) => window.dispatchEvent(new MouseEvent(type, { clientX, clientY }));
    pointeur("pointerdown", x, 10);
    pointeur("pointermove", x - 30, 10);
    await act(async () => vi.advanceTimersByTimeAsync(1_500));
    expect(screen.queryByTestId("dialogue-du-verrou")).toBeNull();
    pointeur("pointerdown", x - 100, 10);
    await act(async () => vi.advanceTimersByTimeAsync(1_500));
    expect(screen.queryByTestId("dialogue-du-verrou")).toBeNull();
    pointeur("pointerdown", x, 10);
    await act(async () => vi.advanceTimersByTimeAsync(900));
    expect(screen.queryByTestId("dialogue-du-verrou")).toBeNull();
    await act(async () => vi.advanceTimersByTimeAsync(100));
    expect(screen.getByTestId("dialogue-du-verrou").dataset.etape).toBe("pin");
  });
});
