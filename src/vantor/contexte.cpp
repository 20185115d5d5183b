/*
 * Turns two JSON texts compiled into the program into one `Contexte`. `creer_le_contexte` starts a
 * thread and waits for it; that thread runs `contexte_de_l_application`, which has
 * `lire_le_contexte` parse the texts and then adds the icon. A fault changes form on the way up: a
 * failed `Resultat`, then an exception, then a text kept in `Creation`, and at last a line on
 * standard error with exit code 101. The helpers for versions and check addresses need no context
 * and keep no state.
 */
#include "vantor/contexte.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <pthread.h>
#include <stdexcept>

namespace vantor {

// The two documents of config/, compiled in by the build (contexte_genere.cpp).
extern const std::string_view kConfigurationEmbarquee;
extern const std::string_view kCapacitesEmbarquees;
// The default window icon, 32 × 32 RGBA (icone_generee.cpp).
extern const std::uint32_t kCoteDeLIconeParDefaut;
extern const unsigned char kIconeParDefaut[4096];

namespace {

constexpr std::string_view kMarqueDeVersion = "{{current_version}}";

// Only "label" is required. Each other key is read with the field's present value as fallback, so
// the defaults declared in the struct hold for absent keys. A value of the wrong type throws, and
// `lire_le_contexte` turns that into an error.
FenetreDeConfiguration lire_une_fenetre(const nlohmann::json& entree) {
  FenetreDeConfiguration f;
  f.label = entree.at("label").get<std::string>();
  f.creer = entree.value("create", f.creer);
  f.url = entree.value("url", f.url);
  f.titre = entree.value("title", f.titre);
  f.largeur = entree.value("width", f.largeur);
  f.hauteur = entree.value("height", f.hauteur);
  // A size limit written as null counts as absent and leaves the field unset; `value` would throw
  // on a null.
  auto optionnel = [&](const char* cle, std::optional<double>& champ) {
    if (entree.contains(cle) && !entree.at(cle).is_null()) champ = entree.at(cle).get<double>();
  };
  optionnel("minWidth", f.largeur_min);
  optionnel("minHeight", f.hauteur_min);
  optionnel("maxWidth", f.largeur_max);
  optionnel("maxHeight", f.hauteur_max);
  f.centrer = entree.value("center", f.centrer);
  f.redimensionnable = entree.value("resizable", f.redimensionnable);
  f.maximisable = entree.value("maximizable", f.maximisable);
  f.minimisable = entree.value("minimizable", f.minimisable);
  f.fermable = entree.value("closable", f.fermable);
  f.decorations = entree.value("decorations", f.decorations);
  f.visible = entree.value("visible", f.visible);
  f.focus = entree.value("focus", f.focus);
  f.plein_ecran = entree.value("fullscreen", f.plein_ecran);
  f.maximisee = entree.value("maximized", f.maximisee);
  f.toujours_devant = entree.value("alwaysOnTop", f.toujours_devant);
  f.glisser_deposer = entree.value("dragDropEnabled", f.glisser_deposer);
  return f;
}

}  // namespace

// The pointer leads into `fenetres`, so it holds only while that vector is neither changed nor
// destroyed. With duplicate labels the first entry wins.
const FenetreDeConfiguration* Contexte::fenetre(std::string_view label) const {
  for (const auto& entree : fenetres)
    if (entree.label == label) return &entree;
  return nullptr;
}

std::string adresse_de_verification(std::string_view point_d_acces, std::string_view version) {
  std::string adresse(point_d_acces);
  // The search resumes after the inserted text, so a version that itself held the marker could not
  // loop for ever. With "a/{{current_version}}/b" and "1.2.3", the marker is found at 2, the text
  // becomes "a/1.2.3/b" and the search goes on from 7.
  for (auto position = adresse.find(kMarqueDeVersion); position != std::string::npos;
       position = adresse.find(kMarqueDeVersion, position + version.size())) {
    adresse.replace(position, kMarqueDeVersion.size(), version);
  }
  return adresse;
}

std::optional<Version> lire_une_version(std::string_view texte) {
  Version version;
  int* champs[] = {&version.majeur, &version.mineur, &version.correctif};
  const char* curseur = texte.data();
  const char* fin = texte.data() + texte.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (curseur == fin || *curseur != '.') return std::nullopt;
      ++curseur;
    }
    // A leading zero is refused unless the number is just zero: "01.2.3" fails, "0.1.2" passes.
    // The end is tested first, so nothing is read past the view.
    if (curseur == fin || (*curseur == '0' && curseur + 1 != fin && std::isdigit(static_cast<unsigned char>(curseur[1]))))
      return std::nullopt;
    // `from_chars` takes a minus sign, hence the sign test that stops "1.-2.3". A number too large
    // for an int comes back as an error and gives no version.
    auto [suite, erreur] = std::from_chars(curseur, fin, *champs[i]);
    if (erreur != std::errc() || *champs[i] < 0) return std::nullopt;
    curseur = suite;
  }
  if (curseur != fin && *curseur != '-' && *curseur != '+') return std::nullopt;
  return version;
}

pelmorane::Resultat<Contexte> lire_le_contexte(std::string_view configuration, std::string_view capacites) {
  // With exceptions turned off, a syntax error yields a discarded value, which the next line
  // tests.
  const auto document = nlohmann::json::parse(configuration, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return pelmorane::echec("configuration : JSON illisible");
  Contexte contexte;
  try {
    contexte.nom_du_produit = document.at("productName").get<std::string>();
    contexte.version = document.at("version").get<std::string>();
    const auto version = lire_une_version(contexte.version);
    if (!version) return pelmorane::echec("configuration : version illisible « " + contexte.version + " »");
    contexte.version_lue = *version;
    contexte.identifiant = document.at("identifier").get<std::string>();
    // An absent section becomes an empty object, so the reads inside it fall back to their
    // defaults without a test at each level.
    const nlohmann::json construction = document.value("build", nlohmann::json::object());
    contexte.adresse_de_developpement = construction.value("devUrl", "");
    if (!contexte.adresse_de_developpement.empty() && contexte.adresse_de_developpement.find("://") == std::string::npos)
      return pelmorane::echec("configuration : adresse de développement illisible");
    contexte.dossier_des_pages = construction.value("frontendDist", "");
    const nlohmann::json app = document.value("app", nlohmann::json::object());
    for (const auto& entree : app.value("windows", nlohmann::json::array())) contexte.fenetres.push_back(lire_une_fenetre(entree));
    const nlohmann::json securite = app.value("security", nlohmann::json::object());
    const nlohmann::json protocole = securite.value("assetProtocol", nlohmann::json::object());
    contexte.protocole_des_assets_actif = protocole.value("enable", false);
    contexte.portee_des_assets = protocole.value("scope", std::vector<std::string>{});
    const nlohmann::json maj = document.value("plugins", nlohmann::json::object()).value("updater", nlohmann::json::object());
    contexte.mise_a_jour.points_d_acces = maj.value("endpoints", std::vector<std::string>{});
    contexte.mise_a_jour.cle_publique = maj.value("pubkey", "");
    contexte.mise_a_jour.mode_d_installation =
        maj.value("windows", nlohmann::json::object()).value("installMode", "");
  } catch (const std::exception& erreur) {
    return pelmorane::echec(std::string("configuration : ") + erreur.what());
  }
  // The access list's own error goes up unchanged, without the "configuration : " prefix.
  auto acces = lire_la_liste_d_acces(capacites);
  if (!acces) return pelmorane::echec(acces.error());
  contexte.acces = std::move(*acces);
  return contexte;
}

Contexte contexte_de_l_application() {
  auto contexte = lire_le_contexte(kConfigurationEmbarquee, kCapacitesEmbarquees);
  if (!contexte) throw std::runtime_error(contexte.error());
  ImageRgba icone;
  icone.largeur = icone.hauteur = kCoteDeLIconeParDefaut;
  // The array's 4096 bytes are 32 × 32 × 4, so the side constant and the array size must change
  // together.
  icone.rgba.assign(std::begin(kIconeParDefaut), std::end(kIconeParDefaut));
  contexte->icone_par_defaut = std::move(icone);
  return std::move(*contexte);
}

namespace {

// Shared by two threads without a lock: the new thread writes it, and the starter reads it only
// after the join.
struct Creation {
  std::optional<Contexte> contexte;
  std::string erreur;
};

void* fil_de_creation_du_contexte(void* argument) {
  auto* creation = static_cast<Creation*>(argument);
  // An exception leaving a thread's function would terminate the process at once, so both handlers
  // store a text for the starter to print.
  try {
    creation->contexte = contexte_de_l_application();
  } catch (const std::exception& erreur) {
    creation->erreur = erreur.what();
  } catch (...) {
    creation->erreur = "exception inconnue";
  }
  return nullptr;
}

}  // namespace

Contexte creer_le_contexte() {
  constexpr std::size_t kPile = 8 * 1024 * 1024;
  Creation creation;
  pthread_attr_t attributs;
  pthread_attr_init(&attributs);
  int erreur = pthread_attr_setstacksize(&attributs, kPile);
  pthread_t fil{};
  // The thread receives the address of a local variable, so this function must not return before
  // the join. The pthread calls return their error code instead of setting `errno`, hence
  // `strerror(erreur)` below.
  if (erreur == 0) erreur = pthread_create(&fil, &attributs, fil_de_creation_du_contexte, &creation);
  pthread_attr_destroy(&attributs);
  if (erreur != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(erreur));
    std::fflush(stderr);
    std::exit(101);
  }
  // The system keeps 15 bytes of a thread's name.
  pthread_setname_np(fil, std::string("generated vantor context creation").substr(0, 15).c_str());
  pthread_join(fil, nullptr);
  if (!creation.contexte) {
    std::fprintf(stderr, "the generated Vantor `Context` panicked during creation\n");
    if (!creation.erreur.empty()) std::fprintf(stderr, "%s\n", creation.erreur.c_str());
    std::fflush(stderr);
    std::exit(101);
  }
  return std::move(*creation.contexte);
}

}  // namespace vantor
