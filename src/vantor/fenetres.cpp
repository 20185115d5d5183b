// The program's windows: opening, the close request and its hooks, destruction, and the
// operations on a window from any thread.
#include <future>

#include "plateforme/journal.h"
#include "vantor/interne.h"
#include "vantor/origine.h"

namespace vantor {

namespace {

constexpr const char* kModule = "vantor";

}  // namespace

// Runs on the main thread. The refusals come before anything is created, so they leave nothing to
// undo. A window whose entry is not visible is still listed and loads its page.
Resultat<FenetreWeb*> Application::Interne::ouvrir(const FenetreDeConfiguration& entree) {
  if (!label_valide(entree.label)) return pelmorane::echec("label de fenêtre invalide « " + entree.label + " »");
  if (fenetres.contains(entree.label)) return pelmorane::echec("une fenêtre porte déjà le label « " + entree.label + " »");
  if (!profil) return pelmorane::echec("le moteur web n'est pas démarré");
  auto* fenetre = new FenetreWeb(*this, entree);
  fenetres.emplace(entree.label, fenetre);
  // After emplace(), as an unlisted window's state is not recorded, and sur_la_fenetre() refuses a
  // window without one.
  fenetre->noter_l_etat();
  if (entree.visible) {
    if (entree.plein_ecran) fenetre->showFullScreen();
    else if (entree.maximisee) fenetre->showMaximized();
    else fenetre->show();
    if (entree.focus) {
      fenetre->raise();
      fenetre->activateWindow();
    }
  }
  pelmorane::journal::debug(kModule, "fenêtre « " + entree.label + " » ouverte");
  return fenetre;
}

// Calls the handler in place, so the window may already be gone on return and callers must look it
// up again. A std::exception stops here instead of travelling up through Qt's event dispatch.
void Application::Interne::evenement_de_fenetre(const std::string& label, EvenementDeFenetre evenement) {
  if (!evenements_de_fenetre) return;
  try {
    evenements_de_fenetre(*application, Fenetre(*application, label), evenement);
  } catch (const pelmorane::plateforme::ErreurFatale& erreur) {
    relayer_l_erreur_fatale(*this, erreur);
  } catch (const std::exception& erreur) {
    pelmorane::journal::erreur(kModule, std::string("gestionnaire des événements de fenêtre en échec : ") + erreur.what());
  }
}

void Application::Interne::demande_de_fermeture(const std::string& label) {
  evenement_de_fenetre(label, EvenementDeFenetre::DemandeDeFermeture);
  if (!fenetres.contains(label)) return;
  // A page that hooked this window's close request decides: it destroys the window itself
  // unless it keeps it open.
  bool retenue = false;
  // The listener may belong to the page of any window, not just the one closing. The loop only
  // sets a flag, because detruire() erases from this same map.
  for (auto& [autre, fenetre] : fenetres) {
    if (!fenetre) continue;
    for (const auto& ecouteur : fenetre->pont().ecouteurs)
      if (ecouteur.evenement == kEvenementDeDemandeDeFermeture && ecouteur.cible == label) retenue = true;
  }
  if (retenue) diffuser(kEvenementDeDemandeDeFermeture, "null", label);
  else detruire(label);
}

// The order matters: the window is unlisted first, so a second call made from the events below
// returns at once and the hide event records nothing. The label must not refer to the map's own
// key, which is erased while it is still needed.
void Application::Interne::detruire(const std::string& label, const std::string& demandeur) {
  const auto trouvee = fenetres.find(label);
  if (trouvee == fenetres.end()) return;
  QPointer<FenetreWeb> fenetre = trouvee->second;
  fenetres.erase(trouvee);
  chaines_de_fin_de_session.erase(label);
  if (const auto raison = raisons_de_blocage.find(label); raison != raisons_de_blocage.end()) {
    raison->second->retirer();
    raisons_de_blocage.erase(raison);
  }
  {
    // Held for the erase alone: the handler called below may ask for states, which takes the same
    // mutex.
    std::lock_guard verrou(mutex_des_fenetres);
    etats_des_fenetres.erase(label);
  }
  if (fenetre) {
    fenetre->autoriser_la_fermeture();
    fenetre->hide();
    // Deferred, since the call may come from inside the window's own closeEvent().
    fenetre->deleteLater();
  }
  pelmorane::journal::debug(kModule, "fenêtre « " + label + " » détruite");
  // With label "aide", a demandeur "principale" gives DetruiteParUneAutrePage, while "aide" or an
  // empty one gives Detruite.
  evenement_de_fenetre(label, !demandeur.empty() && demandeur != label ? EvenementDeFenetre::DetruiteParUneAutrePage
                                                                       : EvenementDeFenetre::Detruite);
  diffuser(kEvenementDeDestruction, "null", label);
  // Checked last, so that a window opened by the handler above keeps the program running. Nothing
  // is asked when the loop is not running or an exit has begun.
  if (fenetres.empty() && boucle_en_cours.load() && !sortie_lancee.load()) sortie_demandee(std::nullopt);
}

// From another thread, success means that the action is queued, not done. The first check uses the
// states, readable under the mutex from any thread; fenetres is looked up inside executer, on the
// main thread, and a window destroyed in between is skipped without an error.
Statut Application::Interne::sur_la_fenetre(std::string_view label, std::function<void(FenetreWeb&)> action) {
  {
    std::lock_guard verrou(mutex_des_fenetres);
    if (!etats_des_fenetres.contains(label)) return pelmorane::echec("fenêtre « " + std::string(label) + " » introuvable");
  }
  // Owns a copy of the label, as the caller's view may be gone when the posted task runs.
  auto executer = [this, label = std::string(label), action = std::move(action)] {
    const auto trouvee = fenetres.find(label);
    if (trouvee == fenetres.end() || !trouvee->second) return;
    action(*trouvee->second);
    // Looked up again, because the action may have destroyed the window.
    if (const auto encore = fenetres.find(label); encore != fenetres.end() && encore->second) encore->second->noter_l_etat();
  };
  if (est_le_fil_principal()) {
    executer();
    return {};
  }
  return poster(std::move(executer));
}

Resultat<Fenetre> Application::creer_la_fenetre(const FenetreDeConfiguration& entree) {
  // Waiting below on the main thread would block the very thread that has to run the task.
  if (interne_->est_le_fil_principal()) {
    auto fenetre = interne_->ouvrir(entree);
    if (!fenetre) return pelmorane::echec(fenetre.error());
    return Fenetre(*this, entree.label);
  }
  // Shared, so that the promise lives until both the task and this call are done with it.
  auto promesse = std::make_shared<std::promise<Statut>>();
  auto futur = promesse->get_future();
  auto poste = interne_->poster([this, entree, promesse] {
    auto fenetre = interne_->ouvrir(entree);
    promesse->set_value(fenetre ? Statut{} : Statut(pelmorane::echec(fenetre.error())));
  });
  if (!poste) return pelmorane::echec(poste.error());
  auto resultat = futur.get();
  if (!resultat) return pelmorane::echec(resultat.error());
  return Fenetre(*this, entree.label);
}

// The handle holds just a label: the window may go at any moment, and each operation checks again.
std::optional<Fenetre> Application::fenetre(std::string_view label) {
  std::lock_guard verrou(interne_->mutex_des_fenetres);
  if (!interne_->etats_des_fenetres.contains(label)) return std::nullopt;
  return Fenetre(*this, std::string(label));
}

std::vector<std::string> Application::labels_des_fenetres() const {
  std::lock_guard verrou(interne_->mutex_des_fenetres);
  std::vector<std::string> labels;
  for (const auto& [label, etat] : interne_->etats_des_fenetres) labels.push_back(label);
  return labels;
}

Statut Fenetre::montrer() const {
  return application_->interne().sur_la_fenetre(label_, [](FenetreWeb& f) { f.show(); });
}
Statut Fenetre::cacher() const {
  return application_->interne().sur_la_fenetre(label_, [](FenetreWeb& f) { f.hide(); });
}
Statut Fenetre::minimiser() const {
  return application_->interne().sur_la_fenetre(label_, [](FenetreWeb& f) { f.showMinimized(); });
}
Statut Fenetre::deminimiser() const {
  return application_->interne().sur_la_fenetre(label_, [](FenetreWeb& f) {
    // Clears only the minimised bit, so a window that was maximised before comes back maximised;
    // showNormal() would lose that.
    f.setWindowState((f.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  });
}
Statut Fenetre::maximiser() const {
  return application_->interne().sur_la_fenetre(label_, [](FenetreWeb& f) { f.showMaximized(); });
}
Statut Fenetre::demaximiser() const {
  return application_->interne().sur_la_fenetre(label_, [](FenetreWeb& f) { f.showNormal(); });
}
Statut Fenetre::donner_le_focus() const {
  return application_->interne().sur_la_fenetre(label_, [](FenetreWeb& f) {
    f.raise();
    f.activateWindow();
  });
}
Statut Fenetre::plein_ecran(bool actif) const {
  return application_->interne().sur_la_fenetre(label_, [actif](FenetreWeb& f) {
    // Leaving clears that bit alone, so a maximised window stays maximised.
    if (actif) f.showFullScreen();
    else f.setWindowState(f.windowState() & ~Qt::WindowFullScreen);
  });
}
Statut Fenetre::changer_le_titre(std::string titre) const {
  return application_->interne().sur_la_fenetre(
      label_, [titre = std::move(titre)](FenetreWeb& f) { f.setWindowTitle(QString::fromStdString(titre)); });
}
Statut Fenetre::fermer() const {
  // Captures copies rather than this: the handle may be gone when the task runs.
  return application_->interne().sur_la_fenetre(label_, [app = application_, label = label_](FenetreWeb&) {
    app->interne().demande_de_fermeture(label);
  });
}
Statut Fenetre::detruire() const { return detruire_a_la_demande_de({}); }
Statut Fenetre::detruire_a_la_demande_de(std::string demandeur) const {
  return application_->interne().sur_la_fenetre(
      label_, [app = application_, label = label_, demandeur = std::move(demandeur)](FenetreWeb&) {
        app->interne().detruire(label, demandeur);
      });
}
// Answers from any thread without waiting for the main one; the copy is made while the mutex is
// held.
Resultat<EtatDeFenetre> Fenetre::etat() const {
  auto& interne = application_->interne();
  std::lock_guard verrou(interne.mutex_des_fenetres);
  const auto trouve = interne.etats_des_fenetres.find(label_);
  if (trouve == interne.etats_des_fenetres.end()) return pelmorane::echec("fenêtre « " + label_ + " » introuvable");
  return trouve->second;
}

}  // namespace vantor
