// A vertical scroller with a drawn bar in the screen's accent instead of the native one,
// shown only while the content overflows.
import { useCallback, useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";

import { avecAlpha } from "./avecAlpha";
import { classes } from "./classes";

export const POUCE_MINIMAL = 30;

export interface MesuresDuDefilement {
  hauteurDuContenu: number;
  hauteurVisible: number;
  defilement: number;
  margeVerticale: number;
}

/** The thumb's height and offset within the track, or null when nothing overflows. */
export function pouceDeLaBarre({ hauteurDuContenu, hauteurVisible, defilement, margeVerticale }: MesuresDuDefilement) {
  if (!(hauteurDuContenu > hauteurVisible + 0.5) || !(hauteurVisible > 0)) return null;
  const piste = Math.max(0, hauteurVisible - 2 * margeVerticale);
  const hauteur = Math.min(piste, Math.max(POUCE_MINIMAL, (hauteurVisible / hauteurDuContenu) * hauteurVisible));
  const course = hauteurDuContenu - hauteurVisible;
  const part = Math.min(1, Math.max(0, defilement / course));
  return { piste, hauteur, haut: part * (piste - hauteur) };
}

export interface ScrollAreaProps {
  children: ReactNode;
  accentColor?: string;
  trackColor?: string;
  width?: number;
  borderRadius?: number;
  trackOpacity?: number;
  marginRight?: number;
  marginVertical?: number;
  autoHideDelay?: number;
  className?: string;
  style?: CSSProperties;
}

export function ScrollArea({
  children,
  accentColor = "#8b5cf6",
  trackColor,
  width = 6,
  borderRadius = 3,
  trackOpacity = 0.2,
  marginRight = 4,
  marginVertical = 8,
  autoHideDelay = 0,
  className,
  style,
}: ScrollAreaProps) {
  const defileur = useRef<HTMLDivElement>(null);
  const [pouce, setPouce] = useState<ReturnType<typeof pouceDeLaBarre>>(null);
  const [montree, setMontree] = useState(true);
  const minuterie = useRef<ReturnType<typeof setTimeout> | null>(null);

  const mesurer = useCallback(() => {
    const el = defileur.current;
    if (!el) return;
    setPouce(pouceDeLaBarre({ hauteurDuContenu: el.scrollHeight, hauteurVisible: el.clientHeight, defilement: el.scrollTop, margeVerticale: marginVertical }));
  }, [marginVertical]);

  const auDefilement = useCallback(() => {
    mesurer();
    if (autoHideDelay > 0) {
      setMontree(true);
      if (minuterie.current) clearTimeout(minuterie.current);
      minuterie.current = setTimeout(() => setMontree(false), autoHideDelay);
    }
  }, [mesurer, autoHideDelay]);

  useEffect(() => {
    const el = defileur.current;
    if (!el) return;
    mesurer();
    if (typeof ResizeObserver === "undefined") return;
    const observateur = new ResizeObserver(mesurer);
    const observerTout = () => {
      observateur.disconnect();
      observateur.observe(el);
      for (const enfant of el.children) {
        if (enfant instanceof HTMLStyleElement) continue;
        observateur.observe(enfant);
        for (const petit of enfant.children) if (!(petit instanceof HTMLStyleElement)) observateur.observe(petit);
      }
    };
    observerTout();
    // Children come and go with the content: observe the new ones too.
    const mutations = new MutationObserver(() => {
      observerTout();
      mesurer();
    });
    mutations.observe(el, { childList: true, subtree: true });
    return () => {
      observateur.disconnect();
      mutations.disconnect();
    };
  }, [mesurer]);

  useEffect(() => () => {
    if (minuterie.current) clearTimeout(minuterie.current);
  }, []);

  return (
    <div className={classes("relative min-h-0", className)} style={style} data-testid="zone-de-defilement">
      <div ref={defileur} onScroll={auDefilement} className="h-full overflow-y-auto supports-[scrollbar-width:none]:[scrollbar-width:none] [&::-webkit-scrollbar]:hidden">
        {children}
      </div>
      {pouce ? (
        <div
          aria-hidden="true"
          data-testid="barre-de-defilement"
          className="pointer-events-none absolute transition-opacity duration-300"
          style={{ right: marginRight, top: marginVertical, height: pouce.piste, width, opacity: montree ? 1 : 0 }}
        >
          <div className="absolute inset-0" style={{ background: trackColor ?? accentColor, opacity: trackOpacity, borderRadius }} />
          <div
            data-testid="pouce-de-defilement"
            className="absolute inset-x-0"
            style={{ top: pouce.haut, height: pouce.hauteur, background: accentColor, borderRadius, boxShadow: `0 0 10px ${avecAlpha(accentColor, 0.376)}` }}
          />
        </div>
      ) : null}
    </div>
  );
}
