// A dialog that closes itself when nobody touches it: give it the returned ref, and `fermer`
// runs after 60 s without a pointer or key event inside its dialog (its overlay included).
import { useEffect, useRef, useState } from "react";

export const DELAI_SANS_GESTE_MS = 60_000;

const GESTES = ["pointerdown", "pointermove", "pointerup", "keydown", "wheel"] as const;

export function useFermetureSansGeste(actif: boolean, fermer: () => void) {
  const [element, setElement] = useState<HTMLElement | null>(null);
  const fermeture = useRef(fermer);
  useEffect(() => {
    fermeture.current = fermer;
  });

  useEffect(() => {
    if (!actif) return;
    let minuterie: ReturnType<typeof setTimeout> | undefined;
    const relancer = () => {
      clearTimeout(minuterie);
      minuterie = setTimeout(() => {
        console.log("[VerrouDeSortie] dialogue fermé après 60 s sans geste");
        fermeture.current();
      }, DELAI_SANS_GESTE_MS);
    };
    const surGeste = (e: Event) => {
      const zone = element?.closest(".modal-overlay") ?? element;
      if (zone && e.target instanceof Node && zone.contains(e.target)) relancer();
    };
    relancer();
    for (const geste of GESTES) document.addEventListener(geste, surGeste, true);
    return () => {
      clearTimeout(minuterie);
      for (const geste of GESTES) document.removeEventListener(geste, surGeste, true);
    };
  }, [actif, element]);

  return setElement;
}
