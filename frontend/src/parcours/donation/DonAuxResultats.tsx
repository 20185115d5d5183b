// The donation as the results screen offers it: its button's state and thanks line, and
// the donation views that replace the results until the guest is done.
import { Heart } from "lucide-react";

import { boutonDuDon, lireLeDon, type BoutonDuDon } from "../../commerce-et-effets/don/don";
import type { ApparenceDEcran } from "../../moteur/configuration/useScreenAppearance";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { useSessionStore } from "../../moteur/sessionStore";
import { ParcoursDuDon, useOffreDeDon, useTextesDuDon } from "./VuesDuDon";

/**
 * What the results screen needs to draw its donation button: donation mode from its option
 * `commerce`, the button's state, its label, and whether the thanks line shows instead.
 */
export function useDonAuxResultats(optionsDesResultats: Readonly<Record<string, unknown>>) {
  const commerce = optionsDesResultats.commerce as Record<string, unknown> | undefined;
  const modeDon = typeof commerce === "object" && commerce !== null && commerce.fonctionnement === "don";
  const options = typeof commerce?.don === "object" && commerce.don !== null ? (commerce.don as Record<string, unknown>) : {};
  const lecture = useOffreDeDon(modeDon);
  const { texte } = useTextesDuDon();
  const etat: BoutonDuDon = lecture.aJour ? boutonDuDon(lecture.valeur) : "attente";
  return {
    lecture,
    /** The results button's state; none outside donation mode. */
    etat: modeDon
      ? {
          aJour: lecture.aJour,
          relectureEnCours: lecture.relectureEnCours,
          bouton: etat === "faire_un_don" ? ("pret" as const) : etat,
          auResultat: options.au_resultat !== false,
          libelle:
            typeof options.libelle_du_bouton === "string" && options.libelle_du_bouton.trim() !== ""
              ? options.libelle_du_bouton
              : texte("don_button"),
        }
      : null,
    /** A donation was made: the thanks line shows instead of the button. */
    merci: modeDon && lecture.valeur?.fait === true,
  };
}

/** The thanks line shown under the media once a donation was made. */
export function LigneDuDon({ apparence }: { apparence: ApparenceDEcran }) {
  const { texte } = useTextesDuDon();
  return (
    <div className="mx-auto inline-flex items-center gap-2 rounded-full px-4 py-2" style={{ color: apparence.textColor }} data-testid="ligne-du-don">
      <Heart size={18} color={apparence.accentColor} fill={apparence.accentColor} />
      {texte("don_thanks_line")}
    </div>
  );
}

/** The donation views over the results: choice → entry / order → thanks, then `onFin`. */
export function DonAuxResultats({
  lecture,
  apparence,
  onFin,
  onDelaiEcoule,
}: {
  lecture: ReturnType<typeof useDonAuxResultats>["lecture"];
  apparence: ApparenceDEcran;
  onFin: () => void;
  onDelaiEcoule: () => void;
}) {
  const langue = useSessionStore((s) => s.language);
  const resultats = useScreenConfig("results").timeout;
  const don = useScreenConfig("donation").timeout;
  const paiement = useScreenConfig("payment").timeout;
  return (
    <ParcoursDuDon
      lecture={lecture}
      donDeSecours={lecture.valeur ?? lireLeDon(null)}
      langue={langue}
      apparence={apparence}
      delaiDuDon={don > 0 ? don : resultats}
      delaiDeLaCommande={paiement > 0 ? paiement : resultats}
      onFin={onFin}
      onDelaiEcoule={onDelaiEcoule}
    />
  );
}
