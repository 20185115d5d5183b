/*
 * Writes, removes and dates the marker files. Trouble while writing or removing ends in a logged
 * warning, and trouble while reading a date ends in "not young", so callers have no error to
 * handle. The update marker's functions are the general ones applied to `kMarqueurDeMiseAJour`.
 */
#include "commun/marqueurs.h"

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>

#include "plateforme/journal.h"

namespace pelmorane::envoi_de_fond {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kModule = "envoi_de_fond";

// A stream can fail without setting `errno`; EIO then stands in, because an error code of 0 would
// read as success.
std::error_code derniere_erreur_systeme() {
  return std::error_code(errno != 0 ? errno : EIO, std::generic_category());
}

std::error_code ecrire_le_contenu(const fs::path& chemin, std::string_view contenu) {
  // Cleared so that a value left by an earlier call is not reported as this failure.
  errno = 0;
  std::ofstream fichier(chemin, std::ios::binary | std::ios::out | std::ios::trunc);
  if (!fichier) return derniere_erreur_systeme();
  fichier.write(contenu.data(), static_cast<std::streamsize>(contenu.size()));
  // Closing flushes the buffer, so a full disk may show up only here; the stream is tested again
  // afterwards.
  fichier.close();
  if (!fichier) return derniere_erreur_systeme();
  return {};
}

bool introuvable(const std::error_code& erreur) {
  return erreur == std::errc::no_such_file_or_directory || erreur == std::errc::not_a_directory;
}

}  // namespace


void poser_un_marqueur(const fs::path& dossier, const fs::path& chemin, std::string_view contenu,
                       std::string_view libelle) {
  std::error_code erreur;
  fs::create_directories(dossier, erreur);
  if (!erreur) erreur = ecrire_le_contenu(chemin, contenu);
  if (erreur) {
    journal::avertissement(kModule, "[envoi-de-fond] marqueur " + std::string(libelle) + " non pose (" +
                                        erreur.message() + ")");
  }
}

void retirer_un_marqueur(const fs::path& chemin, std::string_view libelle) {
  std::error_code erreur;
  fs::remove(chemin, erreur);
  if (erreur && !introuvable(erreur)) {
    journal::avertissement(kModule, "[envoi-de-fond] marqueur " + std::string(libelle) + " non retire (" +
                                        erreur.message() + ")");
  }
}

bool marqueur_jeune(const fs::path& chemin, plateforme::InstantMural maintenant, const Marqueur& marqueur) {
  std::error_code erreur;
  const auto modification = fs::last_write_time(chemin, erreur);
  if (erreur) return false;
  // File times use their own clock and epoch; they are converted to system time before being
  // compared with `maintenant`.
  const auto modifie_a = std::chrono::time_point_cast<plateforme::InstantMural::duration>(
      std::chrono::file_clock::to_sys(modification));
  // Tested before the subtraction: a future date gives a negative age, which would pass for young
  // whatever `futur_est_jeune` says. Otherwise, with a limit of 1800 s, an age of 1799 s is young
  // and 1800 s is not.
  if (modifie_a > maintenant) return marqueur.futur_est_jeune;
  return maintenant - modifie_a < marqueur.limite;
}

bool marqueur_recent(const fs::path& chemin, plateforme::InstantMural maintenant) {
  return marqueur_jeune(chemin, maintenant, kMarqueurDeMiseAJour);
}

void poser_le_marqueur_de_mise_a_jour(const fs::path& dossier_de_donnees) {
  poser_un_marqueur(dossier_de_donnees, chemin_du_marqueur(dossier_de_donnees, kMarqueurDeMiseAJour),
                    kMarqueurDeMiseAJour.contenu, kMarqueurDeMiseAJour.libelle);
}

void retirer_le_marqueur_de_mise_a_jour(const fs::path& dossier_de_donnees) {
  retirer_un_marqueur(chemin_du_marqueur(dossier_de_donnees, kMarqueurDeMiseAJour), kMarqueurDeMiseAJour.libelle);
}

}  // namespace pelmorane::envoi_de_fond
