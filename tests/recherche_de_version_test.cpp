/*
 * Runs two lookups against scripted answers: the automatic-update preference, read over HTTP from
 * a local server, and the search for a newer version, made through a substitute update service.
 * Both keep "no" apart from "cannot tell": the preference is true, false or empty, and the search
 * reports whether an answer came separately from whether an update was offered. The cases sit in
 * tables, and each one gets its own server or service, so no recorded request or delay carries
 * over to the next.
 */
#include "maj_en_fond/recherche_de_version.h"

#include <gtest/gtest.h>

#include "outils.h"
#include "plateforme/journal.h"
#include "serveur_scripte.h"

namespace pelmorane::maj_en_fond {
namespace {

using namespace std::chrono_literals;
namespace mj = mise_a_jour;

// Builds a complete raw reply. The length is counted in bytes from the body, so "{}" is announced
// as 2, and the reason phrase is a mere filler.
std::string reponse(int statut, const std::string& corps) {
  return "HTTP/1.1 " + std::to_string(statut) + " X\r\nContent-Length: " + std::to_string(corps.size()) +
         "\r\nConnection: close\r\n\r\n" + corps;
}

// With status 200, only a JSON true in the expected place gives true; any other body, even one
// that is not JSON, gives false. Another status or an unfinished header gives no value.
TEST(PreferenceDeMajAuto, reponses_du_moteur) {
  // Also sent with 404 and 500, to show that the status is judged before the body.
  const std::string actif = R"({"mises_a_jour_automatiques": {"actif": true}})";
  struct Cas {
    std::string nom;
    std::string reponse;
    std::optional<bool> attendu;
  };
  const std::vector<Cas> cas{
      {"actif", reponse(200, actif), true},
      {"actif, blancs et fin de ligne", reponse(200, " \t\r\n" + actif + "\r\n"), true},
      {"inactif", reponse(200, R"({"mises_a_jour_automatiques": {"actif": false}, "autre": 1})"), false},
      {"404 qui dirait actif", reponse(404, actif), std::nullopt},
      {"500 qui dirait actif", reponse(500, actif), std::nullopt},
      {"objet vide", reponse(200, "{}"), false},
      {"null", reponse(200, "null"), false},
      {"tableau", reponse(200, "[" + actif + "]"), false},
      {"booléen à la place de l'objet", reponse(200, R"({"mises_a_jour_automatiques": true})"), false},
      {"actif en texte", reponse(200, R"({"mises_a_jour_automatiques": {"actif": "true"}})"), false},
      {"actif en nombre", reponse(200, R"({"mises_a_jour_automatiques": {"actif": 1}})"), false},
      {"actif à null", reponse(200, R"({"mises_a_jour_automatiques": {"actif": null}})"), false},
      {"pas du JSON", reponse(200, "actif"), false},
      {"texte après le JSON", reponse(200, actif + " x"), false},
      {"réponse sans fin d'en-tête", "HTTP/1.1 200 OK\r\n", std::nullopt},
  };
  for (const auto& c : cas) {
    test::ServeurScripte serveur({c.reponse});
    EXPECT_EQ(lire_la_preference_de_maj_auto({"127.0.0.1", serveur.port()}, 2s), c.attendu) << c.nom;
    const auto requetes = serveur.requetes();
    // Stops here on an empty list, since front() would be undefined on it.
    ASSERT_FALSE(requetes.empty()) << c.nom;
    // The request is compared whole, so an added header or a changed order fails every case.
    EXPECT_EQ(requetes.front(),
              "GET /api/v1/settings/preferences HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  }
}

// Two ways of getting no answer: a port where nothing listens, and a server that stays silent
// longer than the caller's limit.
TEST(PreferenceDeMajAuto, moteur_absent_ou_muet) {
  EXPECT_EQ(lire_la_preference_de_maj_auto({"127.0.0.1", test::port_libre()}, 2s), std::nullopt);
  test::Script muet;
  muet.attente = 3s;
  test::ServeurScripte serveur(muet);
  const auto debut = std::chrono::steady_clock::now();
  EXPECT_EQ(lire_la_preference_de_maj_auto({"127.0.0.1", serveur.port()}, 300ms), std::nullopt);
  // The limit is 300 ms and the server waits 3 s. A bound of 2.5 s leaves room for a slow machine
  // yet still fails if the reader waits for the server.
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 2500ms);
}

// A stand-in for the update facility: one scripted answer to every check.
class ServiceScripte : public mj::ServiceDeMiseAJour {
 public:
  explicit ServiceScripte(mj::ResultatDeMiseAJour<std::optional<mj::DescriptionDeMiseAJour>> reponse)
      : reponse_(std::move(reponse)) {}
  mj::ResultatDeMiseAJour<std::optional<mj::DescriptionDeMiseAJour>> verifier(std::chrono::seconds delai) override {
    // Kept so the test can see both how often the check was made and with which time limit.
    delais.push_back(delai);
    return reponse_;
  }
  mj::ResultatDeMiseAJour<std::vector<std::uint8_t>> telecharger(const mj::DescriptionDeMiseAJour&, mj::Progression,
                                                                 mj::DemandeDArret) override {
    // A search has no need to download or install, so both operations just fail.
    return std::unexpected(mj::ErreurDeMiseAJour{mj::ErreurDeMiseAJour::Genre::Echec, "pas ici"});
  }
  mj::ResultatDeMiseAJour<void> installer(const mj::DescriptionDeMiseAJour&, std::span<const std::uint8_t>) override {
    return std::unexpected(mj::ErreurDeMiseAJour{mj::ErreurDeMiseAJour::Genre::Echec, "pas ici"});
  }
  nlohmann::json reglages_des_facilites() const override { return nlohmann::json::object(); }
  std::vector<std::chrono::seconds> delais;

 private:
  mj::ResultatDeMiseAJour<std::optional<mj::DescriptionDeMiseAJour>> reponse_;
};

TEST(RechercheDeVersion, trois_issues) {
  using Genre = mj::ErreurDeMiseAJour::Genre;
  mj::DescriptionDeMiseAJour offerte;
  offerte.version = "0.9.7";
  struct Cas {
    std::string nom;
    mj::ResultatDeMiseAJour<std::optional<mj::DescriptionDeMiseAJour>> reponse;
    std::optional<std::string> version;
    // Tells "nothing newer" from "check failed", which both leave the version empty.
    bool a_repondu;
    // Empty means that nothing at all may be logged.
    std::optional<std::string> journal;
  };
  // In the second case std::nullopt is a successful answer holding no update; the failures are the
  // std::unexpected ones. Of those, a check that could not be prepared stays silent, while one
  // that failed is logged with its cause.
  const std::vector<Cas> cas{
      {"mise à jour offerte", offerte, "0.9.7", true, std::nullopt},
      {"rien de plus récent", std::nullopt, std::nullopt, true, std::nullopt},
      {"vérification impossible à préparer", std::unexpected(mj::ErreurDeMiseAJour{Genre::Preparation, "sans adresse"}),
       std::nullopt, false, std::nullopt},
      {"vérification en échec", std::unexpected(mj::ErreurDeMiseAJour{Genre::Echec, "délai dépassé"}), std::nullopt,
       false, "[maj-auto] recherche impossible (délai dépassé)"},
  };
  for (const auto& c : cas) {
    ServiceScripte service(c.reponse);
    journal::CaptureInstallee capture;
    const auto recherche = chercher_la_derniere_version(service, 10s);
    // A list of exactly one delay proves a single check, with the limit passed on unchanged.
    EXPECT_EQ(service.delais, std::vector<std::chrono::seconds>{10s}) << c.nom;
    EXPECT_EQ(recherche.cloud_a_repondu, c.a_repondu) << c.nom;
    EXPECT_EQ(recherche.mise_a_jour_offerte ? std::optional(recherche.mise_a_jour_offerte->version) : std::nullopt,
              c.version)
        << c.nom;
    if (c.journal) {
      EXPECT_EQ(capture->messages(), std::vector<std::string>{*c.journal}) << c.nom;
    } else {
      EXPECT_TRUE(capture->messages().empty()) << c.nom;
    }
  }
}

}  // namespace
}  // namespace pelmorane::maj_en_fond
