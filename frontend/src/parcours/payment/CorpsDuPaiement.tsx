// What a payment shows, phase by phase: the summary and the means to choose, the QR code
// or the card reader, the waits, the outcomes and their ways out. Shared by the payment
// screen and the order screen.
import { useEffect, useState, type ReactNode } from "react";
import { Ban, Check, Clock, CreditCard, Smartphone, TimerOff, TriangleAlert, X } from "lucide-react";

import type { EtatDuPaiement } from "../../commerce-et-effets/paiement/controleurDePaiement";
import type { Moyen, MoyenDePaiement } from "../../commerce-et-effets/paiement/enregistrements";
import type { ApparenceDEcran } from "../../moteur/configuration/useScreenAppearance";
import { CodeQr } from "../cadre/CodeQr";
import { avecAlpha } from "../kit/avecAlpha";
import { BoothButton } from "../kit/BoothButton";
import { Spinner } from "../kit/Chargements";
import { longueurALEchelle } from "../kit/mesures";
import { minutesEtSecondes, secondesDeDepart } from "./compteARebours";

export const TAILLE_DU_QR = 300;

export interface ActionsDuPaiement {
  payer: (moyen: Moyen) => void;
  annuler: () => void;
  changerDeMoyen: (moyen: Moyen) => void;
  reessayer: () => void;
}

export interface CorpsDuPaiementProps {
  etat: EtatDuPaiement;
  texte: (cle: string) => string;
  recapitulatif: ReactNode;
  prixAnnonce: string | null;
  derniersMoyens: readonly MoyenDePaiement[];
  moyens: readonly MoyenDePaiement[];
  actions: ActionsDuPaiement;
  onRetour: () => void;
  apparence: ApparenceDEcran;
}

function utilisable(moyens: readonly MoyenDePaiement[], type: Moyen): boolean {
  return moyens.some((m) => m.type === type && m.utilisable);
}

function Disque({ couleur, plein = false, children }: { couleur: string; plein?: boolean; children: ReactNode }) {
  return (
    <div
      className="mx-auto flex items-center justify-center rounded-full"
      style={{
        width: longueurALEchelle("6rem"),
        height: longueurALEchelle("6rem"),
        background: plein ? couleur : avecAlpha(couleur, 0.15),
        color: plein ? "#FFFFFF" : couleur,
      }}
    >
      {children}
    </div>
  );
}

function Lecteur({ couleur, pointille = false }: { couleur: string; pointille?: boolean }) {
  return (
    <div
      className="mx-auto flex items-center justify-center rounded-2xl"
      style={{
        width: longueurALEchelle("9rem"),
        height: longueurALEchelle("6rem"),
        border: `3px ${pointille ? "dashed" : "solid"} ${avecAlpha(couleur, pointille ? 0.5 : 0.8)}`,
        color: couleur,
      }}
    >
      <CreditCard size={48} />
    </div>
  );
}

/** The card reader's countdown pill, counted down from the attempt's deadline. */
function CompteARebours({ carteExpireAt, couleur }: { carteExpireAt: unknown; couleur: string }) {
  const [depart] = useState(() => secondesDeDepart(carteExpireAt, Date.now()));
  const [debut] = useState(() => Date.now());
  const [restant, setRestant] = useState(depart);
  useEffect(() => {
    if (depart === null) return;
    const minuterie = setInterval(() => {
      setRestant(Math.max(0, depart - Math.floor((Date.now() - debut) / 1000)));
    }, 1_000);
    return () => clearInterval(minuterie);
  }, [depart, debut]);
  if (restant === null) return null;
  return (
    <span
      className="ml-3 inline-flex items-center gap-1 rounded-full px-3 py-1 text-sm tabular-nums"
      style={{ background: avecAlpha(couleur, 0.15), color: couleur }}
      data-testid="compte-a-rebours-de-la-carte"
    >
      <Clock size={14} />
      {minutesEtSecondes(restant)}
    </span>
  );
}

function ChoixDuMoyen({
  moyens,
  texte,
  apparence,
  actif,
  ouvertureVers,
  onChoisir,
}: {
  moyens: readonly MoyenDePaiement[];
  texte: (cle: string) => string;
  apparence: ApparenceDEcran;
  actif: boolean;
  ouvertureVers: Moyen | null;
  onChoisir: (moyen: Moyen) => void;
}) {
  const { accentColor, textColor } = apparence;
  const libelle = (type: Moyen) => texte(type === "qr" ? "method_qr" : "method_card");
  const indice = (type: Moyen) => texte(type === "qr" ? "method_qr_hint" : "method_card_hint");
  if (moyens.length <= 1) {
    const moyen = moyens.find((m) => m.utilisable)?.type ?? "qr";
    const rien = !moyens.some((m) => m.utilisable);
    return (
      <BoothButton
        variant="primary"
        size="xl"
        accentColor={accentColor}
        textColor={textColor}
        disabled={!actif || ouvertureVers !== null || rien}
        loading={ouvertureVers !== null}
        onClick={() => onChoisir(moyen)}
        data-testid={`bouton-payer-${moyen}`}
      >
        <span className="flex flex-col items-center">
          <span>{libelle(moyen)}</span>
          {indice(moyen) && <span className="text-sm opacity-80">{indice(moyen)}</span>}
        </span>
      </BoothButton>
    );
  }
  return (
    <div className="flex flex-wrap justify-center gap-6">
      {moyens.map((m) => {
        const enOuverture = ouvertureVers === m.type;
        const desactive = !actif || !m.utilisable || ouvertureVers !== null;
        return (
          <button
            key={m.type}
            type="button"
            disabled={desactive}
            onClick={() => onChoisir(m.type)}
            data-testid={`bouton-payer-${m.type}`}
            className="relative flex flex-col items-center gap-3 rounded-2xl p-6 transition-transform active:scale-95"
            style={{
              width: longueurALEchelle("18.75rem"),
              background: avecAlpha(accentColor, 0.12),
              border: `2px solid ${avecAlpha(accentColor, 0.4)}`,
              color: textColor,
              opacity: m.utilisable ? 1 : 0.42,
            }}
          >
            {enOuverture ? (
              <Spinner color={accentColor} size="lg" />
            ) : m.type === "qr" ? (
              <Smartphone size={50} color={accentColor} />
            ) : (
              <CreditCard size={50} color={accentColor} />
            )}
            <span className="text-xl font-semibold">{libelle(m.type)}</span>
            {indice(m.type) && <span className="text-sm opacity-70">{indice(m.type)}</span>}
            {m.type === "carte" && !m.utilisable && (
              <span
                className="rounded-full px-3 py-1 text-xs"
                style={{ border: `1px dashed ${avecAlpha(textColor, 0.6)}` }}
                data-testid="lecteur-indisponible"
              >
                {texte("card_reader_unavailable")}
              </span>
            )}
          </button>
        );
      })}
    </div>
  );
}

export function CorpsDuPaiement({
  etat,
  texte,
  recapitulatif,
  prixAnnonce,
  derniersMoyens,
  moyens,
  actions,
  onRetour,
  apparence,
}: CorpsDuPaiementProps) {
  const { accentColor, textColor } = apparence;
  const prix = etat.phase === "ouvert" ? (etat.paiement.prix_affiche ?? prixAnnonce) : prixAnnonce;
  const ligneDuTotal = (suite?: ReactNode) => (
    <p className="text-lg" data-testid="ligne-du-total">
      {texte("total_label")} <strong>{prix ?? ""}</strong>
      {suite}
    </p>
  );
  const boutonAnnuler = (
    <BoothButton
      variant="ghost"
      size="md"
      accentColor={accentColor}
      textColor={textColor}
      onClick={actions.annuler}
      data-testid="bouton-annuler-paiement"
    >
      {texte("button_cancel")}
    </BoothButton>
  );
  const versLe = (moyen: Moyen) =>
    utilisable(moyens, moyen) ? (
      <BoothButton
        variant="secondary"
        size="md"
        accentColor={accentColor}
        textColor={textColor}
        onClick={() => actions.changerDeMoyen(moyen)}
        data-testid={`bouton-changer-vers-${moyen}`}
      >
        {texte(moyen === "qr" ? "method_qr" : "method_card")}
      </BoothButton>
    ) : null;
  // An open attempt that waits on the guest: what to do, the total, and the ways to stop
  // or to pay another way.
  const surLeMoyen = (illustration: ReactNode, consigne: string, autre: Moyen, { indice, total }: { indice?: string; total?: ReactNode } = {}) => (
    <>
      {illustration}
      <p className="text-xl">{texte(consigne)}</p>
      {indice && <p className="opacity-70">{texte(indice)}</p>}
      {total ?? ligneDuTotal()}
      <div className="flex gap-4">
        {boutonAnnuler}
        {versLe(autre)}
      </div>
    </>
  );
  // An attempt that ended without payment, with its ways on.
  const issue = (couleur: string, icone: ReactNode, message: string, boutons: ReactNode, detail?: string) => (
    <>
      <Disque couleur={couleur}>{icone}</Disque>
      <p className="text-2xl font-semibold">{texte(message)}</p>
      {detail && <p className="opacity-70">{texte(detail)}</p>}
      <div className="flex gap-4">{boutons}</div>
    </>
  );
  const payerPar = (moyen: Moyen, variant: "primary" | "secondary") => (
    <BoothButton
      variant={variant}
      accentColor={accentColor}
      textColor={textColor}
      onClick={() => actions.payer(moyen)}
      data-testid={moyen === "qr" ? "bouton-payer-qr" : "bouton-reessayer-carte"}
    >
      {texte(moyen === "qr" ? "method_qr" : "button_retry_card")}
    </BoothButton>
  );
  const attente = (cle: string, avecTotal = true, indice?: string) => (
    <>
      <Spinner color={accentColor} size="lg" />
      <p className="text-xl">{texte(cle)}</p>
      {indice && <p className="opacity-70">{texte(indice)}</p>}
      {avecTotal && ligneDuTotal()}
    </>
  );

  let contenu: ReactNode;
  switch (etat.phase) {
    case "chargement":
      contenu = (
        <>
          {recapitulatif}
          <ChoixDuMoyen moyens={derniersMoyens} texte={texte} apparence={apparence} actif={false} ouvertureVers={null} onChoisir={() => {}} />
        </>
      );
      break;
    case "recapitulatif":
      contenu = (
        <>
          {recapitulatif}
          <ChoixDuMoyen moyens={etat.moyens} texte={texte} apparence={apparence} actif ouvertureVers={null} onChoisir={actions.payer} />
        </>
      );
      break;
    case "ouverture":
      contenu = etat.rejoue ? (
        attente("checking")
      ) : (
        <>
          {recapitulatif}
          <ChoixDuMoyen
            moyens={moyens.length > 0 ? moyens : derniersMoyens}
            texte={texte}
            apparence={apparence}
            actif={false}
            ouvertureVers={etat.moyen}
            onChoisir={() => {}}
          />
        </>
      );
      break;
    case "ouvert":
      switch (etat.vue) {
        case "qr":
          contenu = surLeMoyen(
            <div className="rounded-2xl bg-white p-4" style={{ border: `3px solid ${accentColor}` }} data-testid="qr-du-paiement">
              <CodeQr url={etat.paiement.qr_url} size={TAILLE_DU_QR} />
            </div>,
            "scan_qr",
            "carte",
          );
          break;
        case "carte":
          contenu = surLeMoyen(<Lecteur couleur={accentColor} />, "card_instruction", "qr", {
            total: ligneDuTotal(
              <CompteARebours key={etat.paiement.paiement_id} carteExpireAt={etat.paiement.carte_expire_at} couleur={accentColor} />,
            ),
          });
          break;
        case "autorisation":
          contenu = attente("card_authorizing", true, "card_authorizing_hint");
          break;
        case "lecteur_muet":
          contenu = surLeMoyen(<Lecteur couleur={accentColor} pointille />, "card_reader_not_responding", "qr", { indice: "checking" });
          break;
        case "en_cours":
          contenu = (
            <>
              {attente("waiting")}
              {boutonAnnuler}
            </>
          );
          break;
        case "verification":
          contenu = attente("checking");
      }
      break;
    case "accepte":
      contenu = (
        <>
          <Disque couleur={accentColor} plein>
            <Check size={56} />
          </Disque>
          <p className="text-2xl font-semibold">{texte("success")}</p>
        </>
      );
      break;
    case "echec": {
      const icone =
        etat.issue === "refuse" ? <X size={48} /> : etat.issue === "expire" ? <TimerOff size={48} /> : <Ban size={48} />;
      if (etat.moyen === "carte") {
        const message =
          etat.issue === "refuse"
            ? etat.motif === "lecteur_interrompu"
              ? "card_reader_stopped"
              : "refused"
            : etat.issue === "annule"
              ? etat.motif === "annule_par_l_invite"
                ? "card_cancelled_on_reader"
                : "cancelled"
              : "expired";
        contenu = issue(
          "#ef4444",
          icone,
          message,
          <>
            {utilisable(moyens, "qr") && payerPar("qr", "secondary")}
            {payerPar("carte", "primary")}
          </>,
          "card_not_charged",
        );
      } else {
        contenu = issue(
          "#ef4444",
          icone,
          etat.issue === "refuse" ? "refused" : etat.issue === "expire" ? "expired" : "cancelled",
          <>
            <BoothButton variant="ghost" accentColor={accentColor} textColor={textColor} onClick={onRetour} data-testid="bouton-retour-paiement">
              {texte("button_back")}
            </BoothButton>
            <BoothButton variant="primary" accentColor={accentColor} textColor={textColor} onClick={actions.reessayer} data-testid="bouton-reessayer">
              {texte("button_retry")}
            </BoothButton>
          </>,
        );
      }
      break;
    }
    case "lecteurIndisponible":
      contenu = (
        <>
          <Lecteur couleur={accentColor} pointille />
          <p className="text-xl">{texte("card_reader_unavailable_now")}</p>
          <div className="flex gap-4">
            {etat.carteReessayable && payerPar("carte", "secondary")}
            {(utilisable(moyens, "qr") || !etat.carteReessayable) && payerPar("qr", "primary")}
          </div>
        </>
      );
      break;
    case "indisponible":
      contenu = (
        <>
          <Disque couleur="#f59e0b">
            <TriangleAlert size={48} />
          </Disque>
          <p className="text-xl">{texte("unavailable")}</p>
          <BoothButton variant="ghost" accentColor={accentColor} textColor={textColor} onClick={onRetour} data-testid="bouton-retour-paiement">
            {texte("button_back")}
          </BoothButton>
        </>
      );
      break;
    case "avancer":
    case "accueil":
      contenu = <Spinner color={accentColor} size="lg" />;
  }

  return (
    <div
      className="flex flex-col items-center justify-center gap-5 text-center"
      style={{ color: textColor }}
      data-testid={`paiement-${etat.phase}`}
      data-vue={etat.phase === "ouvert" ? etat.vue : undefined}
    >
      {contenu}
    </div>
  );
}
