#include "envoi_de_fond/admission.h"

#include "backend/donnees.h"
#include "commun/marqueurs.h"
#include "envoi_de_fond/file_d_envoi.h"
#include "envoi_de_fond/pas_avant.h"

namespace pelmorane::envoi_de_fond {

std::optional<EnvoiSeulAdmis> envoi_seul_a_lancer() {
  return envoi_seul_a_lancer(backend::dossier_de_donnees(), plateforme::horloge_systeme());
}

std::optional<EnvoiSeulAdmis> envoi_seul_a_lancer(const std::filesystem::path& dossier_de_donnees,
                                                  const plateforme::Horloge& horloge) {
  const PasAvantLu file = lire_pas_avant(chemin_de_la_file_d_envoi(dossier_de_donnees));
  if (!file.file_presente) return std::nullopt;
  // One reading of the clock serves the not-before time and both markers.
  const plateforme::InstantMural maintenant = horloge.murale();
  if (file.instant && *file.instant > maintenant) return std::nullopt;
  if (marqueur_recent(chemin_du_marqueur(dossier_de_donnees, kMarqueurDeMiseAJour), maintenant) ||
      marqueur_jeune(chemin_du_marqueur(dossier_de_donnees, kMarqueurDEchecEnFond), maintenant,
                     kMarqueurDEchecEnFond)) {
    return std::nullopt;
  }

  auto mutex = plateforme::MutexNomme::creer(kMutexDeLEnvoiDeFond);
  if (!mutex) return std::nullopt;
  // The event exists before the normal run is looked for: a normal run that starts after
  // this point finds it and sets it.
  auto evenement = plateforme::EvenementNomme::creer(kEvenementDArretDeLEnvoiDeFond);
  if (!evenement) return std::nullopt;

  // A normal run's mutex that is there but cannot be examined counts as a normal run.
  const bool lanceur_normal_present =
      plateforme::MutexNomme::sonder(kMutexDuLanceurNormal) != plateforme::Presence::Absente;
  const bool moteur_verrouille = backend::est_verrouille(backend::fichier_du_verrou_du_moteur(dossier_de_donnees));
  if (mutex->existait_deja || lanceur_normal_present || moteur_verrouille) return std::nullopt;
  return EnvoiSeulAdmis{std::move(mutex->poignee), std::move(evenement->poignee)};
}

AnnonceDuLanceurNormal annoncer_le_lanceur_normal(std::string_view nom_du_mutex, std::string_view nom_de_l_evenement) {
  AnnonceDuLanceurNormal annonce;
  // An existing mutex (a second normal launch) is opened all the same.
  if (auto mutex = plateforme::MutexNomme::creer(nom_du_mutex)) annonce.lanceur_normal.emplace(std::move(mutex->poignee));
  annonce.priere_envoyee = backend::signaler_evenement(std::string(nom_de_l_evenement));
  return annonce;
}

}  // namespace pelmorane::envoi_de_fond
