/*
 * Picks a run from the arguments and assembles it: the network check answers by exit code, the
 * send-only run has no window, and the normal run adds windows, facilities and commands. Both
 * assembled runs follow one order: signal receiver, supervisor, kiosk object, builder,
 * application, lier, then the event loop. Their closures share the kiosk object and the exit
 * flags, and the loop passes exit requests to evenements_d_execution.
 */
#include "coquille/sur_vantor/assemblage.h"

#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <cstdlib>
#include <memory>

#include "backend/donnees.h"
#include "coquille/maj_de_la_borne.h"
#include "backend/superviseur.h"
#include "coquille/sur_vantor/borne_vantor.h"
#include "coquille/sur_vantor/commandes.h"
#include "coquille/sur_vantor/icone_d_envoi.h"
#include "coquille/sur_vantor/setup_borne.h"
#include "coquille/entree.h"
#include "envoi_de_fond/admission.h"
#include "envoi_de_fond/passage_en_fond.h"
#include "envoi_de_fond/signe_de_vie.h"
#include "envoi_de_fond/suivi_de_l_envoi.h"
#include "backend/lancement.h"
#include "coquille/evenements_d_execution.h"
#include "coquille/garde_de_sortie.h"
#include "services/localisation_installeur.h"
#include "maj_en_fond/fermer_apres_la_maj.h"
#include "maj_en_fond/paquet_garde.h"
#include "maj_en_fond/sortie_explicite.h"
#include "plateforme/affichage.h"
#include "plateforme/fils.h"
#include "plateforme/fin_de_session.h"
#include "plateforme/journal.h"
#include "plateforme/reseau.h"
#include "plateforme/qt/signaux_qt.h"
#include "plateforme/qt/source_de_position_qt.h"
#include "plateforme/signaux.h"
#include "services/position/lecteur.h"
#include "coquille/rendu_graphique.h"
#include "coquille/signaux_d_arret.h"
#include "maj_en_fond/update_gate.h"
#include "vantor/constructeur.h"
#include "vantor/facilites/mise_a_jour_essai.h"
#include "vantor/contexte.h"
#include "vantor/facilites/dialogue.h"
#include "vantor/facilites/fichiers.h"
#include "vantor/facilites/journal.h"
#include "vantor/facilites/mise_a_jour.h"
#include "vantor/facilites/ouvreur.h"
#include "vantor/facilites/processus.h"
#include "vantor/instance_unique.h"
#include "services/veille.h"

namespace pelmorane::coquille {

namespace {

constexpr const char* kBaseDuJournal = "pelmorane";
// The send-only run logs beside the kiosk, never into its file.
constexpr const char* kBaseDuJournalDEnvoi = "pelmorane-envoi";

// Reduces the framework's window events to those that garde_de_sortie tells apart; the rest become
// Autre, on which on_window_event returns at once.
EvenementDeFenetre evenement_de_la_borne(vantor::EvenementDeFenetre evenement) {
  switch (evenement) {
    case vantor::EvenementDeFenetre::DemandeDeFermeture: return EvenementDeFenetre::DemandeDeFermeture;
    case vantor::EvenementDeFenetre::Detruite: return EvenementDeFenetre::Destruction;
    // Of the two windows, the page that destroys the back-office from outside is the kiosk's.
    case vantor::EvenementDeFenetre::DetruiteParUneAutrePage: return EvenementDeFenetre::DestructionParLaBorne;
    default: return EvenementDeFenetre::Autre;
  }
}

// The folder and the browser version are given as closures, evaluated when they are called.
// noter_la_priere runs before the supervisor is handed out, so whoever receives it finds a request
// that was already sent noted.
backend::Supervisor superviseur_de_la_borne(const backend::AdresseDuMoteur& adresse, bool priere_envoyee) {
  backend::ConfigurationDuSuperviseur configuration;
  configuration.adresse = adresse;
  configuration.dossier_de_donnees = [] { return backend::dossier_local_de_l_application(); };
  configuration.version_du_navigateur = []() -> std::optional<std::string> { return qWebEngineChromiumVersion(); };
  backend::Supervisor superviseur(std::move(configuration));
  if (priere_envoyee) superviseur.noter_la_priere();
  return superviseur;
}

position::LiensDeLaPosition liens_de_la_position(const backend::Supervisor& superviseur,
                                                 const backend::AdresseDuMoteur& adresse) {
  position::LiensDeLaPosition liens;
  // Each of these closures holds its own copy of the supervisor. The launcher's token is fetched
  // at each call instead of being stored here, so the current one is used.
  liens.arret_est_demande = [superviseur] { return superviseur.arret_est_demande(); };
  liens.mode_fond = [superviseur] { return superviseur.est_en_mode_fond(); };
  liens.jeton_du_lanceur = [superviseur] { return superviseur.jeton_du_lanceur(); };
  liens.appliquer_la_reponse_de_l_installeur = [superviseur, adresse] {
    localisation_installeur::appliquer_la_reponse_de_l_installeur(backend::dossier_local_de_l_application(),
                                                                 superviseur.jeton_du_lanceur(), adresse);
  };
  liens.source = plateforme::source_de_position_du_poste();
  liens.echange = position::echange_avec(adresse);
  return liens;
}

// The stop signals on the run's event loop, for the life of the process.
std::unique_ptr<plateforme::VeilleDesSignaux> veiller_sur_les_signaux_d_arret(
    Resultat<std::unique_ptr<plateforme::RecepteurDeSignaux>> recepteur, std::shared_ptr<Borne> borne,
    evenements_d_execution::DrapeauxDeSortie& drapeaux) {
  // A run without signal handling still goes on: the caller gets a null watcher and the reason is
  // logged.
  if (!recepteur) {
    journal::avertissement("signaux", "[signaux] signaux d'arret non interceptes : " + recepteur.error());
    return nullptr;
  }
  // The kiosk is held by shared pointer but the flags by reference, so the flags must outlive the
  // watcher.
  return plateforme::veiller_sur_les_signaux(std::move(*recepteur), [borne, &drapeaux](plateforme::SignalDArret signal) {
    signaux_d_arret::sur_signal_d_arret(*borne, drapeaux, signal);
  });
}

// The system's end-of-session messages to the kiosk window's chain, on the main thread.
std::unique_ptr<plateforme::SourceDeFinDeSession> ecouter_la_fin_de_session_pour_la_borne(vantor::Application& application) {
  return plateforme::ecouter_la_fin_de_session(
      [&application](const plateforme::MessageDeFinDeSession& message, std::function<void(std::int64_t)> repondre) {
        // The message and the reply are copied into the job, because it may run after this
        // callback has returned.
        auto remis = application.sur_le_fil_principal([&application, message, repondre] {
          repondre(application.remettre_la_fin_de_session(kFenetreDeLaBorne, message));
        });
        // When the job cannot be handed to the main thread, the default reply is given here, so
        // the message is not left without an answer.
        if (!remis) repondre(plateforme::reponse_par_defaut(message));
      });
}

// Shows the icon, or says why the upload goes on without it.
envoi_de_fond::AffichageDeLEnvoi icone_ou_rien(const std::shared_ptr<BorneVantor>& borne,
                                              evenements_d_execution::DrapeauxDeSortie& drapeaux) {
  // A failure costs the icon alone: an empty AffichageDeLEnvoi is returned and the caller starts
  // the upload as usual.
  auto icone = montrer_l_icone_d_envoi(borne->application(), drapeaux);
  if (icone) return std::move(*icone);
  journal::avertissement("", "[envoi-de-fond] icone impossible a montrer (" + icone.error() +
                                 ") : l'envoi continue sans elle");
  return {};
}

Statut setup_envoi_seul(const std::shared_ptr<BorneVantor>& borne, evenements_d_execution::DrapeauxDeSortie& drapeaux,
                        plateforme::EvenementNomme arret, bool hors_ecran) {
  journal::info("", "[envoi-de-fond] envoi seul lance par Windows : il reste des photos a envoyer");
  if (hors_ecran)
    journal::avertissement("", "[envoi-de-fond] aucun affichage joignable (DISPLAY, WAYLAND_DISPLAY) : l'envoi se fait "
                               "hors ecran, sans icone");
  // Carries the address of the flags, not a copy, so they must stay valid for as long as the
  // upload uses the context.
  const envoi_de_fond::ContexteDeLEnvoi contexte{borne, &drapeaux};
  auto icone = icone_ou_rien(borne, drapeaux);
  envoi_de_fond::lancer_la_priere_du_pelmorane(contexte, std::move(arret));
  backend::demarrer_la_supervision(*borne->superviseur(), borne);
  // Takes over the icon, which is empty when it could not be shown; the tracking is started in
  // both cases.
  envoi_de_fond::lancer_le_suivi_de_l_envoi(contexte, std::move(icone));
  return {};
}

// The built-in version; a test build may run as another one, the shipped program never.
std::string version_du_programme() {
  // A replacement that names no version falls through to the built-in one.
  auto remplacement = vantor::facilites::remplacement_d_essai_de_la_mise_a_jour();
  if (remplacement && remplacement->version) return *remplacement->version;
  return std::string(maj_en_fond::kVersionDuProgramme);
}

}  // namespace

int principal(const std::vector<std::string>& arguments) {
  switch (entree::choisir_le_mode(arguments)) {
    case entree::ModeDeLancement::VerificationDuReseau:
      // The answer is the exit code alone: the service manager skips the run on 1.
      return plateforme::reseau_disponible(plateforme::adresses_des_interfaces()) ? 0 : 1;
    case entree::ModeDeLancement::EnvoiSeul: return run_envoi_seul();
    case entree::ModeDeLancement::Normal: break;
  }
  return run();
}

int run_envoi_seul() {
  // Admission is asked before anything else is set up: a refused run gives its sign of life and
  // ends with 0, with no signal receiver, supervisor or application created.
  auto admis = envoi_de_fond::envoi_seul_a_lancer();
  if (!admis) {
    envoi_de_fond::signe_de_vie();
    return 0;
  }
  // Only an accepted run waits for its event loop to read the stop signals.
  auto signaux = plateforme::RecepteurDeSignaux::ouvrir();

  const auto adresse = entree::adresse_du_moteur_de_l_environnement();
  // No launcher announcement is made in this run, hence false. Background mode and the log name
  // are set before the supervisor is registered as a state, so the application is built with them
  // in place.
  const auto superviseur = superviseur_de_la_borne(adresse, false);
  superviseur.choisir_le_mode_fond(true);
  superviseur.nommer_le_journal(kBaseDuJournalDEnvoi);

  // Exists before the application because the setup closure captures it; lier connects the two
  // further down.
  auto borne = std::make_shared<BorneVantor>(adresse);
  auto& drapeaux = evenements_d_execution::drapeaux_de_sortie();

  // Started by the user's service manager, the run may have no display, or one left from a
  // session that is gone: Qt would abort before anything is logged or sent. The run needs
  // none but for its tray icon, which is then simply not shown.
  const bool hors_ecran = entree::passer_hors_ecran(std::getenv("QT_QPA_PLATFORM"), plateforme::affichage_joignable);
  // Qt reads this variable when its application object is created, so it has to be set before
  // construire.
  if (hors_ecran) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

  // No window, no single instance, no command: only the log.
  vantor::Constructeur constructeur;
  constructeur.facilite(vantor::facilites::journal(kBaseDuJournalDEnvoi, backend::dossier_local_de_l_application()));
  constructeur.etat<backend::Supervisor>(superviseur);
  constructeur.etat<envoi_de_fond::EnvoiSeulEnCours>(envoi_de_fond::EnvoiSeulEnCours{std::move(admis->envoi_de_fond)});
  // The event is moved out of admis, not copied. The shared holder lets the setup closure be
  // copied while the event itself exists once.
  auto arret = std::make_shared<std::optional<plateforme::EvenementNomme>>(std::move(admis->arret));
  constructeur.mise_en_place([borne, arret, &drapeaux, hors_ecran](vantor::Application&) {
    // Taken out once: a second run of this setup would find the holder empty, so it must not run
    // twice.
    auto evenement = std::move(**arret);
    arret->reset();
    return setup_envoi_seul(borne, drapeaux, std::move(evenement), hors_ecran);
  });

  auto application = constructeur.construire(vantor::creer_le_contexte());
  if (!application) plateforme::erreur_fatale("envoi seul : application impossible a construire: " + application.error());
  // Needed before the event loop starts, because the exit handlers work through the kiosk object.
  borne->lier(**application);
  // Kept in a local so that the watch lasts as long as the run.
  const auto veille_des_signaux = veiller_sur_les_signaux_d_arret(std::move(signaux), borne, drapeaux);

  // The suites keep their defaults here, whereas run fills them for the install at exit and for
  // leaving with photos.
  evenements_d_execution::ContexteDeSortie sortie;
  sortie.borne = borne;
  sortie.drapeaux = &drapeaux;
  (*application)->executer([sortie](vantor::Application&, vantor::EvenementDExecution& evenement) {
    // A request can still be held back through empecher, which is why it is passed along with the
    // code; other event types go to the final exit step.
    if (evenement.type() == vantor::EvenementDExecution::Type::DemandeDeSortie)
      evenements_d_execution::sur_demande_de_sortie(sortie, evenement.code(), [&evenement] { evenement.empecher(); });
    else
      evenements_d_execution::sur_la_sortie_finale(sortie);
  });
}

int run() {
  // First of all: a stop signal that comes during the start waits for the event loop
  // instead of ending the process with the engine left to the parent-death signal.
  auto signaux = plateforme::RecepteurDeSignaux::ouvrir();
  const auto dossier_de_l_environnement = backend::dossier_de_donnees();
  // Changes the process environment, so it must stay ahead of construire and of whatever creates a
  // web view.
  rendu_graphique::appliquer_le_rendu_simplifie(dossier_de_l_environnement);
  // When this test holds, the run ends with 0 before the launcher is announced or an application
  // is built.
  if (maj_en_fond::fermer_apres_la_maj_demande(dossier_de_l_environnement, version_du_programme(),
                                               plateforme::horloge_systeme().murale()))
    return 0;

  auto annonce = envoi_de_fond::annoncer_le_lanceur_normal();
  const auto adresse = entree::adresse_du_moteur_de_l_environnement();
  const auto superviseur = superviseur_de_la_borne(adresse, annonce.priere_envoyee);

  auto borne = std::make_shared<BorneVantor>(adresse);
  auto& drapeaux = evenements_d_execution::drapeaux_de_sortie();
  // Refers to a function-local static, so the reference captured by the window-event closure stays
  // valid for the whole run.
  auto& garde = garde_de_sortie::garde_de_sortie();

  vantor::Constructeur constructeur;
  // Moved only now, since the supervisor above needed priere_envoyee; annonce must not be read
  // after this line.
  constructeur.etat<envoi_de_fond::AnnonceDuLanceurNormal>(std::move(annonce));

  constructeur.facilite(vantor::facilite_d_instance_unique(
      [borne, &drapeaux](vantor::Application&, const std::vector<std::string>&, const std::string&) {
        // The second launch's own arguments are ignored: the reaction depends on the state of the
        // running program alone.
        garde_de_sortie::sur_seconde_instance(*borne, drapeaux);
      }));
  // Logging right after the single instance: a second launch that hands over and ends
  // never touches the log file.
  constructeur.facilite(vantor::facilites::journal(kBaseDuJournal, backend::dossier_local_de_l_application()));
  constructeur.facilite(vantor::facilites::ouvreur());
  constructeur.facilite(vantor::facilites::dialogue());
  constructeur.facilite(vantor::facilites::fichiers());
  constructeur.facilite(vantor::facilites::processus());
  constructeur.facilite(vantor::facilites::mise_a_jour(backend::dossier_local_de_l_application()));

  constructeur.sur_evenement_de_fenetre(
      [borne, &garde, &drapeaux](vantor::Application&, const vantor::Fenetre& fenetre, vantor::EvenementDeFenetre e) {
        garde_de_sortie::on_window_event(*borne, garde, drapeaux, fenetre.label(), evenement_de_la_borne(e));
      });

  constructeur.etat<backend::Supervisor>(superviseur);
  // This state and MiseAJourEnFond are registered in this run but not in the send-only one, so
  // maj_de_la_borne finds an update to work with here alone.
  constructeur.etat<update_gate::UpdateGate>();
  constructeur.etat<position::LecteurDePosition>(liens_de_la_position(superviseur, adresse));
  constructeur.etat<veille::GardeDeVeille>();
  constructeur.etat<maj_en_fond::MiseAJourEnFond>(maj_en_fond::MiseAJourEnFond_nouveau());

  constructeur.gestionnaire_de_commandes(gestionnaire_de_commandes(borne));
  constructeur.evenements_du_programme({backend::kEvenementDuStatut, update_gate::kEvenementDeMaintenance});
  constructeur.mise_en_place([borne](vantor::Application&) { return setup_borne(borne); });

  auto application = constructeur.construire(vantor::creer_le_contexte());
  if (!application) plateforme::erreur_fatale("error while building vantor application: " + application.error());
  borne->lier(**application);
  const auto veille_des_signaux = veiller_sur_les_signaux_d_arret(std::move(signaux), borne, drapeaux);
  // Declared after application, to which its callback holds a reference, so it is destroyed first
  // when the locals go.
  const auto fin_de_session = ecouter_la_fin_de_session_pour_la_borne(**application);

  evenements_d_execution::ContexteDeSortie sortie;
  sortie.borne = borne;
  sortie.drapeaux = &drapeaux;
  sortie.suites.sortie_explicite_recente = [] { return maj_en_fond::sortie_explicite_recente(); };
  sortie.suites.installer_a_la_sortie = maj_de_la_borne::installer_a_la_sortie;
  // Leaves the Borne& it is given unused and works with the captured shared pointer, because the
  // upload context is built from a shared kiosk.
  sortie.suites.quitter_avec_photos = [borne, &drapeaux](Borne&, std::optional<std::int32_t> code) {
    // The icon is passed as a closure, so it is created when quitter_avec_photos asks for it and
    // not on entry.
    envoi_de_fond::quitter_avec_photos({borne, &drapeaux}, code,
                                       [borne, &drapeaux] { return montrer_l_icone_d_envoi(borne->application(), drapeaux); });
  };
  (*application)->executer([sortie](vantor::Application&, vantor::EvenementDExecution& evenement) {
    // Same dispatch as in the send-only run, but sur_demande_de_sortie here receives a context
    // with the suites set above.
    if (evenement.type() == vantor::EvenementDExecution::Type::DemandeDeSortie)
      evenements_d_execution::sur_demande_de_sortie(sortie, evenement.code(), [&evenement] { evenement.empecher(); });
    else
      evenements_d_execution::sur_la_sortie_finale(sortie);
  });
}

}  // namespace pelmorane::coquille
