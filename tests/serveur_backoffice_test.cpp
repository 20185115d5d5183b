/*
 * Tests the local web server that hands out the back-office pages, at three levels: real sockets
 * against a running server, the reply function alone with a fake file reader, and the start-up
 * helper that reports to a stream. The socket tests go through echanger, which sends raw bytes,
 * and analyser, which cuts the answer into replies. The last part runs the server in a separate
 * process, starves it of file descriptors and watches its processor time, sockets and logs from
 * outside.
 */
#include "services/backoffice/serveur_backoffice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "services/backoffice/demarrage_du_backoffice.h"
#include "services/backoffice/reponse_backoffice.h"
#include "attente.h"
#include "outils.h"
#include "processus_aide.h"

namespace bo = pelmorane::backoffice;
using pelmorane::test::DossierTemporaire;
using pelmorane::test::ecrire_le_fichier;

namespace {

constexpr const char* kIndex = "<!doctype html><p>accueil</p>";
constexpr const char* kNoStore = "no-store";
constexpr const char* kUnAn = "public, max-age=31536000, immutable";

struct ReponseLue {
  int statut = 0;
  // Kept as a list in arrival order, because the tests compare field names together with their
  // order.
  std::vector<std::pair<std::string, std::string>> champs;
  std::string corps;

  std::optional<std::string> champ(const std::string& nom) const {
    // The first field of that name wins, and the name must match to the letter case; nullopt tells
    // a missing field from an empty one.
    for (const auto& [n, v] : champs)
      if (n == nom) return v;
    return std::nullopt;
  }
  // The reply's own fields, without the server's usual protocol fields.
  std::vector<std::string> noms_propres() const {
    std::vector<std::string> noms;
    for (const auto& [n, v] : champs)
      if (n != "Date" && n != "Server" && n != "Content-Length" && n != "Connection") noms.push_back(n);
    return noms;
  }
};

// Sends raw bytes and reads until the server closes (5 s at most).
std::string echanger(std::uint16_t port, const std::string& octets) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The limit applies to each recv, so a server that neither answers nor closes does not hang the
  // test.
  timeval delai{5, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &delai, sizeof delai);
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  adresse.sin_port = htons(port);
  std::string lu;
  // A refused connection skips the exchange and leaves the result empty, which the shutdown test
  // relies on.
  if (::connect(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) == 0) {
    ::send(s, octets.data(), octets.size(), MSG_NOSIGNAL);
    char tampon[65536];
    for (;;) {
      const ssize_t n = ::recv(s, tampon, sizeof tampon, 0);
      // Zero means the server closed; a negative value is a time-out or an error. Both end the
      // reading and keep what came before.
      if (n <= 0) break;
      lu.append(tampon, static_cast<std::size_t>(n));
    }
  }
  ::close(s);
  return lu;
}

// Reads the replies one after the other; `sans_corps` for the answer to a HEAD.
std::vector<ReponseLue> analyser(std::string brut, std::vector<bool> sans_corps = {}) {
  std::vector<ReponseLue> reponses;
  while (!brut.empty()) {
    const auto fin_entete = brut.find("\r\n\r\n");
    // A head without its blank line is left out, so a cut answer shows up as a missing reply.
    if (fin_entete == std::string::npos) break;
    ReponseLue r;
    std::istringstream lignes(brut.substr(0, fin_entete));
    std::string ligne;
    std::getline(lignes, ligne);
    // In HTTP/1.1 200 OK the code starts at offset 9, after the eight characters of the version
    // and a space.
    r.statut = std::stoi(ligne.substr(9, 3));
    while (std::getline(lignes, ligne)) {
      // getline cuts at the line feed and leaves the carriage return, which would otherwise end up
      // in the field's value.
      if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
      const auto deux_points = ligne.find(':');
      r.champs.emplace_back(ligne.substr(0, deux_points), ligne.substr(deux_points + 2));
    }
    std::size_t longueur = 0;
    // The position in the list matches the order of the requests. A HEAD reply announces a length
    // but carries no body, and using that length would swallow the start of the next reply.
    const bool tete = reponses.size() < sans_corps.size() && sans_corps[reponses.size()];
    if (auto l = r.champ("Content-Length"); l && !tete) longueur = std::stoul(*l);
    r.corps = brut.substr(fin_entete + 4, longueur);
    brut.erase(0, fin_entete + 4 + longueur);
    reponses.push_back(std::move(r));
  }
  return reponses;
}

ReponseLue demander(std::uint16_t port, const std::string& methode, const std::string& cible) {
  // Connection: close makes the server end the exchange, so echanger returns without waiting for
  // its time-out. No reply at all gives status 0.
  const auto reponses =
      analyser(echanger(port, methode + " " + cible + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"));
  return reponses.empty() ? ReponseLue{} : reponses.front();
}

// Starts a real server on a local port, over a folder filled for the tests below. The served
// folder sits one level below the temporary root, which leaves room for a file outside it.
class ServeurBackoffice : public ::testing::Test {
 protected:
  void SetUp() override {
    ecrire_le_fichier(dossier_ / "index.html", kIndex);
    ecrire_le_fichier(dossier_ / "assets/app.JS", "console.log(1);");
    ecrire_le_fichier(dossier_ / "assets/style.css", "p{}");
    ecrire_le_fichier(dossier_ / "page.htm", "<p>htm</p>");
    ecrire_le_fichier(dossier_ / "LICENSE", "licence");
    // The explicit length keeps the zero byte and what follows it; built from the literal alone,
    // the string would stop there.
    ecrire_le_fichier(dossier_ / "fontes/a.woff2", std::string("wOF2\0\1", 6));
    ecrire_le_fichier(dossier_ / "img/logo.png", std::string("\x89PNG\r\n\x1a\n\0", 9));
    ecrire_le_fichier(dossier_ / "a/b.js", "b");
    ecrire_le_fichier(dossier_ / "%2e%2e/y", "litteral");
    // Lies beside the served folder, as the target that ../ paths try to reach.
    ecrire_le_fichier(racine_ / "secret.txt", "SECRET");
    auto ecoute = bo::lier_le_serveur_backoffice();
    ASSERT_TRUE(ecoute) << ecoute.error();
    ASSERT_NE(ecoute->port(), 0);
    EXPECT_EQ(ecoute->adresse(), "127.0.0.1:" + std::to_string(ecoute->port()));
    auto serveur = bo::lancer_le_serveur_backoffice(std::move(*ecoute), dossier_, {.nombre_de_fils = 2});
    ASSERT_TRUE(serveur) << serveur.error();
    serveur_.emplace(std::move(*serveur));
    port_ = serveur_->port();
  }

  // Declared first because dossier_ is built from it, and because members are destroyed in reverse
  // order: the server goes before its folder does.
  DossierTemporaire racine_;
  std::filesystem::path dossier_ = racine_ / "backoffice-dist";
  std::optional<bo::ServeurBackoffice> serveur_;
  std::uint16_t port_ = 0;
};

}  // namespace

TEST_F(ServeurBackoffice, api_redirigee_vers_le_moteur_avec_la_requete_pour_toute_methode) {
  // A 307 makes the client repeat the request with the same method and body, which is why POST or
  // PATCH can be redirected too.
  for (const char* methode : {"GET", "POST", "PUT", "DELETE", "PATCH", "OPTIONS", "HEAD"}) {
    const auto r = demander(port_, methode, "/api/v1/settings/preferences?x=1&y=%20#f");
    EXPECT_EQ(r.statut, 307) << methode;
    // The target is copied after the engine's origin as received, with its query, the undecoded
    // %20 and even the fragment.
    EXPECT_EQ(r.champ("Location"), "http://127.0.0.1:17420/api/v1/settings/preferences?x=1&y=%20#f") << methode;
    EXPECT_EQ(r.noms_propres(), (std::vector<std::string>{"Location", "Access-Control-Allow-Origin"}));
    EXPECT_EQ(r.champ("Access-Control-Allow-Origin"), "*");
    EXPECT_TRUE(r.corps.empty());
  }
  // Byte for byte, case-sensitive, and five bytes at least.
  for (const char* cible : {"/api", "/API/x", "/apix", "/Api/v1", "//api/x"}) {
    // The prefix is the five bytes /api/, so /api alone misses it and gets the index like an
    // unknown page.
    const auto r = demander(port_, "GET", cible);
    EXPECT_EQ(r.statut, 200) << cible;
    EXPECT_EQ(r.corps, kIndex) << cible;
    EXPECT_FALSE(r.champ("Location")) << cible;
  }
}

TEST_F(ServeurBackoffice, preliminaire_cors) {
  // Outside /api/ the server answers OPTIONS itself with 204; under it, the redirect of the test
  // above comes first.
  const auto r = demander(port_, "OPTIONS", "/dashboard");
  EXPECT_EQ(r.statut, 204);
  EXPECT_EQ(r.noms_propres(), (std::vector<std::string>{"Access-Control-Allow-Origin", "Access-Control-Allow-Methods",
                                                        "Access-Control-Allow-Headers"}));
  EXPECT_EQ(r.champ("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(r.champ("Access-Control-Allow-Methods"), "GET, POST, PUT, DELETE, PATCH, OPTIONS");
  EXPECT_EQ(r.champ("Access-Control-Allow-Headers"), "Content-Type, Accept, Authorization");
  EXPECT_FALSE(r.champ("Content-Length"));
  EXPECT_TRUE(r.corps.empty());
}

TEST_F(ServeurBackoffice, fichiers_types_et_cache) {
  struct Cas {
    std::string methode, cible, type, cache, corps;
  };
  // The index is sent with no-store wherever it stands in, also under its own name; the other
  // files may be cached for a year. The query is cut off before the file is looked up, and the
  // extension is compared without regard to case, so app.JS is typed as a script.
  const Cas cas[] = {
      {"GET", "/", "text/html", kNoStore, kIndex},
      {"GET", "/?tab=2", "text/html", kNoStore, kIndex},
      {"GET", "/index.html", "text/html", kNoStore, kIndex},
      {"GET", "/backoffice/dashboard", "text/html", kNoStore, kIndex},
      {"GET", "/backoffice/event/ui?eventId=4&access=client", "text/html", kNoStore, kIndex},
      {"GET", "/assets/app.JS", "text/javascript", kUnAn, "console.log(1);"},
      {"GET", "/assets/style.css?v=2", "text/css", kUnAn, "p{}"},
      {"GET", "/page.htm", "text/html", kUnAn, "<p>htm</p>"},
      {"GET", "/LICENSE", "application/octet-stream", kUnAn, "licence"},
      {"GET", "/fontes/a.woff2", "font/woff2", kUnAn, std::string("wOF2\0\1", 6)},
      {"GET", "/img/logo.png", "image/png", kUnAn, std::string("\x89PNG\r\n\x1a\n\0", 9)},
      {"GET", "//a/b.js", "text/javascript", kUnAn, "b"},
      {"GET", "/a/./b.js", "text/javascript", kUnAn, "b"},
      // A folder, a name in another case, a file under a file: the application's fallback.
      {"GET", "/assets", "text/html", kNoStore, kIndex},
      {"GET", "/assets/", "text/html", kNoStore, kIndex},
      {"GET", "/INDEX.HTML", "text/html", kNoStore, kIndex},
      {"GET", "/LICENSE/x", "text/html", kNoStore, kIndex},
      // Never decoded: "%2e%2e" is a plain folder name, here one that exists...
      {"GET", "/%2e%2e/y", "application/octet-stream", kUnAn, "litteral"},
      // ...and one that does not.
      {"GET", "/%2e%2e/x", "text/html", kNoStore, kIndex},
      {"GET", "/%2E%2E/secret.txt", "text/html", kNoStore, kIndex},
      // Other methods read files like GET; the body is not looked at.
      {"POST", "/assets/app.JS", "text/javascript", kUnAn, "console.log(1);"},
      {"DELETE", "/", "text/html", kNoStore, kIndex},
  };
  for (const auto& c : cas) {
    const auto r = demander(port_, c.methode, c.cible);
    EXPECT_EQ(r.statut, 200) << c.cible;
    EXPECT_EQ(r.noms_propres(),
              (std::vector<std::string>{"Content-Type", "Access-Control-Allow-Origin", "Cache-Control"}))
        << c.cible;
    EXPECT_EQ(r.champ("Content-Type"), c.type) << c.cible;
    EXPECT_EQ(r.champ("Cache-Control"), c.cache) << c.cible;
    EXPECT_EQ(r.champ("Access-Control-Allow-Origin"), "*") << c.cible;
    EXPECT_EQ(r.corps, c.corps) << c.cible;
    EXPECT_TRUE(r.champ("Date")) << c.cible;
    EXPECT_EQ(r.champ("Server"), "pelmorane-backoffice") << c.cible;
  }
}

TEST_F(ServeurBackoffice, chemins_refuses_en_404_vide) {
  // A .. component is refused even when it would lead back into the served folder, as in the last
  // target, and so are a leading ./, a drive letter and a backslash. The refusal is a bare 404 and
  // not the index fallback.
  for (const char* cible : {"/../secret.txt", "/a/../b", "/./a", "/C:/Windows/win.ini", "/\\x", "/a\\..\\..\\secret.txt",
                            "/\\\\serveur\\partage\\a", "/../backoffice-dist/index.html"}) {
    const auto r = demander(port_, "GET", cible);
    EXPECT_EQ(r.statut, 404) << cible;
    EXPECT_TRUE(r.noms_propres().empty()) << cible;
    EXPECT_EQ(r.champ("Content-Length"), "0") << cible;
    EXPECT_TRUE(r.corps.empty()) << cible;
  }
}

TEST_F(ServeurBackoffice, caracteres_de_controle_refuses_en_400) {
  for (const std::string& cible : std::vector<std::string>{"/a\x01z", "/api/x\x7f", "/api/x\ty", std::string("/a\0b", 4)}) {
    // The request does not ask for the connection to close. Getting Connection: close in the reply
    // shows that the server drops a connection whose request it refused.
    const auto reponses = analyser(echanger(port_, "GET " + cible + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_EQ(reponses.size(), 1u) << cible;
    EXPECT_EQ(reponses[0].statut, 400) << cible;
    EXPECT_FALSE(reponses[0].champ("Location")) << cible;
    EXPECT_EQ(reponses[0].champ("Connection"), "close") << cible;
  }
  // A line break in the target would end the request line: never a header of the reply.
  const auto r = analyser(echanger(port_, "GET /api/x\r\nLocation: http://ailleurs/ HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].statut, 400);
  EXPECT_FALSE(r[0].champ("Location"));
}

TEST_F(ServeurBackoffice, lien_suivi_tube_et_dossier_repris_par_l_index) {
  std::filesystem::create_symlink(dossier_ / "assets/style.css", dossier_ / "lien.css");
  // Opening a FIFO for reading normally blocks until a writer appears, so a server that just
  // opened the path would tie up a worker thread.
  ASSERT_EQ(::mkfifo((dossier_ / "tube.js").c_str(), 0600), 0);
  auto r = demander(port_, "GET", "/lien.css");
  EXPECT_EQ(r.statut, 200);
  EXPECT_EQ(r.corps, "p{}");
  // A FIFO is no regular file: the fallback answers at once instead of waiting for a writer.
  r = demander(port_, "GET", "/tube.js");
  EXPECT_EQ(r.statut, 200);
  EXPECT_EQ(r.corps, kIndex);
}

TEST_F(ServeurBackoffice, connexion_gardee_corps_ignore_et_head) {
  // Four requests sent in one go on one connection. The first body is 11 bytes that look like the
  // start of a request, and the third is chunked; if either were not consumed, the next request
  // would be misread.
  const std::string requetes =
      "POST /assets/style.css HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\nGET /x HTTP"
      "HEAD /LICENSE HTTP/1.1\r\nHost: x\r\n\r\n"
      "POST /api/v1/images HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n"
      "GET /page.htm HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  const auto r = analyser(echanger(port_, requetes), {false, true, false, false});
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].statut, 200);
  EXPECT_EQ(r[0].corps, "p{}");
  EXPECT_EQ(r[1].statut, 200);
  EXPECT_EQ(r[1].champ("Content-Length"), "7");
  EXPECT_TRUE(r[1].corps.empty());
  EXPECT_EQ(r[2].statut, 307);
  EXPECT_EQ(r[2].champ("Location"), "http://127.0.0.1:17420/api/v1/images");
  EXPECT_EQ(r[3].corps, "<p>htm</p>");
}

TEST(ServeurBackofficeInactif, connexion_muette_fermee_apres_le_delai) {
  DossierTemporaire dossier;
  auto ecoute = bo::lier_le_serveur_backoffice();
  ASSERT_TRUE(ecoute);
  auto serveur =
      bo::lancer_le_serveur_backoffice(std::move(*ecoute), dossier.chemin(), {.delai_d_inactivite = std::chrono::milliseconds(100)});
  ASSERT_TRUE(serveur);
  const auto debut = std::chrono::steady_clock::now();
  // Nothing sent: the server closes without an answer; echanger gives up after 5 s.
  EXPECT_EQ(echanger(serveur->port(), ""), "");
  // Two seconds is far above the 100 ms idle delay and below the 5 s of echanger, so the bound
  // tells a close by the server from a time-out of the test.
  EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(2));
}

TEST_F(ServeurBackoffice, arret_ferme_le_port) {
  serveur_->arreter();
  // A closed port makes connect fail, and echanger then returns an empty string.
  EXPECT_TRUE(echanger(port_, "GET / HTTP/1.1\r\nHost: x\r\n\r\n").empty());
}

TEST(ServeurBackofficeSansIndex, fichier_absent_sans_index_en_404_texte) {
  DossierTemporaire dossier;
  ecrire_le_fichier(dossier / "a.js", "a");
  auto ecoute = bo::lier_le_serveur_backoffice();
  ASSERT_TRUE(ecoute);
  auto serveur = bo::lancer_le_serveur_backoffice(std::move(*ecoute), dossier.chemin());
  ASSERT_TRUE(serveur);
  // With no index to fall back on, the page addresses get a plain 404 that carries just its type:
  // no cache field and no cross-origin field. A file that exists is still served.
  for (const char* cible : {"/", "/x", "/backoffice/dashboard"}) {
    const auto r = demander(serveur->port(), "GET", cible);
    EXPECT_EQ(r.statut, 404) << cible;
    EXPECT_EQ(r.noms_propres(), std::vector<std::string>{"Content-Type"}) << cible;
    EXPECT_EQ(r.champ("Content-Type"), "text/plain; charset=UTF-8");
    EXPECT_EQ(r.corps, "index.html introuvable");
  }
  EXPECT_EQ(demander(serveur->port(), "GET", "/a.js").corps, "a");
}

namespace {

// Answers from a fixed table of files, to play the read failures a disk rarely gives.
class LecteurFactice : public bo::LecteurDeFichiers {
 public:
  std::map<std::string, bo::LectureDeFichier> fichiers;
  // Mutable so that the const lire can note the paths it is asked for, in order.
  mutable std::vector<std::string> lus;
  bo::LectureDeFichier lire(const std::filesystem::path& chemin) const override {
    lus.push_back(chemin.string());
    auto trouve = fichiers.find(chemin.string());
    return trouve == fichiers.end() ? bo::LectureDeFichier{} : trouve->second;
  }
};

}  // namespace

TEST(ReponseBackoffice, fichier_illisible_et_index_illisible) {
  LecteurFactice lecteur;
  lecteur.fichiers["/bo/verrouille.js"] = {bo::IssueDeLecture::Illisible, {}};
  lecteur.fichiers["/bo/index.html"] = {bo::IssueDeLecture::Illisible, {}};
  const bo::ContexteBackoffice contexte{.dossier = "/bo", .lecteur = &lecteur};

  auto r = bo::repondre_a_la_requete("GET", "/verrouille.js", contexte);
  // A file that exists but cannot be read is reported as 500, without falling back to the index; a
  // missing one goes on to the index.
  EXPECT_EQ(r.statut, 500u);
  EXPECT_EQ(r.corps, "Erreur lecture fichier");
  ASSERT_EQ(r.champs.size(), 1u);
  EXPECT_EQ(r.champs[0].second, "text/plain; charset=UTF-8");

  // An index that cannot be read counts as missing.
  r = bo::repondre_a_la_requete("GET", "/ailleurs", contexte);
  EXPECT_EQ(r.statut, 404u);
  EXPECT_EQ(r.corps, "index.html introuvable");
  // The order shows the path taken: the first request stops at its own file, the second tries its
  // file and then the index.
  EXPECT_EQ(lecteur.lus, (std::vector<std::string>{"/bo/verrouille.js", "/bo/ailleurs", "/bo/index.html"}));
}

TEST(ReponseBackoffice, octets_bruts_par_le_meme_analyseur) {
  LecteurFactice lecteur;
  lecteur.fichiers["/bo/index.html"] = {bo::IssueDeLecture::Lu, "i"};
  const bo::ContexteBackoffice contexte{.dossier = "/bo", .origine_du_moteur = "http://127.0.0.1:9", .lecteur = &lecteur};
  // Without the blank line the request is incomplete, and the answer is empty instead of an error.
  EXPECT_FALSE(bo::repondre_aux_octets("GET /api/x HTTP/1.1\r\nHost: x\r\n", contexte));
  auto r = bo::repondre_aux_octets("GET /api/x?a HTTP/1.1\r\nHost: x\r\n\r\n", contexte);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->statut, 307u);
  EXPECT_EQ(r->champs[0].second, "http://127.0.0.1:9/api/x?a");
  r = bo::repondre_aux_octets("GET /a\x1b HTTP/1.1\r\n\r\n", contexte);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->statut, 400u);
  // Checked again past the parser, for callers that hand a target over themselves.
  EXPECT_EQ(bo::repondre_a_la_requete("GET", "/api/\r\nSet-Cookie: a=b", contexte).statut, 400u);
  EXPECT_EQ(bo::repondre_a_la_requete("OPT\nIONS", "/", contexte).statut, 400u);
}

TEST(DemarrageDuBackoffice, dossier_absent_ou_introuvable_sans_serveur) {
  DossierTemporaire racine;
  std::ostringstream sortie;
  auto port = bo::demarrer_le_serveur_backoffice(racine / "backoffice-dist", sortie);
  ASSERT_TRUE(port);
  // Port 0 means that no server was started. A missing folder gives a success with a message, and
  // not an error.
  EXPECT_EQ(*port, 0);
  EXPECT_EQ(sortie.str(), "[backoffice-server] Dossier resources absent: \"" + (racine / "backoffice-dist").string() +
                              "\" (mode dev?)\n");

  sortie.str("");
  port = bo::demarrer_le_serveur_backoffice(pelmorane::echec("ressource inconnue"), sortie);
  ASSERT_TRUE(port);
  EXPECT_EQ(*port, 0);
  EXPECT_EQ(sortie.str(), "[backoffice-server] Erreur résolution resources: ressource inconnue\n");
  EXPECT_EQ(bo::chemin_entre_guillemets("C:\\kiosque\\\"bo\""), "\"C:\\\\kiosque\\\\\\\"bo\\\"\"");
}

TEST(DemarrageDuBackoffice, dossier_present_serveur_demarre_sur_le_port_annonce) {
  DossierTemporaire racine;
  ecrire_le_fichier(racine / "backoffice-dist/index.html", kIndex);
  std::ostringstream sortie;
  const auto port = bo::demarrer_le_serveur_backoffice(racine / "backoffice-dist", sortie, {.nombre_de_fils = 1});
  ASSERT_TRUE(port) << port.error();
  ASSERT_NE(*port, 0);
  const std::string chemin = (racine / "backoffice-dist").string();
  EXPECT_EQ(sortie.str(), "[backoffice-server] Dossier resources trouvé: \"" + chemin +
                              "\"\n[backoffice-server] Démarrage sur http://127.0.0.1:" + std::to_string(*port) + "\n");
  // The server goes on running after the helper has returned, as nothing here holds a handle to
  // it.
  EXPECT_EQ(demander(*port, "GET", "/backoffice/dashboard").corps, kIndex);
}

// ---------------------------------------------------------------------------------------
// Descriptors running out: the server alone in a process of its own (aides/serveur_backoffice),
// starved from outside as `prlimit --pid` would, and measured from outside.

namespace {

using pelmorane::test::ProcessusAide;

// Processor time the process has spent, user and system.
std::chrono::milliseconds temps_processeur(pid_t pid) {
  std::istringstream stat(pelmorane::test::lire_le_fichier("/proc/" + std::to_string(pid) + "/stat"));
  std::string texte = stat.str();
  // The fields after the command name, which may itself hold spaces and parentheses.
  std::istringstream champs(texte.substr(texte.rfind(')') + 2));
  std::string champ;
  long long utilisateur = 0, systeme = 0;
  // The process id and the command name are fields 1 and 2, so the text after the last parenthesis
  // starts at field 3. Fields 14 and 15 hold user and system time in clock ticks.
  for (int numero = 3; champs >> champ; ++numero) {
    if (numero == 14) utilisateur = std::stoll(champ);
    if (numero == 15) {
      systeme = std::stoll(champ);
      break;
    }
  }
  // Multiplied before the division to keep the precision: at 100 ticks per second, 7 ticks give 70
  // ms.
  return std::chrono::milliseconds((utilisateur + systeme) * 1000 / ::sysconf(_SC_CLK_TCK));
}

// The sockets the process holds open.
std::size_t sockets_ouverts(pid_t pid) {
  std::size_t nombre = 0;
  std::error_code erreur;
  // With the error code, a process that has gone yields an empty listing instead of an exception,
  // and the count is 0.
  for (const auto& entree : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", erreur)) {
    std::error_code ignoree;
    // A descriptor may be closed between the listing and this call; the link then reads as empty
    // and is not counted.
    if (std::filesystem::read_symlink(entree.path(), ignoree).string().starts_with("socket:")) ++nombre;
  }
  return nombre;
}

std::uintmax_t taille_des_journaux(const std::filesystem::path& dossier) {
  std::uintmax_t total = 0;
  for (const auto& entree : std::filesystem::directory_iterator(dossier)) total += entree.file_size();
  return total;
}

// Connections that send nothing; the kernel completes them whether the server accepts or not.
std::vector<int> connexions_muettes(std::uint16_t port, std::size_t nombre) {
  std::vector<int> prises;
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  adresse.sin_port = htons(port);
  for (std::size_t i = 0; i < nombre; ++i) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Stops at the first failure and returns what it has; the tests check the number they got.
    if (s < 0) break;
    if (::connect(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0) {
      ::close(s);
      break;
    }
    prises.push_back(s);
  }
  return prises;
}

void fermer_tout(std::vector<int>& prises) {
  for (const int s : prises) ::close(s);
  prises.clear();
}

// The index, asked until it comes (the server may still be closing what it held).
bool sert_l_index(std::uint16_t port, std::chrono::seconds patience) {
  const auto fin = std::chrono::steady_clock::now() + patience;
  do {
    if (demander(port, "GET", "/").corps == kIndex) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < fin);
  return false;
}

// Runs the server in a helper process so that its descriptor limit can be lowered and its use
// measured apart from the test's own. The two talk over lines of text: the helper first announces
// its port, then takes orders.
class ServeurBackofficeAffame : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test itself holds hundreds of connections.
    rlimit limite{};
    ::getrlimit(RLIMIT_NOFILE, &limite);
    // Raises the soft limit as far as the hard one allows, 4096 at most, since the tests open up
    // to 600 connections.
    if (limite.rlim_cur < 2048 && limite.rlim_max > limite.rlim_cur) {
      limite.rlim_cur = std::min<rlim_t>(limite.rlim_max, 4096);
      ::setrlimit(RLIMIT_NOFILE, &limite);
    }
    ecrire_le_fichier(racine_ / "bo/index.html", kIndex);
    std::filesystem::create_directories(racine_ / "journaux");
    serveur_ = std::make_unique<ProcessusAide>(
        "serveur_backoffice",
        std::vector<std::string>{(racine_ / "bo").string(), (racine_ / "journaux/backoffice.log").string()});
    const auto ligne = serveur_->lire_une_ligne();
    ASSERT_TRUE(ligne && ligne->starts_with("port ")) << ligne.value_or("rien");
    port_ = static_cast<std::uint16_t>(std::stoi(ligne->substr(5)));
  }

  // Closes the connections even when a failed ASSERT has left the test early.
  void TearDown() override { fermer_tout(prises_); }

  DossierTemporaire racine_;
  std::unique_ptr<ProcessusAide> serveur_;
  std::uint16_t port_ = 0;
  std::vector<int> prises_;
};

}  // namespace

TEST_F(ServeurBackofficeAffame, limite_abaissee_apres_le_demarrage_ni_boucle_ni_deluge) {
  // Soft and hard limit are both 400, so the server cannot raise it again without privilege.
  const rlimit abaissee{400, 400};
  ASSERT_EQ(::prlimit(serveur_->pid(), RLIMIT_NOFILE, &abaissee, nullptr), 0) << std::strerror(errno);
  const auto temps_avant = temps_processeur(serveur_->pid());
  const auto journal_avant = taille_des_journaux(racine_ / "journaux");

  prises_ = connexions_muettes(port_, 600);
  ASSERT_EQ(prises_.size(), 600u);
  // A server spinning on the held connections has this long to show it.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  // Idle connections make way: the server keeps a share of its descriptors and still
  // answers a real request while the others are held.
  EXPECT_TRUE(pelmorane::test::attendre_que([&] { return sockets_ouverts(serveur_->pid()) <= 400u / 4 + 8; }))
      << sockets_ouverts(serveur_->pid());
  // The socket count above had to fall to 400 / 4 + 8 = 108 first; a real request must then find
  // room while the 600 connections are still held on this side.
  EXPECT_TRUE(sert_l_index(port_, pelmorane::test::kPatience));

  // The wait alone lasts 4 s: one spinning thread would spend several seconds of processor time,
  // against the 800 ms allowed. The 16 KiB bound does the same for a flood of log lines.
  EXPECT_LT(temps_processeur(serveur_->pid()) - temps_avant, std::chrono::milliseconds(800));
  EXPECT_LT(taille_des_journaux(racine_ / "journaux") - journal_avant, 16u * 1024);
  fermer_tout(prises_);
  EXPECT_TRUE(sert_l_index(port_, pelmorane::test::kPatience));
}

TEST_F(ServeurBackofficeAffame, sans_descripteur_libre_pause_journal_unique_puis_reprise) {
  // The rest of the program has taken all but a few descriptors.
  ASSERT_TRUE(serveur_->ecrire_une_ligne("occuper 12"));
  // Waits for the helper's answer, so that the shortage is in place before the baseline and the
  // connections.
  const auto occupe = serveur_->lire_une_ligne();
  ASSERT_TRUE(occupe && occupe->starts_with("occupe ")) << occupe.value_or("rien");
  const auto temps_avant = temps_processeur(serveur_->pid());

  prises_ = connexions_muettes(port_, 300);
  ASSERT_EQ(prises_.size(), 300u);
  // A server spinning or logging each refused connection has this long to show it.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  // Waits for the log to mention descriptors, since the helper writes it in its own time.
  EXPECT_TRUE(pelmorane::test::attendre_que([&] {
    return pelmorane::test::lire_le_fichier(racine_ / "journaux/backoffice.log").find("descripteurs") != std::string::npos;
  }));
  EXPECT_LT(temps_processeur(serveur_->pid()) - temps_avant, std::chrono::milliseconds(800));
  const auto journal = pelmorane::test::lire_le_fichier(racine_ / "journaux/backoffice.log");
  std::size_t lignes = 0;
  for (const char c : journal) lignes += c == '\n';
  // Two lines at most for 300 connections: the shortage is not reported per connection.
  EXPECT_LE(lignes, 2u) << journal;
  EXPECT_NE(journal.find("descripteurs"), std::string::npos) << journal;
  // Idle connections are closed first, so a real request still gets through.
  EXPECT_TRUE(sert_l_index(port_, pelmorane::test::kPatience));

  ASSERT_TRUE(serveur_->ecrire_une_ligne("liberer"));
  // The descriptors must be free again before the last request, or it would prove nothing about
  // recovery.
  EXPECT_EQ(serveur_->lire_une_ligne(), "libere");
  fermer_tout(prises_);
  EXPECT_TRUE(sert_l_index(port_, pelmorane::test::kPatience));
}
