// The run loop: the main thread and what is posted to it, exit requests and the final
// exit, restart.
#include <QTimer>

#include <cstdio>

#include "plateforme/journal.h"
#include "vantor/interne.h"
#include "vantor/origine.h"

namespace vantor {

namespace {

constexpr const char* kModule = "vantor";

}  // namespace

// Call it only from inside a catch block: the bare `throw` passes on the exception being handled.
// On the main thread it does not return; the process ends with code 101, and since _Exit runs no
// destructors, the streams are flushed by hand first.
void relayer_l_erreur_fatale(const Application::Interne& interne, const pelmorane::plateforme::ErreurFatale& erreur) {
  if (!interne.est_le_fil_principal()) throw;
  std::fprintf(stderr, "%s\n", erreur.what());
  pelmorane::journal::erreur(kModule, std::string("erreur fatale sur le fil principal : ") + erreur.what());
  std::fflush(nullptr);
  std::_Exit(101);
}

// False for every thread while there is no QApplication, before it is built and after terminer()
// has destroyed it.
bool Application::Interne::est_le_fil_principal() const {
  return qapp && QThread::currentThread() == qapp->thread();
}

// The lock is the one terminer() takes to close the main thread, so the QApplication cannot be
// destroyed between the check and the post. Success means queued, not run: a function still
// waiting when the loop ends may never run.
Statut Application::Interne::poster(std::function<void()> fonction) {
  std::lock_guard verrou(mutex_du_fil_principal);
  if (!fil_principal_ouvert || !qapp) return pelmorane::echec("la fenêtre du programme est fermée");
  QMetaObject::invokeMethod(qapp.get(), std::move(fonction), Qt::QueuedConnection);
  return {};
}

Statut Application::sur_le_fil_principal(std::function<void()> fonction) { return interne_->poster(std::move(fonction)); }

void Application::lancer_en_arriere_plan(std::function<void()> travail) {
  // Standard exceptions are caught inside the task, because one leaving it would end the whole
  // program.
  interne_->pool->start([travail = std::move(travail)] {
    try {
      travail();
    } catch (const pelmorane::plateforme::ErreurFatale& erreur) {
      // The pool's thread is not ours to end: the task stops here.
      pelmorane::journal::erreur(kModule, std::string("tâche d'arrière-plan arrêtée sur une erreur fatale : ") + erreur.what());
    } catch (const std::exception& erreur) {
      pelmorane::journal::erreur(kModule, std::string("tâche d'arrière-plan en échec : ") + erreur.what());
    }
  });
}

// Runs on the main thread, posted by demander_la_sortie(). The handler may hold the exit back, and
// then the loop goes on and a later request asks again. A handler that fails with an ordinary
// exception is logged and does not by itself stop the exit. Once the exit is under way, further
// requests are ignored; without a code, the loop ends with 0.
void Application::Interne::sortie_demandee(std::optional<int> code) {
  if (sortie_lancee.load()) return;
  EvenementDExecution evenement(EvenementDExecution::Type::DemandeDeSortie, code);
  if (execution) {
    try {
      execution(*application, evenement);
    } catch (const pelmorane::plateforme::ErreurFatale& erreur) {
      relayer_l_erreur_fatale(*this, erreur);
    } catch (const std::exception& erreur) {
      pelmorane::journal::erreur(kModule, std::string("gestionnaire d'exécution en échec : ") + erreur.what());
    }
  }
  if (evenement.est_empechee()) return;
  sortie_lancee = true;
  qapp->exit(code.value_or(0));
}

Statut Application::demander_la_sortie(std::optional<int> code) {
  if (!interne_->boucle_en_cours.load() || interne_->sortie_lancee.load())
    return pelmorane::echec("la boucle d'événements ne tourne pas");
  return interne_->poster([interne = interne_.get(), code] { interne->sortie_demandee(code); });
}

void Application::redemarrer() {
  if (interne_->sortie_lancee.load()) {
    pelmorane::journal::avertissement(kModule, "redémarrage ignoré : la sortie est déjà en cours");
    return;
  }
  // Success only means the request is queued; the relaunch itself then happens in terminer(),
  // which recognises the restart code.
  if (demander_la_sortie(kCodeDeRedemarrage)) return;
  // No event loop to carry the request: clean up and start again at once.
  interne_->clore_les_facilites();
  if (auto relance = relancer_le_programme(); !relance)
    pelmorane::journal::erreur(kModule, "redémarrage impossible : " + relance.error());
  std::fflush(nullptr);
  std::_Exit(0);
}

// The exchange lets only the first caller through, so the exit steps run once even when a restart
// and the normal end both come here. Facilities close in the reverse of their order in the list,
// and one that fails with an ordinary exception does not keep the others from closing.
void Application::Interne::clore_les_facilites() {
  if (facilites_closes.exchange(true)) return;
  for (auto facilite = facilites.rbegin(); facilite != facilites.rend(); ++facilite) {
    if (!facilite->a_la_sortie) continue;
    try {
      facilite->a_la_sortie(*application);
    } catch (const pelmorane::plateforme::ErreurFatale& erreur) {
      relayer_l_erreur_fatale(*this, erreur);
    } catch (const std::exception& erreur) {
      pelmorane::journal::erreur(kModule, "fin de la facilité " + facilite->nom + " en échec : " + erreur.what());
    }
  }
}

void Application::Interne::terminer(int code) {
  {
    // Held only for the flag: poster() takes the same mutex, so anything posted while the windows
    // are destroyed below gets an error instead of blocking on a lock this thread already holds.
    std::lock_guard verrou(mutex_du_fil_principal);
    fil_principal_ouvert = false;
  }
  // Pages before their profile, the profile before the engine: the web storage is written
  // out on the way, so that it is there for the next start.
  for (auto& [label, fenetre] : fenetres) {
    if (!fenetre) continue;
    fenetre->autoriser_la_fermeture();
    delete fenetre.data();
  }
  fenetres.clear();
  // The event loop has ended, so objects marked with deleteLater() would stay alive; they are
  // destroyed here, ahead of the profile.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  delete profil;
  profil = nullptr;
  if (pool) {
    // Drops the tasks that have not started; they never run.
    pool->clear();
    (void)pool.release();  // tasks still running keep their threads; nothing waits for them
  }
  qapp.reset();
  clore_les_facilites();
  if (code == kCodeDeRedemarrage) {
    if (auto relance = relancer_le_programme(); !relance)
      pelmorane::journal::erreur(kModule, "redémarrage impossible : " + relance.error());
    // The restart code is a signal inside the program; the system sees an ordinary 0, even when
    // the relaunch failed.
    code = 0;
  }
  std::fflush(nullptr);
  std::_Exit(code);
}

// The handler is stored before the windows open, and a window that cannot open is logged without
// stopping the start. What follows exec() keeps an order: requests are closed off, the handler
// gets its final event, then terminer() ends the process.
void Application::executer(GestionnaireDExecution gestionnaire) {
  auto& interne = *interne_;
  interne.execution = std::move(gestionnaire);
  for (const auto& entree : interne.contexte.fenetres) {
    if (!entree.creer) continue;
    if (auto fenetre = interne.ouvrir(entree); !fenetre)
      pelmorane::journal::erreur(kModule, "fenêtre « " + entree.label + " » impossible à ouvrir : " + fenetre.error());
  }
  // The zero timer fires only once exec() runs, so the setup finds the loop turning and the
  // configured windows already created. A setup that fails ends the process with code 1, after the
  // facilities' exit steps but without terminer().
  QTimer::singleShot(0, interne.qapp.get(), [this, &interne] {
    if (!interne.mise_en_place) return;
    Statut resultat;
    try {
      resultat = interne.mise_en_place(*this);
    } catch (const pelmorane::plateforme::ErreurFatale& erreur) {
      relayer_l_erreur_fatale(interne, erreur);
    } catch (const std::exception& erreur) {
      resultat = pelmorane::echec(erreur.what());
    }
    if (resultat) return;
    std::fprintf(stderr, "Failed to setup app: %s\n", resultat.error().c_str());
    pelmorane::journal::erreur(kModule, "Failed to setup app: " + resultat.error());
    interne.clore_les_facilites();
    std::fflush(nullptr);
    std::_Exit(1);
  });
  interne.boucle_en_cours = true;
  const int code = interne.qapp->exec();
  interne.boucle_en_cours = false;
  interne.sortie_lancee = true;
  // The handler sees a restart as 0, while terminer() gets the raw code, which it needs to
  // relaunch.
  EvenementDExecution fin(EvenementDExecution::Type::Sortie, code == kCodeDeRedemarrage ? 0 : code);
  if (interne.execution) {
    try {
      interne.execution(*this, fin);
    } catch (const pelmorane::plateforme::ErreurFatale& erreur) {
      relayer_l_erreur_fatale(interne, erreur);
    } catch (const std::exception& erreur) {
      pelmorane::journal::erreur(kModule, std::string("gestionnaire d'exécution en échec : ") + erreur.what());
    }
  }
  interne.terminer(code);
}

}  // namespace vantor
