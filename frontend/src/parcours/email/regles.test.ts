import { describe, expect, it } from "vitest";

import {
  adresseValide,
  appliquerUnDomaine,
  cleDErreurDEnvoi,
  consentementAcquis,
  decisionALEcheance,
  lireLeResultatDEnvoi,
  lireLesOptions,
  videoEnLigneAEnvoyer,
} from "./regles";

describe("erreurs d'envoi", () => {
  it.each([
    ["ATTACHMENT_TOO_LARGE", "sendErrors.attachmentTooLarge"],
    ["EMAIL_VALIDATION_ERROR", "sendErrors.invalidEmail"],
    ["SMTP_AUTH_ERROR", "sendErrors.smtp"],
    ["SMTP_TIMEOUT_ERROR", "sendErrors.smtp"],
    ["SMTP_CONNECT_ERROR", "sendErrors.smtp"],
    ["DELIVERY-NO-ACCOUNT", "sendErrors.noAccount"],
    ["AUTRE", "sendErrors.generic"],
    [null, "sendErrors.generic"],
  ])("%s → %s", (code, cle) => {
    expect(cleDErreurDEnvoi(code)).toBe(cle);
  });

  it.each([
    ["réussi", { success: true, total_sent: 2, video_en_ligne: true }, { envoye: true, videoEnLigne: true }],
    ["réussi sans total", { success: true }, { envoye: true, videoEnLigne: false }],
    [
      "succès mais rien d'envoyé : échec avec le premier code",
      { success: true, total_sent: 0, results: [{ error_code: null }, { error_code: "SMTP_TIMEOUT_ERROR" }] },
      { envoye: false, code: "SMTP_TIMEOUT_ERROR" },
    ],
    ["échec sans résultat", { success: false }, { envoye: false, code: null }],
    ["réponse vide", null, { envoye: false, code: null }],
  ])("%s", (_nom, reponse, attendu) => {
    expect(lireLeResultatDEnvoi(reponse)).toEqual(attendu);
  });
});

describe("échéance de l'écran", () => {
  it.each([
    ["adresse pré-remplie jamais touchée", ["ami@exemple.fr"], true, true, "resultats"],
    ["adresse tapée valide", ["ami@exemple.fr"], false, true, "envoyer"],
    ["une valide et deux vides", ["", "ami@exemple.fr", ""], false, true, "envoyer"],
    ["adresse invalide", ["ami@exemple"], false, true, "resultats"],
    ["consentement manquant", ["ami@exemple.fr"], false, false, "resultats"],
    ["aucune adresse", [""], false, true, "resultats"],
  ])("%s", (_nom, adresses, preRemplieIntacte, consentement, attendu) => {
    expect(decisionALEcheance({ adresses, preRemplieIntacte, consentementAcquis: consentement })).toBe(attendu);
  });
});

describe("adresses et consentements", () => {
  it("forme d'une adresse", () => {
    expect(adresseValide(" a@b.c ")).toBe(true);
    expect(adresseValide("a b@c.d")).toBe(false);
    expect(adresseValide("a@b")).toBe(false);
    expect(adresseValide("@b.c")).toBe(false);
    expect(appliquerUnDomaine("jean@gm", "@gmail.com")).toBe("jean@gmail.com");
    expect(appliquerUnDomaine("jean", "@gmail.com")).toBe("jean@gmail.com");
  });

  it("condition de consentement", () => {
    const cases = lireLesOptions({
      email_checkboxes_enabled: true,
      email_checkboxes: [
        { id: "rgpd", label: "J'accepte", required: true },
        { id: "news", label: "Nouvelles" },
        7,
      ],
    });
    expect(cases.casesPersonnalisees).toHaveLength(2);
    expect(consentementAcquis(cases, { news: true }, false)).toBe(false);
    expect(consentementAcquis(cases, { rgpd: true }, false)).toBe(true);
    const unique = lireLesOptions({ require_consent: true, show_consent_checkbox: true });
    expect(consentementAcquis(unique, {}, false)).toBe(false);
    expect(consentementAcquis(unique, {}, true)).toBe(true);
    expect(consentementAcquis(lireLesOptions({}), {}, false)).toBe(true);
  });

  it("options par défaut et bornes", () => {
    const o = lireLesOptions({ email_fields_count: 7, email_offline_mode: "bizarre", show_common_domains: false });
    expect(o).toMatchObject({ nombreDeChamps: 3, modeHorsLigne: "autre", domaines: [], disposition: "azerty" });
    expect(lireLesOptions({ email_fields_count: 0 }).nombreDeChamps).toBe(1);
    expect(lireLesOptions({}).domaines).toHaveLength(3);
  });

  it("vidéo en ligne envoyée avec l'e-mail", () => {
    expect(videoEnLigneAEnvoyer(null, null, "demandee")).toBeUndefined();
    expect(videoEnLigneAEnvoyer("online_at_email", true, null)).toBe(true);
    expect(videoEnLigneAEnvoyer("online_at_email", null, "refusee")).toBe(false);
    expect(videoEnLigneAEnvoyer("online_at_email", null, "envoyee")).toBe(true);
    expect(videoEnLigneAEnvoyer("online_after_photo", null, "demandee")).toBe(true);
    expect(videoEnLigneAEnvoyer("online_after_photo", null, "refusee")).toBe(false);
  });
});
