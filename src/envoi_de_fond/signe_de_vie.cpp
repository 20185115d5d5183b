#include "envoi_de_fond/signe_de_vie.h"

#include <fstream>
#include <system_error>

#include "backend/donnees.h"
#include "backend/superviseur.h"
#include "commun/marqueurs.h"
#include "envoi_de_fond/admission.h"
#include "envoi_de_fond/file_d_envoi.h"
#include "envoi_de_fond/pas_avant.h"
#include "plateforme/objets_nommes.h"
#include "plateforme/processus.h"

namespace pelmorane::envoi_de_fond {

namespace {

namespace fs = std::filesystem;

bool rien_ne_s_y_oppose(const ReglagesDuSigneDeVie& r, plateforme::InstantMural maintenant) {
  // Every test is made before deciding, as the run always did.
  const bool signe = marqueur_jeune(chemin_du_marqueur(r.dossier_de_donnees, kMarqueurDeSigneDeVie), maintenant,
                                    kMarqueurDeSigneDeVie);
  const bool file = lire_pas_avant(chemin_de_la_file_d_envoi(r.dossier_de_donnees)).file_presente;
  const bool mise_a_jour = marqueur_recent(chemin_du_marqueur(r.dossier_de_donnees, kMarqueurDeMiseAJour), maintenant);
  const bool borne = plateforme::MutexNomme::sonder(kMutexDuLanceurNormal) != plateforme::Presence::Absente;
  const bool verrou = backend::est_verrouille(backend::fichier_du_verrou_du_moteur(r.dossier_de_donnees));
  return !signe && !file && !mise_a_jour && !borne && !verrou;
}

}  // namespace

void signe_de_vie() {
  ReglagesDuSigneDeVie reglages;
  reglages.dossier_de_donnees = backend::dossier_de_donnees();
  reglages.dossier_des_ressources = backend::dossier_des_ressources_du_programme;
  reglages.horloge = &plateforme::horloge_systeme();
  signe_de_vie(reglages);
}

void signe_de_vie(const ReglagesDuSigneDeVie& r) {
  auto& horloge = *r.horloge;
  if (!rien_ne_s_y_oppose(r, horloge.murale())) return;

  const auto ressources = r.dossier_des_ressources();
  if (!ressources) return;
  const auto moteur = *ressources / "backend-dist" / "backend";
  std::error_code erreur;
  if (!fs::is_regular_file(moteur, erreur)) return;

  fs::create_directories(r.dossier_de_donnees, erreur);
  // Written before the start: a start that fails counts as a sign too.
  {
    // Not `poser_un_marqueur`: this run logs nothing, not even a failed write.
    std::ofstream marqueur(chemin_du_marqueur(r.dossier_de_donnees, kMarqueurDeSigneDeVie),
                           std::ios::binary | std::ios::trunc);
    marqueur << kMarqueurDeSigneDeVie.contenu;
  }

  auto lanceur = plateforme::Lanceur::creer();
  if (!lanceur) return;
  plateforme::CommandeDeLancement commande;
  commande.executable = moteur;
  commande.dossier_de_travail = moteur.parent_path();
  // No launcher token: nothing of the kiosk's is needed in this mode.
  commande.environnement = {{"PELMORANE_DATA_DIR", r.dossier_de_donnees.string()},
                            {"PELMORANE_MODE_DU_MOTEUR", "signe"},
                            {"PYTHONIOENCODING", "utf-8"}};
  commande.sorties = plateforme::FluxDeSortie::Neant;
  commande.priorite_reduite = true;
  auto lancement = (*lanceur)->lancer(commande);
  if (!lancement) return;

  auto& processus = lancement->processus;
  const auto debut = horloge.monotone();
  for (;;) {
    const auto fin = processus.essayer_de_lire_la_sortie();
    if (fin && *fin) return;
    if (!fin) break;
    if (std::chrono::duration_cast<std::chrono::seconds>(horloge.monotone() - debut) >= r.duree_maximale) break;
    horloge.dormir(r.pas);
  }
  (void)processus.tuer();
  // However long the engine takes to go: the run ends after it, never beside it. The
  // waiter also comes back when the end can no longer be known.
  const auto guetteur = processus.guetteur();
  while (!guetteur.attendre(std::chrono::hours(1))) {
  }
}

}  // namespace pelmorane::envoi_de_fond
