/*
 * Sorts what is in the package folder by file name, then settles each package against the running
 * version and the cloud's current offer. A package is adopted only after its bytes have been read
 * again and their signature checked with the one from the offer. The folder check must come before
 * the listing, because the listing leads to deletions. Nothing is asked of the cloud when no
 * package is found.
 */
#include "maj_en_fond/examen_au_demarrage.h"

#include <mutex>
#include <system_error>
#include <vector>

#include "maj_en_fond/dossiers_de_maj.h"
#include "maj_en_fond/recherche_de_version.h"
#include "maj_en_fond/verification_du_paquet.h"
#include "plateforme/journal.h"

namespace pelmorane::maj_en_fond {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kModule = "maj_en_fond";
constexpr std::string_view kPrefixe = "Pelmorane_";
constexpr std::string_view kSuffixe = ".paquet";

bool groupe_de_chiffres(std::string_view groupe) {
  if (groupe.empty()) return false;
  for (const char c : groupe)
    if (c < '0' || c > '9') return false;
  return true;
}

// Only files go: `remove` would also take an empty folder.
void supprimer_le_fichier(const fs::path& chemin) {
  std::error_code erreur;
  // Looks at the entry itself, so a link to a folder is removed as a link and its target is left
  // alone.
  const auto statut = fs::symlink_status(chemin, erreur);
  if (erreur || fs::is_directory(statut)) return;
  fs::remove(chemin, erreur);
}

struct Candidat {
  std::string version;
  fs::path chemin;
};

}  // namespace

std::optional<std::string> version_du_candidat(std::string_view nom) {
  // The prefix has 10 characters and the suffix 7, so a name of 17 or fewer has no room for a
  // version. "Pelmorane_1.2.3.paquet" has 22, and the 5 from position 10 are "1.2.3".
  if (nom.size() <= kPrefixe.size() + kSuffixe.size() || !nom.starts_with(kPrefixe) || !nom.ends_with(kSuffixe))
    return std::nullopt;
  const std::string_view version = nom.substr(kPrefixe.size(), nom.size() - kPrefixe.size() - kSuffixe.size());
  std::size_t debut = 0;
  for (int groupe = 0; groupe < 3; ++groupe) {
    const std::size_t point = version.find('.', debut);
    const bool dernier = groupe == 2;
    if (dernier != (point == std::string_view::npos)) return std::nullopt;
    const std::size_t fin = dernier ? version.size() : point;
    if (!groupe_de_chiffres(version.substr(debut, fin - debut))) return std::nullopt;
    debut = fin + 1;
  }
  return std::string(version);
}

void reprendre_le_paquet_garde(const ContexteDeLExamen& c) {
  auto examen = entrer_dans_l_examen(c.etat);
  if (!examen) return;
  // Held to the end of the review, version query included, so other holders of this mutex wait
  // until the files are settled.
  const std::lock_guard dossier(*c.etat.dossier);
  const fs::path donnees = c.dossier_de_donnees();
  // A folder that others could write in is neither listed nor cleaned: what it holds is not ours.
  if (!dossiers_de_maj_surs(c.etat, donnees)) return;

  std::error_code erreur;
  fs::directory_iterator listage(dossier_des_paquets(donnees), erreur);
  if (erreur) return;
  // Listed whole before anything is deleted: a listing is not stable under deletions.
  std::vector<fs::path> entrees;
  // An error midway ends the listing; the entries read up to then are still reviewed.
  for (auto entree = fs::begin(listage); entree != fs::end(listage); entree.increment(erreur)) {
    if (erreur) break;
    entrees.push_back(entree->path());
  }
  std::vector<Candidat> candidats;
  for (const auto& chemin : entrees) {
    auto version = version_du_candidat(chemin.filename().string());
    // A folder with a package's name is not a package.
    std::error_code ignoree;
    if (version && !fs::is_directory(fs::symlink_status(chemin, ignoree)))
      candidats.push_back({std::move(*version), chemin});
    else
      supprimer_le_fichier(chemin);
  }
  if (candidats.empty()) return;

  auto recherche = chercher_la_derniere_version(*c.service, 5s);
  const auto& offerte = recherche.mise_a_jour_offerte;

  const auto supprimer = [](const Candidat& candidat, std::string_view raison) {
    supprimer_le_fichier(candidat.chemin);
    journal::info(kModule, "[maj-auto] paquet " + candidat.version + " garde supprime au lancement (" +
                               std::string(raison) + ")");
  };
  for (const auto& candidat : candidats) {
    // Tested before the cloud's answer, so an already installed package goes even when the cloud
    // is silent.
    if (candidat.version == c.version_courante) {
      supprimer(candidat, "deja installee");
    } else if (!recherche.cloud_a_repondu) {
      // Without an offer there is no signature to check against, so the file stays for a later
      // start.
      journal::info(kModule, "[maj-auto] paquet " + candidat.version + " garde : Cloud muet, ni adopte ni supprime");
    } else if (!offerte || offerte->version != candidat.version) {
      // Versions are compared as text, not by order: with 0.9.8 offered, a kept 0.9.7 goes, and so
      // does 0.09.8.
      supprimer(candidat, "plus la derniere publiee");
    } else {
      auto octets = lire_le_fichier_du_paquet(candidat.chemin);
      // A file that cannot be read is treated like one with a bad signature: deleted, with the
      // same warning.
      if (!octets || !verifier_la_signature(*octets, offerte->signature, c.cle, offerte->version)) {
        supprimer_le_fichier(candidat.chemin);
        journal::avertissement(kModule, "[maj-auto] paquet " + candidat.version +
                                            " garde : signature refusee, supprime, jamais installe");
        continue;
      }
      // File names in a folder are unique and the version must equal the offered text, so at most
      // one candidate gets here.
      garder_le_paquet(c.etat, PaquetGarde{*offerte, candidat.chemin});
      journal::info(kModule, "[maj-auto] version " + candidat.version +
                                 " gardee d'un lancement precedent : prete a installer");
    }
  }
}

}  // namespace pelmorane::maj_en_fond
