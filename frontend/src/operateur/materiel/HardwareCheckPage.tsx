// The hardware check before a booth opens to guests: camera, delivery and Internet as far
// as the engine asks for them. An error holds the start back; a warning only tells.
import { useEffect } from "react";
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { useQuery } from "@tanstack/react-query";
import { apiClient } from "@pelmorane/port-moteur";
import { clsx } from "clsx";

import { useReglagesDeDemarrage } from "../../moteur/reglagesDeDemarrage";
import { Button } from "../Button";
import { Roue } from "../Roue";
import { passerEnConfiguration as passerEnConfigurationParDefaut } from "../../socle/pont/fenetres";
import { quitterLApplication as quitterLApplicationParDefaut } from "../../socle/pont/sortie";
import { etapeSuivanteDuDemarrage } from "../localisation/etapeDuDemarrage";
import { cameraPrete, clesAVerifier, elementsDeLaVerification, etatDeLaPage, type Element, type Lecture } from "./regles";
import "../pagesDeDemarrage.css";

export const INTERVALLE_DE_LA_CAMERA_MS = 2_000;

const lire = (chemin: string) => async () => (await apiClient.get<unknown>(chemin)).data;

export type HardwareCheckPageProps = {
  passerEnConfiguration?: typeof passerEnConfigurationParDefaut;
  quitterLApplication?: typeof quitterLApplicationParDefaut;
};

const ICONES: Record<Element["status"], string> = { ok: "✓", warning: "⚠", error: "✕", loading: "" };

function ElementDeStatut({ element, rang }: { element: Element; rang: number }) {
  const { t } = useTranslation("startup");
  return (
    <li
      className={clsx("hardware-status-item", `hardware-status-item--${element.status}`)}
      data-testid={`verification-${element.id}`}
      data-statut={element.status}
      style={{ animationDelay: `${rang * 80}ms` }}
    >
      <span className={clsx("hardware-status-item__icon", `hardware-status-item__icon--${element.status}`)} aria-hidden="true">
        {element.status === "loading" ? <Roue taille={20} /> : ICONES[element.status]}
      </span>
      <span className="hardware-status-item__texte">
        <span className="hardware-status-item__label">{t(element.label as "hardwareCheck.camera")}</span>
        {element.messageKey && (
          <span className="hardware-status-item__message">{t(element.messageKey as "hardwareCheck.messages.printOk", { printer: "", type: "", ...element.messageParams })}</span>
        )}
      </span>
      <span className={clsx("hardware-status-item__badge", `hardware-status-item__badge--${element.status}`)}>
        {t(`hardwareCheck.status.${element.status}`)}
      </span>
    </li>
  );
}

export function HardwareCheckPage({
  passerEnConfiguration = passerEnConfigurationParDefaut,
  quitterLApplication = quitterLApplicationParDefaut,
}: HardwareCheckPageProps) {
  const { t } = useTranslation("startup");
  const navigate = useNavigate();
  const reglages = useReglagesDeDemarrage();
  const verifications = useQuery({
    queryKey: ["startup", "verifications"],
    queryFn: lire("/runtime/verifications"),
    staleTime: 0,
    gcTime: 0,
    retry: false,
  });
  // The list is read anew at each mount: until that answer nothing is known.
  const cles = !verifications.isFetchedAfterMount ? undefined : clesAVerifier(verifications.isError ? undefined : verifications.data);
  const liste = cles ?? [];

  const camera = useQuery({
    queryKey: ["hardware", "camera"],
    queryFn: lire("/camera/status"),
    enabled: liste.includes("camera"),
    retry: 1,
    staleTime: 0,
    refetchInterval: (requete) => (cameraPrete(requete.state.data) ? false : INTERVALLE_DE_LA_CAMERA_MS),
  });
  const livraison = useQuery({
    queryKey: ["hardware", "delivery"],
    queryFn: lire("/delivery/status"),
    enabled: liste.includes("email") || liste.includes("impression"),
    retry: 1,
    staleTime: 0,
  });
  const internet = useQuery({
    queryKey: ["hardware", "internet"],
    queryFn: async () => (await apiClient.post<unknown>("/system/connectivity/check")).data,
    enabled: liste.includes("internet"),
    retry: 1,
    staleTime: 0,
  });

  const lecture = (q: { isPending: boolean; isError: boolean; data: unknown }): Lecture<unknown> => ({
    enChargement: q.isPending && !q.isError,
    erreur: q.isError,
    donnees: q.data,
  });
  const elements = elementsDeLaVerification(liste, { camera: lecture(camera), livraison: lecture(livraison), internet: lecture(internet) });
  const { enChargement, bloquee } = etatDeLaPage(elements);

  const rien = cles !== undefined && cles.length === 0;
  useEffect(() => {
    if (rien) void navigate(etapeSuivanteDuDemarrage(), { replace: true });
  }, [rien, navigate]);

  const annuler = () => {
    const mode = reglages.data?.mode;
    const sortie = reglages.data?.sortie_du_booth;
    if (mode === "event_code") void navigate("/startup/event-code");
    else if (mode === "event_list") void navigate("/startup/event-grid");
    else if (mode === "admin") {
      void navigate("/startup/configuration");
      passerEnConfiguration(null, "admin").catch((e: unknown) => console.error("[HardwareCheckPage] Erreur retour à la configuration:", e));
    } else if (mode === "kiosk") {
      const parLeCode = typeof sortie === "object" && sortie !== null && (sortie as Record<string, unknown>).quitter_avec_le_code === true;
      if (parLeCode) void navigate("/startup/event-code");
      else void quitterLApplication();
    } else void navigate(-1);
  };

  if (cles === undefined || cles.length === 0) return null;
  return (
    <div className="startup-content hardware-check-page" data-testid="page-verification-du-materiel">
      <h1 className="startup-content__titre">{t("hardwareCheck.title")}</h1>
      <p className="startup-content__sous-titre">{t("hardwareCheck.subtitle")}</p>
      <ul className="hardware-check-page__elements">
        {elements.map((e, k) => (
          <ElementDeStatut key={e.id} element={e} rang={k} />
        ))}
      </ul>
      <div className="hardware-check-page__actions">
        <Button variant="ghost" onClick={annuler}>
          {t("hardwareCheck.cancel")}
        </Button>
        <Button disabled={enChargement || bloquee} onClick={() => void navigate(etapeSuivanteDuDemarrage())}>
          {t("hardwareCheck.start")}
        </Button>
      </div>
    </div>
  );
}
