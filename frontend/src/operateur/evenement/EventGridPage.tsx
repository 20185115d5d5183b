// The event list page: the operator taps the card of the event the kiosk will serve, then
// launches it or, behind the PIN when the settings ask for it, configures it.
import { useState, type ComponentType } from "react";
import { useTranslation } from "react-i18next";
import { useQuery } from "@tanstack/react-query";
import { clsx } from "clsx";

import { encreLisibleSur } from "../../moteur/configuration/couleurs";
import { useReglagesDeDemarrage } from "../../moteur/reglagesDeDemarrage";
import { passerEnConfiguration as passerEnConfigurationParDefaut } from "../demarrage/raccords";
import { ActionChoiceModal } from "./ActionChoiceModal";
import { lireLEvenementActif, lireLesEvenements, moteurDuCode, type MoteurDuCode } from "./choix";
import { PinModal as PinModalDuVerrou, type PinModalProps } from "../verrou/PinModal";
import {
  PERIODES_PAR_DEFAUT,
  STATUTS_PAR_DEFAUT,
  badgeDuStatut,
  couleurDuDisque,
  evenementsVisibles,
  initiales,
  listeDeTextes,
  statutDeLaListe,
  type Evenement,
} from "./regles";
import { useActiverLEvenement } from "./useActiverLEvenement";
import "../pagesDeDemarrage.css";

export const CLE_DES_EVENEMENTS = ["startup", "events"] as const;
export const CLE_DE_L_EVENEMENT_ACTIF = ["startup", "activeEventId"] as const;

export type EventGridPageProps = {
  moteur?: Pick<MoteurDuCode, "activer">;
  passerEnConfiguration?: typeof passerEnConfigurationParDefaut;
  PinModal?: ComponentType<PinModalProps>;
  maintenant?: () => Date;
};

function dateDeLaCarte(evenement: Evenement, langue: string): string | null {
  const texte = evenement.start_date || evenement.created_at;
  if (!texte) return null;
  const date = new Date(texte);
  if (Number.isNaN(date.getTime())) return texte;
  return new Intl.DateTimeFormat(langue, { day: "numeric", month: "short", year: "numeric" }).format(date);
}

function Visuel({ evenement }: { evenement: Evenement }) {
  const [echec, setEchec] = useState(false);
  if (!evenement.thumbnail_url)
    return (
      <div className="event-grid-card__visual">
        <span className="event-grid-card__initiales" style={{ background: couleurDuDisque(evenement.id), color: encreLisibleSur(couleurDuDisque(evenement.id)) }}>
          {initiales(evenement.name ?? "")}
        </span>
      </div>
    );
  return (
    <div className={clsx("event-grid-card__visual", echec && "event-grid-card__visual--fallback")}>
      <img src={evenement.thumbnail_url} alt="" hidden={echec} onError={() => setEchec(true)} />
    </div>
  );
}

function Carte({
  evenement,
  actif,
  montrerLeCode,
  langue,
  onChoisir,
}: {
  evenement: Evenement;
  actif: boolean;
  montrerLeCode: boolean;
  langue: string;
  onChoisir: () => void;
}) {
  const { t } = useTranslation("startup");
  const statut = statutDeLaListe(evenement.status);
  const badge = statut === null ? null : badgeDuStatut(statut);
  const date = dateDeLaCarte(evenement, langue);
  return (
    <div
      role="button"
      tabIndex={0}
      data-testid="carte-evenement"
      className={clsx("event-grid-card", actif && "event-grid-card--active")}
      onClick={onChoisir}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          onChoisir();
        }
      }}
    >
      <Visuel evenement={evenement} />
      <div className="event-grid-card__infos">
        <span className="event-grid-card__nom" title={evenement.name}>
          {evenement.name}
        </span>
        {evenement.client && <span className="event-grid-card__client">{evenement.client}</span>}
        {montrerLeCode && evenement.event_code && evenement.code_provisoire !== true && (
          <span className="event-grid-card__code">{evenement.event_code}</span>
        )}
        {badge && (
          <span className={clsx("event-grid-card__status", badge.classe)}>
            {badge.libelle ? t(badge.libelle as "eventGrid.status.active") : badge.texte}
          </span>
        )}
        {date && <span className="event-grid-card__date">{date}</span>}
      </div>
    </div>
  );
}

export function EventGridPage({
  moteur = moteurDuCode,
  passerEnConfiguration = passerEnConfigurationParDefaut,
  PinModal = PinModalDuVerrou,
  maintenant = () => new Date(),
}: EventGridPageProps) {
  const { t, i18n } = useTranslation("startup");
  const reglages = useReglagesDeDemarrage().data ?? {};
  const evenements = useQuery({ queryKey: CLE_DES_EVENEMENTS, queryFn: lireLesEvenements, staleTime: 10_000 });
  const actif = useQuery({ queryKey: CLE_DE_L_EVENEMENT_ACTIF, queryFn: lireLEvenementActif, staleTime: 30_000 }).data ?? null;
  const activer = useActiverLEvenement(moteur);
  const [choisi, setChoisi] = useState<Evenement | null>(null);
  const [pinOuvert, setPinOuvert] = useState(false);

  const acces = typeof reglages.event_list_access_mode === "string" ? reglages.event_list_access_mode : "pin";
  const montrerLeCode = reglages.event_list_show_code === true;
  const visibles = evenementsVisibles(
    evenements.data ?? [],
    {
      statuts: listeDeTextes(reglages.event_list_status_filter, STATUTS_PAR_DEFAUT),
      periodes: listeDeTextes(reglages.event_list_period_filter, PERIODES_PAR_DEFAUT),
    },
    actif,
    maintenant(),
  );

  const configurer = (id: string, options?: { ouverteSansCode: boolean }) =>
    (options ? passerEnConfiguration(id, "admin", options) : passerEnConfiguration(id, "admin")).catch((e: unknown) => console.error("[EventGridPage] Configuration impossible:", e));

  const choisir = (evenement: Evenement) => {
    if (acces === "none") void activer(evenement.id);
    else setChoisi(evenement);
  };

  return (
    <div className="startup-content event-grid" data-testid="page-liste-des-evenements">
      <h1 className="startup-content__titre">{t("eventGrid.title")}</h1>
      {evenements.isLoading ? (
        <p className="startup-content__attente">{t("hardwareCheck.status.loading")}</p>
      ) : visibles.length === 0 ? (
        <p className="startup-content__attente">{t("eventGrid.empty")}</p>
      ) : (
        <div className="event-grid__cartes">
          {visibles.map((e) => (
            <Carte key={e.id} evenement={e} actif={e.id === actif} montrerLeCode={montrerLeCode} langue={i18n.language} onChoisir={() => choisir(e)} />
          ))}
        </div>
      )}
      <ActionChoiceModal
        isOpen={choisi !== null && !pinOuvert}
        eventName={choisi?.name ?? ""}
        onClose={() => setChoisi(null)}
        onLaunch={() => {
          const evenement = choisi;
          setChoisi(null);
          if (evenement) void activer(evenement.id);
        }}
        onConfigure={() => {
          if (!choisi) return;
          if (acces === "no_pin") {
            const id = choisi.id;
            setChoisi(null);
            void configurer(id, { ouverteSansCode: true });
          } else setPinOuvert(true);
        }}
      />
      <PinModal
        isOpen={pinOuvert}
        onClose={() => {
          setPinOuvert(false);
          setChoisi(null);
        }}
        onSuccess={() => {
          const evenement = choisi;
          setPinOuvert(false);
          setChoisi(null);
          if (evenement) void configurer(evenement.id);
        }}
      />
    </div>
  );
}
