// Where the kiosk window rests while the operator works in the back-office: no guest session
// survives it, and the booth can be launched again from here.
import { useEffect } from "react";
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { api } from "@pelmorane/port-moteur";

import { useEventsSocket } from "../../moteur/direct/useEventsSocket";
import { useReglagesDeDemarrage } from "../../moteur/reglagesDeDemarrage";
import { Button } from "../Button";
import {
  accesDeLaDerniereConfiguration as accesDeLaDerniereConfigurationParDefaut,
  passerEnConfiguration as passerEnConfigurationParDefaut,
} from "../../socle/pont/fenetres";
import "../pagesDeDemarrage.css";

export type ConfigurationPageProps = {
  passerEnConfiguration?: typeof passerEnConfigurationParDefaut;
  accesDeLaDerniereConfiguration?: typeof accesDeLaDerniereConfigurationParDefaut;
  terminerLaSeance?: () => Promise<unknown>;
};

export function ConfigurationPage({
  passerEnConfiguration = passerEnConfigurationParDefaut,
  accesDeLaDerniereConfiguration = accesDeLaDerniereConfigurationParDefaut,
  terminerLaSeance = () => api.session.reset(),
}: ConfigurationPageProps) {
  const { t } = useTranslation("startup");
  const navigate = useNavigate();
  const mode = useReglagesDeDemarrage().data?.mode;
  useEventsSocket();

  useEffect(() => {
    terminerLaSeance().catch((e: unknown) => console.warn("[ConfigurationPage] Fin de la séance impossible (non bloquant):", e));
    // Once per display.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const ouvrir = mode === "admin" && accesDeLaDerniereConfiguration() !== "client";
  return (
    <div className="startup-content hardware-check-page" data-testid="page-de-configuration">
      <h1 className="startup-content__titre">{t("configuration.title")}</h1>
      <p className="startup-content__sous-titre">{t("configuration.subtitle")}</p>
      <div className="hardware-check-page__actions">
        {ouvrir && (
          <Button
            variant="ghost"
            onClick={() => {
              passerEnConfiguration(null, "admin").catch((e: unknown) => console.error("[ConfigurationPage] Configuration impossible:", e));
            }}
          >
            {t("configuration.open")}
          </Button>
        )}
        <Button onClick={() => void navigate("/startup/hardware-check")}>{t("configuration.launch")}</Button>
      </div>
    </div>
  );
}
