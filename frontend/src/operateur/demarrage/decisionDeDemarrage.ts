// Where the kiosk starts: an offered update first (unless the operator starts in
// administration), then the start-up mode chosen in the back-office.

/** The start-up update check as the guard sees it. */
export type EtatDeLaMiseAJour = "aucune" | "en_cours" | "obligatoire";

export type EntreeDeLaDecision = {
  miseAJour: EtatDeLaMiseAJour;
  reglages: { enChargement: boolean; erreur: unknown; mode: unknown };
};

export type DecisionDeDemarrage = {
  route: string;
  /** The console warning that goes with the navigation, with its arguments. */
  journal: unknown[];
  invaliderLaConfiguration?: true;
  passerEnConfiguration?: true;
};

export const ROUTES_DE_DEMARRAGE = {
  accueil: "/booth/idle",
  miseAJour: "/startup/mise-a-jour",
  configuration: "/startup/configuration",
  verificationDuMateriel: "/startup/hardware-check",
  codeEvenement: "/startup/event-code",
  listeDesEvenements: "/startup/event-grid",
} as const;

/** Null while the settings load or the update check runs. */
export function deciderDuDemarrage({ miseAJour, reglages }: EntreeDeLaDecision): DecisionDeDemarrage | null {
  if (reglages.enChargement || miseAJour === "en_cours") return null;
  const { mode } = reglages;
  if (miseAJour === "obligatoire" && mode !== "admin")
    return { route: ROUTES_DE_DEMARRAGE.miseAJour, journal: ["[StartupGuard] Mise à jour obligatoire → /startup/mise-a-jour"] };
  if (reglages.erreur)
    return {
      route: ROUTES_DE_DEMARRAGE.accueil,
      journal: ["[StartupGuard] Erreur chargement config startup, fallback → /booth/idle", reglages.erreur],
    };
  if (mode === undefined || mode === null || mode === "")
    return { route: ROUTES_DE_DEMARRAGE.accueil, journal: ["[StartupGuard] Aucun mode startup configuré, fallback → /booth/idle"] };
  if (mode === "admin")
    return {
      route: ROUTES_DE_DEMARRAGE.configuration,
      journal: ["[StartupGuard] Mode Admin → configuration (backoffice agrandi, booth masqué)"],
      passerEnConfiguration: true,
    };
  if (mode === "kiosk")
    return {
      route: ROUTES_DE_DEMARRAGE.verificationDuMateriel,
      journal: ["[StartupGuard] Mode Kiosque → /startup/hardware-check"],
      invaliderLaConfiguration: true,
    };
  const route =
    mode === "event_code"
      ? ROUTES_DE_DEMARRAGE.codeEvenement
      : mode === "event_list"
        ? ROUTES_DE_DEMARRAGE.listeDesEvenements
        : ROUTES_DE_DEMARRAGE.accueil;
  return { route, journal: [`[StartupGuard] Mode "${typeof mode === "string" ? mode : JSON.stringify(mode)}" → ${route}`] };
}
