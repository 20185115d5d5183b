// The effects renderer in headless Chromium (WebGL2 through SwiftShader), on a page built from
// its sources (e2e/effets): every step type against the CPU formulas on small pictures, in
// half-float and with the 8-bit fallback forced; pixels outside the zones left exact; the grain
// repeatable by its seed; tables checked; a lost context draws nothing; every GPU object freed.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { construireLeHarnais } from "./effets/construire.mjs";
import { Moteur, PATIENCE, lancerChromium, portLibre, servirLaPage } from "./outils.mjs";

// GPU and CPU may round a value on either side of an 8-bit step, and the GPU computes in
// 32-bit floats: at most this far apart on any channel (0..255).
const TOLERANCE = 3;

let serveur;
let navigateur;
let dossierDuHarnais;
let moteur;

before(async () => {
  moteur = new Moteur(await portLibre());
  await moteur.demarrer();
  dossierDuHarnais = await construireLeHarnais();
  serveur = await servirLaPage(await portLibre(), dossierDuHarnais);
  navigateur = await lancerChromium();
});

after(async () => {
  await navigateur?.close();
  await serveur?.fermer();
  await moteur?.fermer();
  if (dossierDuHarnais) rmSync(dossierDuHarnais, { recursive: true, force: true });
});

async function ouvrir(requete = "") {
  const page = await navigateur.newPage();
  const erreurs = [];
  const console_ = [];
  page.on("pageerror", (e) => erreurs.push(e.message));
  page.on("console", (m) => console_.push(m.text()));
  await page.addInitScript((origine) => {
    globalThis.__ORIGINE_DU_MOTEUR__ = origine;
  }, moteur.origine);
  await page.goto(`${serveur.adresse}/${requete}`);
  await page.waitForFunction(() => window.__pret === true);
  return { page, erreurs, console: console_ };
}

const rendre = (page, cas) => page.evaluate((c) => window.__rendre(c), cas);

function ecartMax(a, b) {
  let max = 0;
  let ou = -1;
  for (let i = 0; i < a.length; i++) {
    if (i % 4 === 3) continue;
    const e = Math.abs(a[i] - b[i]);
    if (e > max) {
      max = e;
      ou = i;
    }
  }
  return { max, pixel: ou >> 2 };
}

const differents = (a, b) => a.some((v, i) => v !== b[i]);

const zonesInclinees = [
  { cx: 20, cy: 14, largeur: 26, hauteur: 18, angle: 15, empilement: 0 },
  { cx: 34, cy: 20, largeur: 16, hauteur: 12, angle: -30, empilement: 2 },
];

const CAS = [
  ["lut", { largeur: 33, hauteur: 21, lut: true, effet: { id: "e", etapes: [{ type: "lut", lut: "chaude" }] } }],
  [
    "vignettage dans des zones inclinées",
    { largeur: 48, hauteur: 32, zones: zonesInclinees, effet: { id: "e", etapes: [{ type: "vignettage", params: { force: 0.9 } }] } },
  ],
  ["eclairage", { largeur: 40, hauteur: 30, effet: { id: "e", etapes: [{ type: "eclairage", params: { force: 1 } }] } }],
  ["grain", { largeur: 40, hauteur: 30, graine: 1234, effet: { id: "e", etapes: [{ type: "grain", params: { force: 0.12 } }] } }],
  [
    "bokeh et brulure : calque i dans la zone i, seulement où elle est dessus",
    {
      largeur: 48,
      hauteur: 32,
      zones: zonesInclinees,
      calques: [
        { largeur: 7, hauteur: 5 },
        { largeur: 11, hauteur: 9 },
      ],
      effet: { id: "e", etapes: [{ type: "bokeh" }, { type: "brulure" }] },
    },
  ],
  ["lueur", { largeur: 64, hauteur: 40, zones: zonesInclinees, effet: { id: "e", etapes: [{ type: "lueur", params: { force: 0.6 } }] } }],
  ["halo", { largeur: 64, hauteur: 40, effet: { id: "e", etapes: [{ type: "halo", params: { force: 0.8, teinte: [1, 0.5, 0.2] } }] } }],
  // Wide enough for a blur of a few pixels (σ = width / 130).
  ["flou_bords", { largeur: 390, hauteur: 60, effet: { id: "e", etapes: [{ type: "flou_bords" }] } }],
  ["beaute", { largeur: 40, hauteur: 28, mire: "peau", effet: { id: "e", etapes: [{ type: "beaute", params: { force: 0.9, eclat: 0.3 } }] } }],
  [
    "pile entière avec une carte d'une autre taille",
    {
      largeur: 48,
      hauteur: 32,
      mire: "peau",
      carte: { largeur: 12, hauteur: 8 },
      lut: true,
      graine: 99,
      effet: {
        id: "e",
        etapes: [
          { type: "lut", lut: "chaude" },
          { type: "beaute" },
          { type: "eclairage" },
          { type: "lueur" },
          { type: "halo" },
          { type: "flou_bords" },
          { type: "vignettage" },
          { type: "grain" },
        ],
      },
    },
  ],
  ["flou réduit (plus de 640 px de large)", { largeur: 700, hauteur: 12, effet: { id: "e", etapes: [{ type: "lueur", params: { force: 1 } }] } }],
  ["image d'un pixel de large", { largeur: 1, hauteur: 24, effet: { id: "e", etapes: [{ type: "lueur" }, { type: "flou_bords" }, { type: "beaute" }] } }],
];

for (const [chemin, nom] of [
  ["", "demi-flottants"],
  ["?sansFlottant", "RGBA8 forcé"],
]) {
  describe(`moteur des effets face aux formules (${nom})`, () => {
    let page;
    before(async () => {
      ({ page } = await ouvrir(chemin));
      assert.equal(await page.evaluate(() => window.__flottant()), chemin === "");
    });
    after(() => page?.close());

    for (const [titre, cas] of CAS) {
      it(titre, async () => {
        const { gpu, cpu, source } = await rendre(page, cas);
        const { max, pixel } = ecartMax(gpu, cpu);
        assert.ok(max <= TOLERANCE, `écart ${max} au pixel ${pixel}`);
        if (process.env.PELMORANE_ECARTS) console.log(titre, max);
        // The effect did something, so that agreement is not two untouched copies.
        assert.ok(differents(gpu, source), "image inchangée");
      });
    }
  });
}

describe("moteur des effets : règles", () => {
  let page;
  before(async () => {
    ({ page } = await ouvrir());
  });
  after(() => page?.close());

  it("hors des zones, sans carte, les pixels restent exactement ceux de la source", async () => {
    const zones = [{ cx: 12.5, cy: 9.5, largeur: 9, hauteur: 9, angle: 0 }, { cx: 30, cy: 12, largeur: 10, hauteur: 8, angle: 40 }];
    const pile = [{ type: "lueur" }, { type: "eclairage" }, { type: "grain", params: { force: 0.2 } }, { type: "beaute" }];
    const { gpu, source } = await rendre(page, { largeur: 40, hauteur: 24, zones, reference: false, effet: { id: "e", etapes: pile } });
    const dedans = (x, y) =>
      zones.some((z) => {
        const a = (z.angle * Math.PI) / 180;
        const dx = x + 0.5 - z.cx;
        const dy = y + 0.5 - z.cy;
        const lx = dx * Math.cos(a) + dy * Math.sin(a) + z.largeur / 2 - 0.5;
        const ly = -dx * Math.sin(a) + dy * Math.cos(a) + z.hauteur / 2 - 0.5;
        return lx >= -0.5 && lx < z.largeur - 0.5 && ly >= -0.5 && ly < z.hauteur - 0.5;
      });
    let dehors = 0;
    let changesDedans = 0;
    for (let y = 0; y < 24; y++)
      for (let x = 0; x < 40; x++) {
        const i = (y * 40 + x) * 4;
        const meme = [0, 1, 2].every((c) => gpu[i + c] === source[i + c]);
        if (!dedans(x, y)) {
          assert.ok(meme, `pixel (${x}, ${y}) hors zone modifié`);
          dehors++;
        } else if (!meme) changesDedans++;
      }
    assert.ok(dehors > 700);
    // The 9 × 9 zone on integer pixel bounds covers exactly columns 8..16 and rows 5..13.
    assert.equal(dedans(8, 5) && dedans(16, 13) && !dedans(7, 5) && !dedans(17, 13) && !dedans(8, 14), true);
    assert.ok(changesDedans > 50);
  });

  it("même graine, même grain ; une autre graine, un autre grain", async () => {
    const cas = (graine) => ({ largeur: 32, hauteur: 20, graine, reference: false, effet: { id: "g", etapes: [{ type: "grain" }] } });
    const a = (await rendre(page, cas(5))).gpu;
    const b = (await rendre(page, cas(5))).gpu;
    const c = (await rendre(page, cas(6))).gpu;
    assert.deepEqual(a, b);
    assert.ok(differents(a, c));
    // Without a seed, the grain is that of seed 7.
    assert.deepEqual((await rendre(page, cas(undefined))).gpu, (await rendre(page, cas(7))).gpu);
  });

  it("une table absente rend l'identité, signalée une fois ; une table de 107810 octets est refusée", async () => {
    const effet = { id: "t", etapes: [{ type: "lut", lut: "absente" }] };
    const r1 = await rendre(page, { largeur: 10, hauteur: 6, reference: false, effet });
    await rendre(page, { largeur: 10, hauteur: 6, reference: false, effet });
    assert.deepEqual(r1.gpu, r1.source);
    await page.evaluate(() => window.__chargerUneLut("courte", 107810));
    const avertissements = await page.evaluate(() => window.__avertissements);
    assert.equal(avertissements.filter((a) => a.includes("LUT absente pas encore chargée")).length, 1);
    assert.ok(avertissements.includes("Effets photo : LUT courte de 107810 octets au lieu de 107811"));
  });

  it("un contexte perdu : le moteur se dit perdu et ne dessine plus", async () => {
    const { page: autre, erreurs } = await ouvrir();
    await rendre(autre, { largeur: 8, hauteur: 8, reference: false, effet: { id: "e", etapes: [{ type: "grain" }] } });
    assert.equal(await autre.evaluate(() => window.__perdu()), false);
    await autre.evaluate(() => window.__perdreLeContexte());
    await autre.waitForFunction(() => window.__perdu());
    // Drawing after the loss does nothing and throws nothing.
    await rendre(autre, { largeur: 8, hauteur: 8, reference: false, effet: { id: "e", etapes: [{ type: "lueur" }] } });
    assert.deepEqual(erreurs, []);
    await autre.close();
  });

  it("chaque objet du GPU est rendu quand un moteur est détruit, sur 20 vies", async () => {
    const { page: autre } = await ouvrir();
    const apres = await autre.evaluate(() => window.__vies(20));
    for (const [genre, n] of Object.entries(apres)) assert.equal(n, 0, `${genre} : ${n} encore vivants`);
    assert.ok(Object.keys(apres).length >= 4);
    await autre.close();
  });
});

describe("pilote de l'aperçu contre le moteur simulé", () => {
  const etat = (page) => page.evaluate(() => window.__etatDeLApercu);
  const image = (page) => page.getByTestId("grande-vue").evaluate((t) => t.toDataURL("image/png"));

  it("vignettes de chaque effet, grande vue dessinée, l'effet choisi la change", async () => {
    const { page, erreurs, console: console_ } = await ouvrir("?apercu");
    await page.waitForFunction(() => window.__etatDeLApercu?.dessinee === true, null, { timeout: PATIENCE });
    const { mode, vignettes } = await etat(page);
    assert.equal(mode, "webgl");
    assert.deepEqual(vignettes, ["original", "chaud", "lumineux", "retro", "bokeh", "beaute"]);
    const original = await image(page);
    await page.evaluate(() => window.__choisir("chaud"));
    await page.waitForFunction(async () => true);
    let chaud = original;
    for (const fin = Date.now() + PATIENCE; chaud === original && Date.now() < fin; ) {
      await page.waitForTimeout(50);
      chaud = await image(page);
    }
    assert.notEqual(chaud, original);
    assert.deepEqual(erreurs, []);
    assert.ok(!console_.some((l) => l.includes("[Effets]") || l.includes("Effets photo")), console_.join("\n"));
    await page.close();
  });

  it("un contexte perdu fait passer aux images du moteur, pour de bon", async () => {
    const { page, console: console_ } = await ouvrir("?apercu");
    await page.waitForFunction(() => window.__etatDeLApercu?.mode === "webgl", null, { timeout: PATIENCE });
    await page.getByTestId("grande-vue").evaluate((t) => t.getContext("webgl2").getExtension("WEBGL_lose_context").loseContext());
    await page.waitForFunction(() => window.__etatDeLApercu?.mode === "jpeg");
    assert.ok(console_.includes("[Effets] aperçu WebGL impossible (contexte perdu) : repli sur les images du moteur"));
    await page.evaluate(() => window.__choisir("retro"));
    await page.waitForTimeout(300);
    assert.equal((await etat(page)).mode, "jpeg");
    await page.close();
  });

  it("au démontage, chaque objet du GPU des deux moteurs est rendu", async () => {
    const { page } = await ouvrir("?apercu");
    await page.waitForFunction(() => window.__etatDeLApercu?.dessinee === true, null, { timeout: PATIENCE });
    await page.evaluate(() => window.__demonter());
    // Released on unmount, some after the engine's last frame: waited for, then named if not.
    await page.waitForFunction(() => Object.values(window.__vivants()).every((n) => n === 0)).catch(() => {});
    const vivants = await page.evaluate(() => window.__vivants());
    for (const [genre, n] of Object.entries(vivants)) assert.equal(n, 0, `${genre} : ${n} encore vivants`);
    await page.close();
  });
});
