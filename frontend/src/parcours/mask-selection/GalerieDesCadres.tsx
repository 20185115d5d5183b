// The masks' gallery: a panel of centred rows, the tiles sized to the zone, the scroller
// faded at the edge where more masks lie.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";

import { RESERVE_DU_LOGO } from "../kit/mesures";
import { NORME_DES_MASQUES, tailleDesVignettes } from "../kit/vignettes";
import { rangeesDesCadres } from "./masques";

const ECART = 12;
const MARGE = 20;
const LIGNE_DU_NOM = 20;
const FONDU = 36;

export interface GalerieDesCadresProps<T> {
  masks: readonly T[];
  pourcentage: number;
  plancher: number;
  showNames: boolean;
  /** With the title at the top: the title's reserve, so that the rows sit in the middle. */
  centeringReserve?: string;
  bottomReserve: number;
  header?: ReactNode;
  renderMask: (masque: T, cote: number) => ReactNode;
  accentColor: string;
  cle: (masque: T) => string;
}

function tailleDeLaFenetre() {
  const largeur = window.innerWidth || 1280;
  const hauteur = window.innerHeight || 720;
  return { largeur, hauteur };
}

export function GalerieDesCadres<T>({
  masks,
  pourcentage,
  plancher,
  showNames,
  centeringReserve,
  bottomReserve,
  header,
  renderMask,
  accentColor,
  cle,
}: GalerieDesCadresProps<T>) {
  const zone = useRef<HTMLDivElement>(null);
  const defilement = useRef<HTMLDivElement>(null);
  const [taille, setTaille] = useState<{ largeur: number; hauteur: number } | null>(null);
  const [reste, setReste] = useState({ haut: false, bas: false });

  useEffect(() => {
    const z = zone.current;
    if (!z || typeof ResizeObserver === "undefined") return;
    const observateur = new ResizeObserver(() => {
      const style = getComputedStyle(z);
      const largeur = z.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      const hauteur = z.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
      setTaille((avant) => (avant && Math.abs(avant.largeur - largeur) < 1 && Math.abs(avant.hauteur - hauteur) < 1 ? avant : { largeur, hauteur }));
    });
    observateur.observe(z);
    return () => observateur.disconnect();
  }, []);

  const fenetre = tailleDeLaFenetre();
  const place = taille ?? { largeur: fenetre.largeur, hauteur: fenetre.hauteur * 0.65 };
  const sousLaVignette = showNames ? LIGNE_DU_NOM : 0;
  const { largeur: cote, colonnes } = tailleDesVignettes(
    {
      largeur: place.largeur - 2 * MARGE,
      hauteur: place.hauteur - 2 * MARGE,
      ecart: ECART,
      sousLaVignette,
      ratio: 1,
      nombre: masks.length,
      cotesDeLEcran: fenetre,
      plancher,
      hauteurDeReference: fenetre.hauteur - (header ? 136 : 272) - 2 * MARGE,
    },
    pourcentage,
    NORME_DES_MASQUES,
  );
  const rangees = rangeesDesCadres(masks, colonnes);

  const regarder = useCallback(() => {
    const d = defilement.current;
    if (!d) return;
    const haut = d.scrollTop > 0.5;
    const bas = d.scrollTop + d.clientHeight < d.scrollHeight - 0.5;
    setReste((avant) => (avant.haut === haut && avant.bas === bas ? avant : { haut, bas }));
  }, []);
  useLayoutEffect(regarder);

  const hauteurDesRangees = rangees.length * (cote + sousLaVignette) + Math.max(0, rangees.length - 1) * ECART + 2 * MARGE;
  const masque =
    reste.haut || reste.bas
      ? `linear-gradient(to bottom, ${reste.haut ? "transparent" : "black"} 0, black ${FONDU}px, black calc(100% - ${FONDU}px), ${reste.bas ? "transparent" : "black"} 100%)`
      : undefined;
  const styleDuDefilement: CSSProperties = {
    padding: MARGE,
    gap: ECART,
    touchAction: "pan-y",
    overscrollBehavior: "contain",
    maskImage: masque,
    WebkitMaskImage: masque,
  };

  return (
    <div
      ref={zone}
      data-zone-des-cadres
      className="flex min-h-0 flex-1 flex-col items-center"
      style={{
        paddingInline: "clamp(12px,3vw,32px)",
        paddingTop: header ? `calc(${RESERVE_DU_LOGO} + 0.75rem)` : "0.75rem",
        paddingBottom: bottomReserve,
      }}
    >
      {header}
      <div
        data-panneau-des-cadres
        className="flex max-h-full min-h-0 max-w-full flex-col overflow-hidden"
        style={{ borderRadius: "1.5rem", background: "rgba(255, 255, 255, 0.8)", border: `2px solid ${accentColor}` }}
      >
        <div
          ref={defilement}
          data-defilement-des-cadres
          data-reste-en-haut={reste.haut || undefined}
          data-reste-en-bas={reste.bas || undefined}
          onScroll={regarder}
          className="flex min-h-0 flex-col overflow-y-auto supports-[scrollbar-width:none]:[scrollbar-width:none] [&::-webkit-scrollbar]:hidden"
          style={styleDuDefilement}
        >
          {rangees.map((rangee, i) => (
            <div key={i} data-rangee-des-cadres className="flex justify-center" style={{ gap: ECART }}>
              {rangee.map((m) => (
                <div key={cle(m)}>{renderMask(m, cote)}</div>
              ))}
            </div>
          ))}
        </div>
      </div>
      {centeringReserve ? (
        <div
          data-gallery-centering
          className="shrink"
          style={{ height: `clamp(0px, calc(${centeringReserve} - 4rem), ${Math.max(0, place.hauteur - hauteurDesRangees)}px)` }}
        />
      ) : null}
    </div>
  );
}
