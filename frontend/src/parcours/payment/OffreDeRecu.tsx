// After a paid attempt that offers one, the guest may have the receipt e-mailed: the
// offer, the address entry, the request (once), then its outcome; the guest always goes on.
import { useEffect, useRef, useState } from "react";
import { Check, Mail, X } from "lucide-react";

import { api, CODE_RECU_DEJA_DEMANDE, estUneApiError } from "@pelmorane/port-moteur";

import type { Paiement } from "../../commerce-et-effets/paiement/enregistrements";
import type { ApparenceDEcran } from "../../moteur/configuration/useScreenAppearance";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { avecAlpha } from "../kit/avecAlpha";
import { BoothButton } from "../kit/BoothButton";
import { ClavierEmail } from "../kit/ClavierEmail";
import { EnTeteDEcran } from "../kit/EnTeteDEcran";
import { ScreenTimeout } from "../kit/ScreenTimeout";
import { SuggestionsDeDomaine } from "../kit/SuggestionsDeDomaine";
import { useEmailConnu } from "../kit/useEmailConnu";
import { adresseValide, appliquerUnDomaine, lireLesOptions } from "../email/regles";

export const LONGUEUR_MAXIMALE_DE_L_ADRESSE = 254;
export const SUITE_APRES_L_ENVOI_MS = 3_000;

/** The offer's duration: the payment option rounded and kept within 1 … 30 s, else 8 s. */
export function dureeDeLOffre(options: Readonly<Record<string, unknown>>): number {
  const valeur = options.receipt_offer_seconds;
  if (typeof valeur !== "number" || !Number.isFinite(valeur)) return 8;
  return Math.min(30, Math.max(1, Math.round(valeur)));
}

export function adresseDeRecuValide(adresse: string): boolean {
  const nette = adresse.trim();
  return nette.length <= LONGUEUR_MAXIMALE_DE_L_ADRESSE && adresseValide(nette);
}

/** Whether a paid attempt offers a receipt. */
export function recuProposable(paiement: Paiement): boolean {
  return paiement.etat === "reussi" && paiement.recu === "proposable";
}

type EtatDeLOffre = "propose" | "saisie" | "envoi" | "envoye" | "echec";

export interface OffreDeRecuProps {
  paiement: Paiement;
  texte: (cle: string) => string;
  apparence: ApparenceDEcran;
  /** Time-out of the address entry, in seconds. */
  delaiDeSaisie: number;
  dureeDeLOffre: number;
  onContinuer: () => void;
}

export function OffreDeRecu({ paiement, texte, apparence, delaiDeSaisie, dureeDeLOffre, onContinuer }: OffreDeRecuProps) {
  const { accentColor, textColor, fontFamily } = apparence;
  const optionsDeLEmail = lireLesOptions(useScreenConfig("email_input").options);
  const [etat, setEtat] = useState<EtatDeLOffre>("propose");
  const [saisie, setSaisie] = useState<string | null>(null);
  const [issue, setIssue] = useState<"pris" | "deja" | null>(null);
  const connue = useEmailConnu(true);
  const adresse = saisie ?? connue ?? "";
  const valide = adresseDeRecuValide(adresse);

  const continue_ = useRef(false);
  const continuer = () => {
    if (continue_.current) return;
    continue_.current = true;
    onContinuer();
  };
  const envoye = useRef(false);
  const envoyer = () => {
    if (envoye.current || !valide) return;
    envoye.current = true;
    setEtat("envoi");
    api.commerce.recu(paiement.paiement_id, adresse.trim()).then(
      () => {
        setIssue("pris");
        setEtat("envoye");
      },
      (erreur: unknown) => {
        if (estUneApiError(erreur) && erreur.code === CODE_RECU_DEJA_DEMANDE) {
          setIssue("deja");
          setEtat("envoye");
          return;
        }
        console.warn("[Reçu] demande non prise (la séance continue)", erreur);
        setEtat("echec");
      },
    );
  };

  useEffect(() => {
    if (etat !== "envoye") return;
    const minuterie = setTimeout(continuer, SUITE_APRES_L_ENVOI_MS);
    return () => clearTimeout(minuterie);
  });

  const taper = (touche: string) => {
    const actuelle = adresse;
    setSaisie(touche === "⌫" ? actuelle.slice(0, -1) : actuelle + touche);
  };
  const bordure = adresse === "" ? accentColor : valide ? "#22c55e" : avecAlpha(accentColor, 0.5);

  return (
    <div className="flex flex-col items-center gap-5 text-center" style={{ color: textColor }} data-testid={`offre-de-recu-${etat}`}>
      {etat === "propose" && (
        <>
          <div className="flex items-center justify-center rounded-full" style={{ width: 96, height: 96, background: accentColor }}>
            <Check size={56} color="#FFFFFF" />
          </div>
          <p className="text-2xl font-semibold">{texte("success")}</p>
          <div className="flex gap-4">
            <BoothButton variant="secondary" accentColor={accentColor} textColor={textColor} onClick={() => setEtat("saisie")} data-testid="bouton-recu">
              {texte("receipt_button")}
            </BoothButton>
            <BoothButton variant="primary" accentColor={accentColor} textColor={textColor} onClick={continuer} data-testid="bouton-continuer">
              {texte("button_continue")}
            </BoothButton>
          </div>
          <ScreenTimeout screenId="payment" duration={dureeDeLOffre} onTimeout={continuer} accentColor={accentColor} textColor={textColor} />
        </>
      )}
      {(etat === "saisie" || etat === "envoi") && (
        <>
          <EnTeteDEcran title={texte("receipt_title")} subtitle={texte("receipt_subtitle")} fontFamily={fontFamily} textColor={textColor} accentColor={accentColor} sousLeLogo={false} />
          <input
            type="email"
            autoComplete="off"
            value={adresse}
            onChange={(e) => setSaisie(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") envoyer();
            }}
            data-testid="adresse-du-recu"
            className="w-full max-w-xl rounded-xl bg-transparent px-4 py-3 text-xl outline-none"
            style={{ border: `2px solid ${bordure}`, color: textColor }}
          />
          <SuggestionsDeDomaine
            domains={optionsDeLEmail.domaines}
            accentColor={accentColor}
            disabled={etat === "envoi"}
            onSelect={(domaine) => setSaisie(appliquerUnDomaine(adresse, domaine))}
          />
          <div className="w-full max-w-[840px]">
            <ClavierEmail layout={optionsDeLEmail.disposition} accentColor={accentColor} textColor={textColor} disabled={etat === "envoi"} onKeyPress={taper} />
          </div>
          <div className="flex gap-4">
            <BoothButton variant="ghost" accentColor={accentColor} textColor={textColor} onClick={continuer} disabled={etat === "envoi"}>
              {texte("button_cancel")}
            </BoothButton>
            <BoothButton
              variant="primary"
              accentColor={accentColor}
              textColor={textColor}
              disabled={!valide}
              loading={etat === "envoi"}
              onClick={envoyer}
              data-testid="bouton-envoyer-le-recu"
            >
              {texte("receipt_send")}
            </BoothButton>
          </div>
          {etat === "saisie" && (
            <ScreenTimeout screenId="payment" duration={delaiDeSaisie} onTimeout={continuer} accentColor={accentColor} textColor={textColor} />
          )}
        </>
      )}
      {etat === "envoye" && (
        <>
          <Mail size={64} color={accentColor} />
          <p className="text-2xl font-semibold">{texte("receipt_sent")}</p>
          {issue === "pris" && (
            <span className="rounded-full px-4 py-1" style={{ background: avecAlpha(accentColor, 0.15) }} data-testid="adresse-du-recu-envoye">
              {adresse.trim()}
            </span>
          )}
        </>
      )}
      {etat === "echec" && (
        <>
          <X size={64} color="#ef4444" />
          <p className="text-2xl font-semibold">{texte("receipt_failed")}</p>
          <p className="opacity-70">{texte("receipt_failed_hint")}</p>
          <BoothButton variant="primary" accentColor={accentColor} textColor={textColor} onClick={continuer}>
            {texte("button_continue")}
          </BoothButton>
          <ScreenTimeout screenId="payment" duration={dureeDeLOffre} onTimeout={continuer} accentColor={accentColor} textColor={textColor} />
        </>
      )}
    </div>
  );
}
