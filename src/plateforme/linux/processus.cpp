#include "plateforme/processus.h"
#include "plateforme/linux/descripteur.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

extern char** environ;

namespace pelmorane::plateforme {

namespace {

std::string texte_d_erreur(int erreur) { return std::strerror(erreur); }

using linux_::Descripteur;

// The child moves its descriptors onto 0, 1 and 2: none of them may already sit there,
// or one move would overwrite another (a program started with a closed standard stream
// gets those numbers back from open and pipe).
Resultat<Descripteur> hors_des_flux_standard(int fd) {
  if (fd < 0) return echec(texte_d_erreur(errno));
  if (fd > STDERR_FILENO) return Descripteur(fd);
  const int copie = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int erreur = errno;
  ::close(fd);
  if (copie < 0) return echec(texte_d_erreur(erreur));
  return Descripteur(copie);
}

struct Tube {
  Descripteur lecture;
  Descripteur ecriture;
};

Resultat<Tube> creer_un_tube() {
  int bouts[2];
  if (::pipe2(bouts, O_CLOEXEC) != 0) return echec("tube impossible : " + texte_d_erreur(errno));
  auto lecture = hors_des_flux_standard(bouts[0]);
  auto ecriture = hors_des_flux_standard(bouts[1]);
  if (!lecture || !ecriture) return echec("tube impossible : " + (lecture ? ecriture.error() : lecture.error()));
  return Tube{std::move(*lecture), std::move(*ecriture)};
}

Resultat<Descripteur> ouvrir_le_neant(int mode) {
  auto fd = hors_des_flux_standard(::open("/dev/null", mode | O_CLOEXEC));
  if (!fd) return echec("/dev/null inaccessible : " + fd.error());
  return fd;
}

bool nom_de_variable_valide(const std::string& nom) {
  return !nom.empty() && nom.find('=') == std::string::npos && nom.find('\0') == std::string::npos;
}

// This program's environment with the command's changes, in the form execve wants.
Resultat<std::vector<std::string>> environnement_de(const CommandeDeLancement& commande) {
  std::vector<std::string> variables;
  for (char** entree = environ; entree != nullptr && *entree != nullptr; ++entree) variables.emplace_back(*entree);
  for (const auto& changement : commande.environnement) {
    if (!nom_de_variable_valide(changement.nom)) {
      return echec("nom de variable d'environnement invalide : « " + changement.nom + " »");
    }
    const std::string prefixe = changement.nom + "=";
    std::erase_if(variables, [&](const std::string& v) { return v.starts_with(prefixe); });
    if (changement.valeur) {
      if (changement.valeur->find('\0') != std::string::npos) {
        return echec("valeur de la variable « " + changement.nom + " » invalide");
      }
      variables.push_back(prefixe + *changement.valeur);
    }
  }
  return variables;
}

std::vector<char*> pointeurs(std::vector<std::string>& textes) {
  std::vector<char*> resultat;
  resultat.reserve(textes.size() + 1);
  for (auto& texte : textes) resultat.push_back(texte.data());
  resultat.push_back(nullptr);
  return resultat;
}

// What a child that could not run the executable tells its parent before it ends.
enum class Etape : int { Session, SignalDeMort, Flux, Priorite, Dossier, Execution };

struct EchecDeLEnfant {
  Etape etape;
  int erreur;
};

std::string texte_de_l_echec(const EchecDeLEnfant& echec_enfant, const CommandeDeLancement& commande) {
  const std::string cause = texte_d_erreur(echec_enfant.erreur);
  switch (echec_enfant.etape) {
    case Etape::Session:
      return "nouvelle session refusée à l'enfant : " + cause;
    case Etape::SignalDeMort:
      return "signal de mort du parent refusé : " + cause;
    case Etape::Flux:
      return "flux standard de l'enfant impossibles : " + cause;
    case Etape::Priorite:
      return "priorité réduite refusée : " + cause;
    case Etape::Dossier:
      return "dossier de travail « " + commande.dossier_de_travail.string() + " » inaccessible : " + cause;
    case Etape::Execution:
      break;
  }
  return cause;
}

// From fork to exec only async-signal-safe calls: another thread of this program may have
// held any lock (the allocator's among them) at the moment of the fork.
[[noreturn]] void echouer_dans_l_enfant(int canal, Etape etape) {
  const EchecDeLEnfant message{etape, errno};
  ssize_t ecrits;
  do {
    ecrits = ::write(canal, &message, sizeof message);
  } while (ecrits < 0 && errno == EINTR);
  ::_exit(127);
}

struct PreparationDeLEnfant {
  pid_t parent;
  int canal;  // writing end of the CLOEXEC failure pipe
  int entree;
  int sortie;
  int erreurs;
  int priorite;  // target nice value, or INT32_MIN to keep the inherited one
  const char* dossier;
  const char* executable;
  char* const* argv;
  char* const* envp;
};

[[noreturn]] void dans_l_enfant(const PreparationDeLEnfant& p) {
  // Dispositions and mask come from the launcher thread: a child starts with the defaults.
  struct sigaction defaut {};
  defaut.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &defaut, nullptr);
  }
  sigset_t vide;
  ::sigemptyset(&vide);
  ::sigprocmask(SIG_SETMASK, &vide, nullptr);

  // A session of its own: its own process group (the job) and no controlling terminal,
  // so neither the terminal's signals (Ctrl-C, hang-up) nor its input reach the engine,
  // as for a program started without a console.
  if (::setsid() < 0) echouer_dans_l_enfant(p.canal, Etape::Session);
  // Killed when the launcher thread ends, with this program. A parent that died before
  // this line would never send the signal: then end now.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) echouer_dans_l_enfant(p.canal, Etape::SignalDeMort);
  if (::getppid() != p.parent) ::_exit(127);

  if (::dup2(p.entree, STDIN_FILENO) < 0 || ::dup2(p.sortie, STDOUT_FILENO) < 0 ||
      ::dup2(p.erreurs, STDERR_FILENO) < 0) {
    echouer_dans_l_enfant(p.canal, Etape::Flux);
  }
  if (p.priorite != INT32_MIN && ::setpriority(PRIO_PROCESS, 0, p.priorite) != 0) {
    echouer_dans_l_enfant(p.canal, Etape::Priorite);
  }
  if (p.dossier != nullptr && ::chdir(p.dossier) != 0) echouer_dans_l_enfant(p.canal, Etape::Dossier);
  // Whatever this program opened without close-on-exec (a library's descriptor, a held
  // named mutex) must not live on in the engine.
  ::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execve(p.executable, p.argv, p.envp);
  echouer_dans_l_enfant(p.canal, Etape::Execution);
}

// The job's guard: a small process that outlives this program and kills the whole job
// when the program dies without closing it. The parent-death signal reaches only the
// engine itself; whatever the engine started in its group would otherwise live on, where
// a job object would have taken the whole tree with it. A byte on the link dismisses the
// guard (the job was closed in order); the end of the stream means the program is gone.
[[noreturn]] void dans_le_gardien(int lien, pid_t groupe) {
  // Out of the terminal's session: Ctrl-C and hang-up aimed at the program must not end
  // the guard before the program's own end is seen.
  ::setsid();
  if (::dup2(lien, STDIN_FILENO) < 0) ::_exit(1);
  ::syscall(SYS_close_range, STDIN_FILENO + 1, ~0U, 0);
  ::close(STDOUT_FILENO);
  char octet;
  for (;;) {
    const ssize_t lus = ::read(STDIN_FILENO, &octet, 1);
    if (lus == 1) ::_exit(0);
    if (lus == 0) break;
    if (errno != EINTR) break;
  }
  ::killpg(groupe, SIGKILL);
  ::_exit(0);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Pipes

Tuyau& Tuyau::operator=(Tuyau&& autre) noexcept {
  if (this != &autre) {
    fermer();
    descripteur_ = std::exchange(autre.descripteur_, -1);
  }
  return *this;
}

Tuyau::~Tuyau() { fermer(); }

void Tuyau::fermer() {
  if (descripteur_ >= 0) ::close(descripteur_);
  descripteur_ = -1;
}

Resultat<std::size_t> Tuyau::lire(std::span<char> tampon) {
  if (descripteur_ < 0) return echec("tuyau fermé");
  for (;;) {
    const ssize_t lus = ::read(descripteur_, tampon.data(), tampon.size());
    if (lus >= 0) return static_cast<std::size_t>(lus);
    if (errno != EINTR) return echec("lecture du tuyau impossible : " + texte_d_erreur(errno));
  }
}

// ---------------------------------------------------------------------------------------
// End of a child

std::string FinDuProcessus::texte() const {
  if (maniere == Maniere::Code) return "code " + std::to_string(valeur);
  const char* abrege = ::sigabbrev_np(valeur);
  return "signal " + std::to_string(valeur) + (abrege != nullptr ? " (SIG" + std::string(abrege) + ")" : "");
}

namespace {

std::optional<FinDuProcessus> fin_selon(const siginfo_t& info) {
  if (info.si_pid == 0) return std::nullopt;
  if (info.si_code == CLD_EXITED) return FinDuProcessus{FinDuProcessus::Maniere::Code, info.si_status};
  return FinDuProcessus{FinDuProcessus::Maniere::Signal, info.si_status};
}

}  // namespace

// The child and its job, shared by the process handle and the job handles. The child is
// collected only when the job closes: until then its pid (and so its group's id) cannot
// be given to another process, and signalling the group can only reach our processes.
struct ProcessusEnfant::Partage {
  pid_t pid = -1;
  std::mutex mutex;
  bool ferme = false;
  bool recolte = false;
  std::optional<FinDuProcessus> fin;
  // The job's guard and the writing end of its link (see `dans_le_gardien`).
  pid_t gardien = -1;
  Descripteur lien;

  void congedier_le_gardien() {
    if (gardien < 0) return;
    const char octet = 0;
    while (::write(lien.get(), &octet, 1) < 0 && errno == EINTR) {
    }
    lien.fermer();
    while (::waitpid(gardien, nullptr, 0) < 0 && errno == EINTR) {
    }
    gardien = -1;
  }

  void fermer() {
    {
      std::lock_guard verrou(mutex);
      if (ferme) return;
      ferme = true;
      // The leader too, in case it left the group: the wait below must end.
      ::killpg(pid, SIGKILL);
      ::kill(pid, SIGKILL);
    }
    // Wait for the end without collecting, outside the lock so that readers of the status
    // are not held up; then collect under the lock, where readers check `recolte` first.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard verrou(mutex);
    info = {};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) == 0) fin = fin_selon(info);
    recolte = true;
    congedier_le_gardien();
  }

  ~Partage() { fermer(); }
};

ProcessusEnfant::ProcessusEnfant(std::shared_ptr<Partage> partage) : partage_(std::move(partage)) {}
ProcessusEnfant::~ProcessusEnfant() = default;

pid_t ProcessusEnfant::pid() const { return partage_->pid; }

Resultat<std::optional<FinDuProcessus>> ProcessusEnfant::essayer_de_lire_la_sortie() const {
  std::lock_guard verrou(partage_->mutex);
  if (partage_->recolte) {
    if (!partage_->fin) return echec("état du processus " + std::to_string(partage_->pid) + " perdu");
    return partage_->fin;
  }
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(partage_->pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return echec("état du processus " + std::to_string(partage_->pid) + " illisible : " + texte_d_erreur(errno));
  }
  return fin_selon(info);
}

Statut ProcessusEnfant::tuer() {
  std::lock_guard verrou(partage_->mutex);
  if (partage_->recolte) return {};
  const bool groupe = ::killpg(partage_->pid, SIGKILL) == 0 || errno == ESRCH;
  const int erreur_groupe = errno;
  const bool chef = ::kill(partage_->pid, SIGKILL) == 0 || errno == ESRCH;
  if (!groupe && !chef) {
    return echec("impossible de tuer le processus " + std::to_string(partage_->pid) + " : " +
                 texte_d_erreur(erreur_groupe));
  }
  return {};
}

Job ProcessusEnfant::job() const { return Job(partage_); }

Job::Job(std::shared_ptr<ProcessusEnfant::Partage> partage) : partage_(std::move(partage)) {}
Job::~Job() = default;

void Job::fermer() {
  if (partage_) partage_->fermer();
}

bool Job::est_ferme() const {
  if (!partage_) return true;
  std::lock_guard verrou(partage_->mutex);
  return partage_->ferme;
}

pid_t Job::pid_du_chef() const { return partage_ ? partage_->pid : -1; }

// ---------------------------------------------------------------------------------------
// Launcher

namespace {

struct Demande {
  const CommandeDeLancement* commande;
  std::promise<Resultat<Lancement>> reponse;
};

}  // namespace

struct Lanceur::Etat {
  std::mutex mutex;
  std::condition_variable reveil;
  std::deque<Demande*> demandes;
  bool arret = false;
  std::thread fil;

  void boucle() {
    ::pthread_setname_np(::pthread_self(), "lanceur");
    for (;;) {
      Demande* demande = nullptr;
      {
        std::unique_lock verrou(mutex);
        reveil.wait(verrou, [&] { return arret || !demandes.empty(); });
        if (demandes.empty()) return;
        demande = demandes.front();
        demandes.pop_front();
      }
      demande->reponse.set_value(lancer_ici(*demande->commande));
    }
  }

  static Resultat<Lancement> lancer_ici(const CommandeDeLancement& commande);
};

Resultat<Lancement> Lanceur::Etat::lancer_ici(const CommandeDeLancement& commande) {
  const auto refus = [&](const std::string& raison) {
    return echec("lancement de « " + commande.executable.string() + " » impossible : " + raison);
  };
  if (commande.executable.empty()) return refus("aucun exécutable");
  // Made absolute here: the child changes folder before it runs the executable.
  std::error_code erreur_de_chemin;
  const std::filesystem::path executable = std::filesystem::absolute(commande.executable, erreur_de_chemin);
  if (erreur_de_chemin) return refus(erreur_de_chemin.message());

  auto variables = environnement_de(commande);
  if (!variables) return refus(variables.error());
  std::vector<std::string> mots{executable.string()};
  mots.insert(mots.end(), commande.arguments.begin(), commande.arguments.end());
  for (const auto& mot : mots) {
    if (mot.find('\0') != std::string::npos) return refus("argument invalide");
  }
  std::vector<char*> argv = pointeurs(mots);
  std::vector<char*> envp = pointeurs(*variables);
  const std::string executable_texte = executable.string();
  const std::string dossier_texte = commande.dossier_de_travail.string();

  auto entree = ouvrir_le_neant(O_RDONLY);
  if (!entree) return refus(entree.error());
  std::optional<Tube> sortie;
  std::optional<Tube> erreurs;
  Descripteur neant_en_ecriture;
  if (commande.sorties == FluxDeSortie::Tuyaux) {
    auto tube_sortie = creer_un_tube();
    auto tube_erreurs = creer_un_tube();
    if (!tube_sortie) return refus(tube_sortie.error());
    if (!tube_erreurs) return refus(tube_erreurs.error());
    sortie = std::move(*tube_sortie);
    erreurs = std::move(*tube_erreurs);
  } else {
    auto neant = ouvrir_le_neant(O_WRONLY);
    if (!neant) return refus(neant.error());
    neant_en_ecriture = std::move(*neant);
  }
  auto canal = creer_un_tube();
  if (!canal) return refus(canal.error());

  int priorite = INT32_MIN;
  if (commande.priorite_reduite) {
    // Five steps below the launcher's own priority, as "below normal" is to "normal".
    errno = 0;
    const int actuelle = ::getpriority(PRIO_PROCESS, 0);
    priorite = errno == 0 ? std::min(actuelle + 5, 19) : 5;
  }

  const PreparationDeLEnfant preparation{
      ::getpid(),
      canal->ecriture.get(),
      entree->get(),
      sortie ? sortie->ecriture.get() : neant_en_ecriture.get(),
      erreurs ? erreurs->ecriture.get() : neant_en_ecriture.get(),
      priorite,
      dossier_texte.empty() ? nullptr : dossier_texte.c_str(),
      executable_texte.c_str(),
      argv.data(),
      envp.data(),
  };

  const pid_t pid = ::fork();
  if (pid < 0) return refus("fork : " + texte_d_erreur(errno));
  if (pid == 0) dans_l_enfant(preparation);

  // The child's ends are the child's alone now: the reading ends see their end of stream
  // only once every writer is closed.
  canal->ecriture.fermer();
  entree->fermer();
  neant_en_ecriture.fermer();
  if (sortie) sortie->ecriture.fermer();
  if (erreurs) erreurs->ecriture.fermer();

  // The failure pipe closes by itself when exec succeeds; a message means the child
  // could not run the executable and is ending.
  EchecDeLEnfant message{};
  ssize_t lus;
  do {
    lus = ::read(canal->lecture.get(), &message, sizeof message);
  } while (lus < 0 && errno == EINTR);
  if (lus != 0) {
    // Unreadable pipe: the child's fate is unknown, so it must not run on unwatched.
    if (lus < 0) ::kill(pid, SIGKILL);
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) != 0 && errno == EINTR) {
    }
    if (lus == static_cast<ssize_t>(sizeof message)) return refus(texte_de_l_echec(message, commande));
    return refus("le processus enfant n'a pas pu rendre compte de son lancement");
  }

  auto partage = std::make_shared<ProcessusEnfant::Partage>();
  partage->pid = pid;
  // Without its guard the job would leak the engine's own children when the program is
  // killed: the launch is refused rather than run half-watched.
  auto lien = creer_un_tube();
  const pid_t gardien = lien ? ::fork() : -1;
  if (gardien == 0) dans_le_gardien(lien->lecture.get(), pid);
  if (gardien < 0) {
    const std::string raison = lien ? "gardien du job : fork : " + texte_d_erreur(errno) : lien.error();
    partage->fermer();
    return refus(raison);
  }
  lien->lecture.fermer();
  partage->gardien = gardien;
  partage->lien = std::move(lien->ecriture);
  Lancement lancement{ProcessusEnfant(std::move(partage)), std::nullopt, std::nullopt};
  if (sortie) lancement.sortie.emplace(sortie->lecture.liberer());
  if (erreurs) lancement.erreurs.emplace(erreurs->lecture.liberer());
  return lancement;
}

Lanceur::Lanceur() : etat_(std::make_unique<Etat>()) {}

Lanceur::~Lanceur() {
  {
    std::lock_guard verrou(etat_->mutex);
    etat_->arret = true;
  }
  etat_->reveil.notify_all();
  if (etat_->fil.joinable()) etat_->fil.join();
}

Resultat<std::shared_ptr<Lanceur>> Lanceur::creer() {
  std::shared_ptr<Lanceur> lanceur(new Lanceur());
  try {
    lanceur->etat_->fil = std::thread([etat = lanceur->etat_.get()] { etat->boucle(); });
  } catch (const std::system_error& erreur) {
    return echec(std::string("impossible de lancer le fil du lanceur : ") + erreur.what());
  }
  return lanceur;
}

Resultat<Lancement> Lanceur::lancer(const CommandeDeLancement& commande) {
  Demande demande{&commande, {}};
  auto reponse = demande.reponse.get_future();
  {
    std::lock_guard verrou(etat_->mutex);
    if (etat_->arret) return echec("lanceur arrêté");
    etat_->demandes.push_back(&demande);
  }
  etat_->reveil.notify_one();
  return reponse.get();
}

}  // namespace pelmorane::plateforme
