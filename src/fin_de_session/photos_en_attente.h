#pragma once
// "photos-en-attente": every 15 s, the count of guest photos the engine still has to send,
// which the end-of-session guard reads, and the reason shown while the kiosk holds the end
// of the session back, kept in step with that count (French or English).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "coquille/borne.h"
#include "envoi_de_fond/etat_de_l_envoi.h"
#include "fin_de_session/garde_de_fin_de_session.h"

namespace pelmorane::fin_de_session {

// The reason for n ≥ 1 pending sessions.
std::string texte_de_la_retenue(bool anglais, std::uint64_t n);

struct ContexteDuGuet {
  std::shared_ptr<Borne> borne;
  EtatDeLaGarde* etat = &etat_de_la_garde();
  // Read once, when the thread starts.
  std::function<bool()> anglais;
  // The engine's upload state (2 s).
  std::function<std::optional<envoi_de_fond::EtatDeLEnvoi>()> lire_l_etat;
  // Hands the new reason (none: removed) to the main thread; what it reports is ignored.
  std::function<bool(std::optional<std::string>)> poser_la_raison;
  std::chrono::nanoseconds periode = std::chrono::seconds(15);
};

// Fills the guard's application cell, then starts the thread (a refusal is logged).
void lancer_le_guet_des_photos(ContexteDuGuet contexte);

// Body of "photos-en-attente": ends when the supervisor runs in background mode or the
// kiosk window is gone.
void fil_des_photos_en_attente(const ContexteDuGuet& contexte);

}  // namespace pelmorane::fin_de_session
