// The background video is the most expensive thing on the kiosk PC: it gives way to its still
// image once its playback stays poor for a while (sooner on battery). Here, what a sample of
// the playback is, when it counts as poor, and how the phase follows.

export type ModeDuFond = "auto" | "always_video" | "always_image";

export function lireLeModeDuFond(valeur: unknown): ModeDuFond {
  return valeur === "always_video" || valeur === "always_image" ? valeur : "auto";
}

export const SEUILS = {
  blocageSurSecteurMs: 1_000,
  blocageSurBatterieMs: 700,
  imagesParSecondeMinimum: 12,
  partPerdueMaximum: 0.25,
  dureeSurSecteurMs: 2_000,
  dureeSurBatterieMs: 1_200,
  facteurDeLaCadenceNative: 0.6,
  fenetreMs: 2_000,
  periodeMs: 500,
} as const;

export interface Echantillon {
  imagesParSeconde: number;
  /** Share of frames dropped since the previous sample, 0..1. */
  partPerdue: number;
  /** Since the last presented frame, or since playing began. */
  depuisLaDerniereImageMs: number;
  /** The video's own frame rate, when it could be measured. */
  cadenceNative: number | null;
}

export function echantillonDegrade(e: Echantillon, surBatterie: boolean): boolean {
  const natif = e.cadenceNative !== null && e.cadenceNative > 0 ? e.cadenceNative : null;
  const blocage = Math.max(surBatterie ? SEUILS.blocageSurBatterieMs : SEUILS.blocageSurSecteurMs, natif ? 2_500 / natif : 0);
  const minimum = natif ? Math.min(SEUILS.imagesParSecondeMinimum, SEUILS.facteurDeLaCadenceNative * natif) : SEUILS.imagesParSecondeMinimum;
  return e.depuisLaDerniereImageMs >= blocage || e.imagesParSeconde < minimum || e.partPerdue > SEUILS.partPerdueMaximum;
}

export interface EtatDuFond {
  phase: "video" | "image";
  degradedSince: number | null;
  fellBackOnBattery: boolean;
}

export function phaseInitiale(mode: ModeDuFond): EtatDuFond {
  return { phase: mode === "always_image" ? "image" : "video", degradedSince: null, fellBackOnBattery: false };
}

/** The phase after one sample of a playing video. */
export function apresUnEchantillon(
  etat: EtatDuFond,
  mode: ModeDuFond,
  degrade: boolean,
  maintenant: number,
  surBatterie: boolean,
): EtatDuFond {
  if (mode !== "auto") return phaseInitiale(mode);
  if (etat.phase !== "video") return etat;
  if (!degrade) return etat.degradedSince === null ? etat : { ...etat, degradedSince: null };
  if (etat.degradedSince === null) return { ...etat, degradedSince: maintenant };
  const duree = surBatterie ? SEUILS.dureeSurBatterieMs : SEUILS.dureeSurSecteurMs;
  if (maintenant - etat.degradedSince < duree) return etat;
  return { phase: "image", degradedSince: null, fellBackOnBattery: surBatterie };
}

/** A fall-back made on battery ends when the charger is plugged in; one made on mains stays. */
export function apresLaBatterie(etat: EtatDuFond, mode: ModeDuFond, enCharge: boolean): EtatDuFond {
  if (mode === "auto" && etat.phase === "image" && etat.fellBackOnBattery && enCharge)
    return { phase: "video", degradedSince: null, fellBackOnBattery: false };
  return etat;
}

/** Follows a video's presented frames and turns them into samples. */
export class Echantillonneur {
  private images: { instant: number; tempsDuMedia: number }[] = [];
  private debut: number;
  private perduesAvant = 0;
  private totalAvant = 0;

  constructor(debutDeLecture: number) {
    this.debut = debutDeLecture;
  }

  /** Playing (re)started: the wait for a first frame counts from now. */
  lecture(instant: number): void {
    this.debut = instant;
  }

  image(instant: number, tempsDuMedia: number): void {
    this.images.push({ instant, tempsDuMedia });
    const limite = instant - 2 * SEUILS.fenetreMs;
    while (this.images.length > 0 && (this.images[0]?.instant ?? 0) < limite) this.images.shift();
  }

  echantillon(maintenant: number, qualite: { perdues: number; total: number } | null): Echantillon {
    const dansLaFenetre = this.images.filter((i) => i.instant > maintenant - SEUILS.fenetreMs).length;
    let partPerdue = 0;
    if (qualite) {
      const total = qualite.total - this.totalAvant;
      if (total > 0) partPerdue = Math.min(1, Math.max(0, (qualite.perdues - this.perduesAvant) / total));
      this.perduesAvant = qualite.perdues;
      this.totalAvant = qualite.total;
    }
    const derniere = this.images[this.images.length - 1];
    let pas = Number.POSITIVE_INFINITY;
    for (let i = 1; i < this.images.length; i++) {
      const ecart = (this.images[i]?.tempsDuMedia ?? 0) - (this.images[i - 1]?.tempsDuMedia ?? 0);
      if (ecart > 0.001 && ecart < pas) pas = ecart;
    }
    return {
      imagesParSeconde: dansLaFenetre / (SEUILS.fenetreMs / 1_000),
      partPerdue,
      depuisLaDerniereImageMs: maintenant - Math.max(derniere?.instant ?? this.debut, this.debut),
      cadenceNative: Number.isFinite(pas) ? 1 / pas : null,
    };
  }
}
