// A refused entry shakes for 600 ms.
import { useCallback, useEffect, useRef, useState } from "react";

export const DUREE_DE_LA_SECOUSSE_MS = 600;

export function useSecousse(apres?: () => void): [boolean, () => void] {
  const [secoue, setSecoue] = useState(false);
  const minuterie = useRef<ReturnType<typeof setTimeout> | null>(null);
  const suite = useRef(apres);
  useEffect(() => {
    suite.current = apres;
  });
  useEffect(() => () => {
    if (minuterie.current) clearTimeout(minuterie.current);
  }, []);
  const secouer = useCallback(() => {
    if (minuterie.current) clearTimeout(minuterie.current);
    setSecoue(true);
    minuterie.current = setTimeout(() => {
      setSecoue(false);
      suite.current?.();
    }, DUREE_DE_LA_SECOUSSE_MS);
  }, []);
  return [secoue, secouer];
}
