// An overlay picture (a mask's frame) laid over its container, never in the way of touches.
import { useState } from "react";

export function CadreDeSuperposition({ adresse, plan = 1 }: { adresse: string | null | undefined; plan?: number }) {
  // An address that failed is not tried again while it stays the same.
  const [echouee, setEchouee] = useState<string | null>(null);
  if (typeof adresse !== "string" || adresse.trim() === "" || adresse === echouee) return null;
  return (
    <img
      data-testid="cadre-de-superposition"
      src={adresse}
      alt=""
      draggable={false}
      onError={() => setEchouee(adresse)}
      className="pointer-events-none absolute inset-0 h-full w-full select-none"
      style={{ zIndex: plan }}
    />
  );
}
