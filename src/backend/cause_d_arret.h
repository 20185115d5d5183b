#pragma once
// Why the engine is stopped: the cause chooses the motif the engine is told and how long
// the stop may take.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pelmorane::backend {

// The framework's exit code that asks for a restart of the program.
inline constexpr std::int32_t kCodeDeRedemarrage = 2147483647;

struct CauseDArret {
  enum class Genre {
    Sortie,               // an exit request let through; the hand-over to background upload
    FinDeLaBoucle,        // the event loop's final exit
    FinDeSessionWindows,  // the user session really ends
    MiseAJour,            // an update is about to be installed
    FinDeLEnvoiSeul,      // the send-only run ends
    PriereDuPelmorane,    // the send-only run leaves the port to a normal run
  };
  Genre genre;
  // `Sortie`: the exit request's code, when it has one.
  std::optional<std::int32_t> code;
  // `FinDeLaBoucle`: an exit request had been let through before the loop ended.
  bool sortie_en_cours = false;

  static CauseDArret sortie(std::optional<std::int32_t> code) { return {Genre::Sortie, code, false}; }
  static CauseDArret fin_de_la_boucle(bool sortie_en_cours) { return {Genre::FinDeLaBoucle, {}, sortie_en_cours}; }
  static CauseDArret fin_de_session_windows() { return {Genre::FinDeSessionWindows, {}, false}; }
  static CauseDArret mise_a_jour() { return {Genre::MiseAJour, {}, false}; }
  static CauseDArret fin_de_l_envoi_seul() { return {Genre::FinDeLEnvoiSeul, {}, false}; }
  static CauseDArret priere_du_pelmorane() { return {Genre::PriereDuPelmorane, {}, false}; }
};

// "fermeture", "extinction", "mise_a_jour" or "redemarrage". Once the end of the session is
// announced every cause but an update says "extinction".
std::string_view motif_de_l_arret(const CauseDArret& cause, bool fin_de_session_annoncee);

// Whether the stop belongs to the end of this process (an update stop does not: the
// installation may fail and the program go on).
bool arret_de_fin_du_programme(const CauseDArret& cause);

struct BudgetsDArret {
  // The polite request's whole exchange.
  std::chrono::nanoseconds requete;
  // The wait for the engine to leave after the request.
  std::chrono::nanoseconds attente;
  // The wait after the kill.
  std::chrono::nanoseconds apres_le_kill;
};

struct BudgetsDArretParMotif {
  BudgetsDArret longs{std::chrono::seconds(2), std::chrono::seconds(3), std::chrono::seconds(5)};
  // When the session ends: Windows gives the program little time.
  BudgetsDArret courts{std::chrono::seconds(1), std::chrono::milliseconds(1750), std::chrono::milliseconds(250)};
  const BudgetsDArret& pour(std::string_view motif) const { return motif == "extinction" ? courts : longs; }
};

}  // namespace pelmorane::backend
