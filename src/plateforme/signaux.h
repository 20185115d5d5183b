#pragma once
// The stop signals that the system, the session or a user send the program (SIGTERM,
// SIGHUP, SIGINT), made readable by an event loop. The signal handler only writes the
// signal's number into a pipe: everything else happens where the pipe is read, on the
// loop's thread, so that nothing but a write runs inside the handler.
#include <memory>
#include <string_view>
#include <vector>

#include "plateforme/resultat.h"

namespace pelmorane::plateforme {

enum class SignalDArret {
  Terminaison,   // SIGTERM: the session or the machine ends the program
  Raccrochage,   // SIGHUP: the session the program belongs to went away
  Interruption,  // SIGINT: a user asks the program to stop (Ctrl-C)
};

// "SIGTERM", "SIGHUP", "SIGINT".
std::string_view nom_du_signal(SignalDArret signal);

class RecepteurDeSignaux {
 public:
  // From now on the three signals no longer end the process: they wait in the receiver.
  // A signal ignored when the program started (nohup, a job in the background of a shell)
  // stays ignored. One receiver at a time in the process (a signal's handler is the whole
  // process's).
  static Resultat<std::unique_ptr<RecepteurDeSignaux>> ouvrir();
  // Gives the signals their earlier handling back.
  ~RecepteurDeSignaux();
  RecepteurDeSignaux(const RecepteurDeSignaux&) = delete;
  RecepteurDeSignaux& operator=(const RecepteurDeSignaux&) = delete;

  // Readable while signals wait.
  int descripteur() const;
  // The signals come since the last call, in their order; never blocks.
  std::vector<SignalDArret> lire();

 private:
  struct Interne;
  explicit RecepteurDeSignaux(std::unique_ptr<Interne> interne);
  std::unique_ptr<Interne> interne_;
};

}  // namespace pelmorane::plateforme
