// Pieces of the page's end-to-end runs: free ports, the simulated engine, a static server
// for the built page (with the boot page as fallback, like the shell's asset handler) and
// headless Chromium.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createReadStream, existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { after, before } from "node:test";

import { chromium } from "playwright-core";

const racine = resolve(import.meta.dirname, "..", "..");

export const CHEMIN_DU_MOTEUR =
  process.env.PELMORANE_MOTEUR_SIMULE ?? join(process.env.PELMORANE_BUILD ?? join(racine, "build"), "resources/backend-dist/backend");
// The page as the program embeds it, when the build gives it; else frontend/dist.
export const DOSSIER_DE_LA_PAGE = resolve(process.env.PELMORANE_PAGE_CONSTRUITE ?? join(import.meta.dirname, "..", "dist"));
export const CHEMIN_DE_CHROMIUM = process.env.PELMORANE_CHROMIUM ?? "/usr/bin/chromium";
// Screenshots kept for a look after the run, beside the other end-to-end tests' ones.
export const DOSSIER_DES_ARTEFACTS = join(process.env.PELMORANE_BUILD ?? join(racine, "build"), "artefacts");

// axe-core, read once: every screen kept is also checked for what assistive technology
// needs (WCAG 2 A and AA).
const SOURCE_D_AXE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// The contrasts admitted, screen by screen, for review.
const DOSSIER_DES_CONTRASTES = join(DOSSIER_DES_ARTEFACTS, "contrastes");

// Contrasts below WCAG AA that the screens' own colour rules give with the default look
// (accent "#8b5cf6", text "#FFFFFF", background "#0F172A"), each named by the piece that
// draws it, a selector it stands in and its two colours as axe-core reads them. A contrast
// finding anywhere else, or in other colours, fails the run like any other finding.
export const CONTRASTES_ADMIS = [
  { piece: "bouton principal : texte blanc sur l'accent", selecteur: ".booth-button", avant: "#ffffff", fond: "#8b5cf6" },
  { piece: "temps restant de la barre de délai : le texte à 0.376", selecteur: '[data-testid="temps-du-delai"]', avant: "#696e7a", fond: "#0f172a" },
  { piece: "référence de l'écran d'erreur : monospace à 40 %", selecteur: '[data-testid="code-de-l-ecran-d-erreur"]', avant: "#6f747f", fond: "#0f172a" },
  { piece: "réponse obligatoire du questionnaire : l'accent", selecteur: '[data-testid^="question-"]', avant: "#8b5cf6", fond: "#0f172a" },
  { piece: "description d'une vignette de thème : le texte à 0.44", selecteur: '[data-testid^="theme-"]', avant: "#797d88", fond: "#0f172a" },
  { piece: "nom d'un masque : 25 % du texte mêlé à #242420, sur le panneau blanc à 0.8", selecteur: '[data-testid^="masque-"]', avant: "#5b5b58", fond: "#cfd1d4" },
  { piece: "domaine suggéré : l'accent sur l'accent à 0.094", selecteur: '[data-testid="suggestions-de-domaine"]', avant: "#8b5cf6", fond: "#1b1d3d" },
];

/**
 * The critical and serious findings of axe-core (WCAG 2 A and AA) on the page as it shows,
 * as lines "rule (impact) : target"; a colour contrast is one unless `CONTRASTES_ADMIS`
 * holds it. The contrasts admitted are written to build/artefacts/contrastes/<nom>.txt.
 */
export async function constatsDAccessibilite(page, nom = "") {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(SOURCE_D_AXE);
  const { constats, admis } = await page.evaluate(async (contrastesAdmis) => {
    const resultats = await window.axe.run(document, {
      runOnly: { type: "tag", values: ["wcag2a", "wcag2aa"] },
      resultTypes: ["violations"],
      elementRef: true,
    });
    const constats = [];
    const admis = [];
    for (const v of resultats.violations) {
      if (v.impact !== "critical" && v.impact !== "serious") continue;
      for (const n of v.nodes) {
        const cible = n.target.join(" ");
        if (v.id === "color-contrast") {
          const donnees = n.any[0]?.data ?? {};
          const avant = String(donnees.fgColor ?? "").toLowerCase();
          const fond = String(donnees.bgColor ?? "").toLowerCase();
          const entree = contrastesAdmis.find((c) => c.avant === avant && c.fond === fond && n.element?.closest(c.selecteur));
          const ligne = `${cible} : ${avant} sur ${fond}, ${donnees.contrastRatio}`;
          if (entree) admis.push(`  ${ligne} (${entree.piece})`);
          else constats.push(`color-contrast (${v.impact}) : ${ligne}`);
        } else constats.push(`${v.id} (${v.impact}) : ${cible}`);
      }
    }
    return { constats, admis };
  }, CONTRASTES_ADMIS);
  const releve = join(DOSSIER_DES_CONTRASTES, `${nom || "page"}.txt`);
  rmSync(releve, { force: true });
  if (admis.length > 0) {
    mkdirSync(DOSSIER_DES_CONTRASTES, { recursive: true });
    writeFileSync(releve, `${admis.join("\n")}\n`);
  }
  return constats;
}

/** Keeps a screenshot of the page as build/artefacts/<nom>.png, once its entrances have played, and checks it with axe-core. */
export async function garderUneCapture(page, nom) {
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
        .map((a) => a.finished.catch(() => {})),
    ),
  );
  mkdirSync(DOSSIER_DES_ARTEFACTS, { recursive: true });
  await page.screenshot({ path: join(DOSSIER_DES_ARTEFACTS, `${nom}.png`) });
  assert.deepEqual(await constatsDAccessibilite(page, nom), [], `constats d'accessibilité sur ${nom}`);
}

export function portLibre() {
  return new Promise((resoudre, rejeter) => {
    const serveur = createServer();
    serveur.once("error", rejeter);
    serveur.listen(0, "127.0.0.1", () => {
      const { port } = serveur.address();
      serveur.close(() => resoudre(port));
    });
  });
}

export const attendre = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * How long a wait on a condition may last: a bound to end a run that hangs, not a judgement
 * of speed. The runs may share two cores with other work.
 */
export const PATIENCE = 30_000;

/**
 * The simulated engine on its own port and data folder, with its journal and control file;
 * `environnement` adds its settings (FAUX_MOTEUR_...).
 */
export class Moteur {
  constructor(port, environnement = {}) {
    this.port = port;
    this.dossier = mkdtempSync(join(tmpdir(), "pelmorane-e2e-"));
    this.journal = join(this.dossier, "journal.jsonl");
    this.controle = join(this.dossier, "controle.json");
    this.environnement = environnement;
    this.processus = null;
  }

  get origine() {
    return `http://localhost:${this.port}`;
  }

  async demarrer() {
    this.processus = spawn(CHEMIN_DU_MOTEUR, [], {
      env: {
        ...process.env,
        PELMORANE_DATA_DIR: this.dossier,
        FAUX_MOTEUR_PORT: String(this.port),
        FAUX_MOTEUR_JOURNAL: this.journal,
        FAUX_MOTEUR_CONTROLE: this.controle,
        ...this.environnement,
      },
      stdio: "ignore",
    });
    const fin = Date.now() + PATIENCE;
    while (Date.now() < fin) {
      try {
        const reponse = await fetch(`http://127.0.0.1:${this.port}/health`);
        if (reponse.ok) return;
      } catch {
        // Not listening yet.
      }
      await attendre(50);
    }
    throw new Error("le moteur simulé ne répond pas");
  }

  async tuer() {
    const processus = this.processus;
    this.processus = null;
    // Already ended, by itself or by a signal (exitCode stays null then): its exit has come.
    if (!processus || processus.exitCode !== null || processus.signalCode !== null) return;
    const fini = new Promise((r) => processus.once("exit", r));
    processus.kill("SIGKILL");
    await fini;
  }

  /** Every line of the journal, of every run of the engine so far. */
  notes() {
    if (!existsSync(this.journal)) return [];
    return readFileSync(this.journal, "utf8")
      .split("\n")
      .filter(Boolean)
      .map((ligne) => JSON.parse(ligne));
  }

  requetes() {
    return this.notes().filter((note) => note.evenement === "requete");
  }

  /** Plays this scenario instead of the built-in one (before `demarrer`). */
  jouerLeScenario(scenario) {
    const fichier = join(this.dossier, "scenario.json");
    writeFileSync(fichier, JSON.stringify(scenario));
    this.environnement = { ...this.environnement, FAUX_MOTEUR_SCENARIO: fichier };
    return this;
  }

  /** Replaces the control file whole; open sockets read it again within 50 ms. */
  ecrireLeControle(controle) {
    writeFileSync(this.controle + ".nouveau", JSON.stringify(controle));
    renameSync(this.controle + ".nouveau", this.controle);
  }

  async fermer() {
    await this.tuer();
    rmSync(this.dossier, { recursive: true, force: true });
  }
}

const TYPES = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".woff2": "font/woff2",
  ".svg": "image/svg+xml",
};

/** Serves the built page (or another folder); an unknown path gets the boot page, as in the shell. */
export async function servirLaPage(port, dossier = DOSSIER_DE_LA_PAGE) {
  const serveur = createServer((requete, reponse) => {
    const chemin = decodeURIComponent((requete.url ?? "/").split("?")[0]);
    let fichier = normalize(join(dossier, chemin));
    if (!fichier.startsWith(dossier) || !existsSync(fichier) || statSync(fichier).isDirectory())
      fichier = join(dossier, "index.html");
    reponse.writeHead(200, { "Content-Type": TYPES[extname(fichier)] ?? "application/octet-stream" });
    createReadStream(fichier).pipe(reponse);
  });
  await new Promise((r) => serveur.listen(port, "127.0.0.1", r));
  return { adresse: `http://localhost:${port}`, fermer: () => new Promise((r) => serveur.close(r)) };
}

/** The simulated engine's built-in scenario, for tests that play a variant of it. */
export const SCENARIO_DE_DEMONSTRATION = JSON.parse(
  readFileSync(join(racine, "tools", "moteur-simule", "scenario_par_defaut.json"), "utf8"),
);

/** An amount as the engine writes it: minor units, the long and the short text. */
export const montant = (minor, court) => ({
  montant_minor: minor,
  montant_affiche: `${(minor / 100).toFixed(2).replace(".", ",")} €`,
  montant_affiche_court: court,
});

/** The paid event of the commerce tests: a 5 € AI photo, QR and card, and a donation. */
export function venteDeDemonstration() {
  return {
    offre: { statut: "payant", mode: "photo_ia", prix_minor: 500, prix_affiche: "5,00 €" },
    moyens: [
      { type: "qr", proposable: true },
      { type: "carte", etat: "pret" },
    ],
    don: {
      proposable: true,
      titre: "Un geste pour eux",
      beneficiaire: "Les Amis des Bêtes",
      devise: "EUR",
      suggestions: [montant(200, "2 €"), montant(500, "5 €"), montant(1000, "10 €")],
      minimum: montant(100, "1 €"),
      maximum: montant(50000, "500 €"),
    },
  };
}

/**
 * One page server and one Chromium shared by the tests of a file: started before them, closed
 * after them. Read `serveur` and `navigateur` from the returned object inside the tests.
 */
export function pageEtChromiumDuFichier() {
  const partages = { serveur: undefined, navigateur: undefined };
  before(async () => {
    partages.serveur = await servirLaPage(await portLibre());
    partages.navigateur = await lancerChromium();
  });
  after(async () => {
    await partages.navigateur?.close();
    await partages.serveur?.fermer();
  });
  return partages;
}

/**
 * A page of the file's Chromium at a path, against an engine, in a 1280 × 720 window (or as high as asked); web fonts
 * never leave the machine. Its errors and console lines are gathered; a page that cannot open
 * takes its context with it.
 */
export async function ouvrirLaPage(essai, moteur, chemin, { hauteur = 720 } = {}) {
  const contexte = await essai.navigateur.newContext({ locale: "fr-FR", viewport: { width: 1280, height: hauteur } });
  try {
    const page = await contexte.newPage();
    const erreurs = [];
    const console_ = [];
    page.on("pageerror", (e) => erreurs.push(e.message));
    page.on("console", (m) => console_.push(m.text()));
    await page.route(/^https:\/\/fonts\.googleapis\.com\//, (route) => route.abort());
    await page.addInitScript((origine) => {
      globalThis.__ORIGINE_DU_MOTEUR__ = origine;
    }, moteur.origine);
    await page.goto(essai.serveur.adresse + chemin);
    return { contexte, page, erreurs, console: console_ };
  } catch (erreur) {
    await contexte.close();
    throw erreur;
  }
}

/** Polls `condition` every 100 ms until it holds; `message` may be a function, read only on failure. */
export async function jusqua(condition, message, patience = PATIENCE) {
  const fin = Date.now() + patience;
  while (Date.now() < fin) {
    if (await condition()) return;
    await attendre(100);
  }
  assert.fail(typeof message === "function" ? message() : message);
}

/** Builds an end-to-end page of its own from `dossier` with the kiosk page's sources; its output folder. */
export async function construireUnHarnais(dossier, nom) {
  // Loaded here only: most runs use the built page and never need the bundler.
  const { build } = await import("vite");
  const { default: react } = await import("@vitejs/plugin-react");
  const sortie = mkdtempSync(join(tmpdir(), `pelmorane-harnais-${nom}-`));
  await build({
    configFile: false,
    root: dossier,
    base: "/",
    logLevel: "warn",
    plugins: [react()],
    build: { outDir: sortie, emptyOutDir: true, minify: false, reportCompressedSize: false },
  });
  return sortie;
}

export async function lancerChromium() {
  return chromium.launch({
    executablePath: CHEMIN_DE_CHROMIUM,
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
}

/**
 * A stand-in for the shell's bridge, installed before the page's scripts: answers the gate's
 * commands and lets the test publish engine statuses as the supervisor would.
 */
export function pontSimule() {
  window.__appelsAuPont = [];
  window.__statutInitial = { state: "starting", attempt: 1, elapsed_ms: 0 };
  const rappels = new Map();
  const ecoutes = [];
  let suivant = 1;
  window.__publier = (evenement, payload) => {
    for (const { nom, rappel } of ecoutes) if (nom === evenement) rappels.get(rappel)?.({ event: evenement, id: 1, payload });
  };
  window.__VANTOR__ = {};
  window.isVantor = true;
  window.__VANTOR_INTERNALS__ = {
    invoke: async (commande, args = {}) => {
      window.__appelsAuPont.push(commande);
      switch (commande) {
        case "plugin:event|listen":
          ecoutes.push({ nom: args.event, rappel: args.handler });
          return ecoutes.length;
        case "plugin:event|unlisten":
          return null;
        case "backend_status":
          return window.__statutInitial;
        case "backend_retry":
          return null;
        default:
          throw `Command ${commande} not found`;
      }
    },
    transformCallback: (fonction) => {
      const id = suivant++;
      rappels.set(id, fonction);
      return id;
    },
    unregisterCallback: (id) => rappels.delete(id),
    convertFileSrc: (chemin) => chemin,
    metadata: { currentWindow: { label: "main" }, currentWebview: { label: "main" } },
  };
}
