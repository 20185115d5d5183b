/*
 * Hands the kept package to the update facility's install step, on request or during the exit.
 * Both paths check the folders, verify the package again and record a failure, which makes
 * `installation_deja_ratee` true. The exit path first goes through its reasons to refuse, then
 * takes the update gate, sets two markers and stops the engine. A successful install does not come
 * back, so whatever follows the install call on that path undoes these steps.
 */
#include "maj_en_fond/installation.h"

#include <system_error>

#include "commun/marqueurs.h"
#include "commun/mise_a_jour.h"
#include "maj_en_fond/decision_de_proposition.h"
#include "maj_en_fond/dossiers_de_maj.h"
#include "maj_en_fond/fermer_apres_la_maj.h"
#include "maj_en_fond/recherche_de_version.h"
#include "maj_en_fond/verification_du_paquet.h"
#include "plateforme/journal.h"

namespace pelmorane::maj_en_fond {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
constexpr const char* kModule = "maj_en_fond";
}

Statut installer_la_mise_a_jour_telechargee(const MiseAJourEnFond& etat, mise_a_jour::ServiceDeMiseAJour& service,
                                           std::string_view cle, std::string_view version,
                                           const fs::path& dossier_de_donnees) {
  if (!dossiers_de_maj_surs(etat, dossier_de_donnees)) {
    noter_l_installation_ratee(etat);
    return echec("dossier de mise a jour refuse (autre proprietaire ou ouvert aux autres)");
  }
  auto verifie = verifier_le_paquet(etat, cle, version);
  if (!verifie) {
    noter_l_installation_ratee(etat);
    return std::unexpected(verifie.error());
  }
  // The facility gets the description and bytes that the verification returned, so what is
  // installed is what was verified, not a second read of the file.
  auto installe = service.installer(verifie->description, verifie->octets);
  if (!installe) {
    noter_l_installation_ratee(etat);
    return echec(installe.error().message);
  }
  return {};
}

void installer_a_la_sortie(const ContexteDeLInstallationALaSortie& c, std::optional<int> code_de_sortie,
                           bool maj_ou_arret, const std::optional<envoi_de_fond::EtatDeLEnvoi>& etat_de_l_envoi,
                           bool sortie_explicite) {
  const auto version = version_prete(c.etat);
  if (!version) return;
  if (!sortie_explicite) {
    journal::info(kModule,
                  "[maj-auto] fermeture sans le bouton « Quitter » de l'administration (croix, Alt+F4, fermeture par "
                  "Windows) : pas d'installation ; la version " +
                      *version + " reste prete pour le prochain demarrage");
    return;
  }
  // An unknown sending state counts as files still waiting: the exit goes on towards an install
  // only with a state that was read and shows an empty queue.
  if (!etat_de_l_envoi || !file_d_envoi_vide(*etat_de_l_envoi)) {
    journal::info(kModule, "[maj-auto] « Quitter » : des photos ou fichiers restent a envoyer (ou etat illisible), pas "
                           "d'installation ; la version " +
                               *version + " reste prete");
    return;
  }
  const auto preference = c.lire_la_preference();
  const bool fin_de_session = c.fin_de_session_est_annoncee();
  const bool deja_ratee = installation_deja_ratee(c.etat);
  // `preference != true` also covers an empty optional, so an engine that gives no answer blocks
  // the install just as a plain no does.
  if (code_de_sortie == kCodeDeRedemarrage || preference != true || deja_ratee || maj_ou_arret || fin_de_session)
    return;

  const auto recherche = chercher_la_derniere_version(*c.service, 5s);
  // The kept version must equal the one offered now: with 1.4.0 kept and 1.5.0 offered, nothing is
  // installed. A failed check carries no offer and ends here too.
  if (!recherche.mise_a_jour_offerte || recherche.mise_a_jour_offerte->version != *version) {
    journal::info(kModule, "[maj-auto] « Quitter » : la version gardee n'est plus la derniere publiee, pas d'installation");
    return;
  }
  // The returns above hold nothing. Once this call succeeds, each way out has to give the gate
  // back with `finir_la_maj`, or it would stay marked as updating.
  if (!update_gate::commencer_la_maj(c.gate)) {
    journal::info(kModule, "[maj-auto] « Quitter » : verrou de la mise a jour refuse (parcours en cours), pas d'installation");
    return;
  }
  const fs::path dossier = c.dossier_de_donnees();
  if (!dossiers_de_maj_surs(c.etat, dossier)) {
    update_gate::finir_la_maj(c.gate);
    noter_l_installation_ratee(c.etat);
    return;
  }
  auto verifie = verifier_le_paquet(c.etat, c.cle, *version);
  if (!verifie) {
    journal::avertissement(kModule, "[maj-auto] « Quitter » : pas d'installation (" + verifie.error() + ")");
    update_gate::finir_la_maj(c.gate);
    noter_l_installation_ratee(c.etat);
    return;
  }
  // Both markers go down before the engine stops and the installer starts, since a successful
  // install leaves no later moment to write them. Failing to set the closing marker is logged but
  // does not stop the install.
  envoi_de_fond::poser_le_marqueur_de_mise_a_jour(dossier);
  if (!poser_fermer_apres_la_maj(dossier, verifie->description.version))
    journal::avertissement(kModule, "[maj-auto] « Quitter » : marqueur de fermeture non pose, le Pelmorane se rouvrira "
                                    "apres l'installation");
  journal::info(kModule, "[maj-auto] « Quitter » : installation de la version " + verifie->description.version +
                             " pendant la fermeture");
  c.arreter_le_moteur_pour_la_maj();
  auto installe = c.service->installer(verifie->description, verifie->octets);
  // Even an `Ok` result is logged as a failure: coming back from the install step at all means
  // that the process was not ended by it.
  const std::string issue = installe ? std::string("Ok(())") : "Err(" + installe.error().message + ")";
  journal::avertissement(kModule, "[maj-auto] « Quitter » : installation impossible (" + issue +
                                      ") ; sortie sans mise a jour");
  noter_l_installation_ratee(c.etat);
  std::error_code ignoree;
  // A marker that cannot be deleted does not hold up the exit, hence the ignored error. The gate
  // is released last, when the removal of both markers has been attempted.
  fs::remove(envoi_de_fond::chemin_du_marqueur(dossier, envoi_de_fond::kMarqueurDeFermetureApresLaMiseAJour), ignoree);
  envoi_de_fond::retirer_le_marqueur_de_mise_a_jour(dossier);
  update_gate::finir_la_maj(c.gate);
}

}  // namespace pelmorane::maj_en_fond
