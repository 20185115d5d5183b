// The guest kit's rules as screens rely on them: time-out bar colours and restarts, error
// codes, the privacy notice, media fallback, the title layouts, the button's states.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { creerLInstance } from "../../socle/textes/instance";
import { PositionDuTitre } from "../cadre/contextes";
import { afficherLaMentionRgpd } from "./afficherLaMentionRgpd";
import { BoothButton } from "./BoothButton";
import { CadreDeSuperposition } from "./CadreDeSuperposition";
import { ChoiceTitleLayout } from "./ChoiceTitleLayout";
import { EnTeteDEcran } from "./EnTeteDEcran";
import { ErrorMessage } from "./ErrorMessage";
import { ErrorScreen } from "./ErrorScreen";
import { MediaAsset } from "./MediaAsset";
import { codeDeLErreur, messageDErreur } from "./messageDErreur";
import { couleurDuRemplissage, texteDuTemps } from "./minuterie";
import { pouceDeLaBarre } from "./ScrollArea";
import { TimeoutBar } from "./TimeoutBar";
import { TitreEtContenu } from "./TitreEtContenu";

afterEach(cleanup);

// Without a guest or frame language, the guest's system texts are English.
const i18n = creerLInstance("fr");
const avecTextes = (enfant: ReactNode) => <I18nextProvider i18n={i18n}>{enfant}</I18nextProvider>;

describe("barre du délai", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date", "requestAnimationFrame", "cancelAnimationFrame"] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it.each([
    [45, "#8b5cf6", "45s"],
    [31, "#8b5cf6", "31s"],
    [30, "#f59e0b", "30s"],
    [30.5, "#8b5cf6", "31s"],
    [10.4, "#f59e0b", "11s"],
    [10, "#ef4444", "10s"],
    [65, "#8b5cf6", "1:05"],
    [0, "#ef4444", "0s"],
  ])("%f s restantes → remplissage %s, « %s »", (restant, couleur, texte) => {
    expect(couleurDuRemplissage(restant, "#8b5cf6")).toBe(couleur);
    expect(texteDuTemps(restant)).toBe(texte);
  });

  it("45 s sans toucher pendant 35 s : 10s en rouge ; une touche la relance à 45s dans l'accent", () => {
    render(<TimeoutBar duration={45} showTime position="inline" accentColor="#00ff00" />);
    act(() => {
      vi.advanceTimersByTime(35_020);
    });
    expect(screen.getByTestId("temps-du-delai").textContent).toBe("10s");
    expect(screen.getByTestId("temps-du-delai").style.color).toBe("rgb(248, 113, 113)");
    expect(screen.getByTestId("remplissage-du-delai").style.background).toBe("rgb(239, 68, 68)");
    act(() => {
      fireEvent.touchStart(document.body);
      vi.advanceTimersByTime(50);
    });
    expect(screen.getByTestId("temps-du-delai").textContent).toBe("45s");
    expect(screen.getByTestId("remplissage-du-delai").style.background).toBe("rgb(0, 255, 0)");
  });

  it("appelle le délai une fois à zéro, chaque seconde entière une fois ; en pause rien ne compte", () => {
    const fin = vi.fn();
    const tic = vi.fn<(secondes: number) => void>();
    const { rerender } = render(<TimeoutBar duration={3} onTimeout={fin} onTick={tic} position="inline" />);
    act(() => {
      vi.advanceTimersByTime(1_500);
    });
    rerender(<TimeoutBar duration={3} onTimeout={fin} onTick={tic} position="inline" paused />);
    act(() => {
      vi.advanceTimersByTime(10_000);
    });
    expect(fin).not.toHaveBeenCalled();
    // Leaving the pause restarts the full duration.
    rerender(<TimeoutBar duration={3} onTimeout={fin} onTick={tic} position="inline" />);
    act(() => {
      vi.advanceTimersByTime(2_900);
    });
    expect(fin).not.toHaveBeenCalled();
    act(() => {
      vi.advanceTimersByTime(5_000);
    });
    expect(fin).toHaveBeenCalledTimes(1);
    expect(tic.mock.calls.map(([s]: [number]) => s)).toEqual([3, 2, 3, 2, 1, 0]);
  });

  it("une durée nulle ou éteinte ne dessine ni ne compte rien", () => {
    const fin = vi.fn();
    const { container, rerender } = render(<TimeoutBar duration={0} onTimeout={fin} />);
    rerender(<TimeoutBar duration={5} onTimeout={fin} disabled />);
    act(() => {
      vi.advanceTimersByTime(10_000);
    });
    expect(container.innerHTML).toBe("");
    expect(fin).not.toHaveBeenCalled();
  });
});

describe("messageDErreur", () => {
  const traduire = (cle: string) => `«${cle}»`;
  it.each([
    ["le code de l'erreur", { code: "CAPTURE-VIDEO-003", message: "x" }, "CAPTURE-VIDEO-003"],
    ["le code entre crochets du message", new Error("La caméra [CAPTURE-VIDEO-003] a échoué"), "CAPTURE-VIDEO-003"],
    ["le premier crochet qui ressemble à un code", new Error("[note] puis [SESSION-DISK-FULL] et [X-Y]"), "SESSION-DISK-FULL"],
    ["rien pour un crochet en minuscules", new Error("échec [capture-video-003]"), undefined],
    ["rien pour un crochet sans tiret", new Error("échec [CAPTURE]"), undefined],
    ["un code vide ne compte pas", { code: "", message: "[GEN-CAP]" }, "GEN-CAP"],
    ["rien pour ce qui n'est pas un objet", "CAPTURE-VIDEO-003", undefined],
  ])("%s", (_cas, erreur, code) => {
    expect(codeDeLErreur(erreur)).toBe(code);
  });

  it("la clé du code traduite, sinon le repli", () => {
    const cles = { "CAPTURE-VIDEO-003": "errors.video" };
    expect(messageDErreur(new Error("[CAPTURE-VIDEO-003]"), traduire, cles, "repli")).toEqual({ message: "«errors.video»", code: "CAPTURE-VIDEO-003" });
    expect(messageDErreur({ code: "AUTRE-CODE" }, traduire, cles, "repli")).toEqual({ message: "repli", code: "AUTRE-CODE" });
    expect(messageDErreur(null, traduire, cles, "repli")).toEqual({ message: "repli", code: undefined });
  });

  it("ErrorMessage : le message, puis « Réf. » et le code", () => {
    render(avecTextes(<ErrorMessage message="Échec" code="GEN-FAIL" />));
    expect(screen.getByRole("alert").textContent).toContain("Échec");
    expect(screen.getByTestId("reference-de-l-erreur").textContent).toBe("Ref. GEN-FAIL");
  });
});

describe("ErrorScreen", () => {
  it("titre et boutons par défaut, code de l'erreur ou BOOTH-LOAD, détails seulement sur demande", () => {
    const reessayer = vi.fn();
    const { rerender } = render(avecTextes(<ErrorScreen error={new Error("chunk perdu")} onRetry={reessayer} onGoHome={() => {}} />));
    expect(screen.getByRole("heading").textContent).toBe("An error occurred");
    expect(screen.getByTestId("code-de-l-ecran-d-erreur").textContent).toBe("BOOTH-LOAD");
    expect(screen.queryByTestId("details-de-l-erreur")).toBeNull();
    fireEvent.click(screen.getByText("Retry"));
    expect(reessayer).toHaveBeenCalled();
    rerender(avecTextes(<ErrorScreen error={{ code: "X-1", message: "détail" }} showDetails texts={{ buttonHome: "Accueil" }} onGoHome={() => {}} />));
    expect(screen.getByTestId("code-de-l-ecran-d-erreur").textContent).toBe("X-1");
    expect(screen.getByTestId("details-de-l-erreur").textContent).toBe("détail");
    expect(screen.queryByText("Retry")).toBeNull();
    expect(screen.getByText("Accueil")).toBeTruthy();
  });
});

describe("afficherLaMentionRgpd", () => {
  it.each([
    ["sans réglage, le défaut", {}, "idle", true, true],
    ["réglage non booléen, le défaut", { rgpd_display_enabled: "true" }, "idle", false, false],
    ["éteinte", { rgpd_display_enabled: false, rgpd_screens: '["all"]' }, "idle", true, false],
    ["le questionnaire seul : sur le questionnaire", { rgpd_display_enabled: true, rgpd_screens: '["survey"]' }, "survey", false, true],
    ["le questionnaire seul : pas à l'accueil", { rgpd_display_enabled: true, rgpd_screens: '["survey"]' }, "idle", true, false],
    ["liste illisible : partout", { rgpd_display_enabled: true, rgpd_screens: "oops" }, "email", false, true],
    ["objet JSON : partout", { rgpd_display_enabled: true, rgpd_screens: '{"a":1}' }, "idle", false, true],
    ["pas un texte : partout", { rgpd_display_enabled: true, rgpd_screens: ["survey"] }, "idle", false, true],
    ["liste vide : nulle part", { rgpd_display_enabled: true, rgpd_screens: "[]" }, "idle", true, false],
  ])("%s", (_cas, options, ecran, parDefaut, attendu) => {
    expect(afficherLaMentionRgpd(options, ecran, parDefaut)).toBe(attendu);
  });
});

describe("médias", () => {
  it("une vidéo donnée en image devient une vidéo muette en boucle ; une nouvelle adresse retente l'image", () => {
    const { rerender } = render(<MediaAsset src="/media/clip.webm" />);
    const image = screen.getByTestId("media-image");
    expect(image.getAttribute("src")).toBe("http://localhost:17420/media/clip.webm");
    fireEvent.error(image);
    const video = screen.getByTestId<HTMLVideoElement>("media-video");
    expect([video.muted, video.loop, video.autoplay]).toEqual([true, true, true]);
    rerender(<MediaAsset src="media/autre.png" loop={false} />);
    expect(screen.getByTestId("media-image").getAttribute("src")).toBe("http://localhost:17420/media/autre.png");
  });

  it("le cadre : rien pour une adresse vide, ni pour une adresse qui a échoué", () => {
    const { container, rerender } = render(<CadreDeSuperposition adresse="  " />);
    expect(container.innerHTML).toBe("");
    rerender(<CadreDeSuperposition adresse="/cadre.png" plan={3} />);
    const cadre = screen.getByTestId("cadre-de-superposition");
    expect(cadre.style.zIndex).toBe("3");
    fireEvent.error(cadre);
    expect(screen.queryByTestId("cadre-de-superposition")).toBeNull();
  });
});

describe("dispositions des titres", () => {
  const entete = <EnTeteDEcran title="Choisissez" subtitle="un thème" />;

  it("choix en haut : réserve basse avec sous-titre ; au centre : en-tête sans marge haute, dans le bloc", () => {
    const { rerender } = render(
      <ChoiceTitleLayout header={entete}>
        <p>contenu</p>
      </ChoiceTitleLayout>,
    );
    expect(screen.getByText("contenu").parentElement!.style.paddingBottom).toBe("calc(var(--reserve-du-logo, 7rem) + 5.5rem)");
    rerender(
      <ChoiceTitleLayout header={entete} titlePosition="center" centerReserve="4rem">
        <p>contenu</p>
      </ChoiceTitleLayout>,
    );
    const tete = screen.getByTestId("en-tete-d-ecran");
    expect(tete.parentElement!.hasAttribute("data-entete-du-bloc")).toBe(true);
    expect(tete.className.split(" ")).toEqual(expect.arrayContaining(["pt-0", "pb-6"]));
  });

  it("formulaire : la position du cadre décide sans celle de l'écran ; au centre le contenu perd ce qui l'étire", () => {
    const formulaire = (position?: string) => (
      <TitreEtContenu titlePosition={position} entete={entete} className="flex-1 h-full px-4" style={{ flex: 1, overflowY: "auto", color: "red" }} testId="contenu">
        <p>champ</p>
      </TitreEtContenu>
    );
    const { rerender } = render(<PositionDuTitre.Provider value="center">{formulaire()}</PositionDuTitre.Provider>);
    const contenu = screen.getByTestId("contenu");
    expect(screen.getByTestId("bloc-du-titre-centre").contains(contenu)).toBe(true);
    expect(contenu.className.split(" ").sort()).toEqual(["px-4", "w-full"]);
    expect([contenu.style.flex, contenu.style.overflowY, contenu.style.color]).toEqual(["", "", "red"]);
    expect(screen.getByTestId("en-tete-d-ecran").style.paddingTop).toBe("");
    expect(screen.getByTestId("zone-du-titre-centre").style.paddingBottom).toMatch(/^calc\(.*52px.*\)$/);
    rerender(<PositionDuTitre.Provider value="center">{formulaire("top")}</PositionDuTitre.Provider>);
    expect(screen.queryByTestId("zone-du-titre-centre")).toBeNull();
    expect(screen.getByTestId("contenu").className).toBe("flex-1 h-full px-4");
  });
});

describe("zone de défilement", () => {
  it.each([
    ["rien ne déborde", { hauteurDuContenu: 400, hauteurVisible: 400, defilement: 0, margeVerticale: 8 }, null],
    ["en haut", { hauteurDuContenu: 800, hauteurVisible: 400, defilement: 0, margeVerticale: 8 }, { piste: 384, hauteur: 200, haut: 0 }],
    ["en bas", { hauteurDuContenu: 800, hauteurVisible: 400, defilement: 400, margeVerticale: 8 }, { piste: 384, hauteur: 200, haut: 184 }],
    ["pouce d'au moins 30 px", { hauteurDuContenu: 40_000, hauteurVisible: 400, defilement: 0, margeVerticale: 8 }, { piste: 384, hauteur: 30, haut: 0 }],
  ])("%s", (_cas, mesures, attendu) => {
    expect(pouceDeLaBarre(mesures)).toEqual(attendu);
  });
});

describe("BoothButton", () => {
  it("en chargement : un indicateur au lieu du libellé, clics ignorés", () => {
    const clic = vi.fn();
    const { rerender } = render(avecTextes(<BoothButton onClick={clic}>Imprimer</BoothButton>));
    fireEvent.click(screen.getByText("Imprimer"));
    rerender(avecTextes(<BoothButton onClick={clic} loading>Imprimer</BoothButton>));
    expect(screen.queryByText("Imprimer")).toBeNull();
    expect(screen.getByRole("status").getAttribute("aria-label")).toBe("Loading");
    fireEvent.click(screen.getByRole("button"));
    expect(clic).toHaveBeenCalledTimes(1);
  });
});
