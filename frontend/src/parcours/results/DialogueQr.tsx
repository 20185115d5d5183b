// The results screen's QR dialog: the guest's own download code and, when the event has one,
// its gallery with the access code.
import { useId, useMemo } from "react";

import { useSystemTexts } from "../../socle/textes/useSystemTexts";
import { cheminDesModules, modulesDuCode } from "../cadre/CodeQr";
import { avecAlpha } from "../kit/avecAlpha";
import { BoothButton } from "../kit/BoothButton";
import { codeDeLaGalerie } from "./boutons";

function GrandQr({ url, bordure, testId }: { url: string; bordure: string; testId: string }) {
  const modules = useMemo(() => modulesDuCode(url), [url]);
  if (!modules) return null;
  const cote = modules.length;
  return (
    <div data-testid={testId} style={{ display: "inline-block", lineHeight: 0, background: "#FFFFFF", border: `2px solid ${bordure}`, borderRadius: 16, padding: 12 }}>
      <svg role="img" aria-label={url} width={320} height={320} viewBox={`0 0 ${cote} ${cote}`} shapeRendering="crispEdges">
        <rect width={cote} height={cote} fill="#FFFFFF" />
        <path d={cheminDesModules(modules)} fill="#000000" />
      </svg>
    </div>
  );
}

export interface DialogueQrProps {
  personnel: string | null;
  galerie: { url: string; code: string | null } | null;
  titre: string;
  sousTitre: string;
  fermer: string;
  onClose: () => void;
  accentColor: string;
  textColor: string;
  backgroundColor: string;
}

export function DialogueQr({ personnel, galerie, titre, sousTitre, fermer, onClose, accentColor, textColor, backgroundColor }: DialogueQrProps) {
  const t = useSystemTexts("boothSystem");
  const deux = personnel !== null && galerie !== null;
  const idDuTitre = useId();
  return (
    <div role="dialog" aria-modal="true" aria-labelledby={idDuTitre} data-testid="dialogue-qr" className="fixed inset-0 z-50 flex flex-col items-center justify-center gap-8 p-8 text-center" style={{ background: backgroundColor, color: textColor }}>
      <h2 id={idDuTitre} className="text-3xl font-semibold">{galerie ? t(deux ? "results.galleryQr.scanTitle" : "results.galleryQr.title") : titre}</h2>
      <div className="flex flex-wrap items-start justify-center gap-12">
        {personnel ? (
          <div className="flex flex-col items-center gap-3">
            {galerie ? <h3 className="text-xl font-semibold">{t("results.galleryQr.personalTitle")}</h3> : null}
            <GrandQr url={personnel} bordure={galerie ? accentColor : "#FFFFFF"} testId="qr-personnel" />
            {galerie ? <p style={{ color: avecAlpha(textColor, 0.7) }}>{t("results.galleryQr.personalSubtitle")}</p> : sousTitre ? <p style={{ color: avecAlpha(textColor, 0.7) }}>{sousTitre}</p> : null}
          </div>
        ) : null}
        {galerie ? (
          <div className="flex flex-col items-center gap-3">
            {deux ? <h3 className="text-xl font-semibold">{t("results.galleryQr.title")}</h3> : null}
            <GrandQr url={galerie.url} bordure="#FFFFFF" testId="qr-galerie" />
            {galerie.code ? (
              <div className="flex flex-col items-center gap-1">
                <span style={{ color: avecAlpha(textColor, 0.7) }}>{t("results.galleryQr.code")}</span>
                <span className="font-mono tracking-widest" style={{ fontSize: "2.25rem" }} data-testid="code-de-la-galerie">
                  {codeDeLaGalerie(galerie.code)}
                </span>
              </div>
            ) : (
              <p style={{ color: avecAlpha(textColor, 0.7) }}>{t("results.galleryQr.subtitle")}</p>
            )}
          </div>
        ) : null}
      </div>
      <BoothButton data-testid="fermer-le-qr" variant="ghost" accentColor={accentColor} textColor={textColor} onClick={onClose}>
        {fermer}
      </BoothButton>
    </div>
  );
}
