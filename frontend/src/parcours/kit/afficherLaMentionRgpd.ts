// Whether a screen shows the privacy notice, from the event's options.

function ecransDeLaMention(valeur: unknown): string[] {
  if (typeof valeur !== "string") return ["all"];
  try {
    const lue: unknown = JSON.parse(valeur);
    return Array.isArray(lue) ? lue.filter((e): e is string => typeof e === "string") : ["all"];
  } catch {
    return ["all"];
  }
}

export function afficherLaMentionRgpd(options: Readonly<Record<string, unknown>> | null | undefined, ecran: string, parDefaut: boolean): boolean {
  const active = options?.rgpd_display_enabled;
  if (typeof active !== "boolean") return parDefaut;
  if (!active) return false;
  const ecrans = ecransDeLaMention(options?.rgpd_screens);
  return ecrans.includes("all") || ecrans.includes(ecran);
}
