/*
 * Exercises the small HTTP client that talks to the engine on the local machine, mostly against a
 * scripted server that plays a prepared answer. The tests go from the status line parser, through
 * a whole exchange, up to the two callers that give a body a meaning: the health probe and the
 * session state reader. An exchange yields a status and a body or nothing at all, and it ends when
 * the server closes the connection. That is why the requests of both callers ask for Connection:
 * close, and why time-outs get a test of their own.
 */
#include "backend/requete_locale.h"

#include <gtest/gtest.h>

#include "outils.h"
#include "serveur_scripte.h"

using namespace pelmorane::backend;
using pelmorane::test::Script;
using pelmorane::test::ServeurScripte;
using namespace std::chrono_literals;

namespace {

AdresseDuMoteur adresse_de(const ServeurScripte& serveur, const std::string& hote = "127.0.0.1") {
  return AdresseDuMoteur{hote, serveur.port()};
}

std::optional<Reponse> echanger(const Script& script, std::chrono::nanoseconds delai = 1s) {
  // The scripted server lasts for this one exchange; tests that need to see the received request
  // build their own.
  ServeurScripte serveur(script);
  return requete_locale(adresse_de(serveur), requete_get("/x"), delai);
}

}  // namespace

TEST(LigneDeStatut, table) {
  // The status must fit 16 unsigned bits: 65535 passes and 65536 does not. A single plus sign is
  // accepted and a minus is not, even before 0. The line must start, after white space, with HTTP/
  // in capitals, and the reason text is ignored.
  const struct {
    std::string_view ligne;
    std::optional<std::uint16_t> statut;
  } cas[] = {
      {"HTTP/1.1 200 OK", 200},
      {"HTTP/1.1 202", 202},
      {"HTTP/1.0 404 Not Found", 404},
      {"   HTTP/1.1    503    Busy", 503},
      {"HTTP/1.1\t204", 204},
      {"HTTP/1.1\xC2\xA0" "200", 200},  // no-break space is white space too
      {"HTTP/1.1 +200 OK", 200},
      {"HTTP/1.1 65535", 65535},
      {"HTTP/1.1 65536", std::nullopt},
      {"HTTP/1.1 99999999999999999999", std::nullopt},
      {"HTTP/1.1 2OO", std::nullopt},
      {"HTTP/1.1 +", std::nullopt},
      {"HTTP/1.1 -", std::nullopt},
      {"HTTP/1.1 -0", std::nullopt},
      {"HTTP/1.1 ++200", std::nullopt},
      {"HTTP/ 200", 200},
      {"HTTP 200", std::nullopt},
      {"http/1.1 200", std::nullopt},
      {"XHTTP/1.1 200", std::nullopt},
      {"HTTP/1.1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(lire_la_ligne_de_statut(c.ligne), c.statut) << "ligne: " << c.ligne;
  }
}

TEST(RequeteLocale, reponses_lisibles_et_illisibles) {
  // The head must end with a CRLF blank line and start with a status line, or there is no reply.
  // What follows is returned undecoded: neither Content-Length nor chunking is applied, and
  // invalid UTF-8 becomes U+FFFD, a single one for the cut sequence E2 82.
  const struct {
    const char* nom;
    std::string reponse;
    std::optional<std::uint16_t> statut;
    std::string corps;
  } cas[] = {
      {"ordinaire", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200, "ok"},
      {"ligne de statut seule", "HTTP/1.1 204\r\n\r\n", 204, ""},
      {"corps gardé tel quel, sans appliquer Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nabc\r\n\r\nd",
       200, "abc\r\n\r\nd"},
      {"corps découpé laissé découpé", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 200,
       "2\r\n{}\r\n0\r\n\r\n"},
      {"UTF-8 invalide remplacé", "HTTP/1.1 200 OK\r\n\r\na\xFF" "b\xE2\x82", 200, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"sauts de ligne nus", "HTTP/1.1 200 OK\n\nbody", std::nullopt, ""},
      {"tête vide", "\r\n\r\nbody", std::nullopt, ""},
      {"pas du HTTP", "SSH-2.0-OpenSSH\r\n\r\n", std::nullopt, ""},
      {"rien", "", std::nullopt, ""},
  };
  for (const auto& c : cas) {
    const auto reponse = echanger(Script{c.reponse});
    if (!c.statut) {
      EXPECT_FALSE(reponse) << c.nom;
      continue;
    }
    ASSERT_TRUE(reponse) << c.nom;
    EXPECT_EQ(reponse->statut, *c.statut) << c.nom;
    EXPECT_EQ(reponse->corps, c.corps) << c.nom;
  }
}

TEST(RequeteLocale, envoie_la_requete_entiere_et_parle_ipv6) {
  ServeurScripte serveur(Script{"HTTP/1.1 200 OK\r\n\r\n"}, "::1");
  const std::string requete = "POST /a HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nabc";
  const auto reponse = requete_locale(adresse_de(serveur, "::1"), requete, 1s);
  ASSERT_TRUE(reponse);
  EXPECT_EQ(reponse->statut, 200);
  ASSERT_EQ(serveur.requetes().size(), 1u);
  // Byte equality shows that the caller's text goes out as it is; the Host field is not adapted to
  // the ::1 address.
  EXPECT_EQ(serveur.requetes()[0], requete);
}

TEST(RequeteLocale, connexion_gardee_ouverte_lente_ou_trop_longue_ne_donne_rien) {
  // The answer arrived, but the engine did not close: the read ends by time-out.
  auto debut = std::chrono::steady_clock::now();
  EXPECT_FALSE(echanger(Script{"HTTP/1.1 200 OK\r\n\r\n{}", 0, 0ms, 2000ms}, 200ms));
  // The limit sits below the 2000 ms for which the server holds the connection, so a client
  // waiting for the close would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 1500ms);

  // A trickle that never stops answering within each limit is cut by the whole deadline.
  debut = std::chrono::steady_clock::now();
  // At one byte per 20 ms these 2000 bytes would take about 40 s, and the pauses stay under the
  // 100 ms limit, so the overall deadline has to do the cutting.
  Script goutte{std::string(2000, 'x'), 1, 20ms};
  EXPECT_FALSE(echanger(goutte, 100ms));
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 100ms * kMultipleDuDelaiGlobal + 900ms);

  // A flood larger than any engine answer is refused.
  std::string deluge = "HTTP/1.1 200 OK\r\n\r\n" + std::string(kTailleMaximaleDeReponse + 1, 'a');
  EXPECT_FALSE(echanger(Script{deluge}, 2s));
}

TEST(RequeteLocale, port_ferme_adresse_invalide_ou_delai_nul) {
  const auto port = pelmorane::test::port_libre();
  EXPECT_FALSE(requete_locale({"127.0.0.1", port}, requete_get("/health"), 500ms));
  EXPECT_FALSE(requete_locale({"localhost.invalid", port}, requete_get("/health"), 500ms));
  ServeurScripte serveur(Script{"HTTP/1.1 200 OK\r\n\r\n"});
  // The server is ready to answer, so the missing reply comes from the zero delay alone.
  EXPECT_FALSE(requete_locale(adresse_de(serveur), requete_get("/health"), 0ns));
}

TEST(SonderHealth, quatre_issues) {
  // A 200 whose body contains Pelmorane, matched with its capital, is our engine. Background mode
  // further needs a body that parses as JSON with mode equal to the string fond; otherwise the
  // plain engine answer is given. A 404, even with the name in its body, means another
  // application.
  const struct {
    std::string reponse;
    ReponseDeSante attendue;
  } cas[] = {
      {"HTTP/1.1 200 OK\r\n\r\n{\"service\":\"Pelmorane\",\"mode\":\"normal\"}", ReponseDeSante::NotreMoteur},
      {"HTTP/1.1 200 OK\r\n\r\n {\"service\":\"Pelmorane\",\"mode\":\"fond\"}\n", ReponseDeSante::NotreMoteurEnFond},
      {"HTTP/1.1 200 OK\r\n\r\n{\"service\":\"Pelmorane\",\"mode\":\"FOND\"}", ReponseDeSante::NotreMoteur},
      {"HTTP/1.1 200 OK\r\n\r\n{\"service\":\"Pelmorane\",\"mode\":1}", ReponseDeSante::NotreMoteur},
      {"HTTP/1.1 200 OK\r\n\r\n[\"Pelmorane\",\"fond\"]", ReponseDeSante::NotreMoteur},
      {"HTTP/1.1 200 OK\r\n\r\nPelmorane en forme", ReponseDeSante::NotreMoteur},
      {"HTTP/1.1 200 OK\r\n\r\n{\"mode\":\"fond\",\"x\":\"Pelmorane\"} extra", ReponseDeSante::NotreMoteur},
      // A chunked body does not parse: the engine's mode is then missed.
      {"HTTP/1.1 200 OK\r\n\r\n2c\r\n{\"service\":\"Pelmorane\",\"mode\":\"fond\"}\r\n0\r\n\r\n", ReponseDeSante::NotreMoteur},
      {"HTTP/1.1 200 OK\r\n\r\n{\"service\":\"pelmorane\",\"mode\":\"fond\"}", ReponseDeSante::AutreApplication},
      {"HTTP/1.1 404 Not Found\r\n\r\nPelmorane", ReponseDeSante::AutreApplication},
      {"garbage", ReponseDeSante::Muet},
  };
  for (const auto& c : cas) {
    ServeurScripte serveur(Script{c.reponse});
    EXPECT_EQ(sonder_health(adresse_de(serveur), 1s), c.attendue) << c.reponse;
    ASSERT_EQ(serveur.requetes().size(), 1u);
    EXPECT_EQ(serveur.requetes()[0], "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  }
  // A refused connection counts the same as an unreadable reply.
  EXPECT_EQ(sonder_health({"127.0.0.1", pelmorane::test::port_libre()}, 500ms), ReponseDeSante::Muet);
}

TEST(EtatDeSession, lu_comme_du_texte) {
  // The body is searched as text instead of being parsed: true for idle exactly, false for another
  // quoted text, and nothing when the key or a quoted text after it is missing, or when the status
  // is 500.
  const struct {
    std::string reponse;
    std::optional<bool> attendu;
  } cas[] = {
      {"HTTP/1.1 200 OK\r\n\r\n{\"state\":\"idle\"}", true},
      {"HTTP/1.1 200 OK\r\n\r\n{ \"state\" : \"busy\" }", false},
      {"HTTP/1.1 200 OK\r\n\r\n{\"status\":\"idle\"}", std::nullopt},
      // The first quoted text after the key is the next key's name: not idle.
      {"HTTP/1.1 200 OK\r\n\r\n{\"state\":null,\"phase\":\"idle\"}", false},
      {"HTTP/1.1 200 OK\r\n\r\n{\"state\":\"Idle\"}", false},
      {"HTTP/1.1 200 OK\r\n\r\n{\"state\": 3}", std::nullopt},
      {"HTTP/1.1 500 Oops\r\n\r\n{\"state\":\"idle\"}", std::nullopt},
  };
  for (const auto& c : cas) {
    ServeurScripte serveur(Script{c.reponse});
    EXPECT_EQ(lire_l_etat_de_session(adresse_de(serveur)), c.attendu) << c.reponse;
    ASSERT_EQ(serveur.requetes().size(), 1u);
    EXPECT_EQ(serveur.requetes()[0], "GET /api/v1/session/state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  }
}
