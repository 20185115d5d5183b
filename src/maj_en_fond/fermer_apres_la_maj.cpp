/*
 * Passes a one-time message from one run to the next through a small file holding a version. The
 * writer replaces any earlier content; the reader takes the text and the age, deletes the file,
 * then decides. Deleting before deciding means a stale or foreign marker is not met again at the
 * next start, provided the removal works.
 */
#include "maj_en_fond/fermer_apres_la_maj.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "commun/marqueurs.h"
#include "commun/utf8.h"

namespace pelmorane::maj_en_fond {

namespace fs = std::filesystem;

namespace {

const auto& kMarqueur = envoi_de_fond::kMarqueurDeFermetureApresLaMiseAJour;

// None for a missing or unreadable file and for text that is not valid UTF-8; the caller then
// answers false whatever the age.
std::optional<std::string> lire_en_utf8(const fs::path& chemin) {
  std::ifstream fichier(chemin, std::ios::binary);
  if (!fichier) return std::nullopt;
  std::string contenu{std::istreambuf_iterator<char>(fichier), std::istreambuf_iterator<char>()};
  if (fichier.bad() || !utf8::est_valide(contenu)) return std::nullopt;
  return contenu;
}

bool est_recent(const fs::path& chemin, plateforme::InstantMural maintenant) {
  std::error_code erreur;
  const auto modification = fs::last_write_time(chemin, erreur);
  if (erreur) return true;
  // File times have their own clock, so the time is moved to the system clock before it can be
  // compared with maintenant.
  const auto modifie_a = std::chrono::time_point_cast<plateforme::InstantMural::duration>(
      std::chrono::file_clock::to_sys(modification));
  if (modifie_a > maintenant) return true;
  // The cast drops fractions: 599.9 s counts as 599 and is still under a limit of 600 s, while 600
  // s is not.
  return std::chrono::duration_cast<std::chrono::seconds>(maintenant - modifie_a) < kMarqueur.limite;
}

}  // namespace

bool poser_fermer_apres_la_maj(const fs::path& dossier_de_donnees, std::string_view version) {
  std::error_code erreur;
  fs::create_directories(dossier_de_donnees, erreur);
  if (erreur) return false;
  std::ofstream fichier(envoi_de_fond::chemin_du_marqueur(dossier_de_donnees, kMarqueur),
                        std::ios::binary | std::ios::trunc);
  if (!fichier) return false;
  fichier.write(version.data(), static_cast<std::streamsize>(version.size()));
  // Closed before the test because buffered bytes may reach the disk only now; a full disk can
  // show up here rather than at the write.
  fichier.close();
  return !fichier.fail();
}

bool fermer_apres_la_maj_demande(const fs::path& dossier_de_donnees, std::string_view version,
                                 plateforme::InstantMural maintenant) {
  const fs::path chemin = envoi_de_fond::chemin_du_marqueur(dossier_de_donnees, kMarqueur);
  const auto texte = lire_en_utf8(chemin);
  // Must be read before the removal, which takes the modification time with it.
  const bool recent = est_recent(chemin, maintenant);
  std::error_code erreur;
  fs::remove(chemin, erreur);
  if (!texte) return false;
  const std::string_view rogne = utf8::rogner(*texte);
  // "0.9.6" followed by a line break still matches 0.9.6; a blank marker never matches, even
  // against an empty version.
  return !rogne.empty() && rogne == version && recent;
}

}  // namespace pelmorane::maj_en_fond
