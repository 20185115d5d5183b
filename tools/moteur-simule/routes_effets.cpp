// The photo effects group as the effects screen uses it: the preview record (photo, zones,
// zone map, layers, colour tables, effects), the engine's own rendered previews, the look hint
// and the confirmation with its preparation job. The pictures are drawn here: a test photo
// with a skin-toned oval, a zone map, a bokeh layer; the "rendered" previews are the photo with
// a tint per effect, which is enough for a page to tell them apart.
#include <turbojpeg.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "etat_du_moteur.h"
#include "routes.h"

namespace pelmorane::moteur_simule {

namespace http = boost::beast::http;
using nlohmann::json;

namespace {

constexpr int kLargeur = 480;
constexpr int kHauteur = 320;
constexpr int kCoteLut = 33;

struct Image {
  int largeur;
  int hauteur;
  std::vector<unsigned char> rgb;
};

Image photo(int largeur, int hauteur) {
  Image image{largeur, hauteur, std::vector<unsigned char>(static_cast<std::size_t>(largeur) * hauteur * 3)};
  for (int y = 0; y < hauteur; ++y) {
    for (int x = 0; x < largeur; ++x) {
      auto* p = &image.rgb[(static_cast<std::size_t>(y) * largeur + x) * 3];
      const double u = static_cast<double>(x) / largeur;
      const double v = static_cast<double>(y) / hauteur;
      // A blue-green backdrop, and a skin-toned oval where a face would be.
      const double dx = (u - 0.5) / 0.18;
      const double dy = (v - 0.45) / 0.3;
      if (dx * dx + dy * dy < 1) {
        p[0] = static_cast<unsigned char>(200 + 20 * v);
        p[1] = static_cast<unsigned char>(150 + 15 * u);
        p[2] = 120;
      } else {
        p[0] = static_cast<unsigned char>(40 + 60 * u);
        p[1] = static_cast<unsigned char>(90 + 80 * v);
        p[2] = static_cast<unsigned char>(150 + 60 * (1 - u));
      }
    }
  }
  return image;
}

// Full strength in the middle, fading to nothing at the left and right edges.
Image carte_des_zones() {
  Image image{kLargeur / 4, kHauteur / 4, {}};
  image.rgb.resize(static_cast<std::size_t>(image.largeur) * image.hauteur * 3);
  for (int y = 0; y < image.hauteur; ++y)
    for (int x = 0; x < image.largeur; ++x) {
      const double u = std::abs(2.0 * x / (image.largeur - 1) - 1);
      auto* p = &image.rgb[(static_cast<std::size_t>(y) * image.largeur + x) * 3];
      p[0] = static_cast<unsigned char>(255 * std::min(1.0, 1.6 * (1 - u)));
      p[1] = p[2] = 0;
    }
  return image;
}

// Soft warm discs on black, which the screen blend turns into bokeh.
Image calque_bokeh() {
  Image image{160, 120, {}};
  image.rgb.assign(static_cast<std::size_t>(image.largeur) * image.hauteur * 3, 0);
  const int disques[][3] = {{30, 30, 14}, {110, 40, 20}, {70, 90, 12}, {140, 100, 10}};
  for (int y = 0; y < image.hauteur; ++y)
    for (int x = 0; x < image.largeur; ++x)
      for (const auto& d : disques) {
        const double r = std::hypot(x - d[0], y - d[1]) / d[2];
        if (r < 1) {
          auto* p = &image.rgb[(static_cast<std::size_t>(y) * image.largeur + x) * 3];
          const double a = 1 - r * r;
          p[0] = static_cast<unsigned char>(std::max<double>(p[0], 255 * a));
          p[1] = static_cast<unsigned char>(std::max<double>(p[1], 200 * a));
          p[2] = static_cast<unsigned char>(std::max<double>(p[2], 120 * a));
        }
      }
  return image;
}

// The engine's "rendered" preview of an effect: the photo with a tint of its own.
Image teintee(Image image, const std::string& effet) {
  if (effet == "original") return image;
  const auto graine = std::hash<std::string>{}(effet);
  const int dr = static_cast<int>(graine % 61) - 30;
  const int dg = static_cast<int>((graine / 61) % 61) - 30;
  const int db = static_cast<int>((graine / 3721) % 61) - 30;
  for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
    image.rgb[i] = static_cast<unsigned char>(std::clamp(image.rgb[i] + dr, 0, 255));
    image.rgb[i + 1] = static_cast<unsigned char>(std::clamp(image.rgb[i + 1] + dg, 0, 255));
    image.rgb[i + 2] = static_cast<unsigned char>(std::clamp(image.rgb[i + 2] + db, 0, 255));
  }
  return image;
}

Reponse jpeg(const Image& image) {
  Reponse reponse;
  void* poignee = tjInitCompress();
  if (!poignee) return Reponse::json(500, {{"code", "EFFETS-ENCODAGE"}, {"error", "encodeur JPEG indisponible"}});
  unsigned char* tampon = nullptr;
  unsigned long taille = 0;
  const int resultat = tjCompress2(poignee, image.rgb.data(), image.largeur, 0, image.hauteur, TJPF_RGB, &tampon,
                                   &taille, TJSAMP_444, 95, 0);
  if (resultat == 0) reponse.corps.assign(reinterpret_cast<const char*>(tampon), taille);
  tjFree(tampon);
  tjDestroy(poignee);
  if (resultat != 0) return Reponse::json(500, {{"code", "EFFETS-ENCODAGE"}, {"error", "encodage JPEG impossible"}});
  reponse.type_de_contenu = "image/jpeg";
  return reponse;
}

// A warm tone curve: red lifted, blue pressed down.
std::string table_chaude() {
  std::string octets;
  octets.reserve(kCoteLut * kCoteLut * kCoteLut * 3);
  for (int b = 0; b < kCoteLut; ++b)
    for (int g = 0; g < kCoteLut; ++g)
      for (int r = 0; r < kCoteLut; ++r) {
        const auto canal = [](double v) { return static_cast<char>(static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * 255))); };
        octets.push_back(canal(r / 32.0 * 1.08 + 0.03));
        octets.push_back(canal(g / 32.0));
        octets.push_back(canal(b / 32.0 * 0.82));
      }
  return octets;
}

const std::string kV1 = "/api/v1";

json apercu_par_defaut(int largeur = kLargeur, int hauteur = kHauteur) {
  return {
      {"type", "photo"},
      {"largeur", largeur},
      {"hauteur", hauteur},
      {"images", json::array({kV1 + "/effets/source/0"})},
      {"carte_des_zones", nullptr},
      {"zones", json::array({{{"cadre",
                               {{"cx", largeur / 2.0},
                                {"cy", hauteur / 2.0},
                                {"largeur", largeur * 11 / 12},
                                {"hauteur", hauteur * 29 / 32}}},
                              {"angle", 0},
                              {"empilement", 0}}})},
      {"calques", {{"bokeh", json::array({kV1 + "/effets/calque/bokeh/0"})}}},
      {"vignette", nullptr},
      {"graine", 7},
      {"effets",
       json::array({
           {{"id", "chaud"},
            {"etapes", json::array({{{"type", "lut"}, {"lut", "chaud"}, {"lut_url", kV1 + "/effets/lut/chaud"}},
                                    {{"type", "vignettage"}, {"params", {{"force", 0.5}}}}})}},
           {{"id", "lumineux"}, {"etapes", json::array({{{"type", "eclairage"}}, {{"type", "lueur"}}})}},
           {{"id", "retro"}, {"etapes", json::array({{{"type", "halo"}}, {{"type", "grain"}, {"params", {{"force", 0.08}}}}})}},
           {{"id", "bokeh"}, {"etapes", json::array({{{"type", "bokeh"}}, {{"type", "flou_bords"}}})}},
           {{"id", "beaute"}, {"etapes", json::array({{{"type", "beaute"}}})}},
       })},
  };
}

// The control file's effects settings: `effets_apercu` ("illisible", or an object merged into
// the record), `effets_images_en_panne` (ids whose rendered pictures answer 404),
// `effets_choix` (how a confirmation is answered: "travail" by default, "pret", "jamais",
// "travail_en_echec", "echec", "echec_sauf_original", "sans_seance", "non_applicable") and
// `effets_pret_apres_ms` (how long a preparation job runs, 1500 by default) and
// `effets_source_delai_ms` (the source photo answered that late).
json reglage(const Moteur& moteur, const char* nom) {
  const auto controle = moteur.controle_du_moment();
  if (!controle.is_object()) return nullptr;
  return controle.value(nom, json());
}

// The photo's size: the control key `effets_photo` {"largeur", "hauteur"} (16 to 4096 each),
// else 480x320. The zone and the pictures follow it.
std::pair<int, int> taille_de_la_photo(const Moteur& moteur) {
  const auto taille = reglage(moteur, "effets_photo");
  if (taille.is_object()) {
    const auto l = taille.value("largeur", 0);
    const auto h = taille.value("hauteur", 0);
    if (l >= 16 && l <= 4096 && h >= 16 && h <= 4096) return {l, h};
  }
  return {kLargeur, kHauteur};
}

bool image_en_panne(const Moteur& moteur, const std::string& effet) {
  const auto pannes = reglage(moteur, "effets_images_en_panne");
  if (!pannes.is_array()) return false;
  for (const auto& id : pannes)
    if (id == effet || id == "*") return true;
  return false;
}

Reponse apercu(Moteur& moteur, const Commutateurs&, const Requete&) {
  const auto variante = reglage(moteur, "effets_apercu");
  if (variante == "illisible")
    return Reponse::json(500, {{"code", "EFFETS-APERCU-ILLISIBLE"}, {"error", "apercu indisponible"}});
  const auto [largeur, hauteur] = taille_de_la_photo(moteur);
  auto corps = apercu_par_defaut(largeur, hauteur);
  if (variante.is_object()) fusionner(corps, variante);
  return Reponse::json(200, corps);
}

bool effet_connu(const std::string& id) {
  if (id == "original") return true;
  const auto apercu = apercu_par_defaut();
  for (const auto& effet : apercu["effets"])
    if (effet["id"] == id) return true;
  return false;
}

Reponse rendu(Moteur& moteur, const Requete& requete, int largeur, int hauteur) {
  const auto& id = requete.parametres.at("id");
  if (!effet_connu(id) || image_en_panne(moteur, id))
    return Reponse::json(404, {{"code", "EFFETS-INCONNU"}, {"error", "effet inconnu"}});
  return jpeg(teintee(photo(largeur, hauteur), id));
}

std::optional<json> lire_le_json(std::string_view corps) {
  auto lu = json::parse(corps, nullptr, false);
  if (lu.is_discarded()) return std::nullopt;
  return lu;
}

// Preparation jobs by request id and effect: asking again with the same body asks about the
// same job. The jobs themselves are the engine's capture jobs, so that the generation socket
// tells their progress, completion or failure.
struct Travaux {
  std::mutex mutex;
  std::map<std::string, std::string> par_demande;
};

// One confirmation, answered as the control key `effets_choix` says.
Reponse repondre_au_choix(Travaux& travaux, Moteur& moteur, const std::string& effet, const std::string& demande) {
  const auto choix = reglage(moteur, "effets_choix");
  const auto mode = choix.is_string() ? choix.get<std::string>() : std::string("travail");
  if (mode == "sans_seance")
    return Reponse::json(409, {{"code", "EFFETS-SANS-SEANCE"}, {"error", "aucune seance en cours"}});
  if (mode == "non_applicable")
    return Reponse::json(409, {{"code", "EFFETS-NON-APPLICABLE"}, {"error", "effets non applicables a ce mode"}});
  if (mode == "echec" || (mode == "echec_sauf_original" && effet != "original"))
    return Reponse::json(500, {{"code", "EFFETS-ECHEC"}, {"error", "choix impossible"}});
  if (!effet_connu(effet)) return Reponse::json(404, {{"code", "EFFETS-INCONNU"}, {"error", "effet inconnu"}});
  const auto delai = reglage(moteur, "effets_pret_apres_ms");
  const auto duree = std::chrono::milliseconds(delai.is_number_unsigned() ? delai.get<unsigned>() : 1500);
  std::string job;
  {
    std::scoped_lock verrou(travaux.mutex);
    auto& connu = travaux.par_demande[demande + "/" + effet];
    if (connu.empty()) {
      // The job delivers the photo with the effect applied: the same picture as the engine's
      // rendered preview of that effect, so that a journey can tell which effect it got.
      const auto [largeur, hauteur] = taille_de_la_photo(moteur);
      auto rendue = jpeg(teintee(photo(largeur, hauteur), effet));
      connu = moteur.prise().lancer_un_travail(
          "effets", effet, mode == "pret" ? std::chrono::milliseconds(0) : duree, mode == "jamais",
          mode == "travail_en_echec" ? std::optional<std::string>("EFFETS-TRAVAIL-ECHOUE") : std::nullopt,
          rendue.statut == 200 ? std::optional<std::string>(std::move(rendue.corps)) : std::nullopt);
    }
    job = connu;
  }
  return Reponse::json(200, {{"job_id", job}, {"pret", moteur.prise().etat_du_travail(job).etat == "complete"}});
}

Reponse choisir(Travaux& travaux, Moteur& moteur, const Requete& requete) {
  const auto corps = lire_le_json(requete.corps);
  if (!corps || !corps->is_object() || !(*corps)["effet"].is_string() || !(*corps)["demande_id"].is_string())
    return Reponse::json(422, {{"code", "EFFETS-CORPS-ILLISIBLE"}, {"error", "effet et demande_id (textes) attendus"}});
  const auto effet = (*corps)["effet"].get<std::string>();
  const auto demande = (*corps)["demande_id"].get<std::string>();
  auto reponse = repondre_au_choix(travaux, moteur, effet, demande);
  // What was answered goes with the request, so that a journey can follow the job it got.
  json note{{"effet", effet}, {"demande_id", demande}, {"statut", reponse.statut}};
  if (const auto lu = json::parse(reponse.corps, nullptr, false); lu.is_object()) {
    if (lu.contains("job_id")) note["job_id"] = lu["job_id"];
    if (lu.contains("pret")) note["pret"] = lu["pret"];
    if (lu.contains("code")) note["code"] = lu["code"];
  }
  moteur.journal().noter("effets_choix", note);
  return reponse;
}

}  // namespace

std::vector<Route> routes_effets() {
  const auto get = http::verb::get;
  const auto post = http::verb::post;
  auto travaux = std::make_shared<Travaux>();
  return {
      {get, kV1 + "/effets/apercu", false, apercu},
      {get, kV1 + "/effets/apercu/{id}", false,
       [](Moteur& m, const Commutateurs&, const Requete& r) {
         const auto [l, h] = taille_de_la_photo(m);
         return rendu(m, r, l, h);
       }},
      {get, kV1 + "/effets/vignette/{id}", false,
       [](Moteur& m, const Commutateurs&, const Requete& r) {
         const auto [l, h] = taille_de_la_photo(m);
         return rendu(m, r, l / 3, h / 3);
       }},
      {get, kV1 + "/effets/source/{n}", false,
       [](Moteur& m, const Commutateurs&, const Requete& r) {
         if (r.parametres.at("n") != "0") return Reponse::json(404, {{"code", "EFFETS-INCONNU"}, {"error", "image inconnue"}});
         // A slow engine: the page's preparation of its previews outlasts its limit.
         if (const auto delai = reglage(m, "effets_source_delai_ms"); delai.is_number_unsigned())
           std::this_thread::sleep_for(std::chrono::milliseconds(std::min<unsigned>(delai.get<unsigned>(), 60'000)));
         const auto [l, h] = taille_de_la_photo(m);
         return jpeg(photo(l, h));
       }},
      {get, kV1 + "/effets/vignette-brute", false,
       [](Moteur&, const Commutateurs&, const Requete&) { return jpeg(photo(kLargeur / 2, kHauteur / 2)); }},
      {get, kV1 + "/effets/carte", false, [](Moteur&, const Commutateurs&, const Requete&) { return jpeg(carte_des_zones()); }},
      {get, kV1 + "/effets/calque/{id}/{i}", false,
       [](Moteur&, const Commutateurs&, const Requete&) { return jpeg(calque_bokeh()); }},
      {get, kV1 + "/effets/lut/{nom}", false,
       [](Moteur&, const Commutateurs&, const Requete& r) {
         if (r.parametres.at("nom") != "chaud") return Reponse::json(404, {{"code", "EFFETS-INCONNU"}, {"error", "table inconnue"}});
         Reponse reponse;
         reponse.corps = table_chaude();
         reponse.type_de_contenu = "application/octet-stream";
         return reponse;
       }},
      {post, kV1 + "/effets/preparer", false,
       [](Moteur& m, const Commutateurs&, const Requete& r) {
         const auto corps = lire_le_json(r.corps);
         if (!corps || !corps->is_object() || !(*corps)["effet"].is_string())
           return Reponse::json(422, {{"code", "EFFETS-CORPS-ILLISIBLE"}, {"error", "effet (texte) attendu"}});
         m.journal().noter("effets_preparer", {{"effet", (*corps)["effet"]}});
         return Reponse::json(200, {{"ok", true}});
       }},
      {post, kV1 + "/effets/choisir", false,
       [travaux](Moteur& m, const Commutateurs&, const Requete& r) { return choisir(*travaux, m, r); }},
  };
}

}  // namespace pelmorane::moteur_simule
