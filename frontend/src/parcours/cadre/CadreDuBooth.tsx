// The frame every guest screen is drawn in: the event's background, logo or title, the live
// camera layer, the screen itself behind its own error boundary, the corner badges and the
// toasts. While it is shown it also sets the page's scales, geometry and languages.
import { useCallback, useEffect, useState, useSyncExternalStore, type ReactNode } from "react";
import { useLocation } from "react-router";
import { useQueryClient } from "@tanstack/react-query";
import { Toaster } from "sonner";
import { adresseDuMedia, definirLaLangueDuCommerce } from "@pelmorane/port-moteur";
import { journaliserUneErreurDeRendu } from "@pelmorane/port-moteur/journal";

import { ErrorBoundary } from "../../socle/erreurs/ErrorBoundary";
import { imposerLaLangueDuDocument } from "../../socle/liaisonsDeLangue";
import { LangueDuCadre } from "../../socle/textes/langueDuCadre";
import { useSessionStore } from "../../moteur/sessionStore";
import { APPARENCE_INTEGREE, texteNonVide, valeurGlobale } from "../../moteur/configuration/configurationActive";
import { dernierSegment, ecranDuSegment } from "../../moteur/configuration/ecrans";
import { chargerLaPolice, idDeLaPoliceDeTitre, pileDePolices } from "../../moteur/configuration/policesWeb";
import { invaliderLaConfiguration, useRuntimeConfig } from "../../moteur/configuration/useRuntimeConfig";
import { BackgroundMedia } from "./BackgroundMedia";
import { BadgeDeConnexion, BadgeDuCompteur, badgeDeConnexionMontre, compteurMontre } from "./Badges";
import { AssistanceDuCadre, CoinsDuCadreContexte, PositionDuTitre, SansFlou, lireLAssistance, type CoinsDuCadre } from "./contextes";
import { EcranDErreurDuBooth } from "./EcranDErreurDuBooth";
import { echelle } from "./echelles";
import { HAUT_DU_LOGO, boiteDuLogo, echelleDesBoutons, geometrieDuCadre, tailleDeLaRacine, tailleDuTitre } from "./geometrie";
import { langueDuCadre, langueDuCommerce, langueDuDocumentDuCadre } from "./langues";

export interface CouleursDeLaVue {
  backgroundColor: string;
  textColor: string;
  accentColor: string;
  mirror: boolean;
}

export interface CadreDuBoothProps {
  enLigne: boolean;
  liveView?: (couleurs: CouleursDeLaVue) => ReactNode;
  children: ReactNode;
}

const TEINTE = /^#[0-9a-fA-F]{6}$/;

function suivreLaFenetre(rappel: () => void) {
  window.addEventListener("resize", rappel);
  return () => window.removeEventListener("resize", rappel);
}
const estEnPortrait = () => window.innerHeight > window.innerWidth;

/** Opacity of the background media: an integer percentage, 100 otherwise. */
export function opaciteDuFond(valeur: unknown): number {
  return typeof valeur === "number" && Number.isInteger(valeur) && valeur >= 0 && valeur <= 100 ? valeur / 100 : 1;
}

function poserUnCoin(coins: CoinsDuCadre, nom: keyof CoinsDuCadre, element: HTMLElement | null): CoinsDuCadre {
  return coins[nom] === element ? coins : { ...coins, [nom]: element };
}

/** A CSS string for url(): the address cannot end the string early. */
function urlCss(adresse: string): string {
  return `url("${adresse.replace(/["\\\n\r\f]/g, (c) => `\\${c.charCodeAt(0).toString(16)} `)}")`;
}

function useEffetsSurLaRacine(proprietes: Record<string, string | null>, tailleDeLaPolice: string) {
  const cle = JSON.stringify(proprietes);
  useEffect(() => {
    const racine = document.documentElement;
    const valeurs = JSON.parse(cle) as Record<string, string | null>;
    for (const [nom, valeur] of Object.entries(valeurs)) {
      if (valeur === null) racine.style.removeProperty(nom);
      else racine.style.setProperty(nom, valeur);
    }
    return () => {
      for (const nom of Object.keys(valeurs)) racine.style.removeProperty(nom);
    };
  }, [cle]);
  useEffect(() => {
    const racine = document.documentElement;
    racine.style.fontSize = tailleDeLaPolice;
    return () => {
      racine.style.fontSize = "";
    };
  }, [tailleDeLaPolice]);
}

export function CadreDuBooth({ enLigne, liveView, children }: CadreDuBoothProps) {
  const { pathname } = useLocation();
  const ecran = ecranDuSegment(dernierSegment(pathname));
  const { config, getScreen, isPlaceholderData, boothMode, defaultLanguage } = useRuntimeConfig();
  const langueDeLInvite = useSessionStore((etat) => etat.language);
  const clientDeRequetes = useQueryClient();
  const portrait = useSyncExternalStore(suivreLaFenetre, estEnPortrait, () => false);

  const enregistrement = getScreen(ecran);
  const options = enregistrement?.options ?? {};
  const globale = (cle: string) => valeurGlobale(config, cle);

  const fond = texteNonVide(enregistrement?.background_color) ?? globale("global_background_color") ?? "#000000";
  const texte = globale("global_text_color") ?? "#FFFFFF";
  const accent = texteNonVide(enregistrement?.accent_color) ?? globale("global_accent_color") ?? APPARENCE_INTEGREE.accentColor;

  const videoPropre = texteNonVide(enregistrement?.background_video);
  const imagePropre = texteNonVide(enregistrement?.background_image);
  const [video, image] =
    videoPropre || imagePropre
      ? [videoPropre, imagePropre ?? globale("global_background_image")]
      : [globale("global_background_video"), globale("global_background_image")];

  // Logo or title at the top.
  const modeDuLogo = texteNonVide(options.logo_mode) ?? "default";
  const texteDuTitre = modeDuLogo === "title" ? texteNonVide(options.title_text) : undefined;
  const adresseDuLogo = texteNonVide(enregistrement?.logo_url) ?? globale("global_logo");
  const [logoEnEchec, setLogoEnEchec] = useState<string | null>(null);
  const logoMontre =
    texteDuTitre === undefined &&
    modeDuLogo !== "hidden" &&
    modeDuLogo !== "none" &&
    adresseDuLogo !== undefined &&
    logoEnEchec !== adresseDuLogo;
  const echelleDuLogo = echelle("logo_size", config?.global_logo_size);
  const boite = boiteDuLogo(echelleDuLogo);
  const teinte = typeof options.logo_tint === "string" && TEINTE.test(options.logo_tint) ? options.logo_tint : null;
  const policeDuTitre = texteNonVide(options.title_font);

  const positionDuTitre = texteNonVide(options.title_position) ?? globale("title_position") ?? null;
  const positionDeLaCapture = texteNonVide(getScreen("capture")?.options?.title_position) ?? globale("title_position");
  const [sansFlou, setSansFlou] = useState(false);

  const langue = langueDuCadre({ boothMode, langueDeLaConfiguration: config?.language, langueDeLInvite, langueParDefaut: defaultLanguage });
  const langueDuDocument = langueDuDocumentDuCadre({
    boothMode,
    langueDeLaConfiguration: config?.language,
    langueDeLInvite,
    langueParDefaut: defaultLanguage,
  });
  const langueCommerciale = langueDuCommerce({
    boothMode,
    langueDeLaConfiguration: config?.language,
    langueDeLInvite,
    langueParDefaut: defaultLanguage,
  });

  useEffetsSurLaRacine(
    {
      "--echelle-bouton": echelleDesBoutons(echelle("button_size", config?.global_button_size)),
      "--accent-evenement": globale("global_accent_color") ?? null,
      ...geometrieDuCadre({
        echelleDuLogo,
        logoOuTitre: logoMontre || texteDuTitre !== undefined,
        portrait,
        titreCentre: positionDeLaCapture === "center",
      }),
    },
    tailleDeLaRacine(echelle("text_size", config?.global_text_size)),
  );

  useEffect(() => {
    definirLaLangueDuCommerce(langueCommerciale);
    return () => definirLaLangueDuCommerce(null);
  }, [langueCommerciale]);

  useEffect(() => {
    imposerLaLangueDuDocument(langueDuDocument);
    return () => imposerLaLangueDuDocument(null);
  }, [langueDuDocument]);

  useEffect(() => {
    if (texteDuTitre !== undefined && policeDuTitre) chargerLaPolice(policeDuTitre, idDeLaPoliceDeTitre(policeDuTitre));
  }, [texteDuTitre, policeDuTitre]);

  const [coins, setCoins] = useState<CoinsDuCadre>({ haut_gauche: null, bas_gauche: null, bas_droite: null });
  // One stable ref per corner: a new function at each render would set the corner again and again.
  const poserHautGauche = useCallback((element: HTMLElement | null) => setCoins((c) => poserUnCoin(c, "haut_gauche", element)), []);
  const poserBasGauche = useCallback((element: HTMLElement | null) => setCoins((c) => poserUnCoin(c, "bas_gauche", element)), []);
  const poserBasDroite = useCallback((element: HTMLElement | null) => setCoins((c) => poserUnCoin(c, "bas_droite", element)), []);

  const badgeDeConnexion = badgeDeConnexionMontre(config ?? {}, ecran, enLigne);

  return (
    <LangueDuCadre.Provider value={langue || null}>
      <AssistanceDuCadre.Provider value={lireLAssistance(config?.assistance_loueur)}>
        <PositionDuTitre.Provider value={positionDuTitre}>
          <SansFlou.Provider value={sansFlou}>
            <CoinsDuCadreContexte.Provider value={coins}>
              <div
                className="cadre-du-booth"
                data-testid="cadre-du-booth"
                data-ecran={ecran}
                style={{ position: "fixed", inset: 0, overflow: "hidden", isolation: "isolate", background: fond, color: texte }}
              >
                <BackgroundMedia
                  backgroundVideo={video ? adresseDuMedia(video) : null}
                  backgroundImage={image ? adresseDuMedia(image) : null}
                  opacite={opaciteDuFond(options.background_opacity)}
                  onLecture={setSansFlou}
                />
                <div
                  className="cadre-du-booth__voile"
                  data-testid="voile-du-cadre"
                  aria-hidden="true"
                  style={{
                    position: "absolute",
                    inset: 0,
                    background: "rgba(0, 0, 0, 0.4)",
                    opacity: isPlaceholderData ? 1 : 0,
                    transition: "opacity 400ms",
                    pointerEvents: "none",
                  }}
                />
                {texteDuTitre !== undefined ? (
                  <h1
                    className="cadre-du-booth__titre"
                    data-testid="titre-du-cadre"
                    style={{
                      position: "absolute",
                      top: HAUT_DU_LOGO,
                      left: "50%",
                      transform: "translateX(-50%)",
                      maxWidth: "90%",
                      margin: 0,
                      textAlign: "center",
                      fontWeight: 700,
                      fontFamily: pileDePolices(policeDuTitre),
                      color: texteNonVide(options.title_color) ?? texte,
                      fontSize: tailleDuTitre(echelleDuLogo),
                      pointerEvents: "none",
                    }}
                  >
                    {texteDuTitre}
                  </h1>
                ) : logoMontre && adresseDuLogo ? (
                  <div
                    className="cadre-du-booth__logo"
                    style={{ position: "absolute", top: HAUT_DU_LOGO, left: "50%", transform: "translateX(-50%)", pointerEvents: "none" }}
                  >
                    <img
                      data-testid="logo-du-cadre"
                      src={adresseDuMedia(adresseDuLogo)}
                      alt=""
                      draggable={false}
                      style={{ display: "block", height: boite.hauteur, maxHeight: boite.hauteurMax, maxWidth: boite.largeurMax, width: "auto", opacity: teinte ? 0 : 1 }}
                      onError={() => {
                        console.warn("[CadreDuBooth] Erreur chargement logo:", adresseDuLogo);
                        setLogoEnEchec(adresseDuLogo);
                        void invaliderLaConfiguration(clientDeRequetes);
                      }}
                    />
                    {teinte ? (
                      <div
                        aria-hidden="true"
                        style={{
                          position: "absolute",
                          inset: 0,
                          background: teinte,
                          // The kiosk's engine has only the prefixed mask: without it the
                          // tint would paint the logo's whole box.
                          WebkitMaskImage: urlCss(adresseDuMedia(adresseDuLogo)),
                          WebkitMaskSize: "contain",
                          WebkitMaskRepeat: "no-repeat",
                          WebkitMaskPosition: "center",
                          maskImage: urlCss(adresseDuMedia(adresseDuLogo)),
                          maskSize: "contain",
                          maskRepeat: "no-repeat",
                          maskPosition: "center",
                        }}
                      />
                    ) : null}
                  </div>
                ) : null}
                {liveView?.({ backgroundColor: fond, textColor: texte, accentColor: accent, mirror: options.mirror_preview !== false })}
                <div className="cadre-du-booth__ecran" style={{ position: "absolute", inset: 0 }}>
                  <ErrorBoundary
                    onError={(erreur) => journaliserUneErreurDeRendu(erreur)}
                    fallback={(erreur, _info, reset) => <EcranDErreurDuBooth error={erreur} reset={reset} />}
                  >
                    {children}
                  </ErrorBoundary>
                </div>
                <div className="pointer-events-none absolute flex items-center gap-2" style={{ left: 16, bottom: 16, zIndex: 20 }}>
                  {compteurMontre(config?.print_counter_display, ecran) ? <BadgeDuCompteur accentColor={accent} textColor={texte} /> : null}
                  <div ref={poserBasGauche} data-coin="bas_gauche" />
                </div>
                {badgeDeConnexion ? (
                  <div className="pointer-events-none absolute" style={{ left: 16, top: 16, zIndex: 20 }}>
                    <BadgeDeConnexion enLigne={enLigne} accentColor={accent} textColor={texte} />
                  </div>
                ) : null}
                <div
                  ref={poserHautGauche}
                  data-coin="haut_gauche"
                  className="pointer-events-none absolute"
                  style={{ top: 16, left: badgeDeConnexion ? 16 + 38 + 8 : 16, height: 38, zIndex: 20 }}
                />
                <div ref={poserBasDroite} data-coin="bas_droite" className="pointer-events-none absolute" style={{ right: 16, bottom: 16, zIndex: 20 }} />
                <Toaster
                  position="top-center"
                  theme="dark"
                  duration={5_000}
                  toastOptions={{ style: { fontSize: "1.125rem", padding: "16px 20px" } }}
                />
              </div>
            </CoinsDuCadreContexte.Provider>
          </SansFlou.Provider>
        </PositionDuTitre.Provider>
      </AssistanceDuCadre.Provider>
    </LangueDuCadre.Provider>
  );
}
