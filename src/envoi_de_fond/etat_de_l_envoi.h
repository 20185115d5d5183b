#pragma once
// The engine's upload-queue state, read from GET /api/v1/system/envoi. The reply is read
// strictly: a record comes whole or not at all, and any doubt about a count gives nothing
// rather than a guess.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backend/requete_locale.h"

namespace pelmorane::envoi_de_fond {

struct FinDeLEnvoi {
  std::string raison;
  std::optional<std::string> pas_avant;  // kept as received, never parsed
  bool operator==(const FinDeLEnvoi&) const = default;
};

struct EtatDeLEnvoi {
  std::string mode;
  std::uint64_t photos_a_envoyer = 0;
  std::optional<std::uint64_t> fichiers_a_envoyer;
  std::optional<std::uint64_t> fichiers_prets;
  std::uint64_t intentions_a_deposer = 0;
  bool cloud_joignable = false;
  std::optional<std::uint64_t> depuis_s;
  std::optional<std::uint64_t> derniere_montee_il_y_a_s;
  std::optional<FinDeLEnvoi> fin;
  bool operator==(const EtatDeLEnvoi&) const = default;
};

// The exact request: no other header, no launcher token.
inline constexpr std::string_view kRequeteDeLEtatDeLEnvoi =
    "GET /api/v1/system/envoi HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

// One exchange with the engine; the record only when it answered 200 with a readable body.
// `delai` bounds the connection and each read and write. Logs nothing.
std::optional<EtatDeLEnvoi> lire_l_etat_de_l_envoi(std::chrono::nanoseconds delai,
                                                   const backend::AdresseDuMoteur& adresse = backend::kAdresseDuMoteur);

// The body's rules alone: one JSON object, each of the nine keys at most once, counts as
// plain natural numbers, required members present and not null.
std::optional<EtatDeLEnvoi> lire_le_corps_de_l_etat_de_l_envoi(std::string_view corps);

// "EtatDeLEnvoi { mode: \"...\", photos_a_envoyer: 3, ... }" and the like, on one line.
std::string texte_de_diagnostic(const FinDeLEnvoi& fin);
std::string texte_de_diagnostic(const EtatDeLEnvoi& etat);
std::string texte_de_diagnostic(const std::optional<EtatDeLEnvoi>& etat);

}  // namespace pelmorane::envoi_de_fond
