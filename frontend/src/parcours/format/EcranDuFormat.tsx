// The format choice: one tile per format, drawn with the guest's photo in its proportions.
import { useEffect, useRef, useState } from "react";

import { api, resoudreLUrlDuMoteur } from "@pelmorane/port-moteur";

import { useLangueDesTextes, useSystemTexts } from "../../socle/textes/useSystemTexts";
import { textesIntegres } from "../../moteur/configuration/ecrans";
import { pileDePolices } from "../../moteur/configuration/policesWeb";
import { useScreenAppearance } from "../../moteur/configuration/useScreenAppearance";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { useBoothNavigation } from "../../moteur/navigation/useBoothNavigation";
import { useSessionStore } from "../../moteur/sessionStore";
import { avecAlpha } from "../kit/avecAlpha";
import { BoutonRetour } from "../kit/BoutonRetour";
import { Spinner } from "../kit/Chargements";
import { EnTeteDEcran } from "../kit/EnTeteDEcran";
import { ErrorMessage } from "../kit/ErrorMessage";
import { messageDErreur } from "../kit/messageDErreur";
import { RepliDuBundle } from "../kit/RepliDuBundle";
import { ScreenTimeout } from "../kit/ScreenTimeout";
import { texteDeLEcran } from "../kit/textesDEcran";
import { TitreEtContenu } from "../kit/TitreEtContenu";
import { coteDesTuiles, formatsProposes, tailleDeLaTuile } from "./formats";

type Etat = "idle" | "selecting" | "cancelling";

function useLargeurDeLaFenetre(): number {
  const [largeur, setLargeur] = useState(() => window.innerWidth);
  useEffect(() => {
    const mesurer = () => setLargeur(window.innerWidth);
    window.addEventListener("resize", mesurer);
    return () => window.removeEventListener("resize", mesurer);
  }, []);
  return largeur;
}

export function EcranDuFormat() {
  const config = useScreenConfig("format_choice");
  const { bundle, options, texts } = config;
  const apparence = useScreenAppearance(bundle);
  const navigation = useBoothNavigation();
  const t = useSystemTexts("boothSystem");
  const integres = textesIntegres("format_choice", useLangueDesTextes());
  const photo = useSessionStore((s) => s.capturedPhotoUrl);
  const cote = coteDesTuiles(useLargeurDeLaFenetre());
  const [etat, setEtat] = useState<Etat>("idle");
  const [choisi, setChoisi] = useState<string | null>(null);
  const [erreur, setErreur] = useState<{ message: string; code?: string } | null>(null);
  const occupe = useRef(false);

  if (config.isLoading || config.error)
    return <RepliDuBundle isLoading={config.isLoading} error={config.error} refetch={config.refetch} apparence={apparence} onGoHome={navigation.goToIdle} />;

  const choisir = async (format: string) => {
    if (occupe.current) return;
    occupe.current = true;
    setErreur(null);
    setChoisi(format);
    setEtat("selecting");
    try {
      await api.session.selectFormat({ format });
      useSessionStore.getState().setSelectedFormat(format);
      await navigation.goNext();
    } catch (e) {
      console.error("[FormatChoiceScreen] Erreur sélection format:", e);
      setErreur(messageDErreur(e, (cle) => t(cle as never), {}, t("errors.generic")));
      setChoisi(null);
      setEtat("idle");
    } finally {
      occupe.current = false;
    }
  };

  const annuler = async () => {
    if (occupe.current) return;
    occupe.current = true;
    setEtat("cancelling");
    try {
      await api.session.reset();
    } catch (e) {
      console.error("[FormatChoiceScreen] Erreur annulation:", e);
    }
    navigation.goToIdle();
  };

  const auDelai = () => {
    api.session.reset().catch((e: unknown) => console.error("[FormatChoiceScreen] Erreur annulation:", e));
    navigation.goToIdle();
  };

  const adresseDeLaPhoto = resoudreLUrlDuMoteur(photo);

  return (
    <div className="relative flex h-full flex-col items-center" style={{ fontFamily: pileDePolices(apparence.fontFamily) }} data-testid="ecran-du-format" data-ecran="format_choice">
      <TitreEtContenu
        titlePosition={typeof options.title_position === "string" ? options.title_position : undefined}
        entete={
          <EnTeteDEcran
            title={texteDeLEcran(texts, "title", integres.title ?? "")}
            subtitle={texteDeLEcran(texts, "subtitle", integres.subtitle ?? "")}
            fontFamily={apparence.fontFamily}
            textColor={apparence.textColor}
            accentColor={apparence.accentColor}
          />
        }
        className="flex flex-1 flex-col items-center justify-center gap-6 px-8"
      >
        <div className="flex flex-wrap items-end justify-center gap-8">
          {formatsProposes(options, texts).map((format) => {
            const taille = tailleDeLaTuile(cote, format.ratio);
            const selectionne = choisi === format.id;
            return (
              <button
                key={format.id}
                type="button"
                data-testid={`format-${format.id}`}
                disabled={etat !== "idle"}
                onClick={() => void choisir(format.id)}
                className="flex flex-col items-center gap-3 transition-transform duration-300"
                style={{ opacity: etat !== "idle" && !selectionne ? 0.5 : 1, transform: selectionne ? "scale(1.05)" : undefined }}
              >
                <span
                  className="relative block overflow-hidden rounded-2xl bg-cover bg-center"
                  style={{
                    width: taille.largeur,
                    height: taille.hauteur,
                    backgroundColor: avecAlpha(apparence.accentColor, 0.2),
                    backgroundImage: adresseDeLaPhoto ? `url("${encodeURI(adresseDeLaPhoto)}")` : undefined,
                    border: selectionne ? `3px solid ${apparence.accentColor}` : `1px solid ${avecAlpha(apparence.textColor, 0.15)}`,
                    boxShadow: selectionne ? `0 0 30px ${avecAlpha(apparence.accentColor, 0.5)}` : undefined,
                  }}
                >
                  {selectionne ? (
                    <span className="absolute inset-0 flex items-center justify-center" style={{ background: "rgba(0, 0, 0, 0.35)" }}>
                      <Spinner color="#FFFFFF" size="lg" />
                    </span>
                  ) : null}
                </span>
                <span className="text-lg font-medium" style={{ color: selectionne ? apparence.accentColor : apparence.textColor }}>
                  {format.libelle}
                </span>
                {format.texteDuRatio ? (
                  <span className="text-sm" style={{ color: avecAlpha(apparence.textColor, 0.5) }}>
                    {format.texteDuRatio}
                  </span>
                ) : null}
              </button>
            );
          })}
        </div>
        {erreur ? <ErrorMessage message={erreur.message} code={erreur.code} textColor={apparence.textColor} centered /> : null}
      </TitreEtContenu>
      <div className="absolute bottom-6 left-6">
        <BoutonRetour onClick={() => void annuler()} label={texteDeLEcran(texts, "button_cancel", "✕")} textColor={apparence.textColor} disabled={etat !== "idle"} />
      </div>
      {etat === "idle" ? <ScreenTimeout screenId="format_choice" duration={config.timeout} onTimeout={auDelai} accentColor={apparence.accentColor} textColor={apparence.textColor} /> : null}
    </div>
  );
}
