// The hardware check's tables: the camera's rules in their order, the delivery services,
// the Internet connection, which items exist, and what blocks the start.
import { describe, expect, it } from "vitest";

import { clesAVerifier, elementsDeLaVerification, etatDeLaCamera, etatDeLaLivraison, etatDInternet, etatDeLaPage, type Lecture } from "./regles";

const lu = (donnees: unknown): Lecture<unknown> => ({ enChargement: false, erreur: false, donnees });
const enCours: Lecture<unknown> = { enChargement: true, erreur: false };
const echec: Lecture<unknown> = { enChargement: false, erreur: true };
const M = "hardwareCheck.messages.";

describe("caméra", () => {
  it.each<[string, Lecture<unknown>, string, string | undefined, Record<string, string>?]>([
    ["en chargement", enCours, "loading", undefined],
    ["requête en échec", echec, "error", "cameraCheckFailed"],
    ["CAMERA-033 l'emporte sur tout", lu({ error_code: "CAMERA-033", is_connected: true, can_capture: true }), "error", "cameraPanne"],
    ["reconnexion sans capture", lu({ state: "reconnecting", is_connected: true, can_capture: false }), "loading", "cameraOuverture"],
    ["connexion sans capture", lu({ state: "connecting", can_capture: false, camera_type: "canon" }), "loading", "cameraOuverture"],
    ["reconnexion mais capture possible", lu({ state: "reconnecting", is_connected: true, can_capture: true, camera_type: "webcam" }), "ok", "cameraOk", { type: "webcam" }],
    ["image de remplacement", lu({ is_connected: true, can_capture: true, camera_type: "image" }), "ok", "cameraImage"],
    ["sans type", lu({ is_connected: true, can_capture: true }), "ok", "cameraOk", { type: "camera" }],
    ["connectée sans capture", lu({ state: "ready", is_connected: true, can_capture: false }), "warning", "cameraWarning"],
    ["reflex éteint", lu({ is_connected: false, can_capture: false, camera_type: "canon" }), "error", "cameraReflexEteint"],
    ["rien", lu({ is_connected: false, can_capture: false }), "error", "cameraError"],
    ["réponse illisible", lu("<html>"), "error", "cameraError"],
    ["drapeaux en texte", lu({ is_connected: "true", can_capture: "true" }), "error", "cameraError"],
  ])("%s → %s", (_, lecture, statut, message, parametres) => {
    const etat = etatDeLaCamera(lecture);
    expect(etat.status).toBe(statut);
    expect(etat.messageKey).toBe(message && M + message);
    if (parametres) expect(etat.messageParams).toEqual(parametres);
  });
});

describe("livraison", () => {
  const pret = { email: { ready: true }, print: { ready: true, printer_name: "DS620" } };
  const imprimante = (print: Record<string, unknown>, email = { ready: true }) => lu({ email, print });
  it.each<[string, string[], Lecture<unknown>, string, string, Record<string, string>?]>([
    ["les deux prêts", ["email", "impression"], lu(pret), "ok", "deliveryAllOk", { printer: "DS620" }],
    ["e-mail seul listé, prêt", ["email"], lu(pret), "ok", "emailOk"],
    ["impression seule listée, prête", ["impression"], lu(pret), "ok", "printOk", { printer: "DS620" }],
    ["impression seule, papier incompatible", ["impression"], imprimante({ ready: false, reason: "paper_incompatible" }), "warning", "deliveryPaperIncompatible"],
    ["les deux, imprimante pas prête pour la raison ok", ["email", "impression"], imprimante({ ready: false, reason: "ok" }), "warning", "deliveryPartial"],
    ["les deux, imprimante non détectée", ["email", "impression"], imprimante({ ready: false, reason: "printer_not_detected" }), "warning", "deliveryPrinterNotDetected"],
    ["raison inconnue, imprimante configurée", ["email", "impression"], imprimante({ ready: false, reason: "bourrage", printer_configured: true }), "warning", "deliveryPartial"],
    ["raison inconnue, imprimante non configurée", ["email", "impression"], imprimante({ ready: false, reason: "bourrage" }), "warning", "deliveryPrinterNotConfigured"],
    ["e-mail pas prêt, impression prête", ["email", "impression"], imprimante({ ready: true, printer_name: "X" }, { ready: false }), "warning", "deliveryPartial"],
    ["rien de prêt", ["email", "impression"], lu({ email: { ready: false }, print: { ready: false, reason: "ok" } }), "warning", "deliveryNotReady"],
    ["rien de prêt, imprimante non configurée", ["email", "impression"], lu({ print: { ready: false, reason: "printer_not_configured" } }), "warning", "deliveryPrinterNotConfigured"],
    ["e-mail seul listé, pas prêt", ["email"], lu({ email: { ready: false } }), "warning", "deliveryNotReady"],
    ["requête en échec", ["email"], echec, "warning", "deliveryCheckFailed"],
    ["réponse illisible : l'imprimante ne se dit pas configurée", ["email", "impression"], lu(null), "warning", "deliveryPrinterNotConfigured"],
    ["aucun service listé", [], lu(pret), "warning", "deliveryNone"],
  ])("%s → %s %s", (_, cles, lecture, statut, message, parametres) => {
    const etat = etatDeLaLivraison(lecture, cles);
    expect([etat.status, etat.messageKey]).toEqual([statut, M + message]);
    if (parametres) expect(etat.messageParams).toEqual(parametres);
  });
});

describe("Internet et la page", () => {
  it.each<[Lecture<unknown>, string, string | undefined]>([
    [enCours, "loading", undefined],
    [echec, "warning", "internetOffline"],
    [lu({ is_online: false }), "warning", "internetOffline"],
    [lu({ is_online: true }), "ok", "internetOk"],
    [lu("oui"), "warning", "internetOffline"],
  ])("Internet %j → %s", (lecture, statut, message) => {
    const etat = etatDInternet(lecture);
    expect([etat.status, etat.messageKey]).toEqual([statut, message && M + message]);
  });

  it.each<[unknown, string[]]>([
    [{ liste: ["internet", "camera", "wifi", 3] }, ["internet", "camera"]],
    [{ liste: [] }, []],
    [{ autre: 1 }, ["camera", "impression", "email", "internet"]],
    [undefined, ["camera", "impression", "email", "internet"]],
    [["camera"], ["camera", "impression", "email", "internet"]],
  ])("liste du moteur %j → %j", (reponse, cles) => {
    expect(clesAVerifier(reponse)).toEqual(cles);
  });

  it("les éléments dans l'ordre caméra, livraison, Internet, chacun seulement quand sa clé est listée", () => {
    const lectures = { camera: lu({ is_connected: true, can_capture: true }), livraison: lu({}), internet: lu({ is_online: true }) };
    expect(elementsDeLaVerification(["internet", "impression", "camera"], lectures).map((e) => e.id)).toEqual(["camera", "delivery", "internet"]);
    expect(elementsDeLaVerification(["email"], lectures).map((e) => e.id)).toEqual(["delivery"]);
    expect(elementsDeLaVerification(["internet"], lectures).map((e) => e.id)).toEqual(["internet"]);
  });

  it.each<[string[], { enChargement: boolean; bloquee: boolean }]>([
    [["ok", "warning", "warning"], { enChargement: false, bloquee: false }],
    [["error", "ok"], { enChargement: false, bloquee: true }],
    [["loading", "ok"], { enChargement: true, bloquee: false }],
    [[], { enChargement: false, bloquee: false }],
  ])("statuts %j → %j", (statuts, attendu) => {
    expect(etatDeLaPage(statuts.map((status) => ({ id: "camera", label: "", status: status as "ok" })))).toEqual(attendu);
  });
});
