// The event-code page: the operator types the event's six-character code on the drawn
// keypad (or a plugged keyboard); the event is looked up, imported from the cloud when the
// engine does not know it, then launched or opened for configuration.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { useEnLigne } from "../../moteur/direct/connectivite";
import { useReglagesDeDemarrage } from "../../moteur/reglagesDeDemarrage";
import { Button } from "../Button";
import { ClavierDuCode } from "../ClavierDuCode";
import { EventCodeInput, toucheDuCode } from "../EventCodeInput";
import { NumericKeypad } from "../NumericKeypad";
import { passerEnConfiguration as passerEnConfigurationParDefaut } from "../demarrage/raccords";
import { LONGUEUR_DU_CODE } from "../regles";
import { ActionChoiceModal } from "./ActionChoiceModal";
import {
  chercherLEvenement,
  configurerApresLeCode,
  moteurDuCode,
  type EvenementChoisi,
  type MoteurDuCode,
} from "./choix";
import { useActiverLEvenement } from "./useActiverLEvenement";
import "../pagesDeDemarrage.css";

export type EventCodePageProps = {
  moteur?: MoteurDuCode;
  lireLaSortie?: (id: string) => Promise<unknown>;
  passerEnConfiguration?: typeof passerEnConfigurationParDefaut;
};

type Recherche = "repos" | "moteur" | "nuage";

export function EventCodePage({ moteur = moteurDuCode, lireLaSortie, passerEnConfiguration = passerEnConfigurationParDefaut }: EventCodePageProps) {
  const { t } = useTranslation("startup");
  const reglages = useReglagesDeDemarrage();
  const enLigne = useEnLigne();
  const activer = useActiverLEvenement(moteur);
  const [code, setCode] = useState("");
  const [avecDesLettres, setAvecDesLettres] = useState(false);
  const [erreur, setErreur] = useState("");
  const [recherche, setRecherche] = useState<Recherche>("repos");
  const [choisi, setChoisi] = useState<EvenementChoisi | null>(null);
  const monte = useRef(true);
  const enCours = useRef(false);
  const occupe = recherche !== "repos";

  useEffect(() => {
    monte.current = true;
    return () => {
      monte.current = false;
    };
  }, []);

  // What the search needs of the moment, read when it runs rather than when it was made.
  const contexte = useRef({ enLigne, sortie: reglages.data?.sortie_du_booth });
  useEffect(() => {
    contexte.current = { enLigne, sortie: reglages.data?.sortie_du_booth };
  });

  const chercher = useCallback(
    async (cherche: string) => {
      if (enCours.current) return;
      enCours.current = true;
      setRecherche("moteur");
      try {
        const resultat = await chercherLEvenement(cherche, {
          moteur,
          enLigne: contexte.current.enLigne,
          auNuage: () => {
            if (!monte.current) return;
            setRecherche("nuage");
            setErreur(t("eventCode.errors.searchingCloud"));
          },
        });
        if (!monte.current) return;
        if (resultat.genre === "erreur") setErreur(t(resultat.cle as "eventCode.errors.invalid"));
        else if (resultat.genre === "message") setErreur(resultat.message);
        else {
          setErreur("");
          const evenement = resultat.evenement;
          if (await configurerApresLeCode(evenement.id, contexte.current.sortie, lireLaSortie)) {
            if (monte.current) setChoisi(evenement);
          } else {
            await activer(evenement.id);
          }
        }
      } finally {
        enCours.current = false;
        if (monte.current) setRecherche("repos");
      }
    },
    [activer, lireLaSortie, moteur, t],
  );

  const changer = useCallback(
    (suivant: string) => {
      if (enCours.current) return;
      const coupe = suivant.slice(0, LONGUEUR_DU_CODE);
      setCode(coupe);
      setErreur("");
      if (coupe.length === LONGUEUR_DU_CODE) void chercher(coupe);
    },
    [chercher],
  );

  // A plugged keyboard types the code wherever the focus is, except in a field that takes
  // the keys itself.
  useEffect(() => {
    if (occupe) return;
    const surTouche = (e: KeyboardEvent) => {
      if (e.target instanceof HTMLInputElement || e.target instanceof HTMLTextAreaElement) return;
      toucheDuCode(code, changer)(e);
    };
    window.addEventListener("keydown", surTouche);
    return () => window.removeEventListener("keydown", surTouche);
  }, [code, changer, occupe]);

  const ajouter = (caractere: string) => {
    if (code.length < LONGUEUR_DU_CODE) changer(code + caractere);
  };
  const effacer = () => changer(code.slice(0, -1));

  const libelleDuBouton =
    recherche === "nuage" ? t("eventCode.errors.searchingCloud") : recherche === "moteur" ? t("eventCode.errors.loading") : t("eventCode.submit");

  return (
    <div className="startup-content code-evenement" data-testid="page-code-evenement">
      <h1 className="startup-content__titre">{t("eventCode.title")}</h1>
      <p className="startup-content__sous-titre">{t("eventCode.subtitle")}</p>
      <EventCodeInput
        value={code}
        onChange={changer}
        enChiffres
        inputMode="none"
        autoFocus
        disabled={occupe}
        error={erreur !== "" && recherche === "repos"}
        aria-label={t("eventCode.title")}
      />
      <p className="code-evenement__erreur" role="status" data-testid="erreur-du-code">
        {erreur || "\u00a0"}
      </p>
      {avecDesLettres ? (
        <ClavierDuCode
          onChar={ajouter}
          onBackspace={effacer}
          disabled={occupe}
          libelles={{ clavier: t("commun.clavierCode"), effacer: t("commun.effacer") }}
        />
      ) : (
        <NumericKeypad
          onDigit={ajouter}
          onBackspace={effacer}
          disabled={occupe}
          ecouteGlobale={false}
          libelles={{ pave: t("commun.pave"), effacer: t("commun.effacer") }}
        />
      )}
      <div className="code-evenement__actions">
        <Button variant="ghost" disabled={occupe} onClick={() => setAvecDesLettres((l) => !l)}>
          {avecDesLettres ? t("eventCode.avecDesChiffres") : t("eventCode.avecDesLettres")}
        </Button>
        <Button disabled={code.length < LONGUEUR_DU_CODE || occupe} onClick={() => void chercher(code)}>
          {libelleDuBouton}
        </Button>
      </div>
      <ActionChoiceModal
        isOpen={choisi !== null}
        eventName={choisi?.name ?? ""}
        onClose={() => setChoisi(null)}
        onLaunch={() => {
          const evenement = choisi;
          setChoisi(null);
          if (evenement) void activer(evenement.id);
        }}
        onConfigure={() => {
          const evenement = choisi;
          setChoisi(null);
          if (evenement)
            passerEnConfiguration(evenement.id, "client").catch((e: unknown) => console.error("[EventCodePage] Configuration impossible:", e));
        }}
      />
    </div>
  );
}
