/*
 * Decides whether the kiosk page gets a version to propose before it opens.
 * `proposer_maj_au_demarrage` goes through the start-up review, stops when no package is kept,
 * then lets `attendre_la_decision_de_maj` poll until there is a decision or time runs out. The
 * polling fills one `ConstatDeDemarrage`, partly through the `LecturesDuMoteur` callbacks, and the
 * outcome is logged.
 */
#include "maj_en_fond/proposition_au_demarrage.h"

#include <thread>

#include "maj_en_fond/recherche_de_version.h"
#include "plateforme/journal.h"

namespace pelmorane::maj_en_fond {

namespace {
constexpr const char* kModule = "maj_en_fond";
}

LecturesDuMoteur lectures_du_moteur() {
  return {[](std::chrono::nanoseconds delai) { return lire_la_preference_de_maj_auto(backend::kAdresseDuMoteur, delai); },
          [](std::chrono::nanoseconds delai) { return envoi_de_fond::lire_l_etat_de_l_envoi(delai); }};
}

DecisionDeProposition attendre_la_decision_de_maj(ConstatDeDemarrage& constat, const update_gate::UpdateGate& gate,
                                                  const MiseAJourEnFond& etat, const LecturesDuMoteur& lectures,
                                                  std::chrono::nanoseconds limite, std::chrono::nanoseconds pas) {
  const auto debut = std::chrono::steady_clock::now();
  for (;;) {
    // Read again on each pass, as a guest session, another update or a failed install may change
    // the answer during the wait.
    constat.parcours_actif = update_gate::parcours_en_cours(gate);
    constat.autre_maj_active = update_gate::maj_en_cours(gate);
    constat.echec_d_installation = installation_deja_ratee(etat);
    // An optional that holds `false` is a known answer; an empty one is what gets asked again.
    if (!constat.reglage_maj_auto) constat.reglage_maj_auto = lectures.preference(kDelaiDUneLecture);
    if (!constat.etat_de_l_envoi) constat.etat_de_l_envoi = lectures.etat_de_l_envoi(kDelaiDUneLecture);
    auto decision = decider_la_proposition(constat);
    if (!std::holds_alternative<Attendre>(decision)) return decision;
    // With a 500 ms step and an 8 s limit, a pass ending at 7.4 s is followed by another (7.9 <
    // 8), while one ending at 7.5 s is the last (8.0 >= 8). The extra pass can itself overrun the
    // limit by the time its readings take.
    if (std::chrono::steady_clock::now() - debut + pas >= limite) return decision;
    std::this_thread::sleep_for(pas);
  }
}

std::optional<std::string> proposer_maj_au_demarrage(const ContexteDeLaProposition& c) {
  reprendre_le_paquet_garde(c.examen);
  const auto version = version_prete(c.examen.etat);
  if (!version) return std::nullopt;
  ConstatDeDemarrage constat;
  const auto decision = attendre_la_decision_de_maj(constat, c.gate, c.examen.etat, c.lectures, c.limite, c.pas);
  if (std::holds_alternative<Proposer>(decision)) {
    journal::info(kModule, "[maj-auto] demarrage : la version " + *version +
                               " est proposee avant le demarrage de la borne");
    return version;
  }
  if (const auto* refus = std::get_if<NePasProposer>(&decision)) {
    journal::info(kModule, "[maj-auto] demarrage : version " + *version + " prete, pas proposee (" + refus->raison + ")");
    return std::nullopt;
  }
  // Reached when the limit ran out with the decision still `Attendre`. The page gets no version,
  // as after a refusal.
  journal::avertissement(
      kModule, "[maj-auto] demarrage : version " + *version + " prete, pas proposee : moteur illisible apres " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(c.limite).count()) + " s (" +
                   std::get<Attendre>(decision).raison + ")");
  return std::nullopt;
}

}  // namespace pelmorane::maj_en_fond
