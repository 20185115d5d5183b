#pragma once
// Starting the engine as a child process that cannot outlive this program: the child and
// every process it starts, those that start a session or a group of their own and daemons
// included, form one job, killed when the job is closed, when the last handle to it goes,
// or when this program dies, even by SIGKILL. The child runs without a console, with its
// input on nothing and its output and error either on pipes handed back to the caller or
// discarded.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "plateforme/resultat.h"

namespace pelmorane::plateforme {

// A change to the environment the child inherits from this program: a value sets the
// variable, none removes it.
struct VariableDEnvironnement {
  std::string nom;
  std::optional<std::string> valeur;
};

enum class FluxDeSortie {
  // Output and error each go to a pipe whose reading end the launch hands back.
  Tuyaux,
  // Output and error are discarded.
  Neant,
};

struct CommandeDeLancement {
  std::filesystem::path executable;
  // The arguments after the program's own name.
  std::vector<std::string> arguments;
  // Empty: the current folder of this program.
  std::filesystem::path dossier_de_travail;
  // Applied in order on top of this program's environment at the time of the launch.
  std::vector<VariableDEnvironnement> environnement;
  FluxDeSortie sorties = FluxDeSortie::Tuyaux;
  // Below-normal priority (the background engine, the sign-of-life run).
  bool priorite_reduite = false;
};

// The reading end of a pipe from the child; closed on destruction.
class Tuyau {
 public:
  explicit Tuyau(int descripteur) noexcept : descripteur_(descripteur) {}
  Tuyau(Tuyau&& autre) noexcept : descripteur_(std::exchange(autre.descripteur_, -1)) {}
  Tuyau& operator=(Tuyau&& autre) noexcept;
  Tuyau(const Tuyau&) = delete;
  Tuyau& operator=(const Tuyau&) = delete;
  ~Tuyau();

  // Reads what is there, waiting for at least one byte; 0 at the end of the stream (the
  // writers are gone). An interrupted read is retried.
  Resultat<std::size_t> lire(std::span<char> tampon);
  void fermer();
  int descripteur() const { return descripteur_; }

 private:
  int descripteur_;
};

class Job;
class GuetteurDeFin;

// The longest a job's closing waits for its processes to be gone. A process the kernel
// cannot end at once (stuck in a driver) must not hold the program, on its way out least
// of all: it is then collected later, in the background.
inline constexpr std::chrono::milliseconds kDelaiDeFermetureDuJob{1000};

// How a child ended.
struct FinDuProcessus {
  enum class Maniere { Code, Signal };
  Maniere maniere;
  // The exit code (0..255) or the number of the signal that ended it.
  int valeur;

  // The exit code, or 128 + the signal as shells write it.
  int code_equivalent() const { return maniere == Maniere::Code ? valeur : 128 + valeur; }
  // "code 3" or "signal 9 (Killed)".
  std::string texte() const;
};

// The child process. Its job lives in a state shared by this handle, the `Job` handles and
// the `GuetteurDeFin` made from it: every process of the job is killed, and collected,
// when the job is closed or when the last of these handles goes. The child's end stays
// readable, any number of times, before and after.
class ProcessusEnfant {
 public:
  struct Partage;

  pid_t pid() const;
  // Without waiting: the child's end, or none while it runs. An error when its end can no
  // longer be known (its guard was killed: the child died with it).
  Resultat<std::optional<FinDuProcessus>> essayer_de_lire_la_sortie() const;
  // Kills the child and the processes of its group at once (SIGKILL); the job stays open.
  // Killing a child that already ended is no error.
  Statut tuer();
  // The job handle of this child; the job stays open as long as one handle lives.
  Job job() const;
  GuetteurDeFin guetteur() const;

  ProcessusEnfant(ProcessusEnfant&&) noexcept = default;
  ProcessusEnfant& operator=(ProcessusEnfant&&) noexcept = default;
  ~ProcessusEnfant();

 private:
  friend class Lanceur;
  explicit ProcessusEnfant(std::shared_ptr<Partage> partage);
  std::shared_ptr<Partage> partage_;
};

// The job of a child: closing it kills every process still in it (the child and all its
// descendants) and collects them. Copies share the one job.
class Job {
 public:
  // Kills every process of the job (SIGKILL) and waits for them to be gone, at most
  // `limite`: true when they are. Later calls do nothing and give the first answer.
  bool fermer(std::chrono::nanoseconds limite = kDelaiDeFermetureDuJob);
  bool est_ferme() const;
  pid_t pid_du_chef() const;

  Job(const Job&) = default;
  Job& operator=(const Job&) = default;
  Job(Job&&) noexcept = default;
  Job& operator=(Job&&) noexcept = default;
  ~Job();

 private:
  friend class ProcessusEnfant;
  explicit Job(std::shared_ptr<ProcessusEnfant::Partage> partage);
  std::shared_ptr<ProcessusEnfant::Partage> partage_;
};

// Waits for a child's end on any thread, without the child's owner or its lock: copies
// share the child.
class GuetteurDeFin {
 public:
  // True as soon as the child's end can be read (it ended, or it can no longer be known),
  // false when `limite` passed first.
  bool attendre(std::chrono::nanoseconds limite) const;

 private:
  friend class ProcessusEnfant;
  explicit GuetteurDeFin(std::shared_ptr<ProcessusEnfant::Partage> partage);
  std::shared_ptr<ProcessusEnfant::Partage> partage_;
};

struct Lancement {
  ProcessusEnfant processus;
  // Present with `FluxDeSortie::Tuyaux`.
  std::optional<Tuyau> sortie;
  std::optional<Tuyau> erreurs;
  // Why no job could be made, when none could: the child then runs anyway, killed with
  // this program and, with its group, when its job is closed, but a descendant that left
  // its group escapes.
  std::optional<std::string> job_indisponible;
};

struct OptionsDuLanceur {
  // Each child under its job's guard. Without it (the tests of the fallback) every launch
  // goes as when no guard can be made.
  bool gardien = true;
};

// Starts children from one long-lived thread of its own: the kernel ties a child's (or its
// guard's) parent-death signal to the thread that made it, so that thread must last as
// long as the children may. Destroying the launcher ends that thread and so kills the
// children it started; the program keeps one launcher for its whole life.
class Lanceur {
 public:
  static Resultat<std::shared_ptr<Lanceur>> creer(OptionsDuLanceur options = {});
  ~Lanceur();
  Lanceur(const Lanceur&) = delete;
  Lanceur& operator=(const Lanceur&) = delete;

  // Starts the command; blocks until the child runs the executable or failed to. A child
  // that could not run it is reported here, with the reason, and leaves nothing behind.
  Resultat<Lancement> lancer(const CommandeDeLancement& commande);

  struct Etat;

 private:
  Lanceur();
  std::unique_ptr<Etat> etat_;
};

}  // namespace pelmorane::plateforme
