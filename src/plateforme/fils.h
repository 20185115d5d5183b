#pragma once
// Threads of the program, with the names the logs and the tests know them by.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "plateforme/resultat.h"

namespace pelmorane::plateforme {

struct OptionsDuFil {
  // 0: the system's default stack size.
  std::size_t taille_de_pile = 0;
};

// A started thread. Dropping the handle leaves the thread running (it is not joined).
class Fil {
 public:
  Fil(Fil&&) noexcept;
  Fil& operator=(Fil&&) noexcept;
  ~Fil();

  const std::string& nom() const;
  // Waits for the thread's end; a thread joins once, never itself.
  Statut joindre();
  bool est_joignable() const;
  // Whether the function has returned (or failed) by now.
  bool est_termine() const;

  struct Etat;

 private:
  friend Resultat<Fil> lancer_un_fil(std::string, std::function<void()>, OptionsDuFil);
  explicit Fil(std::shared_ptr<Etat> etat);
  std::shared_ptr<Etat> etat_;
};

// Starts `fonction` on a new thread named `nom` (empty: an unnamed thread). The full name
// stays with the thread for the logs; the system gets its first 15 bytes. An exception that
// escapes the function is logged as an error with the thread's name and ends that thread
// only.
Resultat<Fil> lancer_un_fil(std::string nom, std::function<void()> fonction, OptionsDuFil options = {});

// The full name given to the calling thread by `lancer_un_fil`; empty for other threads.
const std::string& nom_du_fil_courant();

// Stops the calling thread with a fatal error: on a thread of `lancer_un_fil` the error is
// logged and only that thread ends; on the main thread the program ends. A mutex held
// across this call counts as broken afterwards (see `MutexCassable`).
[[noreturn]] void erreur_fatale(std::string message);

// The exception `erreur_fatale` throws; only `lancer_un_fil`'s wrapper should catch it.
class ErreurFatale : public std::exception {
 public:
  explicit ErreurFatale(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Moves the calling thread to background work: lowest CPU priority and idle disk priority.
Statut passer_en_arriere_plan();
// Gives the calling thread the ordinary priorities back. A thread started from a background
// thread inherits its priorities on Linux: one that must react in time sets them back.
Statut revenir_au_premier_plan();

}  // namespace pelmorane::plateforme
