// The localisation question, asked once per run at an administrator's launch, while the
// engine has no answer: may the booth tell the vendor's cloud its city?
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { useQuery } from "@tanstack/react-query";
import { apiClient, DELAI_DES_PREFERENCES_MS } from "@pelmorane/port-moteur";

import { lireLaPositionMaintenant as lireLaPositionParDefaut } from "../../socle/pont/commandes";
import { dansVantor } from "../../socle/pont/presence";
import { Roue } from "../Roue";
import { ACCUEIL_DU_BOOTH, lancementParLAdmin, noterLaLocalisationTraitee, poserLaQuestion } from "./etapeDuDemarrage";
import "../pagesDeDemarrage.css";

export const CLE_DE_LA_PREFERENCE = ["settings", "preferences", "localisation_de_la_borne"] as const;

/** true, false or null (not answered yet); undefined when the reply does not tell. */
export function lireLaPreference(reponse: unknown): boolean | null | undefined {
  if (typeof reponse !== "object" || reponse === null || Array.isArray(reponse)) return undefined;
  const valeur = (reponse as Record<string, unknown>).localisation_de_la_borne;
  return valeur === true || valeur === false || valeur === null ? valeur : undefined;
}

export type LocalisationPageProps = {
  dansLaCoquille?: boolean;
  parLAdmin?: boolean;
  lireLaPositionMaintenant?: () => Promise<void>;
};

type Envoi = "repos" | "envoi" | "echec";

export function LocalisationPage({
  dansLaCoquille = dansVantor(),
  parLAdmin = lancementParLAdmin(),
  lireLaPositionMaintenant = lireLaPositionParDefaut,
}: LocalisationPageProps) {
  const { t } = useTranslation("startup");
  const navigate = useNavigate();
  const demander = dansLaCoquille && parLAdmin;
  const preference = useQuery({
    queryKey: CLE_DE_LA_PREFERENCE,
    queryFn: async () =>
      lireLaPreference((await apiClient.get<unknown>("/settings/preferences", { timeout: DELAI_DES_PREFERENCES_MS })).data),
    enabled: demander,
    staleTime: 0,
    retry: false,
    networkMode: "always",
  });
  const [envoi, setEnvoi] = useState<Envoi>("repos");
  const envoiEnCours = useRef(false);
  const titre = useRef<HTMLHeadingElement>(null);

  const enLecture = demander && preference.isPending;
  const question = !enLecture && poserLaQuestion(dansLaCoquille, parLAdmin, preference.isError ? undefined : preference.data);

  useEffect(() => {
    if (enLecture || question) return;
    if (parLAdmin) noterLaLocalisationTraitee();
    void navigate(ACCUEIL_DU_BOOTH, { replace: true });
  }, [enLecture, question, parLAdmin, navigate]);

  useEffect(() => {
    if (question) titre.current?.focus();
  }, [question]);

  const continuer = () => {
    noterLaLocalisationTraitee();
    void navigate(ACCUEIL_DU_BOOTH);
  };

  const repondre = async (oui: boolean) => {
    if (envoiEnCours.current) return;
    envoiEnCours.current = true;
    setEnvoi("envoi");
    try {
      await apiClient.put("/settings/preferences", { localisation_de_la_borne: oui }, { timeout: DELAI_DES_PREFERENCES_MS });
    } catch (erreur) {
      console.warn("[LocalisationPage] Réponse non enregistrée:", erreur);
      envoiEnCours.current = false;
      setEnvoi("echec");
      return;
    }
    envoiEnCours.current = false;
    if (oui) void lireLaPositionMaintenant();
    continuer();
  };

  if (!demander) return null;
  if (!question)
    return (
      <div className="startup-content" role="status">
        <Roue /> {t("localisation.chargement")}
      </div>
    );
  const occupe = envoi === "envoi";
  return (
    <div className="startup-content choix-localisation" data-testid="page-de-localisation">
      <p className="choix-localisation__marque">pelmorane</p>
      <h1 ref={titre} tabIndex={-1} className="choix-localisation__titre">
        {t("localisation.titre")}
      </h1>
      <p className="choix-localisation__sous-titre">{t("localisation.explication")}</p>
      <div className="choix-localisation__cartes">
        <button type="button" className="choix-localisation__carte" disabled={occupe} onClick={() => void repondre(true)}>
          <span className="choix-localisation__icone" aria-hidden="true">
            ✓
          </span>
          <span className="choix-localisation__carte-titre">{t("localisation.oui")}</span>
          <span className="choix-localisation__aide">{t("localisation.ouiAide")}</span>
        </button>
        <button type="button" className="choix-localisation__carte" disabled={occupe} onClick={() => void repondre(false)}>
          <span className="choix-localisation__icone" aria-hidden="true">
            ✕
          </span>
          <span className="choix-localisation__carte-titre">{t("localisation.non")}</span>
          <span className="choix-localisation__aide">{t("localisation.nonAide")}</span>
        </button>
      </div>
      <p className="choix-localisation__etat" role="status">
        {envoi === "envoi" ? t("localisation.enregistrement") : envoi === "echec" ? t("localisation.echec") : "\u00a0"}
      </p>
      {envoi === "echec" && (
        <button type="button" className="choix-localisation__continuer" onClick={continuer}>
          {t("localisation.continuer")}
        </button>
      )}
    </div>
  );
}
