#pragma once
// The built-in application context: identity, the window entries, the update facility's
// settings, the asset protocol and the access-control list. Fixed at build time from
// config/; nothing is read from disk at run time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plateforme/resultat.h"
#include "vantor/acces.h"

namespace vantor {

struct FenetreDeConfiguration {
  std::string label;
  bool creer = true;  // false: the program opens it itself (from its set-up hook)
  std::string url = "index.html";  // relative: a page of the local origin
  std::string titre;
  double largeur = 800;
  double hauteur = 600;
  std::optional<double> largeur_min, hauteur_min, largeur_max, hauteur_max;
  bool centrer = false;
  bool redimensionnable = true;
  bool maximisable = true;
  bool minimisable = true;
  bool fermable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool plein_ecran = false;
  bool maximisee = false;
  bool toujours_devant = false;
  bool glisser_deposer = true;  // false: the page gets the web view's own drag events
};

struct ReglagesDeMiseAJour {
  // Addresses holding "{{current_version}}", replaced by the running version.
  std::vector<std::string> points_d_acces;
  // The update-signature public key (minisign, Base64 of the key file); a deployment
  // setting given when the program is built.
  std::string cle_publique;
  std::string mode_d_installation;
};

// An image as rows of RGBA bytes, top row first.
struct ImageRgba {
  std::vector<std::uint8_t> rgba;  // largeur × hauteur × 4 bytes
  std::uint32_t largeur = 0;
  std::uint32_t hauteur = 0;
};

struct Version {
  int majeur = 0, mineur = 0, correctif = 0;
};

struct Contexte {
  std::string nom_du_produit;
  std::string version;
  Version version_lue;
  std::string identifiant;
  std::string adresse_de_developpement;
  std::string dossier_des_pages;
  std::vector<FenetreDeConfiguration> fenetres;
  ReglagesDeMiseAJour mise_a_jour;
  // The default window icon, made at build time from the application icon that the
  // configuration names first; also the tray icon's default.
  std::optional<ImageRgba> icone_par_defaut;
  bool protocole_des_assets_actif = false;
  std::vector<std::string> portee_des_assets;
  ListeDAcces acces;

  const FenetreDeConfiguration* fenetre(std::string_view label) const;
};

// The update check address with the running version in place of the placeholder.
std::string adresse_de_verification(std::string_view point_d_acces, std::string_view version);

// "x.y.z" with optional pre-release or build suffix; none when it is not a version.
std::optional<Version> lire_une_version(std::string_view texte);

// Builds the records from the configuration and the permission sets (JSON texts).
pelmorane::Resultat<Contexte> lire_le_contexte(std::string_view configuration, std::string_view capacites);

// The built-in context from the constants compiled into the program. A fault in them is a
// build defect: it throws.
Contexte contexte_de_l_application();

// Produces the built-in context on the thread "generated vantor context creation" with an
// 8 MiB stack. Fatal when the thread cannot start ("unable to create thread with 8MiB
// stack") or when the creation fails (a line on standard error, exit code 101).
Contexte creer_le_contexte();

}  // namespace vantor
