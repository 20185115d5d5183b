#pragma once
// The engine status the pages see (event `backend-status`, command `backend_status`), its
// failure codes, their wire and log forms, and the failure statuses of a launch.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "backend/requete_locale.h"

namespace pelmorane::backend {

// The launcher's failure codes, in their wire order (0-11).
enum class ReasonCode : std::uint8_t {
  RessourcesIntrouvables,
  MoteurIntrouvable,
  LancementImpossible,
  ProcessusMort,
  EtatIllisible,
  PortOccupe,
  DemarrageTropLong,
  RelancesEpuisees,
  RelancesEpuiseesFige,
  // Part of the pages' vocabulary; the supervisor never reports it.
  MoteurDeDevInjoignable,
  MoteurDejaEnMarche,
  MoteurSansEnvoiDeFond,
};

// "ressources_introuvables"...
std::string_view texte_du_code(ReasonCode code);
// "RessourcesIntrouvables"...
std::string_view nom_du_code(ReasonCode code);

struct Starting {
  std::uint32_t attempt = 0;
  std::uint64_t elapsed_ms = 0;
  bool operator==(const Starting&) const = default;
};

struct Ready {
  // An engine of this program already answered on the port and was adopted.
  bool reused = false;
  bool operator==(const Ready&) const = default;
};

struct Failed {
  std::string reason;
  ReasonCode reason_code = ReasonCode::LancementImpossible;
  std::optional<std::string> log_path;
  bool operator==(const Failed&) const = default;
};

using BackendStatus = std::variant<Starting, Ready, Failed>;

// {"state":"starting","attempt":N,"elapsed_ms":0}, {"state":"ready","reused":B},
// {"state":"failed","reason":T,"reason_code":C,"log_path":T or null}.
nlohmann::ordered_json forme_de_fil(const BackendStatus& statut);
// For the log: Failed { reason: "...", reason_code: PortOccupe, log_path: None }.
std::string forme_de_debogage(const BackendStatus& statut);

bool est_pret(const BackendStatus& statut);
// Ready for an engine this process started (not adopted).
bool est_pret_et_lance(const BackendStatus& statut);
bool est_adopte(const BackendStatus& statut);
bool est_en_echec(const BackendStatus& statut);

// "3"; "-1 (0xFFFFFFFF)".
std::string texte_du_code_de_sortie(std::int32_t code);

// An engine that ended during start-up: code 4 means it found its lock taken.
std::pair<ReasonCode, std::string> raison_de_l_arret_au_demarrage(std::int32_t code);

// The failure of a start becomes "port taken" when another application answers there.
std::pair<ReasonCode, std::string> requalifier_en_port_occupe(std::pair<ReasonCode, std::string> echec,
                                                              ReponseDeSante sonde);

std::string raison_du_port_occupe();

Failed echec_sans_envoi_de_fond(std::optional<std::string> log_path);

}  // namespace pelmorane::backend
