// The pure parts of the two title layouts: what a centred title changes in the header and in
// the content under it.
import { cloneElement, isValidElement, type CSSProperties, type ReactNode } from "react";

import { classes } from "./classes";

export const CLASSES_DE_L_EN_TETE_CENTRE = "pt-0 pb-6";
export const RESERVE_BASSE_PAR_DEFAUT = "calc(1.5rem + 52px + 12px)";

const CLASSES_RETIREES = new Set(["flex-1", "min-h-full", "h-full"]);
const CLES_RETIREES = ["flex", "minHeight", "overflow", "overflowY", "paddingBottom"] as const;

/** A screen's header with the centred title's classes (and, for form screens, no logo room). */
export function enTeteCentre(entete: ReactNode, sansLeLogo: boolean): ReactNode {
  if (!isValidElement<{ className?: string; sousLeLogo?: boolean }>(entete)) return entete;
  return cloneElement(entete, {
    className: classes(entete.props.className, CLASSES_DE_L_EN_TETE_CENTRE),
    ...(sansLeLogo ? { sousLeLogo: false } : {}),
  });
}

export function enTeteAUnSousTitre(entete: ReactNode): boolean {
  if (!isValidElement<{ subtitle?: unknown }>(entete)) return false;
  const sousTitre = entete.props.subtitle;
  return typeof sousTitre === "string" ? sousTitre !== "" : sousTitre !== undefined && sousTitre !== null && sousTitre !== false;
}

/** The content of a centred form screen: it takes its own height inside the centred block. */
export function contenuCentre(className: string | undefined, style: CSSProperties | undefined): { className: string; style: CSSProperties } {
  const gardees = (className ?? "").split(/\s+/).filter((c) => c !== "" && !CLASSES_RETIREES.has(c));
  const propre: CSSProperties = { ...style };
  for (const cle of CLES_RETIREES) delete propre[cle];
  return { className: classes(gardees, "w-full"), style: propre };
}
