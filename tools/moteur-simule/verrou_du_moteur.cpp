/*
 * Places the engine's lock file under the data folder and makes one attempt to take it.
 */
#include "verrou_du_moteur.h"

namespace pelmorane::moteur_simule {

std::filesystem::path chemin_du_verrou(const std::filesystem::path& dossier_de_donnees) {
  return dossier_de_donnees / "datas" / "pelmorane" / "moteur.verrou";
}

Resultat<std::optional<plateforme::VerrouTenu>> prendre_le_verrou_du_moteur(
    const std::filesystem::path& dossier_de_donnees) {
  const auto chemin = chemin_du_verrou(dossier_de_donnees);
  std::error_code erreur;
  // Folders that already exist are no error, so a second engine gets past this step and the lock
  // alone decides.
  std::filesystem::create_directories(chemin.parent_path(), erreur);
  if (erreur) return echec("dossier « " + chemin.parent_path().string() + " » impossible a creer : " + erreur.message());
  return plateforme::prendre_le_verrou(chemin);
}

}  // namespace pelmorane::moteur_simule
