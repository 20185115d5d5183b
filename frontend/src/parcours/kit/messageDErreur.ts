// The guest's message and reference code for a failed engine call. Screens decide by code,
// never by message text; the code also reaches the guest as a reference to quote.

const CODE_ENTRE_CROCHETS = /\[([A-Z][A-Za-z0-9_]*(?:-[A-Za-z0-9_]+)+)\]/;

/** The error's own `code`, else the first bracketed engine code in its message. */
export function codeDeLErreur(erreur: unknown): string | undefined {
  if (typeof erreur !== "object" || erreur === null) return undefined;
  const { code, message } = erreur as { code?: unknown; message?: unknown };
  if (typeof code === "string" && code.trim() !== "") return code;
  if (typeof message !== "string") return undefined;
  for (const trouve of message.matchAll(new RegExp(CODE_ENTRE_CROCHETS, "g"))) {
    const code = trouve[1];
    if (code !== undefined && code.length <= 60) return code;
  }
  return undefined;
}

export function messageDErreur(
  erreur: unknown,
  traduire: (cle: string) => string,
  clesParCode: Readonly<Record<string, string>>,
  repli: string,
): { message: string; code?: string } {
  const code = codeDeLErreur(erreur);
  const cle = code !== undefined ? clesParCode[code] : undefined;
  return { message: cle !== undefined ? traduire(cle) : repli, code };
}
