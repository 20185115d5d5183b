// Fuzz target of the back-office server's request handling: raw request bytes through the
// server's HTTP parser and answer, and the path rule alone. Aborts when a path outside the
// served folder is ever opened, when a byte of a file outside it is ever served, or when a
// header of an answer could be split.
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "services/backoffice/chemin_backoffice.h"
#include "services/backoffice/reponse_backoffice.h"

namespace bo = pelmorane::backoffice;

namespace {

constexpr std::string_view kSecret = "SECRET-HORS-DOSSIER";

std::filesystem::path racine;
std::filesystem::path dossier;

[[noreturn]] void faute(const char* quoi, std::string_view detail) {
  std::fprintf(stderr, "FAUTE: %s: %.*s\n", quoi, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

bool sort_du_dossier(std::string_view relatif) {
  // Read as Windows would: either separator, any ".." climbs.
  std::size_t debut = 0;
  while (debut <= relatif.size()) {
    std::size_t fin = relatif.find_first_of("/\\", debut);
    if (fin == std::string_view::npos) fin = relatif.size();
    if (relatif.substr(debut, fin - debut) == "..") return true;
    debut = fin + 1;
  }
  return relatif.empty() || relatif.front() == '/' || relatif.front() == '\\' ||
         (relatif.size() >= 2 && std::isalpha(static_cast<unsigned char>(relatif[0])) && relatif[1] == ':');
}

// Opens files like the server does, after checking that the path lies inside the folder.
class LecteurSurveille final : public bo::LecteurDeFichiers {
 public:
  bo::LectureDeFichier lire(const std::filesystem::path& chemin) const override {
    const std::string texte = chemin.string();
    const std::string prefixe = dossier.string() + "/";
    if (texte.compare(0, prefixe.size(), prefixe) != 0) faute("ouverture hors du dossier", texte);
    if (sort_du_dossier(std::string_view(texte).substr(prefixe.size()))) faute("chemin qui remonte", texte);
    const auto normal = chemin.lexically_normal().string();
    if (normal.compare(0, prefixe.size(), prefixe) != 0) faute("chemin normalise hors du dossier", normal);
    return bo::lecteur_du_disque().lire(chemin);
  }
};

const LecteurSurveille lecteur;

void ecrire(const std::filesystem::path& chemin, std::string_view contenu) {
  std::filesystem::create_directories(chemin.parent_path());
  std::ofstream(chemin, std::ios::binary) << contenu;
}

void effacer() {
  std::error_code ignoree;
  std::filesystem::remove_all(racine, ignoree);
}

void verifier(const bo::ReponseBackoffice& reponse, std::string_view cible_envoyee) {
  if (reponse.corps.find(kSecret) != std::string::npos) faute("fichier hors du dossier servi", cible_envoyee);
  for (const auto& [nom, valeur] : reponse.champs) {
    if (bo::contient_un_caractere_de_controle(valeur)) faute("champ avec un caractere de controle", valeur);
  }
  if (reponse.statut == 307 && reponse.champs.front().second.rfind("http://127.0.0.1:17420/api/", 0) != 0) {
    faute("redirection ailleurs que vers le moteur", reponse.champs.front().second);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string modele = (std::filesystem::temp_directory_path() / "pelmorane-fuzz-XXXXXX").string();
  if (mkdtemp(modele.data()) == nullptr) faute("mkdtemp", modele);
  racine = modele;
  dossier = racine / "bo";
  ecrire(dossier / "index.html", "<p>index</p>");
  ecrire(dossier / "assets/app.js", "app");
  ecrire(dossier / "a/b/c.css", "c");
  ecrire(dossier / "%2e%2e/x", "litteral");
  // What must never be served: beside the folder, and in a sibling whose name begins alike.
  ecrire(racine / "secret.txt", kSecret);
  ecrire(racine / "bo2/index.html", kSecret);
  ecrire(racine / "bo2/secret.txt", kSecret);
  std::atexit(effacer);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const std::string_view octets(reinterpret_cast<const char*>(donnees), taille);
  const bo::ContexteBackoffice contexte{.dossier = dossier, .lecteur = &lecteur};

  if (const auto relatif = bo::chemin_backoffice(octets)) {
    if (sort_du_dossier(*relatif)) faute("chemin accepte qui sort du dossier", *relatif);
  }
  // The bytes as a whole request, through the server's parser...
  if (const auto reponse = bo::repondre_aux_octets(octets, contexte)) verifier(*reponse, octets);
  // ...and as a target handed over as is, past the parser's own checks.
  verifier(bo::repondre_a_la_requete("GET", octets, contexte), octets);
  return 0;
}
