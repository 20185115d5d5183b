// The camera's live picture, drawn on a canvas from the live-view store's frames, with a
// status dot and covers that say when the camera is loading or lost.
import { useEffect, useEffectEvent, useRef, useState } from "react";
import { CameraOff } from "lucide-react";
import { useShallow } from "zustand/shallow";

import { useSystemTexts } from "../../socle/textes/useSystemTexts";
import { AfficheurDuDirect } from "./afficheur";
import { etatDeLAffichage } from "./etatDeLAffichage";
import { estUnQuartDeTour } from "./geometrie";
import { useLiveViewStore } from "./liveViewStore";
import "./vueEnDirect.css";

export interface LiveViewProps {
  mirror?: boolean;
  className?: string;
  accentColor?: string;
  textColor?: string;
  backgroundColor?: string;
  /** Width / height the frames should have (16/9 for the HD video modes); none otherwise. */
  expectedAspectRatio?: number | null;
  /** A new value re-arms the aspect check. */
  armingKey?: number;
}

function Roue({ couleur, petite = false }: { couleur: string; petite?: boolean }) {
  return (
    <span
      className={petite ? "vue-en-direct__roue vue-en-direct__roue--petite" : "vue-en-direct__roue"}
      style={{ borderColor: couleur, borderTopColor: "transparent" }}
      aria-hidden="true"
    />
  );
}

export function LiveView({
  mirror = true,
  className,
  accentColor = "#8b5cf6",
  textColor = "#FFFFFF",
  backgroundColor = "#000000",
  expectedAspectRatio = null,
  armingKey = 0,
}: LiveViewProps) {
  const toile = useRef<HTMLCanvasElement>(null);
  const afficheur = useRef<AfficheurDuDirect | null>(null);
  const [imageMontree, setImageMontree] = useState(false);
  const [porteArmee, setPorteArmee] = useState(false);
  const { isStreaming, cameraStatus, cameraErrorCode, aspectRatio, orientation, streamingWanted } = useLiveViewStore(
    useShallow((s) => ({
      isStreaming: s.isStreaming,
      cameraStatus: s.cameraStatus,
      cameraErrorCode: s.cameraErrorCode,
      aspectRatio: s.aspectRatio,
      orientation: s.orientation,
      streamingWanted: s.streamingWanted,
    })),
  );
  const t = useSystemTexts("boothSystem");

  // In this order on mount: the drawer, its first arming, then the frames (the store's last
  // one at once), so that a frame already there is not hidden by the arming.
  useEffect(() => {
    if (!toile.current) return;
    const nouveau = new AfficheurDuDirect({
      toile: toile.current,
      store: useLiveViewStore,
      surAffichage: setImageMontree,
      surPorte: setPorteArmee,
    });
    afficheur.current = nouveau;
    return () => {
      nouveau.fermer();
      afficheur.current = null;
    };
  }, []);

  useEffect(() => {
    afficheur.current?.armer({ cle: armingKey, ratioAttendu: expectedAspectRatio, orientation });
  }, [armingKey, expectedAspectRatio, orientation]);

  const direQueLImageEstLa = useEffectEvent(() => {
    if (expectedAspectRatio == null) console.log("[LiveView] Frame déjà disponible dans le store, affichage immédiat");
  });
  useEffect(() => {
    const { connect, subscribeToFrames, lastFrame } = useLiveViewStore.getState();
    connect();
    if (lastFrame !== null) direQueLImageEstLa();
    return subscribeToFrames((trame) => afficheur.current?.recevoir(trame));
  }, []);

  useEffect(() => {
    if (!streamingWanted) afficheur.current?.arreter();
  }, [streamingWanted]);

  const { point, chargement, erreur } = etatDeLAffichage({ isStreaming, cameraStatus, cameraErrorCode, imageMontree });
  const ratioAttendu =
    porteArmee && expectedAspectRatio != null
      ? estUnQuartDeTour(orientation)
        ? 1 / expectedAspectRatio
        : expectedAspectRatio
      : null;
  const classes = ["vue-en-direct", className].filter(Boolean).join(" ");

  return (
    <div
      className={classes}
      data-testid="vue-en-direct"
      data-etat={point}
      style={{
        aspectRatio: String(ratioAttendu ?? aspectRatio ?? 16 / 9),
        background: porteArmee ? "transparent" : backgroundColor,
      }}
    >
      <canvas
        ref={toile}
        className={[
          "vue-en-direct__toile",
          imageMontree && "vue-en-direct__toile--montree",
          mirror && "vue-en-direct__toile--miroir",
        ]
          .filter(Boolean)
          .join(" ")}
        data-testid="vue-en-direct-toile"
      />
      <div className="vue-en-direct__bordure" style={{ borderColor: textColor }} />
      <div className={`vue-en-direct__point vue-en-direct__point--${point}`} data-testid="vue-en-direct-point" />
      {chargement && (
        <div className="vue-en-direct__voile" data-testid="vue-en-direct-chargement">
          <Roue couleur={accentColor} />
        </div>
      )}
      {erreur && (
        <div className="vue-en-direct__voile" style={{ color: textColor }} data-testid="vue-en-direct-panne">
          <CameraOff size={56} color={accentColor} aria-hidden="true" />
          <p className="vue-en-direct__texte">{erreur === "enPanne" ? t("camera.enPanne") : t("camera.disconnected")}</p>
          {erreur === "deconnectee" && (
            <div className="vue-en-direct__reconnexion">
              <Roue couleur={textColor} petite />
              {t("camera.reconnecting")}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
