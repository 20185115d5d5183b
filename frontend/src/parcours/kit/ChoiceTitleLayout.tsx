// The layout of the choice screens: title at the top with the content centred under it, or
// title and content centred together as one block.
import type { ReactNode } from "react";

import { enTeteAUnSousTitre, enTeteCentre } from "./dispositions";
import { reserveDuTitre } from "./mesures";

export interface ChoiceTitleLayoutProps {
  titlePosition?: string | null;
  header: ReactNode;
  notice?: ReactNode;
  children: ReactNode;
  /** The screen's own scrolling container around the content. */
  scrollArea?: (contenu: ReactNode) => ReactNode;
  centerReserve?: string | number;
}

export function ChoiceTitleLayout({ titlePosition, header, notice, children, scrollArea, centerReserve = 0 }: ChoiceTitleLayoutProps) {
  const contenu = scrollArea ? scrollArea(children) : children;
  if (titlePosition === "center")
    return (
      <div className="flex h-full w-full flex-col items-center justify-center" data-testid="disposition-du-choix" data-position="center">
        <div data-entete-du-bloc="" className="w-full">
          {enTeteCentre(header, false)}
          {notice}
        </div>
        {contenu}
        <div aria-hidden="true" className="shrink" style={{ height: centerReserve, minHeight: 0 }} />
      </div>
    );
  return (
    <div className="flex h-full w-full flex-col" data-testid="disposition-du-choix" data-position="top">
      {header}
      {notice}
      <div className="flex min-h-0 flex-1 items-center justify-center" style={{ paddingBottom: reserveDuTitre(enTeteAUnSousTitre(header)) }}>
        {contenu}
      </div>
    </div>
  );
}
