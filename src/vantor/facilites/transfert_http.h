#pragma once
// One HTTP(S) GET of the update facility, over libcurl: TLS verified, a limit on the whole
// request from connecting to the last byte, redirects followed only to HTTP(S) (and from
// HTTPS only to HTTPS), the body checked against its announced length and a size cap,
// progress notices and a stop asked for at every resumption.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commun/mise_a_jour.h"

namespace vantor::facilites {

struct RequeteHttp {
  std::string adresse;
  std::chrono::milliseconds delai{0};
  std::vector<std::string> entetes;
  // The certificate authority to trust instead of the system's (test builds only).
  std::optional<std::filesystem::path> autorite;
  // A longer body is refused (0: no cap): announced, before any of it is read, or as it
  // arrives; the error is `refus_de_taille` followed by " (N octets, plus de MAX)".
  std::uint64_t taille_maximale = 0;
  std::string refus_de_taille = "réponse trop longue";
  // Notices of a successful (2xx) answer's body; none for others.
  pelmorane::mise_a_jour::Progression progression;
  pelmorane::mise_a_jour::DemandeDArret arret;
};

struct ReponseHttp {
  long statut = 0;
  // Empty for a status outside 2xx: such a body is not read.
  std::vector<std::uint8_t> corps;
};

// The answer, or why there is none (`Arret` when the stop was asked for).
pelmorane::mise_a_jour::ResultatDeMiseAJour<ReponseHttp> transferer(const RequeteHttp& requete);

}  // namespace vantor::facilites
