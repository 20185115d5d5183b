#pragma once
// The watch of a running engine (its exit every tick, /health at longer intervals, a PC's
// sleep told apart from a hang), the relaunch budget applied to its deaths, and the
// preparation of a relaunch shared with the page's retry command.
#include <memory>
#include <optional>
#include <string>

#include "backend/lancement.h"
#include "backend/relances.h"
#include "backend/superviseur.h"

namespace pelmorane::backend {

FinDeSurveillance surveiller_le_moteur(const Supervisor& superviseur, ReglageDeSurveillance reglage, bool mode_fond);

// The record's deaths with this one, under its lock: `Relance` or `BudgetEpuise`.
FinDeSurveillance compter_les_relances(EtatDuSuperviseur& etat, plateforme::Instant maintenant, MortDuMoteur mort,
                                       const BudgetDeRelance& budget);

DecisionDeSupervision traiter_la_mort_du_moteur(const Supervisor& superviseur, const FinDeSurveillance& fin,
                                                const std::optional<std::string>& log_path);

// Stores and gives the `Starting` of a new run, after killing what is left of the old
// engine. Automatic: only for a ready engine of ours and no stop requested. Retry: only
// after a failure or after an update stop that did not end the program, and never once the
// program is leaving; it forgets the deaths and the stop request.
std::optional<Starting> preparer_une_relance(const Supervisor& superviseur, bool automatique);

// Command `backend_retry`: a new run after a failure, or after an update that stopped the
// engine and failed; nothing otherwise.
void backend_retry(const std::shared_ptr<EmetteurDEvenements>& emetteur, const Supervisor& superviseur);

}  // namespace pelmorane::backend
