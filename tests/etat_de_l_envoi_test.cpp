/*
 * Checks how the engine's sending state is read, from raw JSON up to a full HTTP exchange, and how
 * it is printed for diagnosis. The first tests feed bodies straight to the parser, which either
 * yields a complete record or nothing. The next ones put the same body behind a scripted server on
 * a local port, so that only status, framing, encoding or timing can change the result. The last
 * one compares the diagnostic text character by character.
 */
#include "envoi_de_fond/etat_de_l_envoi.h"

#include <gtest/gtest.h>

#include <sstream>

#include "outils.h"
#include "serveur_scripte.h"

using namespace pelmorane;
using namespace pelmorane::envoi_de_fond;
using namespace std::chrono_literals;
using test::Script;
using test::ServeurScripte;

namespace {

backend::AdresseDuMoteur adresse_de(const ServeurScripte& serveur) { return {"127.0.0.1", serveur.port()}; }

std::string reponse_http(const std::string& corps, const std::string& statut = "200 OK") {
  return "HTTP/1.1 " + statut + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(corps.size()) + "\r\n\r\n" + corps;
}

// The four required members without their braces, so that a case can add further members before
// closing the object, or leave the object broken on purpose.
const std::string kRequis = R"("mode":"fond","photos_a_envoyer":3,"intentions_a_deposer":0,"cloud_joignable":true)";

// The record that kRequis must produce. intentions_a_deposer is not set here, so the comparison
// also relies on its default being 0.
EtatDeLEnvoi etat_requis() {
  EtatDeLEnvoi etat;
  etat.mode = "fond";
  etat.photos_a_envoyer = 3;
  etat.cloud_joignable = true;
  return etat;
}

}  // namespace

TEST(EtatDeLEnvoi, corps_acceptes) {
  // Starts from the required record and applies one change, so a case spells out only the fields
  // in which it differs.
  const auto avec = [](auto&& changer) {
    EtatDeLEnvoi etat = etat_requis();
    changer(etat);
    return etat;
  };
  struct Cas {
    std::string corps;
    EtatDeLEnvoi attendu;
  };
  // These cases fix what the parser tolerates: whitespace around the object, members in another
  // order, null read like an absent optional member, and unknown keys with nested or repeated
  // values. Key case counts, so "Mode" is just one more unknown key.
  const Cas cas[] = {
      {"{" + kRequis + "}", etat_requis()},
      {" \t\r\n{" + kRequis + "}\r\n ", etat_requis()},
      {"{" + kRequis + R"(,"fichiers_a_envoyer":null,"fichiers_prets":null,"depuis_s":null,)" +
           R"("derniere_montee_il_y_a_s":null,"fin":null})",
       etat_requis()},
      {"{" + kRequis + R"(,"fichiers_a_envoyer":0,"fichiers_prets":7,"depuis_s":18446744073709551615,)" +
           R"("derniere_montee_il_y_a_s":12})",
       avec([](EtatDeLEnvoi& e) {
         e.fichiers_a_envoyer = 0;
         e.fichiers_prets = 7;
         // This is 2^64 - 1, the largest value the field can hold; the refused bodies hold the
         // next number up.
         e.depuis_s = 18446744073709551615u;
         e.derniere_montee_il_y_a_s = 12;
       })},
      {R"({"cloud_joignable":false,"intentions_a_deposer":18446744073709551615,"photos_a_envoyer":0,"mode":""})",
       avec([](EtatDeLEnvoi& e) {
         e.mode = "";
         e.photos_a_envoyer = 0;
         e.intentions_a_deposer = 18446744073709551615u;
         e.cloud_joignable = false;
       })},
      {"{" + kRequis + R"(,"fin":{"raison":"file vide"}})",
       avec([](EtatDeLEnvoi& e) { e.fin = FinDeLEnvoi{"file vide", std::nullopt}; })},
      {"{" + kRequis + R"(,"fin":{"pas_avant":"pas une date","raison":"","autre":[{}],"autre":1}})",
       avec([](EtatDeLEnvoi& e) { e.fin = FinDeLEnvoi{"", "pas une date"}; })},
      {"{" + kRequis + R"(,"fin":{"raison":"r","pas_avant":null}})",
       avec([](EtatDeLEnvoi& e) { e.fin = FinDeLEnvoi{"r", std::nullopt}; })},
      {"{" + kRequis + R"(,"inconnue":{"a":[1,{"b":null}],"c":-1.5e3},"inconnue":"x","Mode":3})", etat_requis()},
      // A key written with escapes is the key it stands for.
      {R"({"\u006dode":"fond","photos_a_envoyer":3,"intentions_a_deposer":0,"cloud_joignable":true})",
       etat_requis()},
      {R"({"mode":"a\"b\\c\u00e9","photos_a_envoyer":3,"intentions_a_deposer":0,"cloud_joignable":true})",
       avec([](EtatDeLEnvoi& e) { e.mode = "a\"b\\c\xC3\xA9"; })},
  };
  for (const auto& c : cas) {
    const auto etat = lire_le_corps_de_l_etat_de_l_envoi(c.corps);
    // ASSERT rather than EXPECT, because the next line dereferences the optional. A failure here
    // ends the test, so the later cases do not run.
    ASSERT_TRUE(etat.has_value()) << c.corps;
    EXPECT_EQ(*etat, c.attendu) << c.corps;
  }
}

TEST(EtatDeLEnvoi, corps_refuses) {
  // Leaves photos_a_envoyer out, so that avec_photos can add it exactly once. Built on kRequis,
  // each of those bodies would be refused as a duplicate key, whatever its value.
  const std::string sans_photos = R"("mode":"fond","intentions_a_deposer":0,"cloud_joignable":true)";
  const auto avec_photos = [&](const std::string& valeur) {
    return "{" + sans_photos + ",\"photos_a_envoyer\":" + valeur + "}";
  };
  const std::string refuses[] = {
      "",
      "   ",
      "null",
      "true",
      "3",
      R"("texte")",
      "[\"fond\",3,null,null,0,true,null,null,null]",
      "{}",
      "{" + sans_photos + "}",
      avec_photos("18446744073709551616"),
      avec_photos("-1"),
      avec_photos("-0"),
      avec_photos("3.0"),
      avec_photos("3e0"),
      avec_photos("3E+0"),
      avec_photos("\"3\""),
      avec_photos("true"),
      avec_photos("{}"),
      avec_photos("null"),
      avec_photos("03"),
      "{" + kRequis + R"(,"photos_a_envoyer":3})",
      "{" + kRequis + R"(,"photos_\u0061_envoyer":3})",
      "{" + kRequis + R"(,"fichiers_a_envoyer":null,"fichiers_a_envoyer":null})",
      "{" + kRequis + R"(,"fichiers_prets":-0})",
      "{" + kRequis + R"(,"depuis_s":1.5})",
      "{" + kRequis + R"(,"derniere_montee_il_y_a_s":"12"})",
      R"({"mode":null,"photos_a_envoyer":3,"intentions_a_deposer":0,"cloud_joignable":true})",
      R"({"mode":3,"photos_a_envoyer":3,"intentions_a_deposer":0,"cloud_joignable":true})",
      R"({"Mode":"fond","photos_a_envoyer":3,"intentions_a_deposer":0,"cloud_joignable":true})",
      R"({"mode":"fond","photos_a_envoyer":3,"intentions_a_deposer":0,"cloud_joignable":1})",
      R"({"mode":"fond","photos_a_envoyer":3,"intentions_a_deposer":0,"cloud_joignable":"true"})",
      R"({"mode":"fond","photos_a_envoyer":3,"intentions_a_deposer":0,"cloud_joignable":null})",
      R"({"mode":"fond","photos_a_envoyer":3,"cloud_joignable":true})",
      "{" + kRequis + R"(,"fin":{}})",
      "{" + kRequis + R"(,"fin":{"raison":null}})",
      "{" + kRequis + R"(,"fin":{"raison":3}})",
      "{" + kRequis + R"(,"fin":{"raison":"a","raison":"a"}})",
      "{" + kRequis + R"(,"fin":{"raison":"a","pas_avant":null,"pas_avant":null}})",
      "{" + kRequis + R"(,"fin":{"raison":"a","pas_avant":3}})",
      "{" + kRequis + R"(,"fin":"fini"})",
      "{" + kRequis + R"(,"fin":[]})",
      "{" + kRequis + "} {}",
      "{" + kRequis + "},",
      "{" + kRequis + "} x",
      "{" + kRequis + ",}",
      "{" + kRequis + R"(,"inconnue":[1,]})",
      "{" + kRequis + R"(,"inconnue":{a:1}})",
      "{" + kRequis + R"(,"inconnue":"\q"})",
      "{" + kRequis + ",\"inconnue\":\"\t\"}",
      "{" + kRequis + "} /* fin */",
      "\xEF\xBB\xBF{" + kRequis + "}",
  };
  for (const auto& corps : refuses) EXPECT_FALSE(lire_le_corps_de_l_etat_de_l_envoi(corps).has_value()) << corps;
}

TEST(EtatDeLEnvoi, echange_avec_le_moteur) {
  {
    ServeurScripte serveur({.reponse = reponse_http("{" + kRequis + "}")});
    EXPECT_EQ(lire_l_etat_de_l_envoi(2s, adresse_de(serveur)), etat_requis());
    const auto requetes = serveur.requetes();
    ASSERT_EQ(requetes.size(), 1u);
    EXPECT_EQ(requetes[0], "GET /api/v1/system/envoi HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    // 35 bytes of request line, 17 of Host, 19 of Connection and 2 for the blank line, each line
    // counted with its CR LF.
    EXPECT_EQ(requetes[0].size(), 73u);
  }
  // Only status 200 gives a record, whatever the body.
  for (const char* statut : {"204 No Content", "500 Internal Server Error", "201 Created", "301 Moved"}) {
    ServeurScripte serveur({.reponse = reponse_http("{" + kRequis + "}", statut)});
    EXPECT_FALSE(lire_l_etat_de_l_envoi(2s, adresse_de(serveur)).has_value()) << statut;
  }
  // Chunked coding is not decoded: its size lines stay in the body.
  {
    // The body is 84 bytes long, so the chunk starts with the hexadecimal size 54. Left undecoded,
    // the text begins with "54" and a line break before the brace, which is not a JSON object.
    const std::string corps = "{" + kRequis + "}";
    std::ostringstream taille;
    taille << std::hex << corps.size();
    ServeurScripte serveur({.reponse = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + taille.str() +
                                       "\r\n" + corps + "\r\n0\r\n\r\n"});
    EXPECT_FALSE(lire_l_etat_de_l_envoi(2s, adresse_de(serveur)).has_value());
  }
  // A head whose lines end in a bare line feed has no blank line.
  {
    // The head is searched for its end at CR LF CR LF. This reply never contains that sequence, so
    // its correct body is never reached.
    ServeurScripte serveur({.reponse = "HTTP/1.1 200 OK\nContent-Type: application/json\n\n{" + kRequis + "}"});
    EXPECT_FALSE(lire_l_etat_de_l_envoi(2s, adresse_de(serveur)).has_value());
  }
  // An invalid UTF-8 sequence arrives replaced, and the record is read.
  {
    // The byte FF cannot occur in UTF-8. It becomes U+FFFD, whose encoding is the EF BF BD
    // expected below, and the rest of the string stays as it was.
    ServeurScripte serveur({.reponse = reponse_http(
        "{\"mode\":\"f\xFFnd\",\"photos_a_envoyer\":3,\"intentions_a_deposer\":0,\"cloud_joignable\":true}")});
    const auto etat = lire_l_etat_de_l_envoi(2s, adresse_de(serveur));
    ASSERT_TRUE(etat.has_value());
    EXPECT_EQ(etat->mode, "f\xEF\xBF\xBDnd");
  }
  // Nobody listening.
  EXPECT_FALSE(lire_l_etat_de_l_envoi(500ms, {"127.0.0.1", test::port_libre()}).has_value());
}

TEST(EtatDeLEnvoi, moteur_qui_garde_la_connexion_ouverte) {
  // The full reply is sent with its Content-Length, but the server then holds the connection for 3
  // s. The reader waits for the close, so its 200 ms run out and the result is empty even though
  // the body was complete.
  ServeurScripte serveur({.reponse = reponse_http("{" + kRequis + "}"), .garder_ouvert = 3s});
  const auto debut = std::chrono::steady_clock::now();
  EXPECT_FALSE(lire_l_etat_de_l_envoi(200ms, adresse_de(serveur)).has_value());
  // A wide margin over the 200 ms limit, so that a busy machine does not fail the test.
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 5s);
}

TEST(EtatDeLEnvoi, texte_de_diagnostic) {
  EXPECT_EQ(texte_de_diagnostic(std::optional<EtatDeLEnvoi>()), "None");
  EtatDeLEnvoi etat = etat_requis();
  // The NUL is added through a counted string because a literal converted to std::string stops at
  // its first NUL. The accented letter must come out unchanged, whereas control characters and
  // U+2028, a line separator, are escaped by code point; the single quote needs no escape.
  etat.mode = "a\"b\nc\\d'\t\r" + std::string(1, '\0') + "\x01\x7F\xC3\xA9\xE2\x80\xA8";
  etat.fichiers_a_envoyer = 0;
  etat.depuis_s = 18446744073709551615u;
  EXPECT_EQ(texte_de_diagnostic(std::optional(etat)),
            "Some(EtatDeLEnvoi { mode: \"a\\\"b\\nc\\\\d'\\t\\r\\0\\u{1}\\u{7f}\xC3\xA9\\u{2028}\", photos_a_envoyer: 3, "
            "fichiers_a_envoyer: Some(0), fichiers_prets: None, intentions_a_deposer: 0, cloud_joignable: true, "
            "depuis_s: Some(18446744073709551615), derniere_montee_il_y_a_s: None, fin: None })");
  etat = etat_requis();
  etat.fin = FinDeLEnvoi{"file vide", "2025-03-02T00:00:00Z"};
  // Passed without an optional around it, the record is printed without the outer Some(...), hence
  // an ending with a brace and no last parenthesis.
  EXPECT_TRUE(texte_de_diagnostic(etat).ends_with(
      ", fin: Some(FinDeLEnvoi { raison: \"file vide\", pas_avant: Some(\"2025-03-02T00:00:00Z\") }) }"));
  EXPECT_EQ(texte_de_diagnostic(FinDeLEnvoi{"r", std::nullopt}), "FinDeLEnvoi { raison: \"r\", pas_avant: None }");
}
