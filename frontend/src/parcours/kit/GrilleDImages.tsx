// The rows of picture tiles of the theme and background screens, sized to the zone that
// holds them: the zone's box, grown by the frame's extra gap under the logo and, with a
// centred title, less the header block.
import { useEffect, useState, type ReactNode, type RefObject } from "react";

import { rangeesEquilibrees } from "../mask-selection/masques";
import { NORME_DES_THEMES, tailleDesVignettes } from "./vignettes";

const ECART = 24;
const MARGE_LATERALE = 24;
const MARGE_BASSE = 16;
const RESERVE_DU_BOUTON = 88;

function taillePolice(): number {
  const lue = parseFloat(getComputedStyle(document.documentElement).fontSize);
  return Number.isFinite(lue) && lue > 0 ? lue : 16;
}

/** The height under a tile for its texts. */
export function hauteurSousLaVignette(avecNoms: boolean, avecDescription: boolean, police = 16): number {
  if (!avecNoms) return 0;
  return avecDescription ? Math.max(64, 3.5 * police) : Math.max(44, 2.25 * police);
}

/** The frame's extra gap under the logo, read in pixels through a probe taken out at once. */
function ajoutSousLeLogo(): number {
  const sonde = document.createElement("div");
  sonde.setAttribute("data-sonde-de-l-ecart-sous-le-logo", "");
  sonde.style.cssText = "position:absolute;visibility:hidden;height:var(--ajout-de-l-ecart-sous-le-logo, 0px)";
  document.body.appendChild(sonde);
  const hauteur = sonde.getBoundingClientRect().height;
  sonde.remove();
  return hauteur;
}

function fenetre() {
  return { largeur: window.innerWidth || 1280, hauteur: window.innerHeight || 720 };
}

/** The zone's size, measured again on window resize and when the zone or the header change. */
export function useZoneDesImages(zone: RefObject<HTMLElement | null>, centre: boolean) {
  const [taille, setTaille] = useState<{ largeur: number; hauteur: number } | null>(null);
  useEffect(() => {
    const mesurer = () => {
      const z = zone.current;
      if (!z) return;
      const boite = z.getBoundingClientRect();
      const entete = centre ? (document.querySelector("[data-entete-du-bloc]")?.getBoundingClientRect().height ?? 0) : 0;
      const largeur = boite.width;
      const hauteur = boite.height + ajoutSousLeLogo() - entete;
      setTaille((avant) => (avant && Math.abs(avant.largeur - largeur) < 1 && Math.abs(avant.hauteur - hauteur) < 1 ? avant : { largeur, hauteur }));
    };
    mesurer();
    window.addEventListener("resize", mesurer);
    const observateur = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(mesurer);
    if (zone.current) observateur?.observe(zone.current);
    const entete = document.querySelector("[data-entete-du-bloc]");
    if (entete) observateur?.observe(entete);
    return () => {
      window.removeEventListener("resize", mesurer);
      observateur?.disconnect();
    };
  }, [zone, centre]);
  if (taille) return taille;
  const f = fenetre();
  return { largeur: f.largeur, hauteur: f.hauteur * 0.65 };
}

export function RangeesDImages<T>({
  elements,
  taille,
  pourcentage,
  avecNoms,
  avecDescription,
  cle,
  vignette,
}: {
  elements: readonly T[];
  taille: { largeur: number; hauteur: number };
  pourcentage: number;
  avecNoms: boolean;
  avecDescription: boolean;
  cle: (element: T, index: number) => string;
  vignette: (element: T, index: number, cote: number) => ReactNode;
}) {
  const sous = hauteurSousLaVignette(avecNoms, avecDescription, taillePolice());
  const { largeur: cote, colonnes } = tailleDesVignettes(
    {
      largeur: taille.largeur - 2 * MARGE_LATERALE,
      hauteur: taille.hauteur - MARGE_BASSE - RESERVE_DU_BOUTON,
      ecart: ECART,
      sousLaVignette: sous,
      ratio: 1,
      nombre: elements.length,
      cotesDeLEcran: fenetre(),
    },
    pourcentage,
    NORME_DES_THEMES,
  );
  const indexes = elements.map((_e, i) => i);
  const rangees = rangeesEquilibrees(indexes, Math.ceil(elements.length / Math.max(1, colonnes)));
  return (
    <div className="flex w-full flex-col items-center" style={{ gap: ECART, paddingInline: MARGE_LATERALE, paddingBottom: MARGE_BASSE }}>
      {rangees.map((rangee, r) => (
        <div key={r} className="flex justify-center" style={{ gap: ECART }}>
          {rangee.map((i) => (
            <div key={cle(elements[i] as T, i)}>{vignette(elements[i] as T, i, cote)}</div>
          ))}
        </div>
      ))}
    </div>
  );
}

/** Keys of tiles whose ids repeat: "id", "id~1", "id~2"... */
export function clesDistinctes(ids: readonly string[]): string[] {
  const vus = new Map<string, number>();
  return ids.map((id) => {
    const n = vus.get(id) ?? 0;
    vus.set(id, n + 1);
    return n === 0 ? id : `${id}~${n}`;
  });
}
