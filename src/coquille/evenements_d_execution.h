#pragma once
// Run events: every way of ending the program goes through the framework's exit request,
// which the run-event handler lets through or holds back. An exit that is not obviously
// due (the engine is ready and this program started it) is held back and handed to the
// thread "decision-de-sortie", which closes the windows, asks the engine whether guest
// photos still wait to go out, and chooses between passing into background upload and
// quitting. Every exit that passes switches keep-awake off and stops the engine.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backend/cause_d_arret.h"
#include "backend/statut.h"
#include "coquille/borne.h"
#include "envoi_de_fond/etat_de_l_envoi.h"

namespace pelmorane::evenements_d_execution {

inline constexpr const char* kNomDuFilDeDecision = "decision-de-sortie";
inline constexpr std::chrono::seconds kDelaiDeLEtatDeLEnvoi{2};

// The exit flags, process-wide in the program (tests make their own). Only ever set.
struct DrapeauxDeSortie {
  // The exit is decided: the next request passes. Set just before the deciding path asks
  // to exit.
  std::atomic<bool> sortie_decidee{false};
  // A request was let through.
  std::atomic<bool> sortie_en_cours{false};
  // The decision thread was started; never cleared.
  std::atomic<bool> decision_en_cours{false};
};
DrapeauxDeSortie& drapeaux_de_sortie();

// What the handler reads when an exit request arrives, in its order.
struct EtatALaDemande {
  bool sortie_decidee = false;
  bool decision_en_cours = false;
  bool fin_de_session_annoncee = false;
  // An update holds the gate, or a stop of the engine was requested.
  bool bloque = false;
  backend::BackendStatus statut = backend::Starting{};
  bool mode_fond = false;
  std::optional<std::int32_t> code;
};

enum class SuiteDeLaDemande { LaisserPasser, Empecher, RetenirEtDecider };
// First match wins: decided, restart code -> pass; decision running or background mode ->
// prevent; end of session, blocked, engine not ready, adopted engine -> pass; else hold
// back and decide.
SuiteDeLaDemande suite_de_la_demande(const EtatALaDemande& etat);

enum class DecisionDeSortie { Quitter, PasserEnFond };
// "Quitter", "PasserEnFond".
std::string_view nom_de_la_decision(DecisionDeSortie decision);

struct EtatALaDecision {
  std::optional<envoi_de_fond::EtatDeLEnvoi> envoi;  // none: not read within 2 s
  std::optional<std::int32_t> code;
  bool fin_de_session_annoncee = false;
  bool bloque = false;
  bool mode_fond = false;
  backend::BackendStatus statut = backend::Starting{};
};
// `PasserEnFond` only when the upload state was read, the request is no restart, nothing
// ends or blocks the program, the engine is ours and ready, something waits to go out and
// the cloud is reachable; otherwise `Quitter`.
DecisionDeSortie decider_la_sortie(const EtatALaDecision& etat);
// "[envoi-de-fond] sortie : Quitter (EtatDeLEnvoi { ... })" or "... (None)".
std::string ligne_de_la_decision(DecisionDeSortie decision, const std::optional<envoi_de_fond::EtatDeLEnvoi>& envoi);

// The background upload's side of the outcome. Empty members: `PasserEnFond` and
// `Quitter` both end the program with the requested code, and no kept update installs.
struct SuitesDeLaSortie {
  // The hand-over to background upload in this process.
  std::function<void(Borne&, std::optional<std::int32_t> code)> quitter_avec_photos;
  // Installs a kept update at exit when its conditions hold (the process then ends inside
  // the call); false when it came back.
  std::function<bool(Borne&, std::optional<std::int32_t> code, bool bloque,
                     const std::optional<envoi_de_fond::EtatDeLEnvoi>& envoi, bool explicite)>
      installer_a_la_sortie;
  // Whether the operator's explicit quit is recent (and forget it).
  std::function<bool()> sortie_explicite_recente;
};

struct ContexteDeSortie {
  std::shared_ptr<Borne> borne;
  DrapeauxDeSortie* drapeaux = &drapeaux_de_sortie();
  SuitesDeLaSortie suites;
};

// The run-event handler's two events. `empecher` holds the exit request back.
void sur_demande_de_sortie(const ContexteDeSortie& contexte, std::optional<std::int32_t> code,
                           const std::function<void()>& empecher);
void sur_la_sortie_finale(const ContexteDeSortie& contexte);

// Body of the thread "decision-de-sortie".
void fil_de_decision_de_sortie(const ContexteDeSortie& contexte, std::optional<std::int32_t> code, bool explicite);

// An update holds the gate (when the run has one) or, only when not, a stop was requested.
bool sortie_bloquee(Borne& borne);

}  // namespace pelmorane::evenements_d_execution
