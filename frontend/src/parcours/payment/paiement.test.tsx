import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { EtatDuPaiement } from "../../commerce-et-effets/paiement/controleurDePaiement";
import { useSessionStore } from "../../moteur/sessionStore";
import { textesIntegres } from "../../moteur/configuration/ecrans";
import { CorpsDuPaiement } from "./CorpsDuPaiement";
import { modesDuPaiement, RecapitulatifDuPaiement } from "./EcranDePaiement";
import { adresseDeRecuValide, dureeDeLOffre } from "./OffreDeRecu";

const TEXTES = textesIntegres("payment", "fr");

afterEach(cleanup);
const APPARENCE = { accentColor: "#8b5cf6", textColor: "#FFFFFF", backgroundColor: "#0F172A", fontFamily: "Inter", logoUrl: null, logoMode: "default" };

function dessiner(etat: EtatDuPaiement, moyens = [{ type: "qr" as const, utilisable: true }]) {
  const actions = { payer: vi.fn(), annuler: vi.fn(), changerDeMoyen: vi.fn(), reessayer: vi.fn() };
  const onRetour = vi.fn();
  render(
    <CorpsDuPaiement
      etat={etat}
      texte={(cle) => TEXTES[cle] ?? ""}
      recapitulatif={<div />}
      prixAnnonce="5,00 €"
      derniersMoyens={moyens}
      moyens={moyens}
      actions={actions}
      onRetour={onRetour}
      apparence={APPARENCE}
    />,
  );
  return { actions, onRetour };
}

describe("échecs de paiement", () => {
  it.each([
    ["carte", "refuse", "lecteur_interrompu", "Le lecteur s'est interrompu"],
    ["carte", "refuse", null, "Paiement refusé"],
    ["carte", "annule", "annule_par_l_invite", "Paiement annulé sur le lecteur"],
    ["carte", "annule", null, "Paiement annulé"],
    ["carte", "expire", null, "Délai dépassé"],
    ["qr", "refuse", "lecteur_interrompu", "Paiement refusé"],
    ["qr", "expire", null, "Délai dépassé"],
  ] as const)("%s %s (%s) : « %s »", (moyen, issue, motif, texte) => {
    dessiner({ phase: "echec", moyen, issue, motif });
    expect(screen.getByText(texte)).toBeTruthy();
    expect(screen.queryAllByText("Aucun montant n'a été débité")).toHaveLength(moyen === "carte" ? 1 : 0);
  });

  it("indisponible : le message et le retour", () => {
    const { onRetour } = dessiner({ phase: "indisponible" });
    screen.getByText("Paiement indisponible pour le moment");
    screen.getByRole("button", { name: "Retour" }).click();
    expect(onRetour).toHaveBeenCalledOnce();
  });

  it("lecteur indisponible non réessayable : le QR seul", () => {
    const { actions } = dessiner({ phase: "lecteurIndisponible", carteReessayable: false }, []);
    expect(screen.queryByText("Réessayer par carte")).toBeNull();
    screen.getByRole("button", { name: "Payer avec mon téléphone" }).click();
    expect(actions.payer).toHaveBeenCalledWith("qr");
  });
});

describe("reçu et mode", () => {
  it("adresse du reçu d'au plus 254 caractères ; durée de l'offre bornée", () => {
    const adresse = (n: number) => `${"a".repeat(n - "@exemple.fr".length)}@exemple.fr`;
    expect(adresseDeRecuValide(adresse(254))).toBe(true);
    expect(adresseDeRecuValide(adresse(255))).toBe(false);
    expect(adresseDeRecuValide("ami@exemple")).toBe(false);
    expect(dureeDeLOffre({})).toBe(8);
    expect(dureeDeLOffre({ receipt_offer_seconds: 0.4 })).toBe(1);
    expect(dureeDeLOffre({ receipt_offer_seconds: 12.6 })).toBe(13);
    expect(dureeDeLOffre({ receipt_offer_seconds: 99 })).toBe(30);
  });

  it.each([
    ["photo_ia", {}, "Photo IA", "lucide-sparkles"],
    ["video_hd", {}, "Vidéo", "lucide-film"],
    ["photo_ia", { mode_photo_ia: "Portrait magique" }, "Portrait magique", "lucide-sparkles"],
    ["mode_inconnu", {}, "mode_inconnu", "lucide-camera"],
  ] as const)("récapitulatif de %s (%o) : « %s », son icône", (mode, textes, libelle, icone) => {
    useSessionStore.setState({ language: "fr" });
    const { container } = render(
      <RecapitulatifDuPaiement
        mode={mode}
        textesDesModes={textes}
        inclusions={["Envoi par e-mail"]}
        prixAnnonce="5,00 €"
        texte={(cle) => TEXTES[cle] ?? ""}
        accentColor="#8b5cf6"
        textColor="#FFFFFF"
      />,
    );
    screen.getByText(libelle);
    expect(container.querySelector(`svg.${icone}`)).not.toBeNull();
    screen.getByText("Envoi par e-mail");
    expect(screen.getByTestId("prix-annonce").textContent).toBe("5,00 €");
  });

  it("mode payé et clé de l'offre", () => {
    expect(modesDuPaiement(null, null)).toEqual({ mode: "photo_ia", modeDeLOffre: "photo_ia" });
    expect(modesDuPaiement({}, "video_hd")).toEqual({ mode: "video_hd", modeDeLOffre: "video" });
    expect(modesDuPaiement({ mode: "gif", offre: { mode: "gif_pro" } }, "video")).toEqual({ mode: "gif", modeDeLOffre: "gif_pro" });
  });
});
