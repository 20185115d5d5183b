// Whether a scrolling row overflows and which way it can still scroll, measured again on
// scroll and on every size change of the row or its container.
import { useEffect, useState } from "react";

export interface Debordement {
  deborde: boolean;
  aGauche: boolean;
  aDroite: boolean;
}

const AUCUN: Debordement = { deborde: false, aGauche: false, aDroite: false };

export function mesurerLeDebordement(l: { scrollWidth: number; clientWidth: number; scrollLeft: number }): Debordement {
  const exces = l.scrollWidth - l.clientWidth;
  if (exces <= 1) return AUCUN;
  return { deborde: true, aGauche: l.scrollLeft > 1, aDroite: exces - l.scrollLeft > 1 };
}

export function useDebordement(rangee: HTMLElement | null, contenu: unknown) {
  const [etat, setEtat] = useState<Debordement>(AUCUN);

  useEffect(() => {
    if (!rangee) return;
    const mesurer = () => {
      const nouveau = mesurerLeDebordement(rangee);
      setEtat((ancien) =>
        ancien.deborde === nouveau.deborde && ancien.aGauche === nouveau.aGauche && ancien.aDroite === nouveau.aDroite
          ? ancien
          : nouveau,
      );
    };
    const observateur = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(mesurer);
    observateur?.observe(rangee);
    if (rangee.parentElement) observateur?.observe(rangee.parentElement);
    rangee.addEventListener("scroll", mesurer, { passive: true });
    const premiere = requestAnimationFrame(mesurer);
    return () => {
      cancelAnimationFrame(premiere);
      observateur?.disconnect();
      rangee.removeEventListener("scroll", mesurer);
    };
  }, [rangee, contenu]);

  /** Scrolls smoothly by 80 % of the row's visible width. */
  const defiler = (sens: -1 | 1) => rangee?.scrollBy({ left: sens * rangee.clientWidth * 0.8, behavior: "smooth" });

  return { ...etat, defiler };
}
