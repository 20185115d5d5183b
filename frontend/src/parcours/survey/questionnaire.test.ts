// The survey's reading and its checks: what the engine may send, what the guest may type.
import { describe, expect, it } from "vitest";

import {
  avecLeDomaine,
  dateAffichee,
  limiterLaSaisie,
  lireLeLibelle,
  lireLeQuestionnaire,
  pagePrete,
  pagesDuQuestionnaire,
  rangeesDuClavierTexte,
  reponsesDeLaPage,
  verifierLaReponse,
  type Question,
} from "./questionnaire";

const question = (type: Question["type"], autres: Partial<Question> = {}): Question => ({
  id: "q",
  type,
  required: false,
  label: "",
  options: [],
  ...autres,
});

describe("lecture du questionnaire", () => {
  it.each([
    ["after_capture", "after_capture"],
    ["end_of_session", "end_of_session"],
    ["after_photo", "end_of_session"],
    ["AFTER_CAPTURE", "before_mode"],
    [undefined, "before_mode"],
    [3, "before_mode"],
  ])("position %s → %s", (position, attendue) => {
    expect(lireLeQuestionnaire({ position }, "fr").position).toBe(attendue);
  });

  it("écarte les questions qu'il ne sait pas poser et garde la première d'un id répété", () => {
    const lu = lireLeQuestionnaire(
      {
        required: "true",
        layout: "single_page",
        questions: [
          "pas un objet",
          { type: "text" },
          { id: "", type: "text" },
          { id: "a", type: "couleur" },
          { id: "b", type: "single_choice", options: [{ id: "" }, "x", { label: "sans id" }] },
          { id: "c", type: "rating", scale: 7 },
          { id: "d", type: "rating", scale: 10, label: "Note" },
          { id: "d", type: "text", label: "doublon" },
          { id: "e", type: "multiple_choice", options: [{ id: "o1", label: "Un" }, { id: "o1", label: "Deux" }, { id: "o2" }] },
          { id: "f", type: "number", max_digits: 2.5, min_value: "1.5", max_value: "99999999999999999999" },
        ],
      },
      "fr",
    );
    expect(lu.required).toBe(false);
    expect(lu.layout).toBe("single_page");
    expect(lu.questions.map((q) => q.id)).toEqual(["d", "e", "f"]);
    expect(lu.questions[0]).toMatchObject({ type: "rating", scale: 10, label: "Note" });
    expect(lu.questions[1]?.options).toEqual([
      { id: "o1", label: "Un" },
      { id: "o2", label: "" },
    ]);
    expect(lu.questions[2]).not.toHaveProperty("max_digits");
    expect(lu.questions[2]).not.toHaveProperty("min_value");
    expect(lu.questions[2]?.max_value).toBe("99999999999999999999");
  });

  it.each([
    ["rien", undefined],
    ["une liste", []],
    ["des questions toutes illisibles", { questions: [{ id: "x", type: "rating", scale: 7 }] }],
  ])("%s : aucune page", (_cas, option) => {
    expect(pagesDuQuestionnaire(lireLeQuestionnaire(option, "fr"))).toEqual([]);
  });

  it("une page par question, ou toutes sur une page", () => {
    const questions = [
      { id: "a", type: "text" },
      { id: "b", type: "email" },
    ];
    expect(pagesDuQuestionnaire(lireLeQuestionnaire({ questions }, "fr")).map((p) => p.map((q) => q.id))).toEqual([["a"], ["b"]]);
    expect(pagesDuQuestionnaire(lireLeQuestionnaire({ questions, layout: "single_page" }, "fr")).map((p) => p.map((q) => q.id))).toEqual([
      ["a", "b"],
    ]);
  });

  it.each([
    ["nommée", { email_question_id: "m2" }, "m2"],
    ["qui n'est pas une question e-mail", { email_question_id: "t" }, "m1"],
    ["absente", {}, "m1"],
  ])("question e-mail %s", (_cas, autres, attendue) => {
    const questions = [
      { id: "t", type: "text" },
      { id: "m1", type: "email" },
      { id: "m2", type: "email" },
    ];
    expect(lireLeQuestionnaire({ questions, ...autres }, "fr").email_question_id).toBe(attendue);
  });

  it.each([
    ["  Bonjour  ", "fr", "Bonjour"],
    [{ fr: "Oui", en: "Yes" }, "en", "Yes"],
    [{ fr: "Oui", en: "Yes" }, "de", "Oui"],
    [{ en: "Only English" }, "fr", "Only English"],
    [{ fr: "Seulement français", en: "  " }, "en", "Seulement français"],
    [42, "fr", ""],
  ])("libellé %j en %s", (libelle, langue, attendu) => {
    expect(lireLeLibelle(libelle, langue)).toBe(attendu);
  });
});

describe("vérification des réponses", () => {
  const nombre = (autres: Partial<Question> = {}) => question("number", autres);
  it.each<[string, Question, unknown, ReturnType<typeof verifierLaReponse>]>([
    ["vide : rien", question("text"), undefined, { etat: "vide" }],
    ["vide : un blanc", question("email"), "   ", { etat: "vide" }],
    ["vide : une liste vide", question("multiple_choice", { options: [{ id: "a", label: "" }] }), [], { etat: "vide" }],

    ["texte rogné", question("text"), "  salut ", { etat: "valeur", valeur: "salut" }],
    ["texte de 200 caractères", question("text"), "é".repeat(200), { etat: "valeur", valeur: "é".repeat(200) }],
    ["texte trop long", question("text"), "a".repeat(201), { etat: "erreur", code: "texte_trop_long" }],

    ["e-mail", question("email"), " ana@exemple.fr ", { etat: "valeur", valeur: "ana@exemple.fr" }],
    ["e-mail sans point après @", question("email"), "ana@exemple", { etat: "erreur", code: "email_invalide" }],
    ["e-mail avec deux @", question("email"), "a@b@c.fr", { etat: "erreur", code: "email_invalide" }],
    ["e-mail avec une espace", question("email"), "an a@b.fr", { etat: "erreur", code: "email_invalide" }],
    ["e-mail trop long", question("email"), `${"a".repeat(250)}@b.fr`, { etat: "erreur", code: "email_invalide" }],

    ["téléphone écrit avec +, espaces, parenthèses et tirets", question("phone"), "+33 (0)6-12.34 56 78", { etat: "valeur", valeur: "+330612345678" }],
    ["téléphone sans +", question("phone"), "06 12 34 56 78", { etat: "valeur", valeur: "0612345678" }],
    ["téléphone de 5 chiffres", question("phone"), "12345", { etat: "erreur", code: "telephone_invalide" }],
    ["téléphone de 21 chiffres", question("phone"), "1".repeat(21), { etat: "erreur", code: "telephone_invalide" }],
    ["téléphone avec une lettre", question("phone"), "0612a45678", { etat: "erreur", code: "telephone_invalide" }],

    ["nombre en texte", nombre(), " -42 ", { etat: "valeur", valeur: -42 }],
    ["nombre sûr donné en nombre", nombre(), 7, { etat: "valeur", valeur: 7 }],
    ["nombre décimal", nombre(), "1.5", { etat: "erreur", code: "nombre_invalide" }],
    ["nombre en nombre non entier", nombre(), 1.5, { etat: "erreur", code: "nombre_invalide" }],
    ["nombre au-delà des entiers sûrs donné en nombre", nombre(), 2 ** 60, { etat: "erreur", code: "nombre_invalide" }],
    ["trop de chiffres", nombre({ max_digits: 3 }), "-1234", { etat: "erreur", code: "nombre_hors_bornes" }],
    ["sous le minimum", nombre({ min_value: "10" }), "9", { etat: "erreur", code: "nombre_hors_bornes" }],
    ["au minimum", nombre({ min_value: "-5" }), "-5", { etat: "valeur", valeur: -5 }],
    ["au-dessus du maximum", nombre({ max_value: "100" }), "101", { etat: "erreur", code: "nombre_hors_bornes" }],
    // Twenty 9s: beyond the safe integers, compared exactly and sent as text.
    ["vingt chiffres sous un maximum de vingt 9", nombre({ max_value: "9".repeat(20) }), "9".repeat(19) + "8", { etat: "valeur", valeur: "9".repeat(19) + "8" }],
    ["un de plus que vingt 9", nombre({ max_value: "9".repeat(20) }), "1" + "0".repeat(20), { etat: "erreur", code: "nombre_hors_bornes" }],
    ["grand minimum exact", nombre({ min_value: "9007199254740993" }), "9007199254740992", { etat: "erreur", code: "nombre_hors_bornes" }],
    ["zéros en tête", nombre(), "007", { etat: "valeur", valeur: 7 }],

    ["date fr", question("date"), "29/02/2024", { etat: "valeur", valeur: "2024-02-29" }],
    ["31 février", question("date"), "31022024", { etat: "erreur", code: "date_inexistante" }],
    ["29 février d'une année non bissextile", question("date"), "29022023", { etat: "erreur", code: "date_inexistante" }],
    ["mois 13", question("date"), "01132024", { etat: "erreur", code: "date_inexistante" }],
    ["année 0", question("date"), "01010000", { etat: "erreur", code: "date_inexistante" }],
    ["jour 0", question("date"), "00012024", { etat: "erreur", code: "date_inexistante" }],
    ["date incomplète", question("date"), "3102202", { etat: "erreur", code: "date_incomplete" }],
    ["date us", question("date", { date_format: "us" }), "12/31/1999", { etat: "valeur", valeur: "1999-12-31" }],
    ["date iso", question("date", { date_format: "iso" }), "2000-01-02", { etat: "valeur", valeur: "2000-01-02" }],
    ["date d'une petite année", question("date", { date_format: "iso" }), "00050102", { etat: "valeur", valeur: "0005-01-02" }],

    ["choix simple", question("single_choice", { options: [{ id: "a", label: "" }] }), "a", { etat: "valeur", valeur: "a" }],
    ["choix simple inconnu", question("single_choice", { options: [{ id: "a", label: "" }] }), "b", { etat: "erreur", code: "choix_inconnu" }],
    [
      "choix multiple rangé dans l'ordre des options",
      question("multiple_choice", { options: [{ id: "a", label: "" }, { id: "b", label: "" }, { id: "c", label: "" }] }),
      ["c", "a"],
      { etat: "valeur", valeur: ["a", "c"] },
    ],
    ["choix multiple répété", question("multiple_choice", { options: [{ id: "a", label: "" }] }), ["a", "a"], { etat: "erreur", code: "choix_inconnu" }],
    ["choix multiple inconnu", question("multiple_choice", { options: [{ id: "a", label: "" }] }), ["z"], { etat: "erreur", code: "choix_inconnu" }],

    ["note", question("rating", { scale: 5 }), 5, { etat: "valeur", valeur: 5 }],
    ["note au-delà de l'échelle", question("rating", { scale: 5 }), 6, { etat: "erreur", code: "note_invalide" }],
    ["note de 10", question("rating", { scale: 10 }), 10, { etat: "valeur", valeur: 10 }],
    ["note 0", question("rating", { scale: 10 }), 0, { etat: "erreur", code: "note_invalide" }],
  ])("%s", (_cas, q, reponse, attendu) => {
    expect(verifierLaReponse(q, reponse)).toEqual(attendu);
  });

  it("une page n'est prête que si chaque réponse est vide et facultative, ou juste", () => {
    const page = [question("text", { id: "a" }), question("email", { id: "b", required: true })];
    expect(pagePrete(page, {})).toBe(false);
    expect(pagePrete(page, { b: "x@y.fr" })).toBe(true);
    expect(pagePrete(page, { a: "a".repeat(201), b: "x@y.fr" })).toBe(false);
    expect(pagePrete([], {})).toBe(false);
    expect(reponsesDeLaPage(page, { b: " x@y.fr " })).toEqual({ a: null, b: "x@y.fr" });
  });
});

describe("saisie", () => {
  it.each<[string, Question, string, string]>([
    ["texte coupé à 200", question("text"), "a".repeat(205), "a".repeat(200)],
    ["e-mail sans blancs, coupé à 254", question("email"), ` a b@c.fr${"x".repeat(300)}`, `ab@c.fr${"x".repeat(247)}`],
    ["téléphone : seuls les caractères permis, 30 au plus", question("phone"), "+33 (6) abc 12-34" + "5".repeat(40), ("+33 (6)  12-34" + "5".repeat(40)).slice(0, 30)],
    ["nombre : le signe en tête et les chiffres", question("number"), "-1a2-3", "-123"],
    ["nombre coupé à max_digits", question("number", { max_digits: 2 }), "-1234", "-12"],
    ["date : 8 chiffres au plus", question("date"), "31/02/20245", "31022024"],
  ])("%s", (_cas, q, tape, attendu) => {
    expect(limiterLaSaisie(q, tape)).toBe(attendu);
  });

  it.each([
    ["3", "fr", "3"],
    ["3102", "fr", "31/02"],
    ["31022024", "fr", "31/02/2024"],
    ["12312", "us", "12/31/2"],
    ["202401", "iso", "2024-01"],
    ["20240102", "iso", "2024-01-02"],
  ] as const)("date %s en %s : %s", (chiffres, format, attendu) => {
    expect(dateAffichee(chiffres, format)).toBe(attendu);
  });

  it("une suggestion de domaine remplace tout depuis @", () => {
    expect(avecLeDomaine("ana@gm", "@gmail.com")).toBe("ana@gmail.com");
    expect(avecLeDomaine("ana", "@gmail.com")).toBe("ana@gmail.com");
  });

  it("le clavier texte : chiffres ou accents, lettres selon la disposition, puis accents et espace", () => {
    const qwertz = rangeesDuClavierTexte("qwertz", false);
    expect(qwertz[0]).toEqual([..."1234567890"]);
    expect(qwertz[1]?.join("")).toBe("qwertzuiop");
    expect(qwertz[3]).toEqual(["⇧", ..."yxcvbnm", "⌫"]);
    expect(qwertz[4]).toEqual(["àé", "␣"]);
    expect(rangeesDuClavierTexte("azerty", true)[0]).toHaveLength(18);
    expect(rangeesDuClavierTexte("azerty", false)[2]?.join("")).toBe("qsdfghjklm");
  });
});
