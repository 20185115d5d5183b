/*
 * Brings up the normal run in a fixed order, on the services that the shared BorneVantor holds.
 * The window comes first, because the end-of-session guard looks it up by name and attaches its
 * hook and its blocking reason to it. The leftover marker, the scheduled task and the back-office
 * server follow, then the status listeners, the guard, the engine supervision and the background
 * update. A missing configuration entry or a window that will not open is returned as an error,
 * whereas a server that does not start is fatal on the spot.
 */
#include "coquille/sur_vantor/setup_borne.h"

#include <iostream>

#include "backend/donnees.h"
#include "backend/lancement.h"
#include "services/backoffice/demarrage_du_backoffice.h"
#include "coquille/maj_de_la_borne.h"
#include "coquille/sur_vantor/commandes.h"
#include "commun/marqueurs.h"
#include "services/media_scope.h"
#include "plateforme/fils.h"
#include "services/position/lecteur.h"
#include "coquille/rendu_graphique.h"
#include "tache_planifiee/tache_planifiee.h"
#include "envoi_de_fond/textes_de_l_icone.h"
#include "fin_de_session/garde_de_fin_de_session.h"
#include "fin_de_session/photos_en_attente.h"
#include "fin_de_session/raison_selon_l_usage.h"
#include "plateforme/fin_de_session.h"
#include "plateforme/journal.h"
#include "plateforme/systeme.h"

namespace pelmorane::coquille {

Statut ouvrir_la_fenetre_de_la_borne(vantor::Application& application, const vantor::FenetreDeConfiguration& entree) {
  // The lambda may run more than once, so `entree` is only read and each attempt starts from the
  // same configuration.
  return rendu_graphique::ouvrir_avec_nouveaux_essais([&]() -> Statut {
    auto fenetre = application.creer_la_fenetre(entree);
    // Only the error is kept: later steps find the window again through kFenetreDeLaBorne, not
    // through this result.
    if (!fenetre) return echec(fenetre.error());
    return {};
  });
}

namespace {

constexpr const char* kModuleRacine = "";

// The end-of-session guard in the kiosk window's chain, and its thread "photos-en-attente",
// whose reason is set and removed on the main thread: the logind inhibitor, in force while
// the booth is in use.
void installer_la_garde_de_fin_de_session(const std::shared_ptr<BorneVantor>& borne) {
  auto& application = borne->application();
  // Without the window there is nothing to hook and nothing to carry a reason, so the watch is not
  // started either; the set-up itself goes on.
  if (!application.fenetre(kFenetreDeLaBorne)) {
    journal::avertissement(kModuleRacine, "[fin-de-session] fenetre de la borne introuvable");
    return;
  }
  const auto sous_classer = [&application](std::uint32_t identifiant, plateforme::ProcedureDeFinDeSession procedure) {
    return application.sous_classer_pour_la_fin_de_session(kFenetreDeLaBorne, identifiant, std::move(procedure));
  };
  // A refused hook costs only a warning, and the watch below is started all the same.
  if (!fin_de_session::installer_le_crochet_de_fin_de_session(sous_classer, *borne->superviseur()))
    journal::avertissement(kModuleRacine,
                           "[fin-de-session] sous-classement refuse : seul RunEvent::Exit dira l'extinction");

  fin_de_session::ContexteDuGuet guet;
  guet.borne = borne;
  // Asked again at each call, unlike the tray icon's language, which stays as it was when the icon
  // was made.
  guet.anglais = [] { return envoi_de_fond::textes_en_anglais(plateforme::langue_de_l_interface()); };
  // The address is copied into the closure. The 2 s bound the connection and each read and write
  // separately, so one whole reading may take longer.
  guet.lire_l_etat = [adresse = borne->adresse_du_moteur()] {
    return envoi_de_fond::lire_l_etat_de_l_envoi(std::chrono::seconds(2), adresse);
  };
  // The reason belongs to the window: once the window is gone (the exit decision destroys
  // it), the inhibitor is released and no later tick sets it again.
  application.donner_la_raison_de_blocage(kFenetreDeLaBorne, std::make_unique<fin_de_session::RaisonSelonLUsage>(
                                                                 plateforme::raison_de_blocage_du_systeme(),
                                                                 plateforme::entrees_de_l_utilisateur));
  // Called from the watch's thread, so the text is moved into a task for the main thread. True
  // means that handing over the task gave no error; what setting the reason itself did is not
  // looked at.
  guet.poser_la_raison = [&application](std::optional<std::string> texte) {
    return application
        .sur_le_fil_principal([&application, texte = std::move(texte)] {
          application.poser_la_raison_de_blocage(kFenetreDeLaBorne, texte);
        })
        .has_value();
  };
  fin_de_session::lancer_le_guet_des_photos(std::move(guet));
}

}  // namespace

Statut setup_borne(const std::shared_ptr<BorneVantor>& borne) {
  auto& application = borne->application();
  rendu_graphique::rapporter_le_rendu_simplifie();

  const auto* entree = application.contexte().fenetre(kFenetreDeLaBorne);
  if (entree == nullptr) return echec(kFenetreAbsente);
  if (auto ouverte = ouvrir_la_fenetre_de_la_borne(application, vantor::FenetreDeConfiguration(*entree)); !ouverte)
    return ouverte;

  const auto dossier = borne->dossier_de_donnees();
  // Removed only once the window is open. While this marker is recent, envoi_seul_a_lancer
  // declines, so a set-up that failed above leaves send-only runs held off until the marker ages.
  envoi_de_fond::retirer_un_marqueur(envoi_de_fond::chemin_du_marqueur(dossier, envoi_de_fond::kMarqueurDeMiseAJour),
                                     envoi_de_fond::kMarqueurDeMiseAJour.libelle);

  tache_planifiee::enregistrer_la_tache_planifiee();

  // The back-office file server: its notes go to standard output only.
  const auto ressources = backend::dossier_des_ressources_du_programme();
  // A resource folder that cannot be found travels on as an error inside the result, and the
  // server's start decides what to do with it.
  const Resultat<std::filesystem::path> backoffice =
      ressources ? Resultat<std::filesystem::path>(*ressources / "backoffice-dist")
                 : Resultat<std::filesystem::path>(echec(ressources.error()));
  const auto port = backoffice::demarrer_le_serveur_backoffice(backoffice, std::cout);
  if (!port) plateforme::erreur_fatale(port.error());
  // Stored only after the check above, so that 0 keeps its meaning of no port chosen yet.
  port_du_backoffice().store(*port);
  application.definir_le_port_du_backoffice(*port);

  // Engine status listeners: the media scope, then the position reader, once the engine is
  // ready.
  const auto& superviseur = *borne->superviseur();
  // The closure's copy of `borne` keeps that object alive for as long as the listener exists. The
  // event's payload is ignored, because sur_l_etat_du_moteur is given the supervisor instead.
  application.ecouter(backend::kEvenementDuStatut, [borne, superviseur](const vantor::Json&) {
    backend::sur_l_etat_du_moteur(superviseur, [borne] {
      media_scope::ouvrir_le_scope_media(
          [borne](const std::filesystem::path& dossier) { return borne->ouvrir_la_portee_des_assets(dossier); },
          borne->adresse_du_moteur());
    });
  });
  // Without a reader no second listener is added. The reader is captured as a bare pointer and
  // must outlive the listener; here the payload does matter and is passed on as JSON text.
  if (auto* lecteur = borne->lecteur_de_position()) {
    application.ecouter(backend::kEvenementDuStatut, [lecteur](const vantor::Json& charge) {
      position::demarrer_la_position(*lecteur, charge.dump());
    });
  }

  installer_la_garde_de_fin_de_session(borne);

  // Started after the listeners and the guard, so that a status emitted straight away finds them
  // in place.
  backend::demarrer_la_supervision(superviseur, borne);

  maj_en_fond::lancer_la_maj_en_fond(maj_de_la_borne::contexte_des_fils(borne));
  return {};
}

}  // namespace pelmorane::coquille
