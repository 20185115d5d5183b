// The launcher's reasons for a failed engine start, as the page names their texts.

export const CODES_DE_RAISON = [
  "ressources_introuvables",
  "moteur_introuvable",
  "lancement_impossible",
  "processus_mort",
  "etat_illisible",
  "port_occupe",
  "demarrage_trop_long",
  "relances_epuisees",
  "relances_epuisees_fige",
  "moteur_de_dev_injoignable",
  "moteur_deja_en_marche",
  "moteur_sans_envoi_de_fond",
] as const;

export type CodeDeRaison = (typeof CODES_DE_RAISON)[number];
export type CleDeRaison = CodeDeRaison | "generique";

function nonVide(valeur: unknown): boolean {
  return typeof valeur === "string" && valeur.trim() !== "";
}

/** The text key of a failed status's reason, or null when there is nothing to say. */
export function cleDeLaRaison(reasonCode: unknown, reason: unknown): CleDeRaison | null {
  if ((CODES_DE_RAISON as readonly unknown[]).includes(reasonCode)) return reasonCode as CodeDeRaison;
  if (nonVide(reasonCode) || nonVide(reason)) return "generique";
  return null;
}
