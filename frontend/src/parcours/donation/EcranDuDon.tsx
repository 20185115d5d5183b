// The donation screen ("/booth/donation"): the donation views between two journey steps;
// a donation the engine does not propose is skipped at once.
import { useEffect, useRef, useState } from "react";

import { lireLeDon } from "../../commerce-et-effets/don/don";
import { useScreenAppearance } from "../../moteur/configuration/useScreenAppearance";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { useBoothNavigation } from "../../moteur/navigation/useBoothNavigation";
import { useSessionStore } from "../../moteur/sessionStore";
import { RepliDuBundle } from "../kit/RepliDuBundle";
import { ParcoursDuDon, useOffreDeDon, type VueDuDon } from "./VuesDuDon";

export function EcranDuDon() {
  const config = useScreenConfig("donation");
  const apparence = useScreenAppearance(config.bundle);
  const { goNext, goToIdle, suspendTimeout } = useBoothNavigation();
  const langue = useSessionStore((s) => s.language);
  const lecture = useOffreDeDon(!config.isLoading);
  const commerce = config.options.commerce;
  const donDeLOption = lireLeDon(typeof commerce === "object" && commerce !== null ? (commerce as { don?: unknown }).don : null, true);
  const [vue, setVue] = useState<VueDuDon["type"]>("choix");

  const parti = useRef(false);
  const avancer = () => {
    if (parti.current) return;
    parti.current = true;
    void goNext();
  };

  useEffect(() => {
    suspendTimeout(true);
    return () => suspendTimeout(false);
  }, [suspendTimeout]);

  const nonPropose = lecture.aJour && vue === "choix" && !(lecture.valeur?.proposable ?? false);
  useEffect(() => {
    if (nonPropose) avancer();
  });

  if (config.isLoading || config.error)
    return <RepliDuBundle isLoading={config.isLoading} error={config.error} refetch={config.refetch} apparence={apparence} onGoHome={goToIdle} />;
  if (nonPropose) return null;

  return (
    <ParcoursDuDon
      lecture={lecture}
      donDeSecours={donDeLOption}
      langue={langue}
      apparence={apparence}
      delaiDuDon={config.timeout}
      onFin={avancer}
      onDelaiEcoule={goToIdle}
      quandLaVueChange={(v) => setVue(v.type)}
    />
  );
}
