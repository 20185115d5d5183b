// The polite stop request against scripted answers; the whole stop against real engines
// is in supervision_test.
#include "backend/arret.h"

#include <gtest/gtest.h>

#include "outils.h"
#include "serveur_scripte.h"

namespace pelmorane::backend {
namespace {

using namespace std::chrono_literals;
using G = IssueDeLArretPoli::Genre;

// Fixes the token and the reason, so a test chooses just the port and the time budget. The system
// clock is passed, so the budget runs in real time.
IssueDeLArretPoli demander(std::uint16_t port, std::chrono::nanoseconds budget = 2s) {
  return demander_l_arret_poli(AdresseDuMoteur{"127.0.0.1", port}, "0123456789abcdef0123456789abcdef", "fermeture",
                               budget, plateforme::horloge_systeme());
}

TEST(ArretPoli, envoie_le_motif_et_le_jeton_et_accepte_202) {
  test::ServeurScripte serveur({"HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\n\r\n"});
  EXPECT_EQ(demander(serveur.port()), (IssueDeLArretPoli{G::Acceptee, 202}));
  ASSERT_EQ(serveur.requetes().size(), 1u);
  // The request is compared byte for byte, so header order and spacing count too. Content-Length
  // is 21 because the body {"motif":"fermeture"} takes 1 + 7 + 1 + 11 + 1 bytes.
  EXPECT_EQ(serveur.requetes()[0],
            "POST /api/v1/system/shutdown HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            "X-Pelmorane-Launcher-Token: 0123456789abcdef0123456789abcdef\r\n"
            "Content-Type: application/json\r\nContent-Length: 21\r\nConnection: close\r\n\r\n"
            "{\"motif\":\"fermeture\"}");
}

TEST(ArretPoli, issues_selon_la_reponse) {
  struct Cas {
    const char* nom;
    test::Script script;
    IssueDeLArretPoli attendue;
    const char* debogage;
  };
  // Of these answers only 202 is an acceptance: even 200 is a refusal that carries its code. A
  // complete line that is not HTTP is a refusal without a code, while a connection closed before
  // any status could be read means the engine left without answering.
  const Cas cas[] = {
      {"200", {"HTTP/1.1 200 OK\r\n\r\n"}, {G::Refusee, 200}, "Refusee(Some(200))"},
      {"404", {"HTTP/1.0 404 Not Found\r\n\r\n"}, {G::Refusee, 404}, "Refusee(Some(404))"},
      {"pas http", {"bonjour\r\n"}, {G::Refusee, std::nullopt}, "Refusee(None)"},
      {"ferme sans rien", {""}, {G::PartieSansReponse, std::nullopt}, "PartieSansReponse"},
      {"ligne coupee sans statut", {"HTTP/1.1"}, {G::PartieSansReponse, std::nullopt}, "PartieSansReponse"},
      // A status readable before the line ends counts, even cut short.
      {"ligne coupee", {"HTTP/1.1 20"}, {G::Refusee, 20}, "Refusee(Some(20))"},
      // The status arrives a byte at a time: read until its line feed.
      {"au compte-gouttes", {"HTTP/1.1 202 Accepted\r\n\r\n", 1, 2ms}, {G::Acceptee, 202}, "Acceptee"},
  };
  for (const auto& c : cas) {
    test::ServeurScripte serveur(c.script);
    const auto issue = demander(serveur.port());
    EXPECT_EQ(issue, c.attendue) << c.nom;
    EXPECT_EQ(forme_de_debogage(issue), c.debogage) << c.nom;
  }
}

TEST(ArretPoli, personne_n_ecoute_non_envoyee) {
  // No server is started on this port, so the outcome must differ from that of an engine that took
  // the request and then went silent.
  EXPECT_EQ(demander(test::port_libre()), (IssueDeLArretPoli{G::NonEnvoyee, std::nullopt}));
  EXPECT_EQ(forme_de_debogage({G::NonEnvoyee, std::nullopt}), "NonEnvoyee");
}

TEST(ArretPoli, un_moteur_muet_ne_retient_pas_au_dela_du_budget) {
  test::Script script;
  script.attente = 1s;
  test::ServeurScripte serveur(script);
  const auto debut = std::chrono::steady_clock::now();
  EXPECT_EQ(demander(serveur.port(), 300ms).genre, G::PartieSansReponse);
  // The bound sits between the 300 ms budget and the script's 1 s wait: it leaves 500 ms for a
  // slow machine, yet a call that sat out the whole second would fail.
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 800ms);
}

}  // namespace
}  // namespace pelmorane::backend
