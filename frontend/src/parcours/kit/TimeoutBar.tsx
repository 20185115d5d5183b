// A bar that empties over the screen's time-out. Time is read from the wall clock at each
// animation frame, so slow frames never lengthen a time-out; any touch restarts it.
import { useEffect, useEffectEvent, useRef, useState } from "react";

import { avecAlpha } from "./avecAlpha";
import { classes } from "./classes";
import { couleurDuRemplissage, partRestante, ROUGE_DU_TEMPS, tempsEnRouge, texteDuTemps } from "./minuterie";

const EVENEMENTS_DE_RELANCE = ["touchstart", "click", "keydown"] as const;
const HAUTEURS = { thin: 2, normal: 4, thick: 8 } as const;

export interface TimeoutBarProps {
  duration: number;
  onTimeout?: () => void;
  onTick?: (secondesRestantes: number) => void;
  position?: "top" | "bottom" | "inline";
  height?: keyof typeof HAUTEURS;
  showTime?: boolean;
  color?: string;
  disabled?: boolean;
  paused?: boolean;
  accentColor?: string;
  textColor?: string;
  className?: string;
}

export function TimeoutBar({
  duration,
  onTimeout,
  onTick,
  position = "top",
  height = "normal",
  showTime = false,
  color,
  disabled = false,
  paused = false,
  accentColor = "#8b5cf6",
  textColor = "#FFFFFF",
  className,
}: TimeoutBarProps) {
  const actif = !disabled && duration > 0;
  const [restant, setRestant] = useState(duration);
  const debut = useRef(0);
  const finir = useEffectEvent(() => onTimeout?.());
  const ticToc = useEffectEvent((secondes: number) => onTick?.(secondes));

  useEffect(() => {
    if (!actif || paused) return;
    let fini = false;
    let image = 0;
    let dernierTic: number | null = null;
    const repartir = () => {
      debut.current = Date.now();
    };
    repartir();
    const avancer = () => {
      if (fini) return;
      const reste = Math.max(0, duration - (Date.now() - debut.current) / 1000);
      setRestant(reste);
      const entier = Math.ceil(reste);
      if (entier !== dernierTic) {
        dernierTic = entier;
        ticToc(entier);
      }
      if (reste <= 0) {
        fini = true;
        finir();
        return;
      }
      image = requestAnimationFrame(avancer);
    };
    image = requestAnimationFrame(avancer);
    for (const nom of EVENEMENTS_DE_RELANCE) window.addEventListener(nom, repartir, { capture: true, passive: true });
    return () => {
      fini = true;
      cancelAnimationFrame(image);
      for (const nom of EVENEMENTS_DE_RELANCE) window.removeEventListener(nom, repartir, { capture: true });
    };
  }, [actif, paused, duration]);

  if (!actif) return null;
  const rouge = tempsEnRouge(restant);
  return (
    <div
      data-testid="barre-du-delai"
      className={classes(
        "flex items-center gap-2",
        position === "top" && "fixed inset-x-0 top-0 z-50",
        position === "bottom" && "fixed inset-x-0 bottom-0 z-50",
        className,
      )}
    >
      <div className="relative flex-1 overflow-hidden" style={{ height: HAUTEURS[height], background: "rgba(255, 255, 255, 0.1)", minWidth: 60 }}>
        <div
          data-testid="remplissage-du-delai"
          className="absolute inset-y-0 left-0 transition-[width] duration-100 ease-linear"
          style={{ width: `${partRestante(restant, duration)}%`, background: couleurDuRemplissage(restant, color ?? accentColor) }}
        />
      </div>
      {showTime ? (
        <span data-testid="temps-du-delai" className="font-mono text-sm tabular-nums" style={{ color: rouge ? ROUGE_DU_TEMPS : avecAlpha(textColor, 0.376) }}>
          {texteDuTemps(restant)}
        </span>
      ) : null}
    </div>
  );
}
