#pragma once
// Session-local named objects shared between instances of the program: a mutex that
// "exists" while one of its handles lives, and a manual-reset event. Names are given in
// the program's own form ("Local\\Pelmorane-lanceur-normal"); the "Local\\" prefix marks
// them as belonging to the user's session. A name is never a path: after the prefix it may
// not be empty, hold "/", "\\", ".." or control characters, nor start with ".".
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "plateforme/resultat.h"

namespace pelmorane::plateforme {

// The folder where the objects live, the same for every run of the user whatever its
// environment: $PELMORANE_OBJETS_NOMMES (tests), else /run/user/<uid>/pelmorane when that
// run-time folder is the user's, else a folder under the home that the password database
// gives (never $HOME); created with mode 0700 and refused when another user owns it or
// others may enter it, or when a folder on the way is open to writing by others.
Resultat<std::filesystem::path> dossier_des_objets_nommes();

// What a probe of a named object found. "Access refused" means that something by that
// name is there but cannot be examined: callers that must stay out of the way of another
// run count it as present.
enum class Presence { Absente, Presente, AccesRefuse };

class MutexNomme {
 public:
  struct Creation;

  // Creates the mutex, or opens it when it exists, without taking ownership; the object
  // lives at least as long as the handle. `existait_deja` tells which case happened.
  static Resultat<Creation> creer(std::string_view nom);
  // Looks for the mutex without creating anything.
  static Presence sonder(std::string_view nom);

  MutexNomme(MutexNomme&&) noexcept;
  MutexNomme& operator=(MutexNomme&&) noexcept;
  ~MutexNomme();
  const std::string& nom() const;

 private:
  struct Etat;
  explicit MutexNomme(std::unique_ptr<Etat> etat);
  std::unique_ptr<Etat> etat_;
};

struct MutexNomme::Creation {
  MutexNomme poignee;
  bool existait_deja;
};

enum class Attente { Signale, Expiree, Echec };

class EvenementNomme {
 public:
  struct Creation;

  // Creates the manual-reset event, unset. When a live event of that name already exists
  // the answer says so and the handle only refers to it: only the creator of an event can
  // wait on it (`attendre` answers `Echec` on such a handle), and the event ends when its
  // creator's handle goes or its creator dies.
  static Resultat<Creation> creer(std::string_view nom);
  // Sets an existing event; false when no live process created it (nothing is created).
  static bool signaler(std::string_view nom);

  // Waits until the event is set or the time-out passes. Once set it stays set.
  Attente attendre(std::chrono::milliseconds delai) const;
  bool est_signale() const;

  EvenementNomme(EvenementNomme&&) noexcept;
  EvenementNomme& operator=(EvenementNomme&&) noexcept;
  ~EvenementNomme();
  const std::string& nom() const;

 private:
  struct Etat;
  explicit EvenementNomme(std::unique_ptr<Etat> etat);
  std::unique_ptr<Etat> etat_;
};

struct EvenementNomme::Creation {
  EvenementNomme poignee;
  bool existait_deja;
};

}  // namespace pelmorane::plateforme
