/*
 * Checks how the installer's answer about location, left in a text file, is carried into the
 * engine's preferences at startup. Most tests write that file in a temporary folder, start a small
 * HTTP engine on loopback, and call appliquer_la_reponse_de_l_installeur with a token and an
 * address. They then compare the requests received, the fate of the file and the journal messages.
 * The file may go once the answer is stored, useless or unreadable as an answer; it must stay
 * whenever a later start could still apply it.
 */
#include "services/localisation_installeur.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outils.h"
#include "plateforme/journal.h"

namespace li = pelmorane::localisation_installeur;
using pelmorane::backend::AdresseDuMoteur;
using pelmorane::test::DossierTemporaire;
using pelmorane::test::ecrire_le_fichier;
using R = li::ReponseDeLInstalleur;

namespace {

// A loopback engine that keeps the preference and answers GET and PUT of the
// preferences like the engine: 200 with every preference as JSON.
class MoteurDesPreferences {
 public:
  // The port stays zero in the bind, so the kernel picks a free one and getsockname reads it back.
  // The socket listens before the thread starts, so a client that connects at once waits in the
  // queue instead of being refused.
  explicit MoteurDesPreferences(std::string preference) : preference_(std::move(preference)) {
    ecoute_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(ecoute_, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse);
    ::listen(ecoute_, 16);
    socklen_t longueur = sizeof adresse;
    ::getsockname(ecoute_, reinterpret_cast<sockaddr*>(&adresse), &longueur);
    port_ = ntohs(adresse.sin_port);
    fil_ = std::thread([this] { servir(); });
  }
  // The order matters: the thread sees the flag after its current 20 ms poll at the latest if
  // idle, and the socket is closed only once nothing uses it.
  ~MoteurDesPreferences() {
    arret_ = true;
    fil_.join();
    ::close(ecoute_);
  }

  AdresseDuMoteur adresse() const { return {"127.0.0.1", port_}; }
  // Returns a copy made under the lock, since the engine's thread may append at the same time.
  std::vector<std::string> requetes() const {
    std::lock_guard verrou(mutex_);
    return requetes_;
  }
  std::string preference() const {
    std::lock_guard verrou(mutex_);
    return preference_;
  }
  // The PUT is answered with this status and the preferences unchanged.
  int statut_du_put = 200;
  // The PUT is answered 200 without storing the value.
  bool oublier_le_put = false;

 private:
  // Serves one client at a time and one request per connection, which fits the "Connection: close"
  // it answers with.
  void servir() {
    while (!arret_) {
      pollfd p{ecoute_, POLLIN, 0};
      // The timeout lets the loop look at the stop flag again even when no client comes.
      if (::poll(&p, 1, 20) <= 0) continue;
      const int client = ::accept4(ecoute_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string requete;
      char tampon[4096];
      // The total length is unknown until the blank line after the headers has arrived; until then
      // the loop keeps reading.
      std::size_t attendu = std::string::npos;
      while (requete.size() < attendu) {
        const ssize_t n = ::recv(client, tampon, sizeof tampon, 0);
        // A client that closes early ends the read, and what was received is still recorded and
        // answered.
        if (n <= 0) break;
        requete.append(tampon, static_cast<std::size_t>(n));
        const auto fin = requete.find("\r\n\r\n");
        if (fin != std::string::npos && attendu == std::string::npos) {
          const auto longueur = requete.find("Content-Length: ");
          // The 4 is the blank line's "\r\n\r\n" and the 16 is the length of "Content-Length: ". A
          // PUT with the 33-byte body for "oui" is complete at fin + 4 + 33. A GET has no such
          // header, so find gives npos, which is not below fin, and the request ends at fin + 4.
          attendu = fin + 4 + (longueur < fin ? std::stoul(requete.substr(longueur + 16)) : 0);
        }
      }
      const std::string reponse = repondre(requete);
      ::send(client, reponse.data(), reponse.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }

  std::string repondre(const std::string& requete) {
    std::lock_guard verrou(mutex_);
    // Recorded before the answer is sent, so a caller that has its answer is certain to find its
    // request in the list.
    requetes_.push_back(requete);
    int statut = 200;
    if (requete.starts_with("PUT ")) {
      if (statut_du_put != 200) {
        statut = statut_du_put;
      } else if (!oublier_le_put) {
        const auto corps = requete.substr(requete.find("\r\n\r\n") + 4);
        // Looking for "true" is enough here, because the bodies the tests expect hold a single
        // boolean.
        preference_ = corps.find("true") != std::string::npos ? "true" : "false";
      }
    }
    std::string corps = R"({"langue":"fr")";
    // The preference is pasted in as raw JSON: null gives "localisation_de_la_borne":null, and a
    // string must bring its own quotes. An empty one leaves the key out.
    if (!preference_.empty()) corps += R"(,"localisation_de_la_borne":)" + preference_;
    corps += "}";
    return "HTTP/1.1 " + std::to_string(statut) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(corps.size()) + "\r\nConnection: close\r\n\r\n" + corps;
  }

  int ecoute_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> arret_{false};
  mutable std::mutex mutex_;
  std::string preference_;
  std::vector<std::string> requetes_;
  std::thread fil_;
};

const std::string kJeton = "0123456789abcdef0123456789abcdef";
// Requests are compared byte for byte, so the order and spelling of the headers are part of the
// check. The token appears in neither expected request.
const std::string kGet = "GET /api/v1/settings/preferences HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

std::string put(const std::string& corps) {
  return "PUT /api/v1/settings/preferences HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
         "Content-Length: " +
         std::to_string(corps.size()) + "\r\nConnection: close\r\n\r\n" + corps;
}

}  // namespace

TEST(LocalisationInstalleur, classement_du_contenu) {
  // Byte order marks are dropped at the very start, even two of them, then Unicode spaces are
  // trimmed at both ends and ASCII case is ignored. A mark after a space, full-width letters,
  // invalid UTF-8 or a second word make the answer unreadable rather than guessed.
  const std::pair<std::string, R> cas[] = {
      {"oui", R::Autoriser},
      {"non", R::Refuser},
      {"\xEF\xBB\xBF OUI\n", R::Autoriser},
      {"\xEF\xBB\xBF\xEF\xBB\xBFNon\r\n", R::Refuser},
      {" \t oUi \xC2\xA0\n", R::Autoriser},
      {"\xE2\x80\x83non\xE3\x80\x80", R::Refuser},
      {"peut-etre", R::ContenuIllisible},
      {"", R::ContenuIllisible},
      {"\xEF\xBB\xBF", R::ContenuIllisible},
      {"ouii", R::ContenuIllisible},
      {"o ui", R::ContenuIllisible},
      {" \xEF\xBB\xBFoui", R::ContenuIllisible},
      {"\xEF\xBC\xAF\xEF\xBC\xB5\xEF\xBC\xA9", R::ContenuIllisible},
      {"oui\xFF", R::ContenuIllisible},
      {"non\nnon", R::ContenuIllisible},
  };
  for (const auto& [contenu, attendu] : cas) EXPECT_EQ(li::classer_la_reponse(contenu), attendu) << contenu;
}

TEST(LocalisationInstalleur, reponse_ecrite_quand_le_reglage_est_vide_puis_fichier_efface) {
  for (const auto& [contenu, corps, mot] :
       {std::tuple{"\xEF\xBB\xBF OUI\n", R"({"localisation_de_la_borne":true})", "oui"},
        std::tuple{"non", R"({"localisation_de_la_borne":false})", "non"}}) {
    DossierTemporaire donnees;
    const auto fichier = li::chemin_de_la_reponse_de_l_installeur(donnees.chemin());
    EXPECT_EQ(fichier, donnees / "localisation_installeur.txt");
    ecrire_le_fichier(fichier, contenu);
    // null means nobody has chosen yet, the one state in which the answer may be written.
    MoteurDesPreferences moteur("null");
    pelmorane::journal::CaptureInstallee capture;

    li::appliquer_la_reponse_de_l_installeur(donnees.chemin(), kJeton, moteur.adresse());

    // One read, then one write, with no second read to confirm.
    EXPECT_EQ(moteur.requetes(), (std::vector<std::string>{kGet, put(corps)}));
    EXPECT_FALSE(std::filesystem::exists(fichier));
    EXPECT_EQ(capture->messages(),
              std::vector<std::string>{std::string("[localisation] reponse de l'installeur ecrite dans les reglages du poste : ") + mot});
    EXPECT_FALSE(capture->contient(kJeton));
    EXPECT_EQ(capture->enregistrements()[0].cible, "vantor_app_lib::localisation_installeur");
  }
}

TEST(LocalisationInstalleur, reglage_deja_choisi_jamais_ecrase) {
  DossierTemporaire donnees;
  const auto fichier = li::chemin_de_la_reponse_de_l_installeur(donnees.chemin());
  ecrire_le_fichier(fichier, "\xEF\xBB\xBF OUI\n");
  MoteurDesPreferences moteur("false");
  pelmorane::journal::CaptureInstallee capture;

  li::appliquer_la_reponse_de_l_installeur(donnees.chemin(), kJeton, moteur.adresse());

  // No PUT follows the GET: a choice already made, even the opposite one, wins over the
  // installer's answer.
  EXPECT_EQ(moteur.requetes(), std::vector<std::string>{kGet});
  EXPECT_EQ(moteur.preference(), "false");
  EXPECT_FALSE(std::filesystem::exists(fichier));
  EXPECT_TRUE(capture->contient("[localisation] reglage du poste deja choisi : la reponse de l'installeur est effacee"));
}

TEST(LocalisationInstalleur, issues_sans_ecriture) {
  const std::string garde = "[localisation] reponse de l'installeur pas encore appliquee (moteur ou fichier injoignable) : gardee";
  const std::string adopte =
      "[localisation] moteur reutilise ou de developpement : la reponse de l'installeur attend le prochain demarrage";
  const std::string non_ecrit =
      "[localisation] le moteur n'a pas ecrit la reponse de l'installeur : elle est gardee pour le prochain demarrage";
  struct Cas {
    std::string nom;
    std::optional<std::string> contenu;  // nothing: no file; "/": a folder in its place
    std::string preference;              // "": the engine does not answer; "-": key missing
    std::optional<std::string> jeton;
    int statut_du_put = 200;
    bool oublier_le_put = false;
    std::size_t requetes;
    bool fichier_garde;
    std::vector<std::string> messages;
  };
  // The rows also fix the order of the checks. Without a token even an unreadable answer is kept,
  // so the token is looked at before the content. An unreadable answer is erased with no request,
  // so it is classified before the engine is asked. "PUT sans effet" gets status 200 and makes
  // just two requests, so the failure has to be noticed in the PUT's own answer.
  const Cas cas[] = {
      {"pas de fichier", std::nullopt, "null", kJeton, 200, false, 0, false, {}},
      {"contenu illisible", "peut-etre", "null", kJeton, 200, false, 0, false,
       {"[localisation] reponse de l'installeur illisible : effacee, la question de l'ecran admin reste"}},
      {"moteur adopte", "peut-etre", "null", std::nullopt, 200, false, 0, true, {adopte}},
      {"moteur adopte, reponse valable", "oui", "null", std::nullopt, 200, false, 0, true, {adopte}},
      {"fichier illisible", "/", "null", kJeton, 200, false, 0, true, {garde}},
      {"moteur injoignable", "oui", "", kJeton, 200, false, 0, true, {garde}},
      {"preferences sans la cle", "oui", "-", kJeton, 200, false, 1, true, {garde}},
      {"reglage d'un autre type", "oui", "\"oui\"", kJeton, 200, false, 1, true, {garde}},
      {"PUT en 500", "oui", "null", kJeton, 500, false, 2, true, {non_ecrit}},
      {"PUT sans effet", "non", "null", kJeton, 200, true, 2, true, {non_ecrit}},
  };
  for (const auto& c : cas) {
    DossierTemporaire donnees;
    const auto fichier = li::chemin_de_la_reponse_de_l_installeur(donnees.chemin());
    // A folder at that path exists but cannot be read as a file, which is treated like a passing
    // failure: nothing is erased.
    if (c.contenu == "/") {
      std::filesystem::create_directories(fichier);
    } else if (c.contenu) {
      ecrire_le_fichier(fichier, *c.contenu);
    }
    // The engine runs in every case, so its request count can be checked even when the call is
    // given another address. "-" becomes the empty preference, which omits the key.
    MoteurDesPreferences moteur(c.preference == "-" ? "" : c.preference);
    // Set before the call below, because the engine's thread reads them when a PUT arrives.
    moteur.statut_du_put = c.statut_du_put;
    moteur.oublier_le_put = c.oublier_le_put;
    const AdresseDuMoteur adresse =
        c.preference.empty() ? AdresseDuMoteur{"127.0.0.1", pelmorane::test::port_libre()} : moteur.adresse();
    pelmorane::journal::CaptureInstallee capture;

    li::appliquer_la_reponse_de_l_installeur(donnees.chemin(), c.jeton, adresse);

    EXPECT_EQ(moteur.requetes().size(), c.requetes) << c.nom;
    EXPECT_EQ(std::filesystem::exists(fichier), c.fichier_garde) << c.nom;
    EXPECT_EQ(capture->messages(), c.messages) << c.nom;
    // A kept answer must be unchanged, since the next start reads it again. Rows with no file or
    // with a folder have no text to compare.
    if (c.fichier_garde && c.contenu && c.contenu != "/") {
      EXPECT_EQ(pelmorane::test::lire_le_fichier(fichier), *c.contenu) << c.nom;
    }
  }
}

TEST(LocalisationInstalleur, effacement) {
  DossierTemporaire donnees;
  pelmorane::journal::CaptureInstallee capture;
  // A file that is already gone is the wanted result, so nothing is logged.
  li::effacer_la_reponse_de_l_installeur(donnees / "absent.txt");
  EXPECT_TRUE(capture->messages().empty());
  // The folder is empty, so std::filesystem::remove would delete it; the warning expected below
  // means only a file may be erased here.
  std::filesystem::create_directories(donnees / "dossier");
  li::effacer_la_reponse_de_l_installeur(donnees / "dossier");
  ASSERT_EQ(capture->messages().size(), 1u);
  EXPECT_TRUE(capture->messages()[0].starts_with("[localisation] fichier de l'installeur impossible a effacer ("));
  EXPECT_TRUE(capture->messages()[0].ends_with(") : retente au prochain demarrage"));
  EXPECT_EQ(capture->enregistrements()[0].niveau, pelmorane::journal::Niveau::Avertissement);
}
