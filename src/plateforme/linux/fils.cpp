/*
 * Runs functions on named POSIX threads and moves the calling thread into and out of background
 * priority. lancer_un_fil shares one Etat between the new thread and the returned Fil, so either
 * may go first. A Fil that is dropped or overwritten before a join detaches its thread, which then
 * runs on alone. Exceptions leaving the function are logged in the thread itself; joindre does not
 * report them.
 */
#include "plateforme/fils.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "plateforme/journal.h"

namespace pelmorane::plateforme {

struct Fil::Etat {
  std::string nom;
  std::function<void()> fonction;
  pthread_t fil{};
  // joint and detache are plain because only the handle's side touches them; termine is atomic
  // because the thread sets it while a handle may be reading it.
  bool joint = false;
  bool detache = false;
  std::atomic<bool> termine{false};
};

namespace {

// Holds the full name, not the one cut for the kernel. It stays empty in threads that
// lancer_un_fil did not start, the main thread included.
thread_local std::string nom_courant;

// The kernel keeps 15 bytes of a thread name; cut on a character boundary so that the
// name shown by the system stays valid UTF-8.
std::string nom_pour_le_systeme(const std::string& nom) {
  if (nom.size() <= 15) return nom;
  // nom[fin] is the first byte left out. If bytes 14 and 15 form an "é", byte 15 is a continuation
  // byte, so fin steps back to 14 and the whole character goes.
  std::size_t fin = 15;
  while (fin > 0 && (static_cast<unsigned char>(nom[fin]) & 0xC0) == 0x80) --fin;
  return nom.substr(0, fin);
}

std::string designation(const std::string& nom) { return nom.empty() ? "sans nom" : "« " + nom + " »"; }

void* corps_du_fil(void* argument) {
  // The thread keeps its own reference to the state: the handle may be gone before it ends.
  auto* partage = static_cast<std::shared_ptr<Fil::Etat>*>(argument);
  std::shared_ptr<Fil::Etat> etat = std::move(*partage);
  delete partage;

  nom_courant = etat->nom;
  if (!etat->nom.empty()) ::pthread_setname_np(::pthread_self(), nom_pour_le_systeme(etat->nom).c_str());
  try {
    etat->fonction();
  } catch (const ErreurFatale& erreur) {
    journal::erreur("fils", "le fil " + designation(etat->nom) + " s'est arrêté sur une erreur fatale : " + erreur.what());
  } catch (const std::exception& erreur) {
    journal::erreur("fils", "le fil " + designation(etat->nom) + " s'est arrêté sur une exception : " + erreur.what());
  } catch (...) {
    journal::erreur("fils", "le fil " + designation(etat->nom) + " s'est arrêté sur une exception inconnue");
  }
  // The function (and what it captured) goes with the thread, not with the last handle.
  etat->fonction = nullptr;
  // Set after the captures are released, so whoever sees true from est_termine knows they are
  // gone, though the thread may still be returning.
  etat->termine.store(true);
  return nullptr;
}

}  // namespace

Fil::Fil(std::shared_ptr<Etat> etat) : etat_(std::move(etat)) {}
Fil::Fil(Fil&&) noexcept = default;

Fil& Fil::operator=(Fil&& autre) noexcept {
  if (this != &autre) {
    // The thread held so far must be let go before its state is replaced: no handle could join it
    // afterwards, and its resources would stay allocated.
    if (etat_ && !etat_->joint && !etat_->detache) {
      etat_->detache = true;
      ::pthread_detach(etat_->fil);
    }
    etat_ = std::move(autre.etat_);
  }
  return *this;
}

Fil::~Fil() {
  if (etat_ && !etat_->joint && !etat_->detache) {
    etat_->detache = true;
    ::pthread_detach(etat_->fil);
  }
}

// Needs a handle that still has its state: after a move etat_ is null, which est_joignable and
// est_termine test for but this does not.
const std::string& Fil::nom() const { return etat_->nom; }

bool Fil::est_joignable() const { return etat_ && !etat_->joint && !etat_->detache; }

bool Fil::est_termine() const { return etat_ && etat_->termine.load(); }

Statut Fil::joindre() {
  if (!est_joignable()) return echec("le fil " + designation(etat_ ? etat_->nom : "") + " n'est pas joignable");
  // A thread waiting for itself would never finish. The refusal leaves the handle joinable, so
  // another thread can still join it.
  if (::pthread_equal(etat_->fil, ::pthread_self())) {
    return echec("le fil " + designation(etat_->nom) + " ne peut pas s'attendre lui-même");
  }
  const int erreur = ::pthread_join(etat_->fil, nullptr);
  if (erreur != 0) return echec("attente du fil " + designation(etat_->nom) + " impossible : " + std::strerror(erreur));
  etat_->joint = true;
  return {};
}

Resultat<Fil> lancer_un_fil(std::string nom, std::function<void()> fonction, OptionsDuFil options) {
  auto etat = std::make_shared<Fil::Etat>();
  etat->nom = std::move(nom);
  etat->fonction = std::move(fonction);

  pthread_attr_t attributs;
  ::pthread_attr_init(&attributs);
  // Zero keeps the system's default stack size.
  if (options.taille_de_pile != 0) {
    const int erreur = ::pthread_attr_setstacksize(&attributs, options.taille_de_pile);
    if (erreur != 0) {
      ::pthread_attr_destroy(&attributs);
      return echec("pile de " + std::to_string(options.taille_de_pile) + " octets refusée pour le fil " +
                   designation(etat->nom) + " : " + std::strerror(erreur));
    }
  }
  // pthread_create passes only a raw pointer, so the thread's reference travels in a
  // heap-allocated shared_ptr. corps_du_fil deletes it; if creation fails no thread will, and it
  // is deleted here.
  auto* argument = new std::shared_ptr<Fil::Etat>(etat);
  const int erreur = ::pthread_create(&etat->fil, &attributs, corps_du_fil, argument);
  ::pthread_attr_destroy(&attributs);
  if (erreur != 0) {
    delete argument;
    return echec("impossible de lancer le fil " + designation(etat->nom) + " : " + std::strerror(erreur));
  }
  return Fil(std::move(etat));
}

const std::string& nom_du_fil_courant() { return nom_courant; }

void erreur_fatale(std::string message) { throw ErreurFatale(std::move(message)); }

// Acts on the calling thread alone. The disk step runs even if the processor step failed, so an
// error may mean that half of the change took effect.
Statut passer_en_arriere_plan() {
  const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
  std::string echecs;

  // SCHED_IDLE runs the thread only when nothing else wants the processor; nice 19 is the
  // next best thing where the policy is refused.
  sched_param parametres{};
  parametres.sched_priority = 0;
  const int erreur_idle = ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &parametres);
  // The pthread call returns its error while setpriority sets errno, hence the two sources in the
  // message. On Linux, PRIO_PROCESS with a thread id changes just that thread.
  if (erreur_idle != 0 && ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 19) != 0) {
    echecs = std::string("priorité du processeur inchangée (") + std::strerror(erreur_idle) + ", " +
             std::strerror(errno) + ")";
  }

  constexpr int kIoprioWhoProcess = 1;
  constexpr int kIoprioClassIdle = 3;
  constexpr int kIoprioClassShift = 13;
  // The class sits above bit 13 and the level below it: 3 << 13 gives 24576.
  if (::syscall(SYS_ioprio_set, kIoprioWhoProcess, tid, kIoprioClassIdle << kIoprioClassShift) != 0) {
    if (!echecs.empty()) echecs += " ; ";
    echecs += std::string("priorité des disques inchangée (") + std::strerror(errno) + ")";
  }

  if (!echecs.empty()) return echec("passage en arrière-plan incomplet : " + echecs);
  return {};
}

// Sets fixed normal values rather than those the thread had before: one that started at nice 5 is
// asked to go to 0. The nice value is reset whatever the policy call returned, since nothing
// records which of the two passer_en_arriere_plan changed.
Statut revenir_au_premier_plan() {
  const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
  std::string echecs;
  sched_param parametres{};
  parametres.sched_priority = 0;
  const int erreur = ::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &parametres);
  if (erreur != 0) echecs = std::string("politique inchangée (") + std::strerror(erreur) + ")";
  // Raising the nice value back may be refused to an unprivileged process; it is still worth
  // trying, the policy above being the part that matters most.
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 0) != 0) {
    if (!echecs.empty()) echecs += " ; ";
    echecs += std::string("priorité du processeur inchangée (") + std::strerror(errno) + ")";
  }
  constexpr int kIoprioWhoProcess = 1;
  constexpr int kIoprioClassBestEffort = 2;
  constexpr int kIoprioClassShift = 13;
  constexpr int kIoprioNiveauNormal = 4;
  // Class 2 with level 4 gives (2 << 13) | 4 = 16388.
  if (::syscall(SYS_ioprio_set, kIoprioWhoProcess, tid,
                (kIoprioClassBestEffort << kIoprioClassShift) | kIoprioNiveauNormal) != 0) {
    if (!echecs.empty()) echecs += " ; ";
    echecs += std::string("priorité des disques inchangée (") + std::strerror(errno) + ")";
  }
  if (!echecs.empty()) return echec("retour au premier plan incomplet : " + echecs);
  return {};
}

}  // namespace pelmorane::plateforme
