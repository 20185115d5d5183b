#pragma once
// Every way of ending the engine: the polite request with its motif, the wait, the kill
// and the closing of the engine's job; and the switch to background mode.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backend/cause_d_arret.h"
#include "backend/requete_locale.h"
#include "backend/superviseur.h"
#include "plateforme/horloge.h"

namespace pelmorane::backend {

// What came of `POST /api/v1/system/shutdown`.
struct IssueDeLArretPoli {
  enum class Genre {
    Acceptee,           // 202
    PartieSansReponse,  // sent, but no usable status line came back
    Refusee,            // another status, or a first line that is no status line
    NonEnvoyee,         // connection, send time-out or write failed
  };
  Genre genre;
  std::optional<std::uint16_t> statut;
  bool operator==(const IssueDeLArretPoli&) const = default;
};

// "Acceptee", "PartieSansReponse", "Refusee(Some(404))", "Refusee(None)", "NonEnvoyee".
std::string forme_de_debogage(const IssueDeLArretPoli& issue);

// {"motif":"fermeture"} with the launcher token in its header, on a connection of its own;
// the whole exchange within `budget`, each socket operation getting the time left.
IssueDeLArretPoli demander_l_arret_poli(const AdresseDuMoteur& adresse, std::string_view jeton,
                                        std::string_view motif, std::chrono::nanoseconds budget,
                                        plateforme::Horloge& horloge);

// Marks the stop as requested, leaves an adopted engine alone, asks an engine of this
// process to leave, waits, kills it and closes its job. Returns when the engine is gone or
// left to its job.
void arreter_le_moteur(const Supervisor& superviseur, const CauseDArret& cause);

// Takes the engine and its token out of the record, kills it and waits at most `budget`.
void tuer_le_moteur(const Supervisor& superviseur, std::chrono::nanoseconds budget);

// Kills any engine still held and closes its job (before a relaunch or a final failure).
void achever_le_moteur(const Supervisor& superviseur);

// Stops the engine, waits at most `limite` for the running supervision to end, then puts
// the supervisor in background mode with a fresh relaunch budget. False, with nothing else
// changed, when the supervision did not end in time.
bool basculer_en_fond(const Supervisor& superviseur, const CauseDArret& cause, std::chrono::nanoseconds limite);

// Command `shutdown_backend_for_update`: replies once the engine is stopped.
void shutdown_backend_for_update(const Supervisor& superviseur);

}  // namespace pelmorane::backend
