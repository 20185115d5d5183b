// The donation's views, shown by the donation screen and inside the results screen: the
// choice of an amount, the amount typed on a keypad, the order, and the thanks.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Delete, Heart } from "lucide-react";

import { api } from "@pelmorane/port-moteur";

import {
  afficherDesMineures,
  afficherLaSaisie,
  lireLeDon,
  separateurDecimal,
  statutDuMontant,
  taper,
  valeurEnMineures,
  type Don,
  type Montant,
  type Touche,
} from "../../commerce-et-effets/don/don";
import { useSystemTexts } from "../../socle/textes/useSystemTexts";
import { useLectureDuCommerce } from "../../commerce-et-effets/lectureDuCommerce";
import type { OperationsDOuverture } from "../../commerce-et-effets/paiement/controleurDePaiement";
import {
  lireLePaiement,
  moyensDeLaSeance,
  reactionAvecDejaFait,
  suiteDUneCommande,
  type EtatDeLaVente,
  type MoyenDePaiement,
} from "../../commerce-et-effets/paiement/enregistrements";
import type { ApparenceDEcran } from "../../moteur/configuration/useScreenAppearance";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { avecAlpha } from "../kit/avecAlpha";
import { BoothButton } from "../kit/BoothButton";
import { BoutonRetour } from "../kit/BoutonRetour";
import { EnTeteDEcran } from "../kit/EnTeteDEcran";
import { longueurALEchelle } from "../kit/mesures";
import { ScreenTimeout } from "../kit/ScreenTimeout";
import { EcranDeCommande } from "../payment/EcranDeCommande";

export const DUREE_DES_MERCIS_PAR_DEFAUT_S = 3;

/** The donation offer of the sale state, read with the session cache. */
export function useOffreDeDon(actif: boolean) {
  return useLectureDuCommerce<Don>("don", (etat) => lireLeDon(etat?.don), actif);
}

export type TexteDuDon = (cle: string, valeurs?: Readonly<Record<string, string>>) => string;

/** The payment texts, then the donation screen's (its title as `don_title_default`), then the thanks'. */
export function useTextesDuDon(): { texte: TexteDuDon; textes: Record<string, string>; dureeDesMercis: number } {
  const paiement = useScreenConfig("payment").texts;
  const don = useScreenConfig("donation").texts;
  const merci = useScreenConfig("donation_thanks");
  const textes = useMemo(() => {
    const fusion: Record<string, string> = { ...paiement };
    for (const [cle, valeur] of Object.entries(don)) if (valeur) fusion[cle] = valeur;
    if (don.title) fusion.don_title_default = don.title;
    for (const [cle, valeur] of Object.entries(merci.texts)) if (valeur && cle.startsWith("don_")) fusion[cle] = valeur;
    return fusion;
  }, [paiement, don, merci.texts]);
  const texte = useCallback<TexteDuDon>(
    (cle, valeurs) => {
      let resultat = textes[cle] ?? "";
      for (const [nom, valeur] of Object.entries(valeurs ?? {})) resultat = resultat.replaceAll(`{${nom}}`, valeur);
      return resultat;
    },
    [textes],
  );
  const duree = merci.options.display_seconds;
  const dureeDesMercis =
    typeof duree === "number" && Number.isInteger(duree) && duree >= 1 && duree <= 30 ? duree : DUREE_DES_MERCIS_PAR_DEFAUT_S;
  return { texte, textes, dureeDesMercis };
}

/** A template about the beneficiary, its "_no_name" form without one. */
export function avecLeBeneficiaire(texte: TexteDuDon, cle: string, beneficiaire: string | null): string {
  return beneficiaire ? texte(cle, { name: beneficiaire }) : texte(`${cle}_no_name`);
}

interface VueCommune {
  apparence: ApparenceDEcran;
  texte: TexteDuDon;
  delai: number;
  onDelaiEcoule: () => void;
}

export function ChoixDuDon({
  don,
  inactif,
  onChoisir,
  onAutreMontant,
  onPasDeDon,
  apparence,
  texte,
  delai,
  onDelaiEcoule,
}: VueCommune & {
  don: Don;
  inactif: boolean;
  onChoisir: (montant: Montant) => void;
  onAutreMontant: () => void;
  onPasDeDon: () => void;
}) {
  const { accentColor, textColor, fontFamily } = apparence;
  const [choisi, setChoisi] = useState<number | null>(null);
  const desactive = inactif || choisi !== null;
  const choisir = (montant: Montant, index: number) => {
    if (desactive) return;
    setChoisi(index);
    onChoisir(montant);
  };
  return (
    <div className="flex h-full w-full flex-col items-center" style={{ color: textColor }} data-testid="choix-du-don">
      <EnTeteDEcran
        title={don.titre ?? texte("don_title_default")}
        subtitle={avecLeBeneficiaire(texte, "don_for", don.beneficiaire)}
        fontFamily={fontFamily}
        textColor={textColor}
        accentColor={accentColor}
      />
      <div className="flex flex-1 flex-col items-center justify-center gap-6">
        <div className="flex flex-wrap justify-center gap-6">
          {(don.suggestions ?? []).map((montant, index) => (
            <button
              key={montant.minor}
              type="button"
              disabled={desactive}
              onClick={() => choisir(montant, index)}
              data-testid="suggestion-de-don"
              className="rounded-2xl py-6 font-bold tabular-nums transition-transform active:scale-95"
              style={{
                width: longueurALEchelle("13rem"),
                fontSize: longueurALEchelle("3.4rem"),
                background: choisi === index ? accentColor : avecAlpha(accentColor, 0.15),
                border: `2px solid ${avecAlpha(accentColor, 0.5)}`,
                color: textColor,
                opacity: desactive && choisi !== index ? 0.5 : 1,
              }}
            >
              {montant.short}
            </button>
          ))}
        </div>
        <BoothButton variant="secondary" accentColor={accentColor} textColor={textColor} disabled={desactive} onClick={onAutreMontant} data-testid="autre-montant">
          {texte("don_other_amount")}
        </BoothButton>
        {don.minimum && don.maximum && (
          <p className="opacity-70">{texte("don_bounds", { min: don.minimum.short, max: don.maximum.short })}</p>
        )}
        <BoothButton variant="ghost" accentColor={accentColor} textColor={textColor} disabled={desactive} onClick={onPasDeDon} data-testid="pas-de-don">
          {texte("don_skip")}
        </BoothButton>
      </div>
      <ScreenTimeout screenId="donation" duration={delai} onTimeout={onDelaiEcoule} accentColor={accentColor} textColor={textColor} />
    </div>
  );
}

const TOUCHES: readonly Touche[] = ["1", "2", "3", "4", "5", "6", "7", "8", "9", "separateur", "0", "effacer"];

export function SaisieDuDon({
  don,
  langue,
  onDonner,
  onRetour,
  apparence,
  texte,
  delai,
  onDelaiEcoule,
}: VueCommune & {
  don: Don;
  langue: string;
  onDonner: (minor: number, texteComplet: string) => void;
  onRetour: () => void;
}) {
  const t = useSystemTexts("boothSystem");
  const { accentColor, textColor, fontFamily } = apparence;
  const [saisie, setSaisie] = useState("");
  const donne = useRef(false);
  const statut = statutDuMontant(saisie, don.minimum, don.maximum);
  const separateur = separateurDecimal(langue);
  const minor = statut === "ok" ? valeurEnMineures(saisie) : null;
  const complet = minor !== null ? afficherDesMineures(minor, don.devise, langue) : null;
  const erreur =
    statut === "trop_bas" && don.minimum
      ? texte("don_too_low", { price: don.minimum.full })
      : statut === "trop_haut" && don.maximum
        ? texte("don_too_high", { price: don.maximum.full })
        : null;
  const donner = () => {
    if (donne.current || minor === null || complet === null) return;
    donne.current = true;
    onDonner(minor, complet);
  };
  return (
    <div className="flex h-full w-full flex-col items-center" style={{ color: textColor }} data-testid="saisie-du-don">
      <EnTeteDEcran
        title={texte("don_amount_title")}
        subtitle={don.minimum && don.maximum ? texte("don_bounds", { min: don.minimum.short, max: don.maximum.short }) : undefined}
        fontFamily={fontFamily}
        textColor={textColor}
        accentColor={accentColor}
      />
      <div className="flex flex-1 flex-col items-center justify-center gap-4">
        <div
          className="min-w-[16rem] rounded-2xl px-6 py-3 text-center text-5xl font-bold tabular-nums"
          style={{ border: `2px solid ${erreur ? "#ef4444" : avecAlpha(accentColor, 0.5)}` }}
          data-testid="montant-tape"
        >
          {saisie === "" ? "\u00a0" : afficherLaSaisie(saisie, don.devise, langue)}
        </div>
        {erreur && (
          <p style={{ color: "#ef4444" }} data-testid="erreur-du-montant">
            {erreur}
          </p>
        )}
        <div className="grid grid-cols-3 gap-3">
          {TOUCHES.map((touche) => (
            <button
              key={touche}
              type="button"
              onClick={() => setSaisie((actuelle) => taper(actuelle, touche))}
              aria-label={touche === "effacer" ? texte("don_erase") || t("clavier.effacer") : undefined}
              data-testid={`touche-${touche}`}
              className="flex items-center justify-center rounded-xl text-3xl active:scale-95"
              style={{
                width: longueurALEchelle("5.5rem"),
                height: longueurALEchelle("4.5rem"),
                background: avecAlpha(textColor, 0.08),
                border: `1px solid ${avecAlpha(textColor, 0.15)}`,
                color: textColor,
              }}
            >
              {touche === "effacer" ? <Delete /> : touche === "separateur" ? separateur : touche}
            </button>
          ))}
        </div>
        <BoothButton
          variant="primary"
          size="xl"
          accentColor={accentColor}
          textColor={textColor}
          disabled={statut !== "ok"}
          onClick={donner}
          data-testid="bouton-donner"
        >
          {complet !== null ? texte("don_give", { price: complet }) : texte("don_give_empty")}
        </BoothButton>
      </div>
      <div className="absolute bottom-4 left-4">
        <BoutonRetour onClick={onRetour} label={texte("button_back")} textColor={textColor} />
      </div>
      <ScreenTimeout screenId="donation" duration={delai} onTimeout={onDelaiEcoule} accentColor={accentColor} textColor={textColor} />
    </div>
  );
}

/** The donation's opening operations: POST /commerce/dons over the donation means. */
export function operationsDuDon(montantMinor: number, don: Don): OperationsDOuverture {
  const moyens = (etat: EtatDeLaVente): MoyenDePaiement[] => {
    const propres = moyensDeLaSeance(etat);
    if (propres.length > 0) return propres;
    return lireLeDon(etat.don).proposable || don.proposable ? [{ type: "qr", utilisable: true }] : [];
  };
  return {
    ouvrir: async (moyen) => {
      const reponse = await api.commerce.dons({ moyen, montant_minor: montantMinor });
      return lireLePaiement(reponse.paiement);
    },
    suivant: (etat) => suiteDUneCommande(etat, moyens(etat)),
    moyens,
    reaction: reactionAvecDejaFait("COMMERCE-DON-DEJA-FAIT"),
  };
}

export function CommandeDuDon({
  montant,
  don,
  onFini,
  onRetour,
  apparence,
  texte,
  textes,
  delai,
  onDelaiEcoule,
}: Omit<VueCommune, "delai"> & {
  delai?: number;
  montant: { minor: number; full: string };
  don: Don;
  textes: Record<string, string>;
  onFini: (paye: boolean) => void;
  onRetour: () => void;
}) {
  const { textColor } = apparence;
  const [operations] = useState(() => operationsDuDon(montant.minor, don));
  const recapitulatif = (
    <div className="w-full max-w-xl rounded-2xl p-6 text-left" style={{ background: avecAlpha(textColor, 0.06) }} data-testid="recapitulatif-du-don">
      <p className="mb-4 text-xl font-semibold">{texte("don_amount_title")}</p>
      <div className="flex justify-between py-1">
        <span>{avecLeBeneficiaire(texte, "don_order_line", don.beneficiaire)}</span>
        <span className="font-semibold">{montant.full}</span>
      </div>
      <div className="flex justify-between py-1 opacity-80">
        <span>{texte("don_order_keepsakes")}</span>
        <span>{texte("don_order_keepsakes_free")}</span>
      </div>
      <div className="mt-3 flex justify-between border-t pt-3 text-lg" style={{ borderColor: avecAlpha(textColor, 0.12) }}>
        <span>{texte("total_label")}</span>
        <strong>{montant.full}</strong>
      </div>
    </div>
  );
  return (
    <EcranDeCommande
      operations={operations}
      recapitulatif={recapitulatif}
      total={montant.full}
      sousTitre={texte("don_amount_title")}
      apparence={apparence}
      delai={delai}
      onDelaiEcoule={onDelaiEcoule}
      onFini={onFini}
      onRetour={onRetour}
      textes={textes}
    />
  );
}

export function MerciDuDon({
  beneficiaire,
  texte,
  apparence,
  duree,
  onFini,
}: {
  beneficiaire: string | null;
  texte: TexteDuDon;
  apparence: ApparenceDEcran;
  duree: number;
  onFini: () => void;
}) {
  const { accentColor, textColor } = apparence;
  const fini = useRef(onFini);
  useEffect(() => {
    fini.current = onFini;
  });
  useEffect(() => {
    const minuterie = setTimeout(() => fini.current(), duree * 1_000);
    return () => clearTimeout(minuterie);
  }, [duree]);
  return (
    <div className="flex h-full w-full flex-col items-center justify-center gap-6 text-center" style={{ color: textColor }} data-testid="merci-du-don">
      <div className="flex items-center justify-center rounded-full" style={{ width: "8rem", height: "8rem", background: accentColor }}>
        <Heart size={64} color="#FFFFFF" fill="#FFFFFF" />
      </div>
      <p className="font-bold" style={{ fontSize: "3.2rem" }}>
        {texte("don_thanks_title")}
      </p>
      <p className="text-xl opacity-80">{avecLeBeneficiaire(texte, "don_thanks_from", beneficiaire)}</p>
    </div>
  );
}

export type VueDuDon =
  | { type: "choix" }
  | { type: "saisie" }
  | { type: "commande"; montant: { minor: number; full: string } }
  | { type: "merci" };

/**
 * The four views one after the other: choice → (entry →) order → thanks, or back to the
 * choice. `onFin` is called once when the guest is done (no donation, thanks over);
 * `onDelaiEcoule` when a view's time-out ran out.
 */
export function ParcoursDuDon({
  lecture,
  donDeSecours,
  langue,
  apparence,
  delaiDuDon,
  delaiDeLaCommande,
  onFin,
  onDelaiEcoule,
  quandLaVueChange,
}: {
  lecture: { valeur: Don | null; aJour: boolean; relectureEnCours: boolean; relire: () => void };
  donDeSecours: Don | null;
  langue: string;
  apparence: ApparenceDEcran;
  delaiDuDon: number;
  delaiDeLaCommande?: number;
  onFin: () => void;
  onDelaiEcoule: () => void;
  quandLaVueChange?: (vue: VueDuDon) => void;
}) {
  const { texte, textes, dureeDesMercis } = useTextesDuDon();
  const [vue, setVue] = useState<VueDuDon>({ type: "choix" });
  const fin = useRef(false);
  const finir = useCallback(() => {
    if (fin.current) return;
    fin.current = true;
    onFin();
  }, [onFin]);
  const aller = (suivante: VueDuDon) => {
    setVue(suivante);
    quandLaVueChange?.(suivante);
  };
  const { valeur, aJour, relectureEnCours, relire } = lecture;

  const don = valeur ?? donDeSecours;
  if (!don) return null;
  const commun = { apparence, texte, onDelaiEcoule };
  switch (vue.type) {
    case "choix":
      return (
        <ChoixDuDon
          {...commun}
          delai={delaiDuDon}
          don={don}
          inactif={!aJour || relectureEnCours}
          onChoisir={(montant) => aller({ type: "commande", montant: { minor: montant.minor, full: montant.full } })}
          onAutreMontant={() => aller({ type: "saisie" })}
          onPasDeDon={finir}
        />
      );
    case "saisie":
      return (
        <SaisieDuDon
          {...commun}
          delai={delaiDuDon}
          don={don}
          langue={langue}
          onDonner={(minor, full) => aller({ type: "commande", montant: { minor, full } })}
          onRetour={() => aller({ type: "choix" })}
        />
      );
    case "commande":
      return (
        <CommandeDuDon
          {...commun}
          delai={delaiDeLaCommande}
          textes={textes}
          don={don}
          montant={vue.montant}
          onFini={(paye) => {
            // The results then show what the engine granted.
            relire();
            aller(paye ? { type: "merci" } : { type: "choix" });
          }}
          onRetour={() => aller({ type: "choix" })}
        />
      );
    case "merci":
      return <MerciDuDon beneficiaire={don.beneficiaire} texte={texte} apparence={apparence} duree={dureeDesMercis} onFini={finir} />;
  }
}
