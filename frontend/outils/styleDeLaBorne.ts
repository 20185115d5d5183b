// The page's style sheet made for the web engine the kiosk ships (Qt WebEngine 6.4, a
// Chromium 102), then checked against that engine before the build may end.
//
// Tailwind 4 writes for engines far newer: Lightning CSS lowers what it knows how to lower
// (oklch and lab colours, nesting, prefixes), and the individual transform properties
// (`translate`, `scale`, `rotate`, Chromium 104), which it leaves as they are, are rewritten
// here into one `transform`. What still remains that the engine lacks stops the build, read
// against MDN's browser compatibility data.
import { createRequire } from "node:module";
import browserslist from "browserslist";
import { browserslistToTargets, transform } from "lightningcss";
import postcss, { type AtRule, type ChildNode, type Declaration, type Root } from "postcss";
import valueParser from "postcss-value-parser";
import type { Plugin } from "vite";

/** The engine the kiosk page runs in. */
export const MOTEUR_DE_LA_BORNE = "chrome 102";
const VERSION_DU_MOTEUR = 102;

// --- Lowering ---------------------------------------------------------------------------

// One registered property per component, not inherited: a child never takes its parent's
// translation, exactly as with the individual properties.
const COMPOSANTES = [
  ["--borne-translate-x", "0px"],
  ["--borne-translate-y", "0px"],
  ["--borne-rotate", "0deg"],
  ["--borne-scale-x", "1"],
  ["--borne-scale-y", "1"],
] as const;
const TRANSFORMATION =
  "translate(var(--borne-translate-x),var(--borne-translate-y)) rotate(var(--borne-rotate)) " +
  "scale(var(--borne-scale-x),var(--borne-scale-y))";

function motsDeTete(valeur: string): string[] {
  return valueParser(valeur)
    .nodes.filter((n) => n.type !== "space")
    .map((n) => valueParser.stringify(n));
}

/** The components a `translate`, `scale` or `rotate` value sets, or an error. */
function composantes(propriete: string, valeur: string): [string, string][] | string {
  const mots = motsDeTete(valeur);
  const neutre = mots.length === 1 && /^(none|initial|unset|revert|revert-layer)$/i.test(mots[0] ?? "");
  if (propriete === "translate") {
    if (neutre) return [["--borne-translate-x", "0px"], ["--borne-translate-y", "0px"]];
    if (mots.length < 1 || mots.length > 2) return `translate à ${mots.length} valeurs : « ${valeur} »`;
    return [["--borne-translate-x", mots[0] ?? "0px"], ["--borne-translate-y", mots[1] ?? "0px"]];
  }
  if (propriete === "scale") {
    if (neutre) return [["--borne-scale-x", "1"], ["--borne-scale-y", "1"]];
    if (mots.length < 1 || mots.length > 2) return `scale à ${mots.length} valeurs : « ${valeur} »`;
    return [["--borne-scale-x", mots[0] ?? "1"], ["--borne-scale-y", mots[1] ?? mots[0] ?? "1"]];
  }
  if (neutre) return [["--borne-rotate", "0deg"]];
  if (mots.length !== 1) return `rotation autour d'un axe : « ${valeur} »`;
  return [["--borne-rotate", mots[0] ?? "0deg"]];
}

// Chromium 102 takes no percentage in scale(): Tailwind's "90%" becomes 0.9.
function echelleEnNombre(valeur: string): string {
  const pourcentage = /^\s*(-?(?:\d+\.?\d*|\.\d+))%\s*$/.exec(valeur);
  return pourcentage ? String(Number(pourcentage[1]) / 100) : valeur;
}

type Noeud = { type: string; parent?: Noeud | undefined };
function sous(noeud: Noeud, regle: (r: AtRule) => boolean): boolean {
  for (let p = noeud.parent; p; p = p.parent) if (p.type === "atrule" && regle(p as unknown as AtRule)) return true;
  return false;
}
const dansDesImages = (decl: Declaration) => sous(decl, (r) => r.name.endsWith("keyframes"));

function rendreLesTransformationsIndividuelles(racine: Root): string[] {
  const erreurs: string[] = [];
  let utilisees = false;
  racine.walkDecls(/^--tw-scale-[xyz]$/, (decl) => {
    decl.value = echelleEnNombre(decl.value);
  });
  racine.walkDecls(/^(translate|scale|rotate)$/, (decl) => {
    const parties = composantes(decl.prop, decl.value);
    if (typeof parties === "string") {
      erreurs.push(parties);
      return;
    }
    if (dansDesImages(decl)) {
      // An animation step: the whole transform of that step, as the other steps write it.
      const [a, b] = parties;
      const fonction = decl.prop === "rotate" ? `rotate(${a?.[1]})` : `${decl.prop}(${a?.[1]},${b?.[1]})`;
      decl.replaceWith(postcss.decl({ prop: "transform", value: fonction, important: decl.important }));
      return;
    }
    utilisees = true;
    const remplacants = parties.map(([prop, value]) =>
      postcss.decl({ prop, value: prop.startsWith("--borne-scale") ? echelleEnNombre(value) : value, important: decl.important }),
    );
    remplacants.push(postcss.decl({ prop: "transform", value: TRANSFORMATION, important: decl.important }));
    decl.replaceWith(remplacants);
  });
  // A transition on the individual properties is one on the transform that replaces them.
  racine.walkDecls(/^transition(-property)?$/, (decl) => {
    const noms = decl.value.split(",").map((n) => n.trim().split(/\s+/)[0]);
    if (noms.some((n) => n === "translate" || n === "scale" || n === "rotate") && !noms.includes("transform") && !noms.includes("all"))
      decl.value += decl.prop === "transition-property" ? ",transform" : "";
  });
  if (utilisees)
    racine.prepend(
      ...COMPOSANTES.map(([nom, initiale]) =>
        postcss.atRule({ name: "property", params: nom, nodes: [
          postcss.decl({ prop: "syntax", value: '"*"' }),
          postcss.decl({ prop: "inherits", value: "false" }),
          postcss.decl({ prop: "initial-value", value: initiale }),
        ] }),
      ),
    );
  return erreurs;
}

/** The style sheet lowered for the kiosk's engine, or the reasons it could not be. */
export function abaisserPourLaBorne(css: string, fichier = "style.css"): { css: string; erreurs: string[] } {
  const abaisser = (code: string) =>
    transform({
      filename: fichier,
      code: Buffer.from(code),
      minify: true,
      targets: browserslistToTargets(browserslist(MOTEUR_DE_LA_BORNE)),
    }).code.toString();
  const racine = postcss.parse(abaisser(css));
  const erreurs = rendreLesTransformationsIndividuelles(racine);
  // Minified again, the rewritten declarations with the rest.
  return { css: abaisser(racine.toString()), erreurs };
}

// --- Checking ---------------------------------------------------------------------------

type Declaration_ = { version_added?: string | boolean | null; version_removed?: string | boolean | null; prefix?: string; alternative_name?: string; flags?: unknown[]; partial_implementation?: boolean };
interface Compat {
  __compat?: { support?: { chrome?: Declaration_ | Declaration_[] } };
  [cle: string]: Compat | undefined | Compat["__compat"];
}
/** The data under these keys ("properties", "translate"), or nothing. */
function sousCle(noeud: Compat | undefined, ...cles: string[]): Compat | undefined {
  let n = noeud;
  for (const cle of cles) n = n?.[cle] as Compat | undefined;
  return n;
}
const enfants = (noeud: Compat) => Object.entries(noeud).filter(([cle]) => cle !== "__compat") as [string, Compat | undefined][];

const requerir = createRequire(import.meta.url);
let donnees: Compat | undefined;
function bcd(): Compat {
  donnees ??= (requerir("@mdn/browser-compat-data") as { css: Compat }).css;
  return donnees;
}

function version(v: string | boolean | null | undefined): number | undefined {
  if (v === true) return 0;
  if (typeof v !== "string") return undefined;
  const n = Number(v.replace(/^≤/, ""));
  return Number.isFinite(n) ? n : undefined;
}

/** Whether the engine has this feature, written with this prefix ("" for none). */
function prisEnCharge(noeud: Compat | undefined, prefixe = ""): boolean | undefined {
  const support = noeud?.__compat?.support?.chrome;
  if (support === undefined) return undefined;
  for (const d of Array.isArray(support) ? support : [support]) {
    if (d.flags || d.partial_implementation || d.alternative_name) continue;
    if ((d.prefix ?? "") !== prefixe) continue;
    const debut = version(d.version_added);
    const fin = version(d.version_removed);
    if (debut !== undefined && debut <= VERSION_DU_MOTEUR && (fin === undefined || fin > VERSION_DU_MOTEUR)) return true;
  }
  return false;
}

let indexDesFonctions: Map<string, Compat> | undefined;
// Every function of a value that the data knows (colours, gradients, transforms, maths),
// by its name.
function fonctions(): Map<string, Compat> {
  if (indexDesFonctions) return indexDesFonctions;
  const index = new Map<string, Compat>();
  const parcourir = (noeud: Compat) => {
    for (const [cle, enfant] of enfants(noeud)) {
      if (!enfant) continue;
      if (/^[a-z][a-z0-9-]*$/.test(cle) && enfant.__compat && !index.has(cle)) index.set(cle, enfant);
      parcourir(enfant);
    }
  };
  parcourir(sousCle(bcd(), "types") ?? {});
  // Legacy spellings the engine has had for ever.
  for (const ancien of ["rgba", "hsla"]) index.delete(ancien);
  indexDesFonctions = index;
  return index;
}

const UNITES: Record<string, string[]> = {
  dvh: ["viewport_percentage_units_dynamic"], dvw: ["viewport_percentage_units_dynamic"], dvmin: ["viewport_percentage_units_dynamic"], dvmax: ["viewport_percentage_units_dynamic"],
  svh: ["viewport_percentage_units_small"], svw: ["viewport_percentage_units_small"], svmin: ["viewport_percentage_units_small"], svmax: ["viewport_percentage_units_small"],
  lvh: ["viewport_percentage_units_large"], lvw: ["viewport_percentage_units_large"], lvmin: ["viewport_percentage_units_large"], lvmax: ["viewport_percentage_units_large"],
  cqw: ["container_query_length_units"], cqh: ["container_query_length_units"], cqi: ["container_query_length_units"], cqb: ["container_query_length_units"], cqmin: ["container_query_length_units"], cqmax: ["container_query_length_units"],
  lh: ["lh"], rlh: ["rlh"], cap: ["cap"], rcap: ["rcap"], rch: ["rch"], rex: ["rex"], ric: ["ric"], ic: ["ic"],
};

// What Tailwind's base styles write for engines and inputs the kiosk does not have, each
// harmless there: a declaration the engine ignores changes nothing it draws.
const SANS_OBJET_SUR_LA_BORNE = new Set([
  // Text inflation of mobile browsers.
  "-webkit-text-size-adjust html,:host",
  // The height of a native date field: the kiosk's dates are typed on its own keypad.
  "valeur ::-webkit-date-and-time-value",
]);

export interface Ecart {
  /** What the engine lacks, as the data names it ("propriété translate"). */
  quoi: string;
  /** Where in the style sheet (the selector or at-rule). */
  ou: string;
}

function lieu(noeud: ChildNode): string {
  const parent = noeud.parent as ChildNode | undefined;
  if (parent?.type === "rule") return parent.selector.slice(0, 80);
  if (parent?.type === "atrule") return `@${parent.name} ${parent.params}`.slice(0, 80);
  return "(racine)";
}

// Everything under @supports is guarded by the engine itself: Tailwind and Lightning CSS
// put there the modern form whose fallback stands before it.
const sousSupports = (noeud: ChildNode) => sous(noeud, (r) => r.name === "supports");

function verifierLaValeur(valeur: string, ou: string, ecarts: Ecart[]) {
  valueParser(valeur).walk((n) => {
    if (n.type === "function" && n.value) {
      const nom = n.value.toLowerCase().replace(/^-webkit-/, "");
      const noeud = fonctions().get(nom);
      const prefixe = n.value.toLowerCase().startsWith("-webkit-") ? "-webkit-" : "";
      if (noeud && prisEnCharge(noeud, prefixe) === false) ecarts.push({ quoi: `fonction ${n.value}()`, ou });
      // A relative colour ("rgb(from red r g b)") is a feature of its own.
      if (/^(rgb|hsl|hwb|lab|lch|oklab|oklch|color)$/.test(nom) && n.nodes[0]?.type === "word" && n.nodes[0].value === "from")
        ecarts.push({ quoi: `couleur relative ${n.value}(from …)`, ou });
    } else if (n.type === "word") {
      const unite = valueParser.unit(n.value);
      const chemins = unite ? UNITES[unite.unit.toLowerCase()] : undefined;
      if (chemins && prisEnCharge(sousCle(bcd(), "types", "length", chemins[0] ?? "")) === false) ecarts.push({ quoi: `unité ${unite ? unite.unit : ""}`, ou });
    }
  });
}

/** What in this style sheet the kiosk's engine lacks. */
export function verifierPourLaBorne(css: string): Ecart[] {
  const ecarts: Ecart[] = [];
  const racine = postcss.parse(css);
  const proprietes = (cle: string) => sousCle(bcd(), "properties", cle);
  racine.walkDecls((decl) => {
    if (sousSupports(decl)) return;
    const ou = lieu(decl);
    const prop = decl.prop.toLowerCase();
    if (!prop.startsWith("--") && !SANS_OBJET_SUR_LA_BORNE.has(`${prop} ${ou}`)) {
      // Non-standard properties are listed under their prefixed name.
      const propre = proprietes(prop);
      const prefixe = !propre && /^-webkit-/.test(prop) ? "-webkit-" : "";
      const nom = prop.slice(prefixe.length);
      const noeud = propre ?? proprietes(nom);
      const parent = decl.parent;
      const soeur = (p: string) => parent?.nodes?.some((d) => d.type === "decl" && d.prop.toLowerCase() === p) ?? false;
      // Descriptors of @font-face, @property and the like are not properties.
      if (parent?.type !== "atrule") {
        if (!noeud) ecarts.push({ quoi: `propriété inconnue ${decl.prop}`, ou });
        else if (prisEnCharge(noeud, prefixe) === false) {
          // A prefixed form beside the standard one is for other engines; the standard
          // form beside a prefixed one the engine has is that one's successor.
          const repli = prefixe ? soeur(nom) : soeur(`-webkit-${nom}`) && prisEnCharge(noeud, "-webkit-") === true;
          if (!repli) ecarts.push({ quoi: `propriété ${decl.prop}`, ou });
        }
      }
    }
    if (SANS_OBJET_SUR_LA_BORNE.has(`valeur ${ou}`)) return;
    const dansLaValeur: Ecart[] = [];
    verifierLaValeur(decl.value, ou, dansLaValeur);
    // A value the engine cannot read after one of the same property that it can: the
    // engine drops the second and keeps the first, its fallback.
    const precedente = decl.prev();
    const repli = precedente?.type === "decl" && precedente.prop === decl.prop;
    if (!repli) ecarts.push(...dansLaValeur);
  });

  racine.walkAtRules((regle) => {
    const nom = regle.name.toLowerCase().replace(/^-webkit-/, "");
    const noeud = sousCle(bcd(), "at-rules", nom);
    if (noeud && prisEnCharge(noeud) === false && !sousSupports(regle))
      ecarts.push({ quoi: `règle @${regle.name}`, ou: `@${regle.name} ${regle.params}`.slice(0, 80) });
  });
  racine.walkRules((regle) => {
    if (sousSupports(regle)) return;
    for (const m of regle.selector.matchAll(/(?<!\\):{1,2}(-?[a-z][a-z-]*)/gi)) {
      const nom = (m[1] ?? "").toLowerCase();
      const prefixe = nom.startsWith("-webkit-") ? "-webkit-" : "";
      const noeud = sousCle(bcd(), "selectors", nom.slice(prefixe.length));
      if (noeud && prisEnCharge(noeud, prefixe) === false) ecarts.push({ quoi: `sélecteur :${nom}`, ou: regle.selector.slice(0, 80) });
    }
  });
  // One line per feature and place.
  const vus = new Set<string>();
  return ecarts.filter((e) => !vus.has(e.quoi + "\u0000" + e.ou) && vus.add(e.quoi + "\u0000" + e.ou));
}

// --- The build step ---------------------------------------------------------------------

/** Lowers every style sheet of the build and stops the build on what the engine lacks. */
export function styleDeLaBorne(): Plugin {
  return {
    name: "pelmorane-style-de-la-borne",
    apply: "build",
    enforce: "post",
    generateBundle(_options, paquet) {
      for (const sortie of Object.values(paquet)) {
        if (sortie.type !== "asset" || !sortie.fileName.endsWith(".css")) continue;
        const source = typeof sortie.source === "string" ? sortie.source : Buffer.from(sortie.source).toString();
        const { css, erreurs } = abaisserPourLaBorne(source, sortie.fileName);
        const ecarts = verifierPourLaBorne(css);
        if (erreurs.length > 0 || ecarts.length > 0) {
          const lignes = [...erreurs.map((e) => `  ${e}`), ...ecarts.map((e) => `  ${e.quoi} (dans ${e.ou})`)];
          this.error(
            `${sortie.fileName} : ${lignes.length} élément(s) que le moteur de la borne (${MOTEUR_DE_LA_BORNE}) ne connaît pas :\n${lignes.join("\n")}`,
          );
        }
        sortie.source = css;
      }
    },
  };
}
