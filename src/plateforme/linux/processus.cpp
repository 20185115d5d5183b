#include "plateforme/processus.h"
#include "plateforme/linux/apres_la_fourche.h"
#include "plateforme/linux/descripteur.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <variant>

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

using linux_::EchecDeLEnfant;
using linux_::Etape;
using linux_::MessageDuGardien;
using linux_::PreparationDeLEnfant;

std::optional<FinDuProcessus> fin_selon(const siginfo_t& info) {
  if (info.si_pid == 0) return std::nullopt;
  if (info.si_code == CLD_EXITED) return FinDuProcessus{FinDuProcessus::Maniere::Code, info.si_status};
  return FinDuProcessus{FinDuProcessus::Maniere::Signal, info.si_status};
}

using HorlogeDAttente = std::chrono::steady_clock;

int millisecondes_jusqua(HorlogeDAttente::time_point echeance) {
  const auto reste = std::chrono::ceil<std::chrono::milliseconds>(echeance - HorlogeDAttente::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(reste, 0, INT32_MAX));
}

// Whether `fd` became readable before `echeance`.
bool lisible_avant(int fd, HorlogeDAttente::time_point echeance) {
  for (;;) {
    pollfd attente{fd, POLLIN, 0};
    const int pret = ::poll(&attente, 1, millisecondes_jusqua(echeance));
    if (pret > 0) return true;
    if (pret == 0 || errno != EINTR) return false;
  }
}

Descripteur descripteur_de_processus(pid_t pid) {
  return Descripteur(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

// Waits, at most until `echeance`, for a child of this program to end (through its process
// descriptor when there is one), then collects it; false when it still runs then.
bool recolter_avant(pid_t pid, const Descripteur& descripteur, HorlogeDAttente::time_point echeance,
                    siginfo_t* fin = nullptr) {
  for (;;) {
    siginfo_t info{};
    const int lu = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG);
    if (lu == 0 && info.si_pid == pid) {
      if (fin != nullptr) *fin = info;
      return true;
    }
    if (lu != 0 && errno == EINTR) continue;
    // Not ours any more (collected elsewhere): nothing left to wait for.
    if (lu != 0) return true;
    if (HorlogeDAttente::now() >= echeance) return false;
    if (descripteur.valide()) {
      lisible_avant(descripteur.get(), echeance);
    } else {
      std::this_thread::sleep_for(std::min<HorlogeDAttente::duration>(std::chrono::milliseconds(1),
                                                                       echeance - HorlogeDAttente::now()));
    }
  }
}

// A child that did not end in time is collected by a thread of its own whenever it ends,
// so that it never stays a zombie of a program that lives on.
void recolter_plus_tard(pid_t pid) {
  try {
    std::thread([pid] {
      siginfo_t info{};
      while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) != 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: it stays a zombie until this program ends.
  }
}

}  // namespace

// The child and its job, shared by the process handle, the job handles and the watchers.
//
// Under a guard (the usual case) the guard is the child's parent: it collects the child,
// tells its end over the link, kills the child on order, and, once the program shuts its
// side of the link, kills and collects the whole tree and ends. This program only ever
// signals its own child, the guard.
//
// Without a guard the child is this program's own, collected only when the job closes:
// until then its pid (and so its group's id) cannot go to another process, and signalling
// the group can only reach our processes.
struct ProcessusEnfant::Partage {
  pid_t pid = -1;
  std::mutex mutex;
  bool ferme = false;
  bool fermeture_complete = false;
  std::optional<FinDuProcessus> fin;
  // Why the end will never be known.
  std::optional<std::string> fin_perdue;

  pid_t gardien = -1;
  // This program's end of the link to the guard; readable when the guard tells something
  // or ends.
  Descripteur lien;
  bool lien_termine = false;
  // The process descriptor of this program's own child (the guard, or the child when it
  // has none); invalid where the kernel has none.
  Descripteur descripteur;
  bool recolte = false;

  bool a_un_gardien() const { return gardien > 0; }

  // Reads what the guard told, under the lock.
  void lire_le_gardien() {
    while (!lien_termine) {
      MessageDuGardien message{};
      const ssize_t lus = ::recv(lien.get(), &message, sizeof message, MSG_DONTWAIT);
      if (lus < 0 && errno == EINTR) continue;
      if (lus < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (lus <= 0) {
        lien_termine = true;
        if (!fin) fin_perdue = "gardien du job disparu : fin du processus " + std::to_string(pid) + " inconnue";
        return;
      }
      if (lus != static_cast<ssize_t>(sizeof message)) continue;
      if (message.genre == MessageDuGardien::Genre::FinParCode) {
        fin = FinDuProcessus{FinDuProcessus::Maniere::Code, message.valeur};
      } else if (message.genre == MessageDuGardien::Genre::FinParSignal) {
        fin = FinDuProcessus{FinDuProcessus::Maniere::Signal, message.valeur};
      }
    }
  }

  bool fin_connue() {
    if (a_un_gardien()) {
      lire_le_gardien();
      return fin.has_value() || fin_perdue.has_value();
    }
    if (recolte) return true;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
  }

  bool fermer(std::chrono::nanoseconds limite) {
    const auto echeance = HorlogeDAttente::now() + std::chrono::duration_cast<HorlogeDAttente::duration>(limite);
    {
      std::lock_guard verrou(mutex);
      if (ferme) return fermeture_complete;
      ferme = true;
      if (a_un_gardien()) {
        // The guard takes the end of the stream as the job's closing.
        ::shutdown(lien.get(), SHUT_WR);
      } else if (!recolte) {
        // The leader too, in case it left the group.
        ::killpg(pid, SIGKILL);
        ::kill(pid, SIGKILL);
      }
    }
    bool complete;
    if (a_un_gardien()) {
      // The guard ends once every process of the job is collected: its end of the link
      // closes then.
      bool termine = false;
      for (;;) {
        {
          std::lock_guard verrou(mutex);
          lire_le_gardien();
          termine = lien_termine;
        }
        if (termine || !lisible_avant(lien.get(), echeance)) break;
      }
      complete = termine && recolter_avant(gardien, descripteur, echeance);
      if (!complete) recolter_plus_tard(gardien);
    } else {
      // Waited for without the lock so that readers of the status are not held up; then
      // collected under it, where readers check `recolte` first.
      siginfo_t info{};
      complete = recolter_avant(pid, descripteur, echeance, &info);
      std::lock_guard verrou(mutex);
      if (complete) {
        fin = fin_selon(info);
        if (!fin) fin_perdue = "état du processus " + std::to_string(pid) + " perdu";
      } else {
        recolter_plus_tard(pid);
        fin_perdue = "processus " + std::to_string(pid) + " encore là à la fermeture de son job";
      }
      recolte = true;
    }
    std::lock_guard verrou(mutex);
    fermeture_complete = complete;
    return complete;
  }

  ~Partage() { fermer(kDelaiDeFermetureDuJob); }
};

ProcessusEnfant::ProcessusEnfant(std::shared_ptr<Partage> partage) : partage_(std::move(partage)) {}
ProcessusEnfant::~ProcessusEnfant() = default;

pid_t ProcessusEnfant::pid() const { return partage_->pid; }

Resultat<std::optional<FinDuProcessus>> ProcessusEnfant::essayer_de_lire_la_sortie() const {
  std::lock_guard verrou(partage_->mutex);
  auto& p = *partage_;
  if (p.a_un_gardien()) {
    p.lire_le_gardien();
  } else if (!p.recolte) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(p.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      return echec("état du processus " + std::to_string(p.pid) + " illisible : " + texte_d_erreur(errno));
    }
    return fin_selon(info);
  }
  if (p.fin) return p.fin;
  if (p.fin_perdue) return echec(*p.fin_perdue);
  return std::optional<FinDuProcessus>();
}

Statut ProcessusEnfant::tuer() {
  std::lock_guard verrou(partage_->mutex);
  auto& p = *partage_;
  if (p.a_un_gardien()) {
    // A child already ended needs no order; a guard that is gone took the child with it.
    p.lire_le_gardien();
    if (!p.ferme && !p.lien_termine && !p.fin) ::send(p.lien.get(), &linux_::kOrdreDeTuer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    return {};
  }
  if (p.recolte) return {};
  const bool groupe = ::killpg(p.pid, SIGKILL) == 0 || errno == ESRCH;
  const int erreur_groupe = errno;
  const bool chef = ::kill(p.pid, SIGKILL) == 0 || errno == ESRCH;
  if (!groupe && !chef) {
    return echec("impossible de tuer le processus " + std::to_string(p.pid) + " : " + texte_d_erreur(erreur_groupe));
  }
  return {};
}

Job ProcessusEnfant::job() const { return Job(partage_); }
GuetteurDeFin ProcessusEnfant::guetteur() const { return GuetteurDeFin(partage_); }

Job::Job(std::shared_ptr<ProcessusEnfant::Partage> partage) : partage_(std::move(partage)) {}
Job::~Job() = default;

bool Job::fermer(std::chrono::nanoseconds limite) { return !partage_ || partage_->fermer(limite); }

bool Job::est_ferme() const {
  if (!partage_) return true;
  std::lock_guard verrou(partage_->mutex);
  return partage_->ferme;
}

pid_t Job::pid_du_chef() const { return partage_ ? partage_->pid : -1; }

GuetteurDeFin::GuetteurDeFin(std::shared_ptr<ProcessusEnfant::Partage> partage) : partage_(std::move(partage)) {}

bool GuetteurDeFin::attendre(std::chrono::nanoseconds limite) const {
  const auto echeance = HorlogeDAttente::now() + std::chrono::duration_cast<HorlogeDAttente::duration>(limite);
  int fd;
  {
    std::lock_guard verrou(partage_->mutex);
    if (partage_->fin_connue()) return true;
    fd = partage_->a_un_gardien() ? partage_->lien.get() : partage_->descripteur.get();
  }
  // The descriptors live as long as the shared state, which this watcher holds: no other
  // file can take their number meanwhile.
  if (fd < 0) {
    std::this_thread::sleep_for(echeance - HorlogeDAttente::now());
    std::lock_guard verrou(partage_->mutex);
    return partage_->fin_connue();
  }
  return lisible_avant(fd, echeance);
}

// ---------------------------------------------------------------------------------------
// Launcher

namespace {

struct Demande {
  const CommandeDeLancement* commande;
  std::promise<Resultat<Lancement>> reponse;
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
    case Etape::Gardien:
      return "gardien du job impossible (prctl, signalfd) : " + cause;
    case Etape::Fourche:
      return "fork : " + cause;
    case Etape::Execution:
      break;
  }
  return cause;
}

// What the failure pipe told: nothing (it closed: the child runs the executable), why the
// child could not, or that it could not be read.
struct CanalFerme {};
struct CanalIlisible {};
using CompteRendu = std::variant<CanalFerme, EchecDeLEnfant, CanalIlisible>;

CompteRendu lire_le_canal(const Descripteur& lecture) {
  EchecDeLEnfant message{};
  ssize_t lus;
  do {
    lus = ::read(lecture.get(), &message, sizeof message);
  } while (lus < 0 && errno == EINTR);
  if (lus == 0) return CanalFerme{};
  if (lus == static_cast<ssize_t>(sizeof message)) return message;
  return CanalIlisible{};
}

// A launch with the guard, done or refused, or the reason why no guard could be made.
struct SansGardien {
  std::string raison;
};
using IssueAvecGardien = std::variant<std::shared_ptr<ProcessusEnfant::Partage>, std::string, SansGardien>;

IssueAvecGardien lancer_sous_un_gardien(PreparationDeLEnfant preparation, const CommandeDeLancement& commande) {
  int bouts[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, bouts) != 0) {
    return SansGardien{"socketpair : " + texte_d_erreur(errno)};
  }
  auto lien = hors_des_flux_standard(bouts[0]);
  auto lien_du_gardien = hors_des_flux_standard(bouts[1]);
  if (!lien || !lien_du_gardien) return SansGardien{"socketpair : " + (lien ? lien_du_gardien.error() : lien.error())};
  auto canal = creer_un_tube();
  if (!canal) return canal.error();
  preparation.canal = canal->ecriture.get();

  const pid_t gardien = ::fork();
  if (gardien < 0) return SansGardien{"fork du gardien : " + texte_d_erreur(errno)};
  if (gardien == 0) linux_::dans_le_gardien(lien_du_gardien->get(), preparation);
  canal->ecriture.fermer();
  lien_du_gardien->fermer();

  auto partage = std::make_shared<ProcessusEnfant::Partage>();
  partage->gardien = gardien;
  partage->lien = std::move(*lien);
  partage->descripteur = descripteur_de_processus(gardien);
  // A child that never ran the executable, or an unreadable report: the job is closed at
  // once (the guard then collects what there is and ends).
  const auto refuser = [&](std::string raison) -> IssueAvecGardien {
    partage->fermer(kDelaiDeFermetureDuJob);
    return raison;
  };

  // The failure pipe closes by itself once the child runs the executable and the guard let
  // its own copy go; a message means the guard or the child could not go on.
  const CompteRendu compte_rendu = lire_le_canal(canal->lecture);
  if (const auto* message = std::get_if<EchecDeLEnfant>(&compte_rendu)) {
    if (message->etape == Etape::Gardien) {
      // The guard ended at once, having started nothing.
      recolter_avant(gardien, partage->descripteur, HorlogeDAttente::now() + kDelaiDeFermetureDuJob);
      partage->gardien = -1;
      partage->ferme = true;
      return SansGardien{texte_de_l_echec(*message, commande)};
    }
    return refuser(texte_de_l_echec(*message, commande));
  }
  if (std::holds_alternative<CanalIlisible>(compte_rendu)) {
    return refuser("le processus enfant n'a pas pu rendre compte de son lancement");
  }
  // The guard told the child's pid before it let the failure pipe go.
  MessageDuGardien message{};
  ssize_t lus;
  do {
    lus = ::recv(partage->lien.get(), &message, sizeof message, MSG_DONTWAIT);
  } while (lus < 0 && errno == EINTR);
  if (lus != static_cast<ssize_t>(sizeof message) || message.genre != MessageDuGardien::Genre::Pid) {
    return refuser("le gardien du job n'a pas donné le processus lancé");
  }
  partage->pid = message.valeur;
  return partage;
}

// The launch without a guard: the child is this program's own.
Resultat<std::shared_ptr<ProcessusEnfant::Partage>> lancer_sans_gardien(PreparationDeLEnfant preparation,
                                                                        const CommandeDeLancement& commande) {
  auto canal = creer_un_tube();
  if (!canal) return echec(canal.error());
  preparation.canal = canal->ecriture.get();
  const pid_t pid = ::fork();
  if (pid < 0) return echec("fork : " + texte_d_erreur(errno));
  if (pid == 0) linux_::dans_l_enfant(preparation);
  canal->ecriture.fermer();

  const CompteRendu compte_rendu = lire_le_canal(canal->lecture);
  if (!std::holds_alternative<CanalFerme>(compte_rendu)) {
    // Unreadable pipe: the child's fate is unknown, so it must not run on unwatched.
    if (std::holds_alternative<CanalIlisible>(compte_rendu)) ::kill(pid, SIGKILL);
    if (!recolter_avant(pid, Descripteur(), HorlogeDAttente::now() + kDelaiDeFermetureDuJob)) recolter_plus_tard(pid);
    if (const auto* message = std::get_if<EchecDeLEnfant>(&compte_rendu)) {
      return echec(texte_de_l_echec(*message, commande));
    }
    return echec("le processus enfant n'a pas pu rendre compte de son lancement");
  }
  auto partage = std::make_shared<ProcessusEnfant::Partage>();
  partage->pid = pid;
  partage->descripteur = descripteur_de_processus(pid);
  return partage;
}

}  // namespace

struct Lanceur::Etat {
  OptionsDuLanceur options;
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

  Resultat<Lancement> lancer_ici(const CommandeDeLancement& commande) const;
};

Resultat<Lancement> Lanceur::Etat::lancer_ici(const CommandeDeLancement& commande) const {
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

  // The child's ends stay open here until the launch is decided: a launch without a guard
  // may follow a guard that could not be made.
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

  int priorite = INT32_MIN;
  if (commande.priorite_reduite) {
    // Five steps below the launcher's own priority, as "below normal" is to "normal".
    errno = 0;
    const int actuelle = ::getpriority(PRIO_PROCESS, 0);
    priorite = errno == 0 ? std::min(actuelle + 5, 19) : 5;
  }

  const PreparationDeLEnfant preparation{
      ::getpid(),
      -1,
      entree->get(),
      sortie ? sortie->ecriture.get() : neant_en_ecriture.get(),
      erreurs ? erreurs->ecriture.get() : neant_en_ecriture.get(),
      priorite,
      dossier_texte.empty() ? nullptr : dossier_texte.c_str(),
      executable_texte.c_str(),
      argv.data(),
      envp.data(),
  };

  std::shared_ptr<ProcessusEnfant::Partage> partage;
  std::optional<std::string> job_indisponible;
  if (options.gardien) {
    auto issue = lancer_sous_un_gardien(preparation, commande);
    if (auto* refuse = std::get_if<std::string>(&issue)) return refus(*refuse);
    if (auto* lance = std::get_if<std::shared_ptr<ProcessusEnfant::Partage>>(&issue)) partage = std::move(*lance);
    else job_indisponible = std::get<SansGardien>(issue).raison;
  } else {
    job_indisponible = "lanceur sans gardien";
  }
  if (!partage) {
    auto lance = lancer_sans_gardien(preparation, commande);
    if (!lance) return refus(lance.error());
    partage = std::move(*lance);
  }

  Lancement lancement{ProcessusEnfant(std::move(partage)), std::nullopt, std::nullopt, std::move(job_indisponible)};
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

Resultat<std::shared_ptr<Lanceur>> Lanceur::creer(OptionsDuLanceur options) {
  std::shared_ptr<Lanceur> lanceur(new Lanceur());
  lanceur->etat_->options = options;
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
