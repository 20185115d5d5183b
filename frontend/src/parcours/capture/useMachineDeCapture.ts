// The capture machine of one visit of the screen, wired to the engine, the session, the
// live view, the navigation, the sounds and the music.
import { useEffect, useState, useSyncExternalStore } from "react";
import { api, adresseDuMedia, ORIGINE_WS_DU_MOTEUR, VERSION_DE_LA_PAGE } from "@pelmorane/port-moteur";

import { useSystemTexts } from "../../socle/textes/useSystemTexts";
import { useLiveViewStore } from "../../moteur/direct/liveViewStore";
import { demanderLEcranSuivant } from "../../moteur/navigation/ecranSuivant";
import { useBoothNavigation } from "../../moteur/navigation/useBoothNavigation";
import { useSessionStore } from "../../moteur/sessionStore";
import type { SocketDeProgression } from "./assemblage";
import { MachineDeCapture, type DependancesDeLaMachine } from "./machineDeCapture";
import { adresseDeLaMusique, creerLaMusique } from "./musiquePendantLaPrise";
import { demandeUnePreparation, lireLesReglages } from "./phases";
import { useSonsDeLaPrise } from "./sonsDeLaPrise";
import { texteDErreurDeCapture } from "./texteDErreurDeCapture";

export type Traduire = (cle: string, valeurs?: Record<string, unknown>) => string;

interface Entrees {
  options: Readonly<Record<string, unknown>>;
  assets: Readonly<Record<string, unknown>>;
  optionsDeLApercu: Readonly<Record<string, unknown>>;
  texteDeLEchecDePrise: string | undefined;
}

function ouvrirLaSocket(job: string): SocketDeProgression {
  return new WebSocket(`${ORIGINE_WS_DU_MOTEUR}/ws/generation/${encodeURIComponent(job)}`) as unknown as SocketDeProgression;
}

interface Courant {
  navigation: ReturnType<typeof useBoothNavigation>;
  t: Traduire;
  sons: ReturnType<typeof useSonsDeLaPrise>;
  texteDeLEchecDePrise: string | undefined;
}

class Relais {
  constructor(public current: Courant) {}
  poser(valeur: Courant) {
    this.current = valeur;
  }
}

export function useMachineDeCapture({ options, assets, optionsDeLApercu, texteDeLEchecDePrise }: Entrees) {
  const navigation = useBoothNavigation();
  const t = useSystemTexts("captureScreen") as unknown as Traduire;
  const sons = useSonsDeLaPrise(assets);
  // The mode of the visit: a change of the store during the capture does not change it.
  const [mode] = useState(() => useSessionStore.getState().captureMode);

  // What changes between renders is read through a relay, so the machine stays one.
  const [relais] = useState(() => new Relais({ navigation, t, sons, texteDeLEchecDePrise }));
  useEffect(() => relais.poser({ navigation, t, sons, texteDeLEchecDePrise }), [relais, navigation, t, sons, texteDeLEchecDePrise]);
  const courant = relais;

  const [machine] = useState(() => {
    const session = useSessionStore.getState();
    const musique = creerLaMusique(adresseDeLaMusique(options, mode));
    const deps: DependancesDeLaMachine = {
      mode,
      reglages: lireLesReglages(options, mode, optionsDeLApercu),
      api: {
        sequenceStart: () => api.capture.sequenceStart(),
        takePhoto: (marques) => api.capture.takePhoto(marques),
        retakeLast: () => api.capture.retakeLast(),
        videoPrepare: () => api.capture.videoPrepare(),
        videoUnprepare: () => api.capture.videoUnprepare(),
        videoStart: () => api.capture.videoStart(),
        videoStop: () => api.capture.videoStop(),
        validate: () => api.capture.validate(),
        ecranApresLApercu: () => demanderLEcranSuivant("preview", "next"),
        etatDeLaCamera: () => api.camera.getStatus(),
      },
      texteDErreur: (erreur, repli) => texteDErreurDeCapture(erreur, courant.current.t, repli),
      texte: (cle) => courant.current.t(cle),
      get texteDeLEchecDePrise() {
        return courant.current.texteDeLEchecDePrise ?? courant.current.t("errors.captureFailed");
      },
      sons: { decompte: () => courant.current.sons.decompte(), declencheur: () => courant.current.sons.declencheur() },
      musique,
      navigation: {
        goNext: () => courant.current.navigation.goNext(),
        goToIdle: () => courant.current.navigation.goToIdle(),
        goTo: (ecran) => courant.current.navigation.goTo(ecran),
      },
      session: {
        setCapturedPhotoUrl: session.setCapturedPhotoUrl,
        setPrisesDeLaSerie: session.setPrisesDeLaSerie,
        setCurrentJobId: session.setCurrentJobId,
        setIncrustation: session.setIncrustation,
      },
      adresseDuMedia,
      assemblage: {
        assembler: (m) => api.capture.assemble(m, VERSION_DE_LA_PAGE),
        lireLEtat: (job) => api.generation.getStatus(job),
        lireLeResultat: (job) => api.generation.getResult(job),
        ouvrirLaSocket,
      },
    };
    return new MachineDeCapture(deps);
  });

  const etat = useSyncExternalStore(machine.abonner, machine.lire);

  useEffect(() => {
    machine.entrer();
    return () => machine.quitter();
  }, [machine]);

  // A lost camera abandons the running recording.
  const statutDeLaCamera = useLiveViewStore((e) => e.cameraStatus);
  useEffect(() => machine.etatDeLaCamera(statutDeLaCamera), [machine, statutDeLaCamera]);

  // The live view hides while the waiting page shows, and while the HD camera is not ready.
  const cachee = etat.attenteVisible || (demandeUnePreparation(mode) && etat.preparation !== "ready");
  const cacher = useLiveViewStore((e) => e.setHiddenByCapture);
  useEffect(() => cacher(cachee), [cacher, cachee]);
  useEffect(() => () => cacher(false), [cacher]);

  // The journey's inactivity timer waits while the guest is busy being photographed.
  const { suspendTimeout } = navigation;
  const occupe = !(etat.phase === "ready" || etat.phase === "error") || etat.attenteVisible;
  useEffect(() => {
    suspendTimeout(occupe);
    return () => suspendTimeout(false);
  }, [suspendTimeout, occupe]);

  return { machine, etat, mode, reglages: machine.reglages, t };
}
