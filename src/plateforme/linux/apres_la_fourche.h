#pragma once
// What the launcher's children run between fork and exec: the child that becomes the
// program asked for, and the job's guard, its parent. Both are forked from a program with
// threads, so from fork on they make async-signal-safe calls only (no allocation, no lock).
//
// The guard is the job: it is the child's parent and a child subreaper, so every
// descendant of the child, one that starts a session or a group of its own or a daemon
// that its parent leaves included, stays below it. It relays the child's end to the
// program and, once the job is closed, kills all of them and collects them before it ends.
// The job is closed when the program shuts its end of the link, when the program dies
// (the link's end, and the parent-death signal of the launcher thread), never by a
// terminal's or a session's signal. The child dies with its guard (parent-death signal).
#include <sys/types.h>

#include <cstdint>

namespace pelmorane::plateforme::linux_ {

// Why a child could not become the program asked for.
enum class Etape : std::int32_t {
  Session,
  SignalDeMort,
  Flux,
  Priorite,
  Dossier,
  Execution,
  // The guard could not become one (child subreaper, its signals): the launch may go on
  // without it.
  Gardien,
  // The guard could not fork the child.
  Fourche,
};

struct EchecDeLEnfant {
  Etape etape;
  std::int32_t erreur;
};

// What the guard tells the program over the link, in this order: the child's pid once it
// is forked, then its end once it ended.
struct MessageDuGardien {
  enum class Genre : std::int32_t { Pid, FinParCode, FinParSignal };
  Genre genre;
  std::int32_t valeur;
};

// An order of the program to the guard: kill the child and its group now (the job stays
// open). Shutting the link's writing side closes the job.
inline constexpr char kOrdreDeTuer = 'T';

struct PreparationDeLEnfant {
  pid_t parent;  // the process that forks it, filled in by that process
  int canal;     // writing end of the close-on-exec failure pipe
  int entree;
  int sortie;
  int erreurs;
  int priorite;  // target nice value, or INT32_MIN to keep the inherited one
  const char* dossier;
  const char* executable;
  char* const* argv;
  char* const* envp;
};

// Becomes the program asked for, or tells why not on `canal` and ends with 127.
[[noreturn]] void dans_l_enfant(PreparationDeLEnfant preparation);

// Becomes the job's guard of a child prepared as `enfant`; `lien` is its end of the link
// to the program. Tells on `enfant.canal` why it could not.
[[noreturn]] void dans_le_gardien(int lien, PreparationDeLEnfant enfant);

}  // namespace pelmorane::plateforme::linux_
