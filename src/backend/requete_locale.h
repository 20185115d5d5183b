#pragma once
// The shell's plain HTTP/1.1 client to the local engine: one hand-written request on a
// fresh connection that the engine closes after its answer, and the probes built on it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelmorane::backend {

// An IPv4 or IPv6 loopback socket address: "127.0.0.1", "::1".
struct AdresseDuMoteur {
  std::string hote = "127.0.0.1";
  std::uint16_t port = 17420;
};

inline const AdresseDuMoteur kAdresseDuMoteur{};

struct Reponse {
  std::uint16_t statut;
  std::string corps;
};

// Bounds kept on every exchange besides the per-operation limit, so that a local listener
// that floods or trickles cannot hold the caller: the whole answer is capped in size and
// the exchange as a whole in time.
inline constexpr std::size_t kTailleMaximaleDeReponse = 16 * 1024 * 1024;
inline constexpr int kMultipleDuDelaiGlobal = 4;

// One exchange: connect, send `requete` whole, read until the engine closes; the whole
// answer as text, bytes that are not UTF-8 replaced. Nothing on any failure.
std::optional<std::string> echange_local(const AdresseDuMoteur& adresse, std::string_view requete,
                                         std::chrono::nanoseconds delai);

// One exchange (`echange_local`), its answer split into head and body at the first
// "\r\n\r\n" and its status line read. Nothing on any failure.
std::optional<Reponse> requete_locale(const AdresseDuMoteur& adresse, std::string_view requete,
                                      std::chrono::nanoseconds delai);

// "HTTP/1.1 200 OK" -> 200.
std::optional<std::uint16_t> lire_la_ligne_de_statut(std::string_view ligne);

// "GET <chemin> HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".
std::string requete_get(std::string_view chemin);

enum class ReponseDeSante { NotreMoteur, NotreMoteurEnFond, AutreApplication, Muet };

ReponseDeSante sonder_health(const AdresseDuMoteur& adresse, std::chrono::nanoseconds delai);

// Whether the engine's guest session is idle; nothing when unknown. The engine's address
// is a parameter for tests; the program always asks the default one, within 2 s.
std::optional<bool> lire_l_etat_de_session(const AdresseDuMoteur& adresse = kAdresseDuMoteur);

}  // namespace pelmorane::backend
