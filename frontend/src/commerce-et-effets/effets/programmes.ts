// GLSL ES 3.00 sources of the effects renderer. The vertex stage draws one triangle over the
// viewport from the vertex index alone; every fragment stage addresses pixels by the integer
// part of its coordinate, so that a pass reads exactly the texel it writes over.

export const SOMMETS = `#version 300 es
void main() {
  vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));
  gl_Position = vec4(p, 0.0, 1.0);
}
`;

const COMMUN = `#version 300 es
precision highp float;
precision highp int;
precision highp sampler2D;
precision highp sampler3D;
out vec4 sortie;
uniform sampler2D u_img;
uniform int u_nbZones;
uniform vec4 u_zoneA[8];
uniform vec2 u_zoneB[8];
uniform int u_zoneIndice[8];

float lum(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }
vec3 ecran(vec3 image, vec3 calque) { return 1.0 - (1.0 - image) * (1.0 - clamp(calque, 0.0, 1.0)); }
vec3 normalise(vec4 flou, vec3 repli) { return flou.a > 0.0001 ? flou.rgb / flou.a : repli; }
ivec2 pixel() { return ivec2(gl_FragCoord.xy); }
vec4 courant() { return texelFetch(u_img, pixel(), 0); }
vec2 centre() { return vec2(pixel()) + 0.5; }

vec2 dansLaZone(int i, vec2 p) {
  vec2 d = p - u_zoneA[i].xy;
  vec2 cs = u_zoneB[i];
  return vec2(dot(d, cs), dot(d, vec2(-cs.y, cs.x))) + u_zoneA[i].zw / 2.0 - 0.5;
}
bool contient(int i, vec2 p) {
  vec2 l = dansLaZone(i, p);
  return l.x >= -0.5 && l.x < u_zoneA[i].z - 0.5 && l.y >= -0.5 && l.y < u_zoneA[i].w - 0.5;
}
int rangDeLaZone(vec2 p) {
  for (int i = 0; i < 8; i++) {
    if (i >= u_nbZones) break;
    if (contient(i, p)) return i;
  }
  return max(u_nbZones - 1, 0);
}
bool dansUneZone(vec2 p) {
  for (int i = 0; i < 8; i++) {
    if (i >= u_nbZones) break;
    if (contient(i, p)) return true;
  }
  return false;
}
`;

const fragment = (corps: string) => COMMUN + corps;

// Weight of the effect at each pixel: the map's red channel, else inside or outside the zones.
export const POIDS = fragment(`
uniform sampler2D u_carte;
uniform bool u_aCarte;
void main() {
  vec2 p = centre();
  float a = u_aCarte ? texture(u_carte, p / vec2(textureSize(u_img, 0))).r : (dansUneZone(p) ? 1.0 : 0.0);
  sortie = vec4(a);
}
`);

export const TABLE = fragment(`
uniform highp sampler3D u_lut;
void main() {
  vec4 f = courant();
  vec3 c = clamp(f.rgb, 0.0, 1.0) * 32.0;
  ivec3 i0 = min(ivec3(floor(c)), ivec3(31));
  vec3 t = c - vec3(i0);
  vec3 somme = vec3(0.0);
  for (int k = 0; k < 8; k++) {
    ivec3 d = ivec3(k & 1, (k >> 1) & 1, (k >> 2) & 1);
    vec3 w = mix(1.0 - t, t, vec3(d));
    somme += texelFetch(u_lut, i0 + d, 0).rgb * (w.x * w.y * w.z);
  }
  sortie = vec4(somme, 1.0);
}
`);

export const ECLAIRAGE = fragment(`
uniform int u_type;
uniform float u_force;
void main() {
  vec4 f = courant();
  vec2 p = centre();
  int z = rangDeLaZone(p);
  vec2 l = dansLaZone(z, p);
  vec2 t = u_zoneA[z].zw;
  if (u_type == 0) {
    vec2 q = (l - t / 2.0) / (t / 2.0);
    float r2 = dot(q, q);
    sortie = vec4(f.rgb * (1.0 - u_force * max(r2 - 0.25, 0.0) / 1.75), 1.0);
  } else {
    vec2 q = vec2((l.x - t.x / 2.0) / (0.42 * t.x), (l.y - 0.42 * t.y) / (0.55 * t.y));
    float r2 = dot(q, q);
    float gain = 1.0 + u_force * (0.22 * exp(-r2) - 0.28 * clamp(r2 - 0.6, 0.0, 1.5) / 1.5);
    vec3 o = clamp(f.rgb * gain, 0.0, 1.0);
    float k = 0.35 * u_force;
    vec3 s = 0.5 - 0.5 * cos(3.14159265358979 * o);
    sortie = vec4((1.0 - k) * o + k * s, 1.0);
  }
}
`);

export const GRAIN = fragment(`
uniform uint u_graine;
uniform float u_force;
uint hache(uint x) {
  x ^= x >> 16u;
  x *= 0x7feb352du;
  x ^= x >> 15u;
  x *= 0x846ca68bu;
  x ^= x >> 16u;
  return x;
}
void main() {
  vec4 f = courant();
  uvec2 q = uvec2(pixel());
  uint h = hache(q.x + hache(q.y + hache(u_graine)));
  float u1 = (float(h >> 8u) + 0.5) / 16777216.0;
  float u2 = (float(hache(h) >> 8u) + 0.5) / 16777216.0;
  float n = sqrt(-2.0 * log(u1)) * cos(6.28318530717959 * u2);
  float poids = 0.4 + 0.6 * (1.0 - abs(2.0 * lum(f.rgb) - 1.0));
  sortie = vec4(f.rgb + n * poids * u_force, 1.0);
}
`);

export const CALQUE = fragment(`
uniform sampler2D u_calque;
uniform int u_zone;
void main() {
  vec4 f = courant();
  vec2 p = centre();
  int z = rangDeLaZone(p);
  if (u_zoneIndice[z] != u_zone) {
    sortie = f;
    return;
  }
  vec2 uv = (dansLaZone(z, p) + 0.5) / u_zoneA[z].zw;
  sortie = vec4(ecran(f.rgb, texture(u_calque, uv).rgb), 1.0);
}
`);

// Each reduced pixel averages the source rectangle it covers, weighted by area and by the
// weight map, and keeps its colour premultiplied by coverage so that pixels outside the
// photo never bleed into a blur.
export const REDUCTION = fragment(`
uniform sampler2D u_poids;
uniform bool u_hautesLumieres;
uniform vec2 u_pas;
void main() {
  ivec2 taille = textureSize(u_img, 0);
  vec2 debut = vec2(pixel()) * u_pas;
  vec2 fin = debut + u_pas;
  vec3 somme = vec3(0.0);
  float sommeWp = 0.0;
  float sommeW = 0.0;
  for (int j = 0; j < 16; j++) {
    float y = floor(debut.y) + float(j);
    if (y >= fin.y) break;
    float wy = min(y + 1.0, fin.y) - max(y, debut.y);
    int iy = clamp(int(y), 0, taille.y - 1);
    for (int i = 0; i < 16; i++) {
      float x = floor(debut.x) + float(i);
      if (x >= fin.x) break;
      float w = (min(x + 1.0, fin.x) - max(x, debut.x)) * wy;
      ivec2 r = ivec2(clamp(int(x), 0, taille.x - 1), iy);
      float wp = w * texelFetch(u_poids, r, 0).r;
      somme += wp * texelFetch(u_img, r, 0).rgb;
      sommeWp += wp;
      sommeW += w;
    }
  }
  vec3 c = sommeWp > 0.0 ? somme / sommeWp : vec3(0.0);
  if (u_hautesLumieres) c = vec3(clamp((lum(c) - 0.62) / 0.38, 0.0, 1.0));
  float a = sommeW > 0.0 ? sommeWp / sommeW : 0.0;
  sortie = vec4(c * a, a);
}
`);

// One direction of a separable Gaussian; edges mirror without repeating the edge pixel.
export const FLOU = fragment(`
uniform ivec2 u_sens;
uniform float u_sigma;
uniform int u_taps;
int miroir(int i, int n) {
  if (n == 1) return 0;
  for (int k = 0; k < 4; k++) {
    if (i < 0) i = -i;
    else if (i >= n) i = 2 * n - 2 - i;
    else break;
  }
  return clamp(i, 0, n - 1);
}
void main() {
  ivec2 taille = textureSize(u_img, 0);
  ivec2 q = pixel();
  int rayon = (u_taps - 1) / 2;
  vec4 somme = vec4(0.0);
  float total = 0.0;
  for (int k = 0; k < 129; k++) {
    if (k >= u_taps) break;
    float u = float(k - rayon);
    float w = exp(-u * u / (2.0 * u_sigma * u_sigma));
    ivec2 r = q + u_sens * (k - rayon);
    somme += w * texelFetch(u_img, ivec2(miroir(r.x, taille.x), miroir(r.y, taille.y)), 0);
    total += w;
  }
  sortie = somme / total;
}
`);

export const LUEUR = fragment(`
uniform sampler2D u_flou;
uniform int u_type;
uniform vec3 u_coef;
uniform float u_force;
void main() {
  vec4 f = courant();
  vec2 p = centre();
  vec4 e = texture(u_flou, p / vec2(textureSize(u_img, 0)));
  if (u_type == 2) {
    vec3 b = normalise(e, f.rgb);
    int z = rangDeLaZone(p);
    vec2 l = dansLaZone(z, p);
    vec2 t = u_zoneA[z].zw;
    vec2 q = vec2((l.x - t.x / 2.0) / (t.x / 2.0), (l.y - 0.45 * t.y) / (t.y / 2.0));
    float m = clamp((dot(q, q) - 0.2) / 0.85, 0.0, 1.0) * u_force;
    sortie = vec4(f.rgb * (1.0 - m) + b * m, 1.0);
  } else {
    vec3 b = normalise(e, u_type == 1 ? vec3(0.0) : f.rgb);
    sortie = vec4(ecran(f.rgb, b * u_coef), 1.0);
  }
}
`);

// Colours as integers 0..255, as the engine's own filter takes them.
const ENTIER = `
ivec3 entier(vec3 c) { return ivec3(floor(c * 255.0 + 0.5)); }
`;

export const BILATERAL = fragment(`
uniform sampler2D u_poids;
uniform int u_rayon;
uniform float u_spatial;
uniform float u_couleur;
${ENTIER}
int miroirUneFois(int i, int n) {
  if (i < 0) i = -i;
  else if (i >= n) i = 2 * n - 2 - i;
  return clamp(i, 0, n - 1);
}
void main() {
  ivec2 taille = textureSize(u_img, 0);
  ivec2 q = pixel();
  ivec3 c0 = entier(courant().rgb);
  vec3 somme = vec3(0.0);
  float total = 0.0;
  for (int j = -12; j <= 12; j++) {
    if (abs(j) > u_rayon) continue;
    for (int i = -12; i <= 12; i++) {
      if (abs(i) > u_rayon) continue;
      int rho2 = i * i + j * j;
      if (rho2 > u_rayon * u_rayon) continue;
      ivec2 r = ivec2(miroirUneFois(q.x + i, taille.x), miroirUneFois(q.y + j, taille.y));
      float wp = texelFetch(u_poids, r, 0).r;
      if (wp <= 0.0) continue;
      ivec3 c = entier(texelFetch(u_img, r, 0).rgb);
      ivec3 d = abs(c - c0);
      float dc = float(d.x + d.y + d.z);
      float w = exp(float(rho2) * u_spatial) * exp(dc * dc * u_couleur) * wp;
      somme += w * vec3(c);
      total += w;
    }
  }
  sortie = vec4((total > 0.0 ? floor(somme / total + 0.5) : vec3(c0)) / 255.0, 1.0);
}
`);

export const PEAU = fragment(`
uniform sampler2D u_poids;
${ENTIER}
void main() {
  ivec3 c = entier(courant().rgb);
  int v = max(c.r, max(c.g, c.b));
  int diff = v - min(c.r, min(c.g, c.b));
  // floor(x / y + 0.5) in integers, as (2x + y) / 2y.
  int sdiv = v == 0 ? 0 : (2 * 1044480 + v) / (2 * v);
  int hdiv = diff == 0 ? 0 : (2 * 737280 + 6 * diff) / (12 * diff);
  int s = (diff * sdiv + 2048) >> 12;
  int h = v == c.r ? c.g - c.b : (v == c.g ? c.b - c.r + 2 * diff : c.r - c.g + 4 * diff);
  h = (h * hdiv + 2048) >> 12;
  if (h < 0) h += 180;
  bool peau = h >= 0 && h <= 25 && s >= 20 && s <= 200 && v >= 50;
  float w = texelFetch(u_poids, pixel(), 0).r;
  sortie = vec4(vec3(peau ? w : 0.0), w);
}
`);

export const MELANGE = fragment(`
uniform sampler2D u_lisse;
uniform sampler2D u_masque;
uniform float u_force;
void main() {
  vec4 f = courant();
  vec4 l = texelFetch(u_lisse, pixel(), 0);
  vec4 m = texelFetch(u_masque, pixel(), 0);
  float k = (m.a > 0.001 ? m.r / m.a : 0.0) * u_force;
  sortie = vec4(f.rgb + (l.rgb - f.rgb) * k, 1.0);
}
`);

export const ECLAT = fragment(`
uniform sampler2D u_flou;
uniform float u_eclat;
void main() {
  vec4 f = courant();
  vec4 e = texture(u_flou, centre() / vec2(textureSize(u_img, 0)));
  vec3 o = ecran(f.rgb, normalise(e, f.rgb) * u_eclat);
  sortie = vec4(pow(clamp(o, 0.0, 1.0), vec3(0.93)), 1.0);
}
`);

// Into the canvas: rows flipped back, and the source wherever the effect has no weight.
export const FINAL = fragment(`
uniform sampler2D u_source;
uniform sampler2D u_carte;
uniform bool u_aCarte;
void main() {
  ivec2 taille = textureSize(u_img, 0);
  ivec2 q = ivec2(int(gl_FragCoord.x), taille.y - 1 - int(gl_FragCoord.y));
  vec2 p = vec2(q) + 0.5;
  float a = u_aCarte ? texture(u_carte, p / vec2(taille)).r : (dansUneZone(p) ? 1.0 : 0.0);
  vec3 s = texelFetch(u_source, q, 0).rgb;
  vec3 e = texelFetch(u_img, q, 0).rgb;
  sortie = vec4(s * (1.0 - a) + e * a, 1.0);
}
`);

export const TOUS_LES_PROGRAMMES = [
  POIDS,
  TABLE,
  ECLAIRAGE,
  GRAIN,
  CALQUE,
  REDUCTION,
  FLOU,
  LUEUR,
  BILATERAL,
  PEAU,
  MELANGE,
  ECLAT,
  FINAL,
];
