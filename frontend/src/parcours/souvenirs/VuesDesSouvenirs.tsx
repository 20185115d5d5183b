// The souvenirs' views, shown inside the results screen: the bundles of extra prints, the
// order (prints, digital copy), the line under the media, and what follows an order:
// printing what was bought, or back to the results.
import { useCallback, useMemo, useRef, useState } from "react";
import { toast } from "sonner";
import { Check, Gift, Info, Mail, Printer } from "lucide-react";

import { api } from "@pelmorane/port-moteur";

import { useLectureDuCommerce, type LectureDuCommerce } from "../../commerce-et-effets/lectureDuCommerce";
import type { OperationsDOuverture } from "../../commerce-et-effets/paiement/controleurDePaiement";
import {
  lireLePaiement,
  moyensDeLaSeance,
  reactionAvecDejaFait,
  suiteDUneCommande,
} from "../../commerce-et-effets/paiement/enregistrements";
import { encreLisibleSur } from "../../moteur/configuration/couleurs";
import {
  ajoutNumerique,
  decisionDesSouvenirs,
  lignesDeCommande,
  lireLesSouvenirs,
  lotsProposes,
  politiqueDeSouvenirs,
  prixDuLot,
  type DemandeDeSouvenirs,
  type LigneSousLeMedia,
  type Souvenirs,
} from "../../commerce-et-effets/souvenirs/souvenirs";
import { useSystemTexts } from "../../socle/textes/useSystemTexts";
import type { ApparenceDEcran } from "../../moteur/configuration/useScreenAppearance";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { useSessionStore } from "../../moteur/sessionStore";
import { estImprimanteNonPrete, maximumDeCopiesAtteint, pannesDeLImprimante } from "../cadre/compteurDImpressions";
import { avecAlpha } from "../kit/avecAlpha";
import { AttenteDuParcours } from "../kit/Chargements";
import { BoutonRetour } from "../kit/BoutonRetour";
import { EnTeteDEcran } from "../kit/EnTeteDEcran";
import { messageDErreurDImpression, nouvelIdDeDemande, refusDesSouvenirs } from "../kit/erreursDImpression";
import { longueurALEchelle } from "../kit/mesures";
import { ScreenTimeout } from "../kit/ScreenTimeout";
import { EcranDeCommande } from "../payment/EcranDeCommande";

/** The souvenir offer of the sale state, read with the session cache. */
export function useOffreDeSouvenirs(actif: boolean) {
  return useLectureDuCommerce<Souvenirs>("souvenirs", (etat) => lireLesSouvenirs(etat?.souvenirs), actif);
}

/**
 * What the results screen needs of the souvenir offer: the policy from its option
 * `commerce`, the reading, and the decision in the form of its buttons (print button state
 * and label, digital copy state and price), with the line under the media.
 */
export function useSouvenirsAuxResultats(optionsDesResultats: Readonly<Record<string, unknown>>, impressionMasquee: boolean) {
  const politique = politiqueDeSouvenirs(optionsDesResultats.commerce);
  const lecture = useOffreDeSouvenirs(politique.souvenirs);
  const langue = useSessionStore((s) => s.language);
  const { texte, compte } = useTextesDesSouvenirs(langue);
  const brute = decisionDesSouvenirs(lecture.aJour ? lecture.valeur : null, impressionMasquee);
  const decision = politique.souvenirs
    ? {
        aJour: lecture.aJour,
        relectureEnCours: lecture.relectureEnCours,
        impression: brute.impression.type === "aucun" ? ("aucune" as const) : brute.impression.type,
        libelleDImpression:
          brute.impression.type === "restants"
            ? compte("souvenirs_print_left", brute.impression.nombre)
            : brute.impression.type === "imprimer"
              ? brute.impression.libelle
              : "",
        numerique: brute.numerique.type,
        prixNumerique: brute.numerique.type === "achetable" ? brute.numerique.prix : null,
        libelleDAchat: brute.numerique.type === "achetable" ? texte("souvenirs_buy_digital", { price: brute.numerique.prix }) : "",
      }
    : null;
  return { politique, lecture, decision, ligne: brute.ligne, sousTitre: brute.sousTitre, texte };
}

export type TexteDesSouvenirs = (cle: string, valeurs?: Readonly<Record<string, string | number>>) => string;

function regles(langue: string, type: Intl.PluralRuleType): Intl.PluralRules | null {
  try {
    return new Intl.PluralRules(langue || "fr", { type });
  } catch {
    return null;
  }
}

/** The payment texts, then the souvenirs screen's; counted keys by the guest language's plural rules. */
export function useTextesDesSouvenirs(langue: string) {
  const paiement = useScreenConfig("payment").texts;
  const souvenirs = useScreenConfig("souvenirs").texts;
  const textes = useMemo(() => {
    const fusion: Record<string, string> = { ...paiement };
    for (const [cle, valeur] of Object.entries(souvenirs)) if (valeur) fusion[cle] = valeur;
    return fusion;
  }, [paiement, souvenirs]);
  const texte = useCallback<TexteDesSouvenirs>(
    (cle, valeurs) => {
      let resultat = textes[cle] ?? "";
      for (const [nom, valeur] of Object.entries(valeurs ?? {})) resultat = resultat.replaceAll(`{${nom}}`, String(valeur));
      return resultat;
    },
    [textes],
  );
  const compte = useCallback(
    (cle: string, nombre: number, type: Intl.PluralRuleType = "cardinal") => {
      const categorie = regles(langue, type)?.select(nombre) ?? (type === "cardinal" && nombre === 1 ? "one" : "other");
      const forme = type === "cardinal" && categorie !== "one" ? "other" : categorie;
      const choisi = textes[`${cle}_${forme}`] ?? textes[`${cle}_other`] ?? "";
      return choisi.replaceAll("{count}", String(nombre));
    },
    [textes, langue],
  );
  return { texte, compte, textes };
}

export function LigneDesSouvenirs({ ligne, texte, apparence }: { ligne: LigneSousLeMedia; texte: TexteDesSouvenirs; apparence: ApparenceDEcran }) {
  if (ligne.type === "aucune") return null;
  const { accentColor, textColor } = apparence;
  return (
    <div
      className="mx-auto inline-flex items-center gap-2 rounded-full px-4 py-2"
      style={{ background: avecAlpha(accentColor, 0.15), color: textColor }}
      data-testid="ligne-des-souvenirs"
    >
      {ligne.type === "phrase" ? <Gift size={18} color={accentColor} /> : <Info size={18} />}
      {ligne.type === "phrase" ? ligne.phrase : texte("souvenirs_unavailable")}
    </div>
  );
}

export function ChoixDesTirages({
  souvenirs,
  impressionMasquee,
  texte,
  compte,
  apparence,
  delai,
  onChoisir,
  onRetour,
  onDelaiEcoule,
}: {
  souvenirs: Souvenirs;
  impressionMasquee: boolean;
  texte: TexteDesSouvenirs;
  compte: (cle: string, nombre: number) => string;
  apparence: ApparenceDEcran;
  delai: number;
  onChoisir: (quantite: number, avecNumerique: boolean) => void;
  onRetour: () => void;
  onDelaiEcoule: () => void;
}) {
  const { accentColor, textColor, fontFamily } = apparence;
  const lots = lotsProposes(souvenirs, impressionMasquee);
  const ajout = ajoutNumerique(souvenirs, lots);
  const [numerique, setNumerique] = useState(false);
  const [choisi, setChoisi] = useState<number | null>(null);
  const compact = lots.length > 4;
  const dejaAchetes = souvenirs.tirages_deja_acquis > 0;
  const titrePlus = dejaAchetes && texte("souvenirs_lots_title_more") !== "";
  return (
    <div className="flex h-full w-full flex-col items-center" style={{ color: textColor }} data-testid="choix-des-tirages">
      <EnTeteDEcran
        title={titrePlus ? texte("souvenirs_lots_title_more") : texte("souvenirs_lots_title")}
        subtitle={titrePlus ? compte("souvenirs_lots_subtitle_more", souvenirs.tirages_deja_acquis) : texte("souvenirs_lots_subtitle")}
        fontFamily={fontFamily}
        textColor={textColor}
        accentColor={accentColor}
      />
      <div className="flex flex-1 flex-col items-center justify-center gap-6">
        <div className="flex flex-wrap justify-center gap-5" style={compact ? { maxWidth: `calc(5 * ${longueurALEchelle("11rem")} + 4 * 1.25rem)` } : undefined}>
          {lots.map((lot) => {
            const prix = prixDuLot(lot, numerique);
            return (
              <button
                key={lot.quantite}
                type="button"
                disabled={choisi !== null}
                onClick={() => {
                  if (choisi !== null) return;
                  setChoisi(lot.quantite);
                  onChoisir(lot.quantite, numerique && lot.total_avec_numerique_affiche !== null);
                }}
                data-testid="lot-de-tirages"
                className="flex flex-col items-center gap-2 rounded-2xl p-5 transition-transform active:scale-95"
                style={{
                  width: longueurALEchelle(compact ? "11rem" : "14rem"),
                  background: choisi === lot.quantite ? avecAlpha(accentColor, 0.4) : avecAlpha(accentColor, 0.12),
                  border: `2px solid ${avecAlpha(accentColor, 0.45)}`,
                  color: textColor,
                  opacity: choisi !== null && choisi !== lot.quantite ? 0.5 : 1,
                }}
              >
                <span className="font-bold" style={{ fontSize: compact ? "2.9rem" : "3.75rem" }}>
                  {texte("souvenirs_more", { count: lot.quantite })}
                </span>
                <span>{compte("souvenirs_bundle_unit", lot.quantite)}</span>
                {prix === null ? (
                  <span className="rounded-full px-3 py-1" style={{ border: `1px solid ${accentColor}` }}>
                    {texte("souvenirs_free")}
                  </span>
                ) : (
                  <span className="rounded-full px-3 py-1 font-semibold" style={{ background: accentColor, color: encreLisibleSur(accentColor) }}>
                    {prix}
                  </span>
                )}
              </button>
            );
          })}
        </div>
        {souvenirs.maximum !== null && souvenirs.maximum > 0 && <p className="opacity-70">{compte("souvenirs_lots_max", souvenirs.maximum)}</p>}
        {ajout.type === "compris" && (
          <p className="flex items-center gap-2">
            <Check color={accentColor} size={18} />
            {texte("souvenirs_lots_digital_included")}
          </p>
        )}
        {ajout.type === "en_plus" && (
          <button
            type="button"
            role="checkbox"
            aria-checked={numerique}
            onClick={() => setNumerique((v) => !v)}
            data-testid="ajouter-le-numerique"
            className="flex items-center gap-3"
          >
            <span
              className="flex items-center justify-center rounded-lg"
              style={{ width: 28, height: 28, border: `2px solid ${accentColor}`, background: numerique ? accentColor : "transparent" }}
            >
              {numerique && <Check size={18} color="#FFFFFF" />}
            </span>
            {texte("souvenirs_lots_add_digital", { price: ajout.prix })}
          </button>
        )}
      </div>
      <div className="absolute bottom-4 left-4">
        <BoutonRetour onClick={onRetour} label={texte("button_back")} textColor={textColor} />
      </div>
      <ScreenTimeout screenId="souvenirs" duration={delai} onTimeout={onDelaiEcoule} accentColor={accentColor} textColor={textColor} />
    </div>
  );
}

/** The souvenir order's opening operations: POST /commerce/souvenirs over the session's means. */
export function operationsDesSouvenirs(demande: DemandeDeSouvenirs): OperationsDOuverture {
  return {
    ouvrir: async (moyen) => {
      const reponse = await api.commerce.souvenirs({ moyen, numerique: demande.numerique, tirages: demande.tirages as number });
      return lireLePaiement(reponse.paiement);
    },
    suivant: (etat) => suiteDUneCommande(etat, moyensDeLaSeance(etat)),
    moyens: moyensDeLaSeance,
    reaction: reactionAvecDejaFait("COMMERCE-NUMERIQUE-DEJA-ACQUIS"),
  };
}

export function CommandeDeSouvenirs({
  demande,
  souvenirs,
  texte,
  compte,
  textes,
  apparence,
  onFini,
  onRetour,
  onDelaiEcoule,
}: {
  demande: DemandeDeSouvenirs;
  souvenirs: Souvenirs;
  texte: TexteDesSouvenirs;
  compte: (cle: string, nombre: number, type?: Intl.PluralRuleType) => string;
  textes: Record<string, string>;
  apparence: ApparenceDEcran;
  onFini: (paye: boolean) => void;
  onRetour: () => void;
  onDelaiEcoule: () => void;
}) {
  const { accentColor, textColor } = apparence;
  const [operations] = useState(() => operationsDesSouvenirs(demande));
  const { lignes, total } = lignesDeCommande(souvenirs, demande);
  const recapitulatif = (
    <div className="w-full max-w-xl rounded-2xl p-6 text-left" style={{ background: avecAlpha(textColor, 0.06) }} data-testid="recapitulatif-des-souvenirs">
      <p className="mb-4 text-xl font-semibold">{texte("souvenirs_order_title")}</p>
      {lignes.map((ligne, i) => {
        const icone =
          ligne.type === "rang" ? (
            ligne.offert ? <Gift size={18} color={accentColor} /> : <Printer size={18} color={accentColor} />
          ) : ligne.type === "numerique" && ligne.prix ? (
            <Mail size={18} color={accentColor} />
          ) : (
            <Check size={18} color={accentColor} />
          );
        const libelle =
          ligne.type === "rang"
            ? compte("souvenirs_rank", ligne.rang, "ordinal")
            : ligne.type === "numerique"
              ? texte("souvenirs_order_digital")
              : texte("souvenirs_order_all_media");
        const montant =
          ligne.type === "rang"
            ? ligne.offert
              ? texte("souvenirs_free")
              : (ligne.prix ?? "")
            : ligne.type === "numerique" && ligne.prix
              ? ligne.prix
              : texte("souvenirs_order_included");
        return (
          <div key={i} className="flex items-center justify-between py-1">
            <span className="flex items-center gap-2">
              {icone}
              {libelle}
            </span>
            <span className="font-semibold">{montant}</span>
          </div>
        );
      })}
      <div className="mt-3 flex justify-between border-t pt-3 text-lg" style={{ borderColor: avecAlpha(textColor, 0.12) }}>
        <span>{texte("total_label")}</span>
        <strong>{total ?? ""}</strong>
      </div>
    </div>
  );
  return (
    <EcranDeCommande
      operations={operations}
      recapitulatif={recapitulatif}
      total={total}
      sousTitre={texte("souvenirs_order_subtitle")}
      apparence={apparence}
      onDelaiEcoule={onDelaiEcoule}
      onFini={onFini}
      onRetour={onRetour}
      textes={textes}
    />
  );
}

export type DemandeDesResultats = { type: "tirages"; photo: "original" | "transformed" } | { type: "numerique" };

/**
 * The souvenir flow the results screen starts: the bundles for a photo, or the digital copy's
 * order. It ends with `onRetour` (back to the results, the reading redone) or by going to
 * the printing screen after a print of what was bought.
 */
export function ParcoursDesSouvenirs({
  demande,
  lecture,
  seanceAvecTirages,
  impressionMasquee,
  marquerImprimanteNonPrete,
  copiesMaximum,
  apparence,
  onRetour,
  onImpression,
  onDelaiEcoule,
}: {
  demande: DemandeDesResultats;
  lecture: LectureDuCommerce<Souvenirs>;
  /** The session-with-extra-prints policy: bought prints are printed at once. */
  seanceAvecTirages: boolean;
  impressionMasquee: boolean;
  marquerImprimanteNonPrete: () => void;
  /** The results screen's copies maximum, for a refusal that gives none. */
  copiesMaximum: number;
  apparence: ApparenceDEcran;
  onRetour: () => void;
  /** The printing screen. */
  onImpression: () => void;
  onDelaiEcoule: () => void;
}) {
  const langue = useSessionStore((s) => s.language);
  const setImprimanteEnAttente = useSessionStore((s) => s.setImprimanteEnAttente);
  const ajouterDesTirages = useSessionStore((s) => s.ajouterDesTirages);
  const poserLesTirages = useSessionStore((s) => s.poserLesTiragesDeLaSeance);
  const t = useSystemTexts("boothSystem");
  const { texte, compte, textes } = useTextesDesSouvenirs(langue);
  const delaiPropre = useScreenConfig("souvenirs").timeout;
  const delaiDesResultats = useScreenConfig("results").timeout;
  const delai = delaiPropre > 0 ? delaiPropre : delaiDesResultats;
  const [commande, setCommande] = useState<DemandeDeSouvenirs | null>(demande.type === "numerique" ? { tirages: null, numerique: true } : null);
  const photo = demande.type === "tirages" ? demande.photo : null;
  const { valeur, relire } = lecture;

  const retour = useCallback(() => {
    relire();
    onRetour();
  }, [relire, onRetour]);

  // One print at a time; a retry of the same order keeps its request id.
  const enCours = useRef(false);
  const idEnAttente = useRef<{ cle: string; id: string } | null>(null);
  const envoyerLImpression = async (copies: number, type: "original" | "transformed") => {
    const cle = `${copies}:${type}`;
    if (idEnAttente.current?.cle !== cle) idEnAttente.current = { cle, id: nouvelIdDeDemande() };
    const reponse = await api.delivery.print({ copies, image_type: type, demande_id: idEnAttente.current.id });
    idEnAttente.current = null;
    setImprimanteEnAttente(pannesDeLImprimante(reponse).length > 0);
    ajouterDesTirages(copies);
    onImpression();
  };
  const dire = (erreur: unknown) => toast.error(messageDErreurDImpression(erreur, (k) => t(k as never)).message);

  /** The one copy of a free bundle the engine granted; every refusal is told to the guest. */
  const imprimerLeLotOffert = async (type: "original" | "transformed") => {
    try {
      await envoyerLImpression(1, type);
    } catch (erreur) {
      if (estImprimanteNonPrete(erreur)) marquerImprimanteNonPrete();
      else {
        console.error("Erreur impression offerte:", erreur);
        dire(erreur);
      }
      retour();
    }
  };

  /** The prints just paid for, under the session-with-extra-prints policy. */
  const imprimerLesTiragesAchetes = async (copies: number, type: "original" | "transformed") => {
    if (enCours.current) return;
    enCours.current = true;
    try {
      await envoyerLImpression(copies, type);
    } catch (erreur) {
      if (estImprimanteNonPrete(erreur)) {
        marquerImprimanteNonPrete();
      } else {
        const maximum = maximumDeCopiesAtteint(erreur);
        if (maximum) poserLesTirages(maximum.dejaImprimees ?? copiesMaximum);
        // The engine already printed this order, or wants it paid first: the new reading
        // shows the guest where things stand.
        if (refusDesSouvenirs(erreur) === null) {
          console.error("Erreur impression des tirages achetés:", erreur);
          dire(erreur);
        }
      }
      retour();
    } finally {
      enCours.current = false;
    }
  };

  const accorderUnLotOffert = async (quantite: number, type: "original" | "transformed") => {
    if (enCours.current) return;
    enCours.current = true;
    try {
      let accorde = false;
      try {
        const reponse = await api.commerce.souvenirs({ moyen: "qr", numerique: false, tirages: quantite });
        accorde = reponse.accorde_localement === true && (reponse.tirages_accordes ?? 0) >= 1;
      } catch (erreur) {
        console.warn("[Souvenirs] lot offert refusé:", erreur);
      }
      if (accorde) await imprimerLeLotOffert(type);
      else retour();
    } finally {
      enCours.current = false;
    }
  };

  if (!valeur)
    return (
      <AttenteDuParcours accentColor={apparence.accentColor} textColor={apparence.textColor} fontFamily={apparence.fontFamily} texte={t("chargement")} />
    );
  if (commande)
    return (
      <CommandeDeSouvenirs
        demande={commande}
        souvenirs={valeur}
        texte={texte}
        compte={compte}
        textes={textes}
        apparence={apparence}
        onDelaiEcoule={onDelaiEcoule}
        onRetour={() => {
          if (commande.tirages !== null && photo) setCommande(null);
          else retour();
        }}
        onFini={(paye) => {
          if (seanceAvecTirages && paye && commande.tirages !== null && photo) void imprimerLesTiragesAchetes(commande.tirages, photo);
          else retour();
        }}
      />
    );
  return (
    <ChoixDesTirages
      souvenirs={valeur}
      impressionMasquee={impressionMasquee}
      texte={texte}
      compte={compte}
      apparence={apparence}
      delai={delai}
      onRetour={retour}
      onDelaiEcoule={onDelaiEcoule}
      onChoisir={(quantite, avecNumerique) => {
        const lot = valeur.annonce?.lots.find((l) => l.quantite === quantite);
        if (!photo) return;
        if (!lot?.offert || avecNumerique) setCommande({ tirages: quantite, numerique: avecNumerique });
        else void accorderUnLotOffert(quantite, photo);
      }}
    />
  );
}
