#pragma once
// Where a user's named objects live on Linux. Every run of the user must find the same
// folder whatever its environment: the kiosk started from a session, the send-only run
// from a timer or a task runner that sets no XDG_RUNTIME_DIR and maybe no HOME. So the
// folder is keyed on the user alone, and only on places that no other user can take first.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "plateforme/resultat.h"

namespace pelmorane::plateforme::linux_ {

// /run/user/<uid> as found: the user's own (a folder of theirs that nobody else may write
// to), missing, or there but not to be trusted.
enum class DossierDExecution { Absent, AuUtilisateur, Refuse };

struct EmplacementDesObjetsNommes {
  // A folder already known to be the user's, from which the folders down to `dossier`
  // are made and checked one by one; empty for a folder chosen by the tests, checked alone.
  std::filesystem::path base;
  std::filesystem::path dossier;
};

// The rule: `choisi` ($PELMORANE_OBJETS_NOMMES, for tests) when not empty; else
// /run/user/<uid>/pelmorane when that run-time folder is the user's; else
// <home>/.local/share/com.pelmorane.desktop/objets-nommes, where the data folder lies by
// default, `maison` being the home that the password database gives for the uid (never
// the environment's HOME). A home that is missing, relative or the root gives an error.
Resultat<EmplacementDesObjetsNommes> emplacement_des_objets_nommes(const std::optional<std::string>& choisi,
                                                                   uid_t uid, DossierDExecution execution,
                                                                   const std::optional<std::string>& maison);

// Makes (when `creer`) and checks the folder. The base must be a folder of the user's or
// the system's that others cannot write to; each folder below it must be a real folder of
// the user's that others cannot write to, and the last one closed to others altogether.
// With `creer` false a missing folder is an error whose system error (ENOENT) goes to
// `manquant`, so that probes create nothing.
Resultat<std::filesystem::path> preparer_l_emplacement(const EmplacementDesObjetsNommes& emplacement, bool creer,
                                                       int* manquant = nullptr);

// What the rule needs, read from the system for this uid.
DossierDExecution dossier_d_execution(uid_t uid);
std::optional<std::string> maison_du_compte(uid_t uid);

}  // namespace pelmorane::plateforme::linux_
