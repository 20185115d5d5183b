// The effects screen: the photo just taken, large, with the effect the guest touched, a row of
// thumbnails ("Original" first), retake and confirm. Confirming tells the engine which effect
// to apply and waits for its preparation; the journey never blocks here: a refused choice
// falls back to "Original", and when nothing works the guest goes home.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import { api, ORIGINE_WS_DU_MOTEUR, resoudreLUrlDuMoteur } from "@pelmorane/port-moteur";

import { useLangueDesTextes, useSystemTexts } from "../../socle/textes/useSystemTexts";
import { lireLesEffets, ID_ORIGINAL } from "../../commerce-et-effets/effets/lectureDesEffets";
import { useApercuDesEffets, type ApercuDuMoteur } from "../../commerce-et-effets/effets/useApercuDesEffets";
import { textesIntegres } from "../../moteur/configuration/ecrans";
import { pileDePolices } from "../../moteur/configuration/policesWeb";
import { useScreenAppearance } from "../../moteur/configuration/useScreenAppearance";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { useBoothNavigation } from "../../moteur/navigation/useBoothNavigation";
import { useSessionStore } from "../../moteur/sessionStore";
import { avecAlpha } from "../kit/avecAlpha";
import { BoothButton } from "../kit/BoothButton";
import { AttenteDuParcours } from "../kit/Chargements";
import { EnTeteDEcran } from "../kit/EnTeteDEcran";
import { ErrorMessage } from "../kit/ErrorMessage";
import { ErrorScreen } from "../kit/ErrorScreen";
import { ScreenTimeout } from "../kit/ScreenTimeout";
import { texteDAssemblage } from "../capture/assemblage";
import { texteDErreurDeCapture } from "../capture/texteDErreurDeCapture";
import { useDebordement } from "./useDebordement";
import { confirmerLEffet, nouvelleDemande, type Origine } from "./validation";
import "./effets.css";

const DELAI_DU_VOILE_MS = 400;
const LIBERATION_DE_LA_RANGEE_MS = 5_000;

type Phase = "choix" | "validation" | "echec";

const texteNonVide = (valeur: unknown) => (typeof valeur === "string" && valeur.trim() !== "" ? valeur : undefined);

const ajoute = (ensemble: ReadonlySet<string>, id: string) => (ensemble.has(id) ? ensemble : new Set(ensemble).add(id));

function adresseDeLaSocket(job: string): string {
  return `${ORIGINE_WS_DU_MOTEUR}/ws/generation/${encodeURIComponent(job)}`;
}

export function EcranDesEffets() {
  const config = useScreenConfig("effects");
  const integres = textesIntegres("effects", useLangueDesTextes());
  const { bundle, options, texts } = config;
  const textesDeLaCapture = useScreenConfig("capture").texts;
  const tCapture = useSystemTexts("captureScreen");
  const apparence = useScreenAppearance(bundle);
  const navigation = useBoothNavigation();
  const { suspendTimeout, goNext, goBack, goToIdle } = navigation;
  const t = useSystemTexts("boothSystem");
  const captureMode = useSessionStore((s) => s.captureMode);
  const garderLeTravail = useSessionStore((s) => s.setCurrentJobId);

  const [demandeId] = useState(nouvelleDemande);
  const [apercu, setApercu] = useState<ApercuDuMoteur | null>(null);
  const effets = useMemo(() => lireLesEffets(apercu?.effets), [apercu]);
  const [canvas, setCanvas] = useState<HTMLCanvasElement | null>(null);
  const [choix, setChoix] = useState<string>(ID_ORIGINAL);
  const [phase, setPhase] = useState<Phase>("choix");
  const [message, setMessage] = useState<string | null>(null);
  const [voile, setVoile] = useState(false);
  const [reprise, setReprise] = useState(false);
  const [travailEnEchec, setTravailEnEchec] = useState(false);
  // Restarts the time-out bar after a confirmation that the time-out itself started.
  const [tourDuDelai, setTourDuDelai] = useState(0);
  const [grises, setGrises] = useState<ReadonlySet<string>>(new Set());
  const [charges, setCharges] = useState<ReadonlySet<string>>(new Set());
  const [vignettesBrutes, setVignettesBrutes] = useState<ReadonlySet<string>>(new Set());
  const [sansImage, setSansImage] = useState<ReadonlySet<string>>(new Set());
  const [rangeeLiberee, setRangeeLiberee] = useState(false);
  const verrou = useRef(false);
  const echecs = useRef({ n: 0 });
  const sortie = useRef(new AbortController());

  const { mode, vignettes, grandeVueDessinee } = useApercuDesEffets({
    apercu,
    effets,
    canvas,
    choix,
    actif: apercu !== null,
  });

  const confirmer = useCallback(async (effet: string, origine: Origine) => {
    if (verrou.current) return;
    verrou.current = true;
    setPhase("validation");
    setMessage(null);
    const minuterieDuVoile = setTimeout(() => setVoile(true), DELAI_DU_VOILE_MS);
    const issue = await confirmerLEffet(effet, origine, demandeId, echecs.current, {
      choisir: (e, d) => api.effets.choisir(e, d),
      ouvrirLaSocket: (job) => new WebSocket(adresseDeLaSocket(job)),
      garderLeTravail,
      montrerLOriginal: () => setChoix(ID_ORIGINAL),
      signal: sortie.current.signal,
    });
    clearTimeout(minuterieDuVoile);
    if (issue === "abandon" || sortie.current.signal.aborted) return;
    setVoile(false);
    switch (issue) {
      case "suivant":
        void goNext();
        return;
      case "accueil":
        goToIdle();
        return;
      case "reessayer":
        setPhase("echec");
        setMessage(t("effets.choixImpossible"));
        verrou.current = false;
        break;
      case "echec":
        setPhase("echec");
        setMessage(t("effets.echec"));
        setTravailEnEchec(true);
        break;
    }
    if (origine === "automatique") setTourDuDelai((n) => n + 1);
  }, [demandeId, garderLeTravail, goNext, goToIdle, t]);

  const sauter = useCallback(
    (avertissement: string) => {
      console.warn(avertissement);
      void confirmer(ID_ORIGINAL, "automatique");
    },
    [confirmer],
  );
  // The record is read once per visit, whatever the callbacks become meanwhile.
  const sauterRef = useRef(sauter);
  useEffect(() => {
    sauterRef.current = sauter;
  }, [sauter]);

  // Mount: the journey's inactivity time-out is this screen's own bar's business.
  useEffect(() => {
    suspendTimeout(true);
    const controleur = sortie.current;
    return () => {
      controleur.abort();
      suspendTimeout(false);
    };
  }, [suspendTimeout]);

  useEffect(() => {
    let monte = true;
    api.effets.apercu().then(
      (lu) => {
        if (monte) setApercu(lu);
      },
      () => {
        if (monte) sauterRef.current("[Effets] aperçu du moteur illisible : écran sauté, Original livré");
      },
    );
    return () => {
      monte = false;
    };
  }, []);

  const enJpeg = mode === "jpeg";
  useEffect(() => {
    if (!enJpeg) return;
    const minuterie = setTimeout(() => setRangeeLiberee(true), LIBERATION_DE_LA_RANGEE_MS);
    return () => clearTimeout(minuterie);
  }, [enJpeg]);

  const ids = useMemo(() => (mode === "chargement" ? [] : [ID_ORIGINAL, ...effets.map((e) => e.id)]), [mode, effets]);
  const toutCharge = apercu !== null && [ID_ORIGINAL, ...effets.map((e) => e.id)].every((id) => charges.has(id) || grises.has(id));
  const rangeeVisible = !enJpeg || rangeeLiberee || toutCharge;
  const occupe = mode === "chargement" || (mode === "webgl" && !grandeVueDessinee) || !rangeeVisible;
  const enValidation = phase === "validation";

  const imageDuMoteurEnPanne = (id: string) => {
    if (id === ID_ORIGINAL) {
      sauter("[Effets] images du moteur illisibles aussi : écran sauté, Original livré");
      return;
    }
    if (grises.has(id)) return;
    console.warn(`[Effets] image du moteur de ${id} illisible : effet grisé`);
    setGrises((g) => ajoute(g, id));
    if (choix === id && !verrou.current) setChoix(ID_ORIGINAL);
  };

  const choisir = (id: string) => {
    if (occupe || enValidation || reprise || grises.has(id)) return;
    setChoix(id);
    if (phase === "echec") {
      setPhase("choix");
      setMessage(null);
    }
    if (id !== ID_ORIGINAL || apercu?.type === "gif")
      api.effets.preparer(id).catch(() => console.warn(`[Effets] préparation de ${id} ignorée`));
  };

  const reprendre = async () => {
    if (reprise || enValidation) return;
    setReprise(true);
    try {
      await api.capture.retake();
    } catch (erreur) {
      console.warn("[Effets] reprise impossible", erreur);
      const traduire = (cle: string) => tCapture(cle as never) as unknown as string;
      setMessage(texteDErreurDeCapture(erreur, traduire, "errors.captureFailed").message);
      setReprise(false);
      return;
    }
    const modeDeLaSession =
      captureMode === "gif" || captureMode === "photo_no_ai" ? captureMode : apercu?.type === "gif" ? "gif" : "photo_no_ai";
    try {
      await api.session.selectCaptureMode(modeDeLaSession);
    } catch {
      console.warn("[Effets] mode de la session non reposé après la reprise");
    }
    void goBack();
  };

  const surDelai = () => {
    if (travailEnEchec) {
      console.warn("[Effets] délai écoulé après un travail en échec : retour à l’accueil");
      goToIdle();
      return;
    }
    void confirmer(choix, "automatique");
  };

  const [rangee, setRangee] = useState<HTMLDivElement | null>(null);
  const debordement = useDebordement(rangee, ids.length);

  const brute = apercu?.vignette ?? null;
  const adresseBrute = brute ? resoudreLUrlDuMoteur(brute.image as string) : null;
  const aspect = (() => {
    const l = Number(brute?.largeur ?? apercu?.largeur);
    const h = Number(brute?.hauteur ?? apercu?.hauteur);
    return l > 0 && h > 0 ? `${l} / ${h}` : "1 / 1";
  })();

  const imageDeLaVignette = (id: string): { src: string | null; brute: boolean } => {
    if (grises.has(id) || sansImage.has(id)) return { src: null, brute: false };
    if (mode === "webgl") return { src: vignettes[id] ?? null, brute: false };
    if (adresseBrute) return vignettesBrutes.has(id) ? { src: adresseBrute, brute: true } : { src: api.effets.vignetteDe(id), brute: false };
    return { src: api.effets.apercuDe(id), brute: false };
  };

  const vignetteEnPanne = (id: string, depuisLaBrute: boolean) => {
    if (adresseBrute) {
      if (!depuisLaBrute) {
        console.warn(`[Effets] vignette filtrée de ${id} illisible : vignette sans effet`);
        setVignettesBrutes((v) => ajoute(v, id));
        return;
      }
      setSansImage((s) => ajoute(s, id));
      setCharges((c) => ajoute(c, id));
      return;
    }
    setCharges((c) => ajoute(c, id));
    imageDuMoteurEnPanne(id);
  };

  const timeout = config.timeout > 0 ? config.timeout : 30;
  const centre = options.title_position === "center";
  const largeurPhoto = Number(apercu?.largeur);
  const hauteurPhoto = Number(apercu?.hauteur);
  const titre = texteNonVide(texts.title) ?? integres.title ?? "";
  const sousTitre = texteNonVide(texts.subtitle) ?? integres.subtitle ?? "";
  // The waiting page goes on from the capture's: same words for the mode just taken.
  const modeAttendu = captureMode ?? (apercu?.type === "gif" ? "gif" : "photo_no_ai");
  const attente = (
    <AttenteDuParcours
      accentColor={apparence.accentColor}
      textColor={apparence.textColor}
      fontFamily={apparence.fontFamily}
      texte={texteDAssemblage(modeAttendu, textesDeLaCapture, (cle, valeurs) => tCapture(cle as never, valeurs as never) as unknown as string, null, null)}
      parDessus
    />
  );

  const tuileInactive = useCallback(
    (id: string) => voile || reprise || travailEnEchec || occupe || grises.has(id),
    [voile, reprise, travailEnEchec, occupe, grises],
  );

  if (config.isLoading) return attente;
  if (config.error)
    return (
      <ErrorScreen
        error={config.error}
        onRetry={() => void config.refetch()}
        onGoHome={goToIdle}
        accentColor={apparence.accentColor}
        textColor={apparence.textColor}
        backgroundColor={apparence.backgroundColor}
      />
    );

  const visible = apercu !== null && !occupe;
  return (
    <>
      {visible ? null : attente}
      <div
        data-testid="ecran-des-effets"
        data-mode={mode}
        className={`effets${centre ? " effets--centre" : ""}`}
        inert={!visible}
        style={{ opacity: visible ? 1 : 0, color: apparence.textColor, fontFamily: pileDePolices(apparence.fontFamily) }}
      >
        <EnTeteDEcran
          title={titre}
          subtitle={sousTitre}
          fontFamily={apparence.fontFamily}
          textColor={apparence.textColor}
          accentColor={apparence.accentColor}
          className="effets__titre"
        />
        <div
          className="effets__scene"
          style={
            centre && largeurPhoto > 0 && hauteurPhoto > 0 ? { maxHeight: `calc(92vw * ${hauteurPhoto} / ${largeurPhoto})` } : undefined
          }
        >
          <canvas
            ref={setCanvas}
            data-testid="effets-toile"
            className="effets__vue"
            style={{ display: mode === "webgl" ? undefined : "none" }}
          />
          {enJpeg ? (
            <img
              key={choix}
              data-testid="effets-image-du-moteur"
              className="effets__vue"
              alt=""
              src={api.effets.apercuDe(choix)}
              style={{ visibility: occupe ? "hidden" : undefined }}
              onError={() => imageDuMoteurEnPanne(choix)}
            />
          ) : null}
          {voile ? <div data-testid="effets-voile" className="effets__voile" /> : null}
        </div>
        <div className="effets__bandeau" style={{ visibility: rangeeVisible ? undefined : "hidden" }}>
          {debordement.deborde ? (
            <button
              type="button"
              className="effets__fleche"
              aria-label={t("effets.precedents")}
              disabled={!debordement.aGauche}
              onClick={() => debordement.defiler(-1)}
            >
              ‹
            </button>
          ) : null}
          <div ref={setRangee} data-testid="effets-rangee" className={`effets__rangee${debordement.deborde ? "" : " effets__rangee--centree"}`}>
            {ids.map((id, position) => {
              const { src, brute: depuisLaBrute } = imageDeLaVignette(id);
              const presse = id === choix;
              return (
                <button
                  key={id}
                  type="button"
                  data-testid={`effets-vignette-${id}`}
                  className={`effets__vignette${presse ? " effets__vignette--pressee" : ""}`}
                  aria-label={id === ID_ORIGINAL ? t("effets.original") : t("effets.effet", { numero: position })}
                  aria-pressed={presse}
                  disabled={tuileInactive(id)}
                  style={{ aspectRatio: aspect, borderColor: presse ? apparence.accentColor : avecAlpha(apparence.textColor, 0.2) }}
                  onClick={() => choisir(id)}
                >
                  {src ? (
                    <img
                      key={src}
                      alt=""
                      src={src}
                      onLoad={() => setCharges((c) => ajoute(c, id))}
                      onError={enJpeg ? () => vignetteEnPanne(id, depuisLaBrute) : undefined}
                    />
                  ) : null}
                </button>
              );
            })}
          </div>
          {debordement.deborde ? (
            <button
              type="button"
              className="effets__fleche"
              aria-label={t("effets.suivants")}
              disabled={!debordement.aDroite}
              onClick={() => debordement.defiler(1)}
            >
              ›
            </button>
          ) : null}
        </div>
        <div className="effets__message">{message ? <ErrorMessage message={message} afficherContact={false} centered /> : null}</div>
        <div className="effets__boutons">
          <BoothButton
            variant="secondary"
            data-testid="effets-reprendre"
            accentColor={apparence.accentColor}
            textColor={apparence.textColor}
            disabled={voile || reprise}
            onClick={() => void reprendre()}
          >
            {t("effets.reprendre")}
          </BoothButton>
          <BoothButton
            data-testid="effets-valider"
            accentColor={apparence.accentColor}
            textColor={apparence.textColor}
            disabled={voile || reprise || travailEnEchec || occupe}
            onClick={() => void confirmer(choix, "invite")}
          >
            {voile ? t("effets.preparation") : t("effets.valider")}
          </BoothButton>
        </div>
        <ScreenTimeout
          key={tourDuDelai}
          screenId="effects"
          duration={timeout}
          onTimeout={surDelai}
          accentColor={apparence.accentColor}
          textColor={apparence.textColor}
          paused={enValidation || reprise}
        />
      </div>
    </>
  );
}
