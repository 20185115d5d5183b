// The tile grid of the language and mode screens. It measures its zone and its tiles after
// every render and on every resize, and takes from them its column count and the factor
// its tiles are drawn at: as large as the event wants, shrunk until the grid fits.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode, type RefObject } from "react";

import { avecAlpha } from "./avecAlpha";
import { dispositionDeLaGrille, facteurRetenu } from "./grilleDeChoix";
import { RESERVE_DU_LOGO, reserveDuTitre } from "./mesures";
import { placeDansLaGrille } from "./vignettes";
import "./grilleDeChoix.css";

export interface GrilleDeChoixProps {
  nombre: number;
  /** The wanted factor (1.3 × the event's tile size). */
  voulu: number;
  centre: boolean;
  avecSousTitre: boolean;
  entete: ReactNode;
  erreur?: ReactNode;
  accentColor: string;
  testId: string;
  zoneTestId: string;
  /** The back button, whose top edge the grid keeps clear of. */
  boutonRetour: RefObject<HTMLElement | null>;
  tuile: (index: number, facteur: number) => ReactNode;
}

interface Mesure {
  facteur: number;
  colonnes: number;
  /** Free height under the grid, and the back button's reserve, in pixels. */
  libre: number | null;
  reserveDuBouton: number;
}

const ECART = "1.5rem";

function pixels(valeur: string): number {
  const n = parseFloat(valeur);
  return Number.isFinite(n) ? n : 0;
}

/**
 * The tiles' hover and pressed colours, as custom properties of the grid that the fixed rules
 * of grilleDeChoix.css read (React sets them with `style.setProperty`): the event's colour
 * never becomes style-sheet text.
 */
function couleursDesTuiles(accent: string): CSSProperties {
  return {
    "--tuile-fond-survol": avecAlpha(accent, 0.145),
    "--tuile-bord-survol": avecAlpha(accent, 0.5),
    "--tuile-fond-presse": avecAlpha(accent, 0.208),
  } as CSSProperties;
}

export function GrilleDeChoix({
  nombre,
  voulu,
  centre,
  avecSousTitre,
  entete,
  erreur,
  accentColor,
  testId,
  zoneTestId,
  boutonRetour,
  tuile,
}: GrilleDeChoixProps) {
  const zone = useRef<HTMLDivElement>(null);
  const grille = useRef<HTMLDivElement>(null);
  const bloc = useRef<HTMLDivElement>(null);
  const [mesure, setMesure] = useState<Mesure>(() => ({ facteur: voulu, colonnes: Math.min(nombre, 4) || 1, libre: null, reserveDuBouton: 0 }));
  const [, setTour] = useState(0);

  const mesurer = useCallback(() => {
    const z = zone.current;
    const g = grille.current;
    if (!z || !g) return;
    const style = getComputedStyle(z);
    const rectDeZone = z.getBoundingClientRect();
    const bouton = boutonRetour.current?.getBoundingClientRect();
    const reserveDuBouton = bouton && bouton.height > 0 ? Math.max(0, rectDeZone.bottom - bouton.top + 12) : 0;
    const reserveBasse = Math.max(centre ? pixels(style.paddingBottom) : 0, reserveDuBouton);
    const hauteurDEntete = centre ? (bloc.current?.getBoundingClientRect().height ?? 0) - g.getBoundingClientRect().height : 0;
    const place = {
      largeur: z.clientWidth - pixels(style.paddingLeft) - pixels(style.paddingRight),
      hauteur: z.clientHeight - pixels(style.paddingTop) - Math.max(0, hauteurDEntete) - reserveBasse,
    };
    const marquees = g.querySelectorAll<HTMLElement>("[data-vignette-de-choix]");
    const tuiles = marquees.length > 0 ? Array.from(marquees) : (Array.from(g.children) as HTMLElement[]);
    let largeur = 0;
    let hauteur = 0;
    for (const t of tuiles) {
      largeur = Math.max(largeur, t.offsetWidth);
      hauteur = Math.max(hauteur, t.offsetHeight);
    }
    setMesure((avant) => {
      const tuileAUn = { largeur: largeur / avant.facteur, hauteur: hauteur / avant.facteur };
      const ecart = pixels(getComputedStyle(g).columnGap);
      const { colonnes, facteur } = dispositionDeLaGrille({ nombre, tuile: tuileAUn, place, ecart, voulu });
      const retenu = facteurRetenu(avant.facteur, facteur, voulu);
      const libre = Math.max(0, z.clientHeight - pixels(style.paddingTop) - g.offsetHeight);
      const memes =
        retenu === avant.facteur &&
        colonnes === avant.colonnes &&
        Math.abs((avant.libre ?? -1) - libre) < 1 &&
        Math.abs(avant.reserveDuBouton - reserveDuBouton) < 1;
      return memes ? avant : { facteur: retenu, colonnes, libre, reserveDuBouton };
    });
  }, [boutonRetour, centre, nombre, voulu]);

  // After every render: the tiles may have changed size with their factor or their texts.
  useLayoutEffect(() => {
    mesurer();
  });

  useEffect(() => {
    const relancer = () => setTour((n) => n + 1);
    window.addEventListener("resize", relancer);
    const observateur = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(relancer);
    if (zone.current) observateur?.observe(zone.current);
    return () => {
      window.removeEventListener("resize", relancer);
      observateur?.disconnect();
    };
  }, []);

  const { facteur, colonnes } = mesure;
  const grilleRendue = (
    <div
      ref={grille}
      data-testid={testId}
      data-colonnes={colonnes}
      data-grille
      className="mx-auto grid max-w-full auto-rows-fr"
      style={{ gridTemplateColumns: `repeat(${2 * colonnes}, minmax(0, 1fr))`, gap: ECART, width: "max-content", ...couleursDesTuiles(accentColor) }}
    >
      {Array.from({ length: nombre }, (_v, i) => (
        <div key={i} className="flex justify-center" style={{ gridColumn: placeDansLaGrille(i, nombre, colonnes) }}>
          {tuile(i, facteur)}
        </div>
      ))}
    </div>
  );

  if (centre)
    return (
      <div
        ref={zone}
        data-testid={zoneTestId}
        className="flex min-h-0 flex-1 flex-col overflow-y-auto px-6"
        style={{ paddingTop: RESERVE_DU_LOGO, paddingBottom: "4rem" }}
      >
        <div ref={bloc} className="my-auto flex w-full flex-col items-center">
          {entete}
          {erreur}
          {grilleRendue}
        </div>
      </div>
    );

  const reserveDuTitre_ = reserveDuTitre(avecSousTitre);
  const basse =
    mesure.libre === null
      ? reserveDuTitre_
      : `max(${Math.round(mesure.reserveDuBouton)}px, min(${reserveDuTitre_}, ${Math.round(mesure.libre)}px))`;
  return (
    <>
      {entete}
      {erreur}
      <div
        ref={zone}
        data-testid={zoneTestId}
        className="flex min-h-0 flex-1 flex-col overflow-y-auto px-6"
        style={{ paddingBottom: basse }}
      >
        <div className="my-auto flex w-full justify-center">{grilleRendue}</div>
      </div>
    </>
  );
}
