// The layout of the form screens: title, sub-header and content in flow, or gathered into one
// centred block between the logo's room and the bottom reserve.
import type { CSSProperties, ReactNode } from "react";

import { usePositionDuTitre } from "../cadre/contextes";
import { contenuCentre, enTeteCentre, RESERVE_BASSE_PAR_DEFAUT } from "./dispositions";
import { RESERVE_DU_LOGO } from "./mesures";

export interface TitreEtContenuProps {
  titlePosition?: string | null;
  entete: ReactNode;
  sousLEnTete?: ReactNode;
  children: ReactNode;
  className?: string;
  style?: CSSProperties;
  testId?: string;
  reserveBasse?: string;
  defilement?: (contenu: ReactNode) => ReactNode;
}

export function TitreEtContenu({
  titlePosition,
  entete,
  sousLEnTete,
  children,
  className,
  style,
  testId,
  reserveBasse = RESERVE_BASSE_PAR_DEFAUT,
  defilement,
}: TitreEtContenuProps) {
  // Without the screen's own position, the frame's default decides.
  const duCadre = usePositionDuTitre();
  const position = titlePosition ?? duCadre;
  if (position !== "center") {
    const contenu = (
      <div className={className} style={style} data-testid={testId}>
        {children}
      </div>
    );
    return (
      <>
        {entete}
        {sousLEnTete}
        {defilement ? defilement(contenu) : contenu}
      </>
    );
  }
  const centre = contenuCentre(className, style);
  const contenu = (
    <div className={centre.className} style={centre.style} data-testid={testId}>
      {children}
    </div>
  );
  return (
    <div
      data-testid="zone-du-titre-centre"
      className="flex min-h-0 w-full flex-1 flex-col items-center justify-center"
      style={{ paddingTop: RESERVE_DU_LOGO, paddingBottom: reserveBasse }}
    >
      <div data-testid="bloc-du-titre-centre" className="flex w-full flex-col items-center">
        {enTeteCentre(entete, true)}
        {sousLEnTete}
        {defilement ? defilement(contenu) : contenu}
      </div>
    </div>
  );
}
