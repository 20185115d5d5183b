// The root route's index: decides where the kiosk starts, then steps aside.
import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";

import { dansVantor } from "../../socle/pont/presence";
import { invaliderLaConfiguration } from "../../moteur/configuration/useRuntimeConfig";
import { useReglagesDeDemarrage } from "../../moteur/reglagesDeDemarrage";
import { deciderDuDemarrage, type EtatDeLaMiseAJour } from "./decisionDeDemarrage";
import {
  passerEnConfiguration as passerEnConfigurationParDefaut,
  verifierLaMiseAJourAuDemarrage,
  type OffreDeMiseAJour,
} from "./raccords";

export type StartupGuardProps = {
  dansLaCoquille?: boolean;
  verifierLaMiseAJour?: () => Promise<OffreDeMiseAJour | null>;
  passerEnConfiguration?: (eventId: string | null, access: "admin") => Promise<void>;
};

export function StartupGuard({
  dansLaCoquille = dansVantor(),
  verifierLaMiseAJour = verifierLaMiseAJourAuDemarrage,
  passerEnConfiguration = passerEnConfigurationParDefaut,
}: StartupGuardProps) {
  const { t } = useTranslation("startup");
  const navigate = useNavigate();
  const client = useQueryClient();
  const reglages = useReglagesDeDemarrage();
  // Outside the shell there is no update to look for.
  const [miseAJour, setMiseAJour] = useState<EtatDeLaMiseAJour>(dansLaCoquille ? "en_cours" : "aucune");

  useEffect(() => {
    if (!dansLaCoquille) return;
    let monte = true;
    verifierLaMiseAJour().then(
      (offre) => monte && setMiseAJour(offre ? "obligatoire" : "aucune"),
      () => monte && setMiseAJour("aucune"),
    );
    return () => {
      monte = false;
    };
  }, [dansLaCoquille, verifierLaMiseAJour]);

  const decision = deciderDuDemarrage({
    miseAJour,
    reglages: { enChargement: reglages.isLoading, erreur: reglages.error, mode: reglages.data?.mode },
  });

  useEffect(() => {
    if (!decision) return;
    console.warn(...decision.journal);
    if (decision.invaliderLaConfiguration) void invaliderLaConfiguration(client);
    void navigate(decision.route, { replace: true });
    if (decision.passerEnConfiguration)
      passerEnConfiguration(null, "admin").catch((erreur: unknown) => console.error("[StartupGuard] passage en configuration impossible", erreur));
    // The decision is a fresh object at each render: it is taken again only when what it
    // reads changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [miseAJour, reglages.isLoading, reglages.error, reglages.data?.mode]);

  return (
    <div className="garde-de-demarrage" data-testid="garde-de-demarrage">
      <div className="garde-de-demarrage__roue" aria-hidden="true" />
      <p>{t("guard.loading")}</p>
    </div>
  );
}
