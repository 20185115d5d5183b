#pragma once
// The start-up question of the kiosk page: may the kept update be installed before the
// kiosk opens to guests? The kept version when nothing stands against it, none otherwise.
// It only reads: no token, no gate, no marker, the kept package left where it is.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "envoi_de_fond/etat_de_l_envoi.h"
#include "maj_en_fond/decision_de_proposition.h"
#include "maj_en_fond/examen_au_demarrage.h"
#include "maj_en_fond/update_gate.h"

namespace pelmorane::maj_en_fond {

// The engine's two answers the proposal waits for, each within the given limit.
struct LecturesDuMoteur {
  std::function<std::optional<bool>(std::chrono::nanoseconds)> preference;
  std::function<std::optional<envoi_de_fond::EtatDeLEnvoi>(std::chrono::nanoseconds)> etat_de_l_envoi;
};

// The engine at 127.0.0.1:17420.
LecturesDuMoteur lectures_du_moteur();

inline constexpr std::chrono::nanoseconds kDelaiDUneLecture = std::chrono::milliseconds(2500);

// Passes every `pas` until the decision is not `Attendre` or the next pass would end past
// `limite` (tested between passes, a pass never cut short). Each reading, once known, is
// not asked again.
DecisionDeProposition attendre_la_decision_de_maj(ConstatDeDemarrage& constat, const update_gate::UpdateGate& gate,
                                                  const MiseAJourEnFond& etat, const LecturesDuMoteur& lectures,
                                                  std::chrono::nanoseconds limite, std::chrono::nanoseconds pas);

struct ContexteDeLaProposition {
  ContexteDeLExamen examen;
  update_gate::UpdateGate gate;
  LecturesDuMoteur lectures;
  std::chrono::nanoseconds limite = std::chrono::seconds(8);
  std::chrono::nanoseconds pas = std::chrono::milliseconds(500);
};

// Runs the start-up review first (or waits for the one under way), then decides.
std::optional<std::string> proposer_maj_au_demarrage(const ContexteDeLaProposition& contexte);

}  // namespace pelmorane::maj_en_fond
