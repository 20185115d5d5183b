// The one error of every failed engine request, and the engine error code as screens and
// the journal may trust it.

const CODE_VALIDE = /^[A-Za-z0-9_-]{1,60}$/;

export interface DetailsDErreur {
  [cle: string]: unknown;
}

export class ApiError extends Error {
  override readonly name = "ApiError";
  /** HTTP status; 0 when the request left and no reply came; 500 when it never left. */
  readonly status: number;
  /** The engine's `code`, as given. */
  readonly code?: string;
  readonly details?: DetailsDErreur;
  /** True when the page itself gave the request up (time limit, cancellation). */
  readonly abandonDuClient: boolean;
  /** The first trustworthy error code of the reply body, for the journal's rules. */
  readonly codeValide?: string;

  constructor(init: {
    status: number;
    message: string;
    code?: string;
    details?: DetailsDErreur;
    abandonDuClient?: boolean;
    codeValide?: string;
  }) {
    super(init.message);
    this.status = init.status;
    this.code = init.code;
    this.details = init.details;
    this.abandonDuClient = init.abandonDuClient ?? false;
    this.codeValide = init.codeValide;
  }
}

/** Recognises an `ApiError` the way other modules are told to: by name and numeric status. */
export function estUneApiError(valeur: unknown): valeur is ApiError {
  return (
    typeof valeur === "object" &&
    valeur !== null &&
    (valeur as { name?: unknown }).name === "ApiError" &&
    typeof (valeur as { status?: unknown }).status === "number"
  );
}

function estUnObjet(valeur: unknown): valeur is Record<string, unknown> {
  return typeof valeur === "object" && valeur !== null && !Array.isArray(valeur);
}

function codeDe(objet: Record<string, unknown>): string | undefined {
  for (const cle of ["code", "error_code"]) {
    const valeur = objet[cle];
    if (typeof valeur === "string" && CODE_VALIDE.test(valeur)) return valeur;
  }
  return undefined;
}

/**
 * The first `code` or `error_code` that looks like an engine code, in the body, then in its
 * `detail`, then in its `details`.
 */
export function codeDErreurValide(corps: unknown): string | undefined {
  if (!estUnObjet(corps)) return undefined;
  for (const objet of [corps, corps.detail, corps.details]) {
    if (estUnObjet(objet)) {
      const code = codeDe(objet);
      if (code) return code;
    }
  }
  return undefined;
}

/** The pieces of an error reply body that an `ApiError` carries. */
export function lireLeCorpsDErreur(corps: unknown): { error?: string; code?: string; details?: DetailsDErreur } {
  if (!estUnObjet(corps)) return {};
  const details = estUnObjet(corps.details) ? corps.details : estUnObjet(corps.detail) ? corps.detail : undefined;
  return {
    error: typeof corps.error === "string" ? corps.error : undefined,
    code: typeof corps.code === "string" ? corps.code : undefined,
    details,
  };
}
