// The event's background: a video that gives way to its still image on weak hardware, or the
// image alone.
import { useEffect, useRef, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { apiClient } from "@pelmorane/port-moteur";

import { estUnObjet } from "../../moteur/configuration/configurationActive";
import {
  Echantillonneur,
  SEUILS,
  apresLaBatterie,
  apresUnEchantillon,
  echantillonDegrade,
  lireLeModeDuFond,
  phaseInitiale,
  type EtatDuFond,
  type ModeDuFond,
} from "./echantillonnage";

export const CLE_DU_MODE_DU_FOND = ["settings", "preferences", "background_video_mode"] as const;

async function lireLeModeDesPreferences(): Promise<ModeDuFond> {
  const { data } = await apiClient.get<unknown>("/settings/preferences");
  return lireLeModeDuFond(estUnObjet(data) && estUnObjet(data.ui_preferences) ? data.ui_preferences.background_video_mode : undefined);
}

/** The operator's choice; "auto" until known, and when the engine cannot say. */
export function useModeDuFond(): ModeDuFond {
  const { data } = useQuery({ queryKey: CLE_DU_MODE_DU_FOND, queryFn: lireLeModeDesPreferences, staleTime: 60_000, retry: 1 });
  return data ?? "auto";
}

interface Batterie {
  charging: boolean;
  level: number;
  addEventListener(type: string, rappel: () => void): void;
  removeEventListener(type: string, rappel: () => void): void;
}

/** On battery: the browser tells it and the charger is out. Without the interface, on mains. */
function useBatterie(): { surBatterie: boolean; enCharge: boolean } {
  const [etat, setEtat] = useState({ surBatterie: false, enCharge: true });
  useEffect(() => {
    const navigateur = navigator as Navigator & { getBattery?: () => Promise<Batterie> };
    if (typeof navigateur.getBattery !== "function") return;
    let batterie: Batterie | null = null;
    let fini = false;
    const suivre = () => {
      if (batterie && !fini) setEtat({ surBatterie: !batterie.charging, enCharge: batterie.charging });
    };
    navigateur.getBattery().then(
      (b) => {
        if (fini) return;
        batterie = b;
        suivre();
        b.addEventListener("chargingchange", suivre);
        b.addEventListener("levelchange", suivre);
      },
      () => {
        // No battery information: counted as on mains.
      },
    );
    return () => {
      fini = true;
      batterie?.removeEventListener("chargingchange", suivre);
      batterie?.removeEventListener("levelchange", suivre);
    };
  }, []);
  return etat;
}

type VideoAvecImages = HTMLVideoElement & {
  requestVideoFrameCallback?: (rappel: (maintenant: number, meta: { mediaTime: number }) => void) => number;
  cancelVideoFrameCallback?: (id: number) => void;
};

/** Samples the playback every 500 ms while the video plays, and hands each verdict on. */
function useSurveillanceDeLaLecture(
  video: VideoAvecImages | null,
  actif: boolean,
  surBatterie: boolean,
  surEchantillon: (degrade: boolean, maintenant: number) => void,
) {
  const rappel = useRef(surEchantillon);
  useEffect(() => {
    rappel.current = surEchantillon;
  });
  useEffect(() => {
    if (!video || !actif || typeof video.requestVideoFrameCallback !== "function") return;
    const echantillonneur = new Echantillonneur(performance.now());
    let id = 0;
    const suivre = (maintenant: number, meta: { mediaTime: number }) => {
      echantillonneur.image(maintenant, meta.mediaTime);
      id = video.requestVideoFrameCallback?.(suivre) ?? 0;
    };
    id = video.requestVideoFrameCallback(suivre);
    const surLecture = () => echantillonneur.lecture(performance.now());
    video.addEventListener("playing", surLecture);
    const intervalle = setInterval(() => {
      if (video.paused || video.ended || video.readyState < HTMLMediaElement.HAVE_FUTURE_DATA) return;
      const qualite = video.getVideoPlaybackQuality?.();
      const maintenant = performance.now();
      const echantillon = echantillonneur.echantillon(
        maintenant,
        qualite ? { perdues: qualite.droppedVideoFrames, total: qualite.totalVideoFrames } : null,
      );
      rappel.current(echantillonDegrade(echantillon, surBatterie), maintenant);
    }, SEUILS.periodeMs);
    return () => {
      clearInterval(intervalle);
      video.removeEventListener("playing", surLecture);
      video.cancelVideoFrameCallback?.(id);
    };
  }, [video, actif, surBatterie]);
}

export interface BackgroundMediaProps {
  backgroundVideo?: string | null;
  backgroundImage?: string | null;
  onLecture?: (enLecture: boolean) => void;
  opacite?: number;
}

export function BackgroundMedia({ backgroundVideo, backgroundImage, onLecture, opacite = 1 }: BackgroundMediaProps) {
  const mode = useModeDuFond();
  const { surBatterie, enCharge } = useBatterie();
  const [suivi, setSuivi] = useState<{ mode: ModeDuFond; etat: EtatDuFond }>(() => ({ mode, etat: phaseInitiale(mode) }));
  const [videoEnEchec, setVideoEnEchec] = useState<string | null>(null);
  const [video, setVideo] = useState<VideoAvecImages | null>(null);

  // A new mode starts again from its initial phase; a charger plugged in after a fall-back
  // on battery brings the video back.
  let etat = suivi.etat;
  if (suivi.mode !== mode) etat = phaseInitiale(mode);
  etat = apresLaBatterie(etat, mode, enCharge);
  if (suivi.mode !== mode || etat !== suivi.etat) setSuivi({ mode, etat });

  const videoMontree = Boolean(backgroundVideo) && videoEnEchec !== backgroundVideo && etat.phase === "video";

  useSurveillanceDeLaLecture(video, videoMontree && mode === "auto", surBatterie, (degrade, maintenant) => {
    setSuivi((s) => ({ ...s, etat: apresUnEchantillon(s.etat, s.mode, degrade, maintenant, surBatterie) }));
  });

  const phasePrecedente = useRef(etat.phase);
  useEffect(() => {
    if (phasePrecedente.current === etat.phase) return;
    phasePrecedente.current = etat.phase;
    console.log(
      `[BackgroundMedia] fond → ${etat.phase === "video" ? "vidéo" : "image"} (mode=${mode}, batterie=${surBatterie ? "oui" : "non"})`,
    );
  }, [etat.phase, mode, surBatterie]);

  const rappelDeLecture = useRef(onLecture);
  useEffect(() => {
    rappelDeLecture.current = onLecture;
  });
  useEffect(() => {
    rappelDeLecture.current?.(videoMontree);
  }, [videoMontree]);

  const couvrir = { position: "absolute", inset: 0, width: "100%", height: "100%", objectFit: "cover", objectPosition: "center" } as const;
  return (
    <div className="cadre-du-booth__fond" style={{ position: "absolute", inset: 0, opacity: opacite, pointerEvents: "none" }} aria-hidden="true">
      {videoMontree && backgroundVideo ? (
        <video
          key={backgroundVideo}
          ref={setVideo}
          data-testid="fond-video"
          src={backgroundVideo}
          poster={backgroundImage ?? undefined}
          muted
          loop
          autoPlay
          playsInline
          preload="auto"
          disablePictureInPicture
          disableRemotePlayback
          style={couvrir}
          onError={() => {
            console.warn("[BackgroundMedia] Erreur chargement vidéo:", backgroundVideo);
            setVideoEnEchec(backgroundVideo);
          }}
        />
      ) : backgroundImage ? (
        <img data-testid="fond-image" src={backgroundImage} alt="" draggable={false} style={couvrir} />
      ) : null}
    </div>
  );
}
