// The page's inline styles, read from its sources, checked against the kiosk's engine like
// the built style sheet. A style written in a component never reaches the style sheet, so
// the build's check cannot see it: a property or a colour function the engine lacks is
// dropped there without a word (a frame left transparent, a scroll bar shown).
import ts from "typescript";

import { verifierPourLaBorne, type Ecart } from "./styleDeLaBorne";

/** One finding, with its place in the sources. */
export interface EcartEnLigne extends Ecart {
  fichier: string;
  ligne: number;
}

// React writes "WebkitMaskImage" as "-webkit-mask-image", "msX" as "-ms-x".
function enCss(nom: string): string {
  if (nom.startsWith("--")) return nom;
  const tirets = nom.replace(/[A-Z]/g, (m) => `-${m.toLowerCase()}`);
  return /^(webkit|moz|ms)-/.test(tirets) ? `-${tirets}` : tirets;
}

// A value as far as the source tells it: texts as written, what script computes as a
// neutral word that every property takes.
function valeurLue(expression: ts.Expression): string {
  if (ts.isStringLiteral(expression) || ts.isNoSubstitutionTemplateLiteral(expression)) return expression.text;
  if (ts.isTemplateExpression(expression))
    return expression.head.text + expression.templateSpans.map((s) => `0${s.literal.text}`).join("");
  if (ts.isNumericLiteral(expression)) return "0";
  if (ts.isParenthesizedExpression(expression)) return valeurLue(expression.expression);
  return "inherit";
}

const nomDeLaPropriete = (nom: ts.PropertyName): string | null =>
  ts.isIdentifier(nom) || ts.isStringLiteral(nom) ? nom.text : null;

// An object of styles: the value of a `style` attribute, or an object declared as
// CSSProperties.
function estUnObjetDeStyles(noeud: ts.ObjectLiteralExpression): boolean {
  let parent: ts.Node = noeud.parent;
  while (ts.isParenthesizedExpression(parent) || ts.isAsExpression(parent) || ts.isSatisfiesExpression(parent)) parent = parent.parent;
  if (ts.isJsxExpression(parent) && ts.isJsxAttribute(parent.parent)) return parent.parent.name.getText() === "style";
  if (ts.isVariableDeclaration(parent)) return parent.type?.getText().includes("CSSProperties") ?? false;
  return false;
}

// Features the data calls partial in the engine where the part it lacks changes nothing
// for the page: overscroll-behavior has no effect on a box that does not scroll, and the
// page sets it only on boxes that do.
const PARTIELLES_SANS_EFFET = new Set(["propriété overscroll-behavior"]);

const FONCTION_DE_COULEUR = /\b(color-mix|oklch|oklab|lab|lch|hwb|light-dark|color)\(/i;

/** What the kiosk's engine lacks in the inline styles of one source file. */
export function verifierLesStylesEnLigne(fichier: string, source: string): EcartEnLigne[] {
  const racine = ts.createSourceFile(fichier, source, ts.ScriptTarget.Latest, true, fichier.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const ecarts: EcartEnLigne[] = [];
  const a = (noeud: ts.Node) => racine.getLineAndCharacterOfPosition(noeud.getStart(racine)).line + 1;
  const visiter = (noeud: ts.Node) => {
    if (ts.isObjectLiteralExpression(noeud) && estUnObjetDeStyles(noeud)) {
      const declarations = noeud.properties.flatMap((p) => {
        if (!ts.isPropertyAssignment(p)) return [];
        const nom = nomDeLaPropriete(p.name);
        return nom ? [`${enCss(nom)}:${valeurLue(p.initializer)}`] : [];
      });
      if (declarations.length > 0)
        for (const e of verifierPourLaBorne(`.style{${declarations.join(";")}}`))
          if (!PARTIELLES_SANS_EFFET.has(e.quoi)) ecarts.push({ ...e, ou: "style en ligne", fichier, ligne: a(noeud) });
    }
    // A colour function written into any text of the page ends in a style somewhere.
    const textes = ts.isStringLiteral(noeud) || ts.isNoSubstitutionTemplateLiteral(noeud)
      ? [noeud.text]
      : ts.isTemplateExpression(noeud)
        ? [noeud.head.text, ...noeud.templateSpans.map((s) => s.literal.text)]
        : [];
    for (const texte of textes) {
      const trouvee = FONCTION_DE_COULEUR.exec(texte);
      if (trouvee) ecarts.push({ quoi: `fonction ${trouvee[1]}()`, ou: "texte", fichier, ligne: a(noeud) });
    }
    ts.forEachChild(noeud, visiter);
  };
  visiter(racine);
  return ecarts;
}
