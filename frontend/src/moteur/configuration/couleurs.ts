// Colours and font families as an event's settings give them, read strictly: a value reaches
// the page's styles only once it is known to be a colour (or a family name) and nothing else.
// A mistyped setting must never take a screen down, nor carry a style rule or an address
// into the page.

/** A colour read from a setting: its text as the page uses it, and its channels. */
export interface CouleurLue {
  texte: string;
  rouge: number;
  vert: number;
  bleu: number;
  /** 0 to 1. */
  alpha: number;
}

// CSS named colours, as #rrggbb.
const COULEURS_NOMMEES: Readonly<Record<string, string>> = {
  aliceblue: "f0f8ff", antiquewhite: "faebd7", aqua: "00ffff", aquamarine: "7fffd4", azure: "f0ffff",
  beige: "f5f5dc", bisque: "ffe4c4", black: "000000", blanchedalmond: "ffebcd", blue: "0000ff",
  blueviolet: "8a2be2", brown: "a52a2a", burlywood: "deb887", cadetblue: "5f9ea0", chartreuse: "7fff00",
  chocolate: "d2691e", coral: "ff7f50", cornflowerblue: "6495ed", cornsilk: "fff8dc", crimson: "dc143c",
  cyan: "00ffff", darkblue: "00008b", darkcyan: "008b8b", darkgoldenrod: "b8860b", darkgray: "a9a9a9",
  darkgreen: "006400", darkgrey: "a9a9a9", darkkhaki: "bdb76b", darkmagenta: "8b008b", darkolivegreen: "556b2f",
  darkorange: "ff8c00", darkorchid: "9932cc", darkred: "8b0000", darksalmon: "e9967a", darkseagreen: "8fbc8f",
  darkslateblue: "483d8b", darkslategray: "2f4f4f", darkslategrey: "2f4f4f", darkturquoise: "00ced1",
  darkviolet: "9400d3", deeppink: "ff1493", deepskyblue: "00bfff", dimgray: "696969", dimgrey: "696969",
  dodgerblue: "1e90ff", firebrick: "b22222", floralwhite: "fffaf0", forestgreen: "228b22", fuchsia: "ff00ff",
  gainsboro: "dcdcdc", ghostwhite: "f8f8ff", gold: "ffd700", goldenrod: "daa520", gray: "808080",
  green: "008000", greenyellow: "adff2f", grey: "808080", honeydew: "f0fff0", hotpink: "ff69b4",
  indianred: "cd5c5c", indigo: "4b0082", ivory: "fffff0", khaki: "f0e68c", lavender: "e6e6fa",
  lavenderblush: "fff0f5", lawngreen: "7cfc00", lemonchiffon: "fffacd", lightblue: "add8e6", lightcoral: "f08080",
  lightcyan: "e0ffff", lightgoldenrodyellow: "fafad2", lightgray: "d3d3d3", lightgreen: "90ee90",
  lightgrey: "d3d3d3", lightpink: "ffb6c1", lightsalmon: "ffa07a", lightseagreen: "20b2aa",
  lightskyblue: "87cefa", lightslategray: "778899", lightslategrey: "778899", lightsteelblue: "b0c4de",
  lightyellow: "ffffe0", lime: "00ff00", limegreen: "32cd32", linen: "faf0e6", magenta: "ff00ff",
  maroon: "800000", mediumaquamarine: "66cdaa", mediumblue: "0000cd", mediumorchid: "ba55d3",
  mediumpurple: "9370db", mediumseagreen: "3cb371", mediumslateblue: "7b68ee", mediumspringgreen: "00fa9a",
  mediumturquoise: "48d1cc", mediumvioletred: "c71585", midnightblue: "191970", mintcream: "f5fffa",
  mistyrose: "ffe4e1", moccasin: "ffe4b5", navajowhite: "ffdead", navy: "000080", oldlace: "fdf5e6",
  olive: "808000", olivedrab: "6b8e23", orange: "ffa500", orangered: "ff4500", orchid: "da70d6",
  palegoldenrod: "eee8aa", palegreen: "98fb98", paleturquoise: "afeeee", palevioletred: "db7093",
  papayawhip: "ffefd5", peachpuff: "ffdab9", peru: "cd853f", pink: "ffc0cb", plum: "dda0dd",
  powderblue: "b0e0e6", purple: "800080", rebeccapurple: "663399", red: "ff0000", rosybrown: "bc8f8f",
  royalblue: "4169e1", saddlebrown: "8b4513", salmon: "fa8072", sandybrown: "f4a460", seagreen: "2e8b57",
  seashell: "fff5ee", sienna: "a0522d", silver: "c0c0c0", skyblue: "87ceeb", slateblue: "6a5acd",
  slategray: "708090", slategrey: "708090", snow: "fffafa", springgreen: "00ff7f", steelblue: "4682b4",
  tan: "d2b48c", teal: "008080", thistle: "d8bfd8", tomato: "ff6347", turquoise: "40e0d0", violet: "ee82ee",
  wheat: "f5deb3", white: "ffffff", whitesmoke: "f5f5f5", yellow: "ffff00", yellowgreen: "9acd32",
};

const HEXADECIMALE = /^#(?:[0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
const NOMBRE = "[+-]?(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:e[+-]?\\d+)?";
const UN_NOMBRE = new RegExp(`^${NOMBRE}$`, "i");
const UN_POURCENTAGE = new RegExp(`^${NOMBRE}%$`, "i");
const UNE_TEINTE = new RegExp(`^${NOMBRE}(?:deg)?$`, "i");
// The function's name and its arguments: only numbers, "%", "deg", commas, slashes and blanks.
const FONCTION = /^(rgba?|hsla?)\(([0-9a-z.+\-%,/ \t]*)\)$/i;

const borne = (n: number, min: number, max: number) => Math.min(max, Math.max(min, n));

function lireLHexadecimale(texte: string): CouleurLue {
  const chiffres = texte.slice(1);
  const complet = chiffres.length === 3 ? [...chiffres].map((c) => c + c).join("") : chiffres;
  const canal = (i: number) => parseInt(complet.slice(i, i + 2), 16);
  return { texte, rouge: canal(0), vert: canal(2), bleu: canal(4), alpha: complet.length === 8 ? canal(6) / 255 : 1 };
}

function lireLAlpha(texte: string): number | null {
  if (UN_POURCENTAGE.test(texte)) return borne(parseFloat(texte) / 100, 0, 1);
  if (UN_NOMBRE.test(texte)) return borne(parseFloat(texte), 0, 1);
  return null;
}

// "a, b, c[, d]" or "a b c[ / d]": the three components and the alpha, or nothing.
function lesArguments(interieur: string): { composantes: string[]; alpha: string | null } | null {
  const texte = interieur.trim();
  if (texte.includes(",")) {
    if (texte.includes("/")) return null;
    const parties = texte.split(",").map((p) => p.trim());
    if (parties.length !== 3 && parties.length !== 4) return null;
    if (parties.some((p) => p === "" || /\s/.test(p))) return null;
    return { composantes: parties.slice(0, 3), alpha: parties[3] ?? null };
  }
  const [avant, apres, ...reste] = texte.split("/");
  if (reste.length > 0 || avant === undefined) return null;
  const composantes = avant.trim().split(/\s+/);
  if (composantes.length !== 3) return null;
  if (apres === undefined) return { composantes, alpha: null };
  const alpha = apres.trim();
  return alpha === "" || /\s/.test(alpha) ? null : { composantes, alpha };
}

function teinteEnRgb(teinte: number, saturation: number, luminosite: number): [number, number, number] {
  const h = (((teinte % 360) + 360) % 360) / 360;
  const s = borne(saturation, 0, 1);
  const l = borne(luminosite, 0, 1);
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  const canal = (t: number) => {
    const u = t < 0 ? t + 1 : t > 1 ? t - 1 : t;
    if (u < 1 / 6) return p + (q - p) * 6 * u;
    if (u < 1 / 2) return q;
    if (u < 2 / 3) return p + (q - p) * (2 / 3 - u) * 6;
    return p;
  };
  return [canal(h + 1 / 3) * 255, canal(h) * 255, canal(h - 1 / 3) * 255];
}

function lireLaFonction(texte: string): CouleurLue | null {
  const trouvee = FONCTION.exec(texte);
  if (!trouvee) return null;
  const nom = trouvee[1]!.toLowerCase();
  const args = lesArguments(trouvee[2]!);
  if (!args) return null;
  const alpha = args.alpha === null ? 1 : lireLAlpha(args.alpha);
  if (alpha === null) return null;
  const [a, b, c] = args.composantes as [string, string, string];
  if (nom.startsWith("rgb")) {
    // The three in numbers, or the three in percentages, as the web view requires.
    const enPourcentages = [a, b, c].every((x) => UN_POURCENTAGE.test(x));
    if (!enPourcentages && ![a, b, c].every((x) => UN_NOMBRE.test(x))) return null;
    const canal = (x: string) => Math.round(borne(enPourcentages ? (parseFloat(x) * 255) / 100 : parseFloat(x), 0, 255));
    return { texte, rouge: canal(a), vert: canal(b), bleu: canal(c), alpha };
  }
  if (!UNE_TEINTE.test(a) || !UN_POURCENTAGE.test(b) || !UN_POURCENTAGE.test(c)) return null;
  const [r, g, bl] = teinteEnRgb(parseFloat(a), parseFloat(b) / 100, parseFloat(c) / 100);
  return { texte, rouge: Math.round(r), vert: Math.round(g), bleu: Math.round(bl), alpha };
}

/**
 * A colour written as "#rgb", "#rrggbb", "#rrggbbaa", rgb()/rgba() or hsl()/hsla() with
 * numeric arguments, or a CSS colour name; anything else (var(), url(), ";", braces, "\"...)
 * gives nothing.
 */
export function lireUneCouleur(valeur: unknown): CouleurLue | null {
  if (typeof valeur !== "string" || valeur.length > 100) return null;
  const texte = valeur.trim();
  if (HEXADECIMALE.test(texte)) return lireLHexadecimale(texte);
  const nom = texte.toLowerCase();
  if (nom === "transparent") return { texte, rouge: 0, vert: 0, bleu: 0, alpha: 0 };
  const nommee = Object.hasOwn(COULEURS_NOMMEES, nom) ? COULEURS_NOMMEES[nom] : undefined;
  if (nommee) return { ...lireLHexadecimale(`#${nommee}`), texte };
  return lireLaFonction(texte);
}

const POLICE = /^[\p{L}0-9 .'-]{1,64}$/u;

/** A font family's name: 1 to 64 letters, digits, spaces, "-", "'" and "."; else nothing. */
export function lireUnePolice(valeur: unknown): string | null {
  if (typeof valeur !== "string") return null;
  const texte = valeur.trim();
  return POLICE.test(texte) ? texte : null;
}

// Relative luminance as WCAG defines it, from 0 (black) to 1 (white).
function luminance({ rouge, vert, bleu }: CouleurLue): number {
  const lineaire = (c: number) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lineaire(rouge) + 0.7152 * lineaire(vert) + 0.0722 * lineaire(bleu);
}

/**
 * White or black, whichever reads better on this (opaque) colour: one of the two always
 * reaches a contrast of 4.58 or more, so a text on a colour the page does not choose (an
 * event's accent, a disc coloured from an id) stays readable. White for what is not a colour.
 */
export function encreLisibleSur(couleur: string): "#FFFFFF" | "#000000" {
  const lue = lireUneCouleur(couleur);
  if (!lue) return "#FFFFFF";
  const l = luminance(lue);
  return 1.05 / (l + 0.05) >= (l + 0.05) / 0.05 ? "#FFFFFF" : "#000000";
}
