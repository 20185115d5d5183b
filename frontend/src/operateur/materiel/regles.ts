// What the hardware check makes of the engine's answers: which items to show, each item's
// status and message, and whether the booth may start.

export const CLES_DE_VERIFICATION = ["camera", "impression", "email", "internet"] as const;
export type CleDeVerification = (typeof CLES_DE_VERIFICATION)[number];

export type Statut = "loading" | "ok" | "warning" | "error";

export type Element = {
  id: "camera" | "delivery" | "internet";
  label: string;
  status: Statut;
  messageKey?: string;
  messageParams?: Record<string, string>;
};

/** A request's state as the item reads it. */
export type Lecture<T> = { enChargement: boolean; erreur: boolean; donnees?: T };

type Objet = Record<string, unknown>;
const estUnObjet = (v: unknown): v is Objet => typeof v === "object" && v !== null && !Array.isArray(v);

/** The keys the engine asks for, in its order; all four when its answer gives no list. */
export function clesAVerifier(reponse: unknown): CleDeVerification[] {
  const liste = estUnObjet(reponse) ? reponse.liste : undefined;
  if (!Array.isArray(liste)) return [...CLES_DE_VERIFICATION];
  return liste.filter((c): c is CleDeVerification => (CLES_DE_VERIFICATION as readonly unknown[]).includes(c));
}

const m = (status: Statut, messageKey: string, messageParams?: Record<string, string>) => ({ status, messageKey, messageParams });

export function etatDeLaCamera(lecture: Lecture<unknown>): Pick<Element, "status" | "messageKey" | "messageParams"> {
  if (lecture.enChargement) return { status: "loading" };
  if (lecture.erreur) return m("error", "hardwareCheck.messages.cameraCheckFailed");
  const c = estUnObjet(lecture.donnees) ? lecture.donnees : {};
  const peutCapturer = c.can_capture === true;
  const connectee = c.is_connected === true;
  if (c.error_code === "CAMERA-033") return m("error", "hardwareCheck.messages.cameraPanne");
  if (!peutCapturer && (c.state === "connecting" || c.state === "reconnecting")) return m("loading", "hardwareCheck.messages.cameraOuverture");
  if (connectee && peutCapturer) {
    if (c.camera_type === "image") return m("ok", "hardwareCheck.messages.cameraImage");
    return m("ok", "hardwareCheck.messages.cameraOk", { type: typeof c.camera_type === "string" && c.camera_type ? c.camera_type : "camera" });
  }
  if (connectee) return m("warning", "hardwareCheck.messages.cameraWarning");
  if (c.camera_type === "canon") return m("error", "hardwareCheck.messages.cameraReflexEteint");
  return m("error", "hardwareCheck.messages.cameraError");
}

/** Whether the camera is up: the page stops asking then. */
export function cameraPrete(donnees: unknown): boolean {
  return estUnObjet(donnees) && donnees.is_connected === true && donnees.can_capture === true;
}

function raisonDeLImprimante(print: Objet): string | undefined {
  switch (print.reason) {
    case "printer_not_configured":
      return "hardwareCheck.messages.deliveryPrinterNotConfigured";
    case "printer_not_detected":
      return "hardwareCheck.messages.deliveryPrinterNotDetected";
    case "paper_incompatible":
      return "hardwareCheck.messages.deliveryPaperIncompatible";
    case "ok":
      return undefined;
    default:
      return print.printer_configured === true ? undefined : "hardwareCheck.messages.deliveryPrinterNotConfigured";
  }
}

export function etatDeLaLivraison(lecture: Lecture<unknown>, cles: readonly string[]): Pick<Element, "status" | "messageKey" | "messageParams"> {
  if (lecture.enChargement) return { status: "loading" };
  if (lecture.erreur) return m("warning", "hardwareCheck.messages.deliveryCheckFailed");
  const d = estUnObjet(lecture.donnees) ? lecture.donnees : {};
  const email = estUnObjet(d.email) ? d.email : {};
  const print = estUnObjet(d.print) ? d.print : {};
  const E = cles.includes("email");
  const Er = email.ready === true;
  const P = cles.includes("impression");
  const Pr = print.ready === true;
  const printer = typeof print.printer_name === "string" ? print.printer_name : "";
  const R = P && !Pr ? raisonDeLImprimante(print) : undefined;
  if (E && Er && P && Pr) return m("ok", "hardwareCheck.messages.deliveryAllOk", { printer });
  if ((E && Er) || (P && Pr)) {
    if ((E && !Er) || (P && !Pr)) return m("warning", R ?? "hardwareCheck.messages.deliveryPartial");
    return E && Er ? m("ok", "hardwareCheck.messages.emailOk") : m("ok", "hardwareCheck.messages.printOk", { printer });
  }
  if (E || P) return m("warning", R ?? "hardwareCheck.messages.deliveryNotReady");
  return m("warning", "hardwareCheck.messages.deliveryNone");
}

export function etatDInternet(lecture: Lecture<unknown>): Pick<Element, "status" | "messageKey" | "messageParams"> {
  if (lecture.enChargement) return { status: "loading" };
  const d = estUnObjet(lecture.donnees) ? lecture.donnees : {};
  if (lecture.erreur || d.is_online !== true) return m("warning", "hardwareCheck.messages.internetOffline");
  return m("ok", "hardwareCheck.messages.internetOk");
}

/** The items in their fixed order, each only when the engine asks for its check. */
export function elementsDeLaVerification(
  cles: readonly string[],
  lectures: { camera: Lecture<unknown>; livraison: Lecture<unknown>; internet: Lecture<unknown> },
): Element[] {
  const elements: Element[] = [];
  if (cles.includes("camera")) elements.push({ id: "camera", label: "hardwareCheck.camera", ...etatDeLaCamera(lectures.camera) });
  if (cles.includes("email") || cles.includes("impression"))
    elements.push({ id: "delivery", label: "hardwareCheck.delivery", ...etatDeLaLivraison(lectures.livraison, cles) });
  if (cles.includes("internet")) elements.push({ id: "internet", label: "hardwareCheck.internet", ...etatDInternet(lectures.internet) });
  return elements;
}

/** Errors hold the booth back; warnings never do. */
export function etatDeLaPage(elements: Element[]): { enChargement: boolean; bloquee: boolean } {
  return {
    enChargement: elements.some((e) => e.status === "loading"),
    bloquee: elements.some((e) => e.status === "error"),
  };
}
