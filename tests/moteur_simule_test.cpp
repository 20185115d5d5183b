// The simulated engine as the shell meets it: a process started with the launcher's
// environment, holding the engine lock, answering on both loopback addresses, and
// misbehaving on demand.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "attente.h"
#include "outils.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using pelmorane::test::attendre_que;
using pelmorane::test::DossierTemporaire;
using pelmorane::test::kPatience;

using Environnement = std::vector<std::pair<std::string, std::string>>;

// What came back on one connection: every byte read, and whether the engine closed it
// (as opposed to the read running out of time).
struct Echange {
  // Stays false when the socket can't be made or the connection is refused, which lets a test tell
  // an engine that isn't listening from one that accepts and stays silent.
  bool connecte = false;
  // Set when recv gives 0 or an error, so a reset counts as a close too. It stays false when the
  // time limit ends the read.
  bool ferme_par_le_moteur = false;
  std::string brut;

  // Without a blank line, find gives npos and substr returns everything received, so a cut or
  // malformed answer can still be searched here.
  std::string tete() const { return brut.substr(0, brut.find("\r\n\r\n")); }
  // The text after the first blank line, exactly as received: no chunked decoding and no check
  // against Content-Length. It is empty when no CRLF CRLF was read, even if other bytes came.
  std::string corps() const {
    const auto separation = brut.find("\r\n\r\n");
    return separation == std::string::npos ? std::string() : brut.substr(separation + 4);
  }
  // The code starts at offset 9, right after "HTTP/1.1 ": "HTTP/1.1 404 Not Found" gives 404. An
  // empty answer or one with another prefix gives -1, so it never matches an expected status.
  int statut() const {
    if (!brut.starts_with("HTTP/1.1 ")) return -1;
    return std::atoi(brut.c_str() + 9);
  }
  // The third argument turns parse exceptions off: a body that isn't JSON, or is empty, comes back
  // as a discarded value. Callers that expect such bodies must test is_discarded() before value(),
  // which throws on anything but an object.
  json corps_json() const { return json::parse(corps(), nullptr, false); }
};

// One request on a fresh connection, read until the engine closes or `limite` passes.
Echange echanger(std::uint16_t port, const std::string& requete, bool ipv6 = false,
                 std::chrono::milliseconds limite = 3s) {
  Echange echange;
  const int s = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return echange;
  int resultat;
  if (ipv6) {
    sockaddr_in6 adresse{};
    adresse.sin6_family = AF_INET6;
    adresse.sin6_addr = in6addr_loopback;
    adresse.sin6_port = htons(port);
    resultat = connect(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse);
  } else {
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    adresse.sin_port = htons(port);
    resultat = connect(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse);
  }
  if (resultat != 0) {
    close(s);
    return echange;
  }
  echange.connecte = true;
  // MSG_NOSIGNAL matters because the engine may already have closed its end: without it, SIGPIPE
  // would kill the whole test program instead of failing one send.
  send(s, requete.data(), requete.size(), MSG_NOSIGNAL);
  // One deadline covers the whole answer rather than each read. With a limit of 3 s, a first byte
  // after 2.9 s leaves about 100 ms for the rest.
  const auto fin = std::chrono::steady_clock::now() + limite;
  char tampon[4096];
  for (;;) {
    // The time left is worked out again on each turn. The cast drops fractions, so less than 1 ms
    // left becomes 0 and ends the loop. The check below also keeps a negative value from poll,
    // which would then wait forever.
    const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
    if (reste.count() <= 0) break;
    pollfd attente{s, POLLIN, 0};
    // A timeout (0) or a poll error (-1) leaves without setting ferme_par_le_moteur; bytes already
    // read are kept in brut.
    if (poll(&attente, 1, static_cast<int>(reste.count())) <= 0) break;
    const auto lus = recv(s, tampon, sizeof tampon, 0);
    if (lus <= 0) {
      echange.ferme_par_le_moteur = true;
      break;
    }
    echange.brut.append(tampon, static_cast<std::size_t>(lus));
  }
  close(s);
  return echange;
}

// `entetes` is pasted between two header lines, so each header in it must bring its own CRLF, as
// in "Origin: x\r\n". An empty string adds nothing.
std::string get(const std::string& chemin, const std::string& entetes = "") {
  return "GET " + chemin + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + entetes + "Connection: close\r\n\r\n";
}

// Builds a request with a JSON body; `entetes` follows the same rule as in get(). Content-Length
// is the byte count of the body: {"motif":"extinction"} gives 22. The body is not checked, so
// broken JSON can be sent on purpose.
std::string avec_corps(const std::string& methode, const std::string& chemin, const std::string& corps,
                       const std::string& entetes = "") {
  return methode + " " + chemin + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + entetes +
         "Content-Type: application/json\r\nContent-Length: " + std::to_string(corps.size()) +
         "\r\nConnection: close\r\n\r\n" + corps;
}

std::string lire(const std::filesystem::path& chemin) { return pelmorane::test::lire_le_fichier(chemin); }

// The engine started as the shell starts it: its own process group, standard streams to
// files, a temporary data folder and a free port. The destructor kills the whole group
// and reaps the engine, whatever the test did.
enum class DossierDuLanceur { Donne, Absent };

// Owns one engine process from fork to reaping. The constructor builds the environment and forks
// without waiting, so a test must call one of the waiting methods before relying on the port or
// the journal. What the engine does is then seen through its answers, its wait status and the
// files in dossier_.
class MoteurSimule {
 public:
  // An initializer list (not a vector) so that `MoteurSimule m({{"A", "b"}})` has one
  // reading only.
  explicit MoteurSimule(std::initializer_list<std::pair<std::string, std::string>> environnement = {},
                        DossierDuLanceur dossier_du_lanceur = DossierDuLanceur::Donne)
      : port_(pelmorane::test::port_libre()) {
    // This list is the engine's entire environment: execve receives it as it stands, and nothing
    // is inherited from the test process. A variable set on the developer's machine therefore
    // can't change a result.
    Environnement complet = {{"PATH", "/usr/bin:/bin"},
                             {"FAUX_MOTEUR_PORT", std::to_string(port_)},
                             {"FAUX_MOTEUR_JOURNAL", (dossier_ / "journal.jsonl").string()}};
    if (dossier_du_lanceur == DossierDuLanceur::Donne) complet.emplace_back("PELMORANE_DATA_DIR", donnees().string());
    // Entries are appended without removing duplicates. A test that passes its own
    // PELMORANE_DATA_DIR must therefore ask for DossierDuLanceur::Absent, or the name would appear
    // twice in the environment.
    complet.insert(complet.end(), environnement.begin(), environnement.end());
    lancer(complet);
  }

  ~MoteurSimule() {
    // Once est_fini() has reaped the engine, its pid may be reused by the system, so neither
    // signal nor wait may be tried again. Otherwise waitpid blocks until the killed engine is
    // collected, which leaves no zombie.
    if (pid_ > 0 && !fini_) {
      killpg(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // A copy would hold the same pid, and both destructors would kill and reap it.
  MoteurSimule(const MoteurSimule&) = delete;
  MoteurSimule& operator=(const MoteurSimule&) = delete;

  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  const DossierTemporaire& dossier() const { return dossier_; }
  std::filesystem::path donnees() const { return dossier_ / "donnees"; }

  // Polls /health until it answers 200, the engine ends or the limit passes.
  bool attendre_qu_il_reponde(std::chrono::milliseconds limite = kPatience) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
      // Checked before each attempt so that an engine that died at startup fails the test at once
      // instead of using up the whole limit.
      if (est_fini()) return false;
      // Each attempt gets 500 ms at most, so one connection that is accepted but never answered
      // can't consume the whole wait.
      if (echanger(port_, get("/health"), false, 500ms).statut() == 200) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // Waits until the engine journals that it listens (for variants whose /health is not a
  // plain 200).
  bool attendre_l_ecoute(std::chrono::milliseconds limite = kPatience) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
      // The journal is read before the process state: an engine that listened and then ended at
      // once still counts as having listened.
      if (!evenements("ecoute").empty()) return true;
      if (est_fini()) return false;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // The wait status once the engine ended, or none within the limit.
  std::optional<int> attendre_la_fin(std::chrono::milliseconds limite = kPatience) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
      // The status is kept in statut_, so calling this again after the end returns the same value
      // immediately.
      if (est_fini()) return statut_;
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  // Asks without blocking and reaps the engine when it has ended. A child can be reaped only once,
  // so the status is stored on that occasion and later calls answer from fini_. The waiting
  // methods all rely on this one for the end of the process.
  bool est_fini() {
    if (fini_) return true;
    int statut = 0;
    if (waitpid(pid_, &statut, WNOHANG) == pid_) {
      fini_ = true;
      statut_ = statut;
    }
    return fini_;
  }

  void tuer_le_groupe() {
    // The signal reaches every process still in the engine's group, but the wait that follows
    // covers only the engine, the one direct child. A test interested in a grandchild has to watch
    // it separately.
    killpg(pid_, SIGKILL);
    attendre_la_fin();
  }

  std::string sortie() const { return lire(dossier_ / "stdout.txt"); }
  std::string erreurs() const { return lire(dossier_ / "stderr.txt"); }
  std::string journal_brut() const { return lire(dossier_ / "journal.jsonl"); }

  // Reads the journal afresh on each call and returns the matching entries in file order. A
  // missing file gives an empty list, and a line that doesn't parse, such as one still being
  // written, is skipped. An event may therefore show up only on a later call.
  std::vector<json> evenements(const std::string& nom) const {
    std::vector<json> trouves;
    std::ifstream flux(dossier_ / "journal.jsonl");
    for (std::string ligne; std::getline(flux, ligne);) {
      auto evenement = json::parse(ligne, nullptr, false);
      if (!evenement.is_discarded() && evenement.value("evenement", "") == nom) trouves.push_back(evenement);
    }
    return trouves;
  }

 private:
  // Strings, pointers and paths are all prepared before the fork. Between fork and execve the
  // child makes only plain system calls, because a lock held by another thread at the fork, in the
  // allocator for instance, would never be released in the child.
  void lancer(const Environnement& environnement) {
    std::vector<std::string> textes;
    for (const auto& [nom, valeur] : environnement) textes.push_back(nom + "=" + valeur);
    // The pointers are taken only once `textes` is complete: growing that vector afterwards could
    // move its strings and leave them dangling. execve needs the null entry to find the end of the
    // list.
    std::vector<char*> envp;
    for (auto& texte : textes) envp.push_back(texte.data());
    envp.push_back(nullptr);
    const std::string sortie = (dossier_ / "stdout.txt").string();
    const std::string erreurs = (dossier_ / "stderr.txt").string();
    const char* programme = PELMORANE_MOTEUR_SIMULE;
    char* argv[] = {const_cast<char*>(programme), nullptr};

    pid_ = fork();
    if (pid_ == 0) {
      // Makes the engine the leader of a new group whose id is its own pid. killpg(pid_) then
      // reaches its children too and never touches the test program.
      setpgid(0, 0);
      const int out = open(sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(erreurs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int rien = open("/dev/null", O_RDONLY);
      // The redirections must come before execve, since the engine inherits descriptors 0, 1 and 2
      // as they stand at that moment.
      dup2(rien, 0);
      dup2(out, 1);
      dup2(err, 2);
      execve(programme, argv, envp.data());
      // Reached only when execve failed. _exit skips the exit handlers and the stdio buffers
      // copied from the test program, which would otherwise run or print twice. The test then sees
      // exit code 127.
      _exit(127);
    }
    // Set from both sides so that a kill of the group right after the fork finds it.
    if (pid_ > 0) setpgid(pid_, pid_);
  }

  // Members are destroyed after the destructor's body, so the folder outlives the engine that
  // writes in it. It is also declared first, so it exists before the constructor's body builds
  // paths from it.
  DossierTemporaire dossier_;
  std::uint16_t port_;
  pid_t pid_ = -1;
  // True once the engine has been reaped; statut_ has a meaning only from then on.
  bool fini_ = false;
  int statut_ = 0;
};

// False when the wait ran out (no status) and when a signal ended the engine. WIFEXITED has to
// come first, because WEXITSTATUS means nothing for a process killed by a signal.
bool sorti_avec(const std::optional<int>& statut, int code) {
  return statut && WIFEXITED(*statut) && WEXITSTATUS(*statut) == code;
}

// A process is gone once it no longer exists or only waits as a zombie for its reaper.
bool processus_disparu(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string contenu((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The process name stands in parentheses and may itself contain spaces or ')', hence the search
  // from the end. In "412 (nom) Z 1", the state letter is two characters after the last ')'.
  const auto fin_du_nom = contenu.rfind(')');
  return fin_du_nom != std::string::npos && contenu.size() > fin_du_nom + 2 && contenu[fin_du_nom + 2] == 'Z';
}

// Writes beside the target and then renames. Within one folder the rename replaces the file in one
// step, so an engine reading at any moment finds the old text or the new one, never half of it.
void ecrire_le_controle(const std::filesystem::path& chemin, const json& controle) {
  const auto provisoire = chemin.string() + ".tmp";
  pelmorane::test::ecrire_le_fichier(provisoire, controle.dump());
  std::filesystem::rename(provisoire, chemin);
}

const std::string jeton = "0123456789abcdef0123456789abcdef";

TEST(MoteurSimule, repond_a_la_sante_sur_les_deux_adresses_de_boucle_et_ferme_apres_chaque_reponse) {
  MoteurSimule moteur;
  ASSERT_TRUE(moteur.attendre_qu_il_reponde()) << moteur.erreurs();

  // The same port must answer on IPv4 and on IPv6, because a client that resolves "localhost" may
  // try either.
  for (const bool ipv6 : {false, true}) {
    SCOPED_TRACE(ipv6 ? "::1" : "127.0.0.1");
    const auto echange = echanger(moteur.port(), get("/health"), ipv6);
    EXPECT_TRUE(echange.ferme_par_le_moteur);
    EXPECT_EQ(echange.statut(), 200);
    EXPECT_NE(echange.corps().find("Pelmorane"), std::string::npos);
    EXPECT_EQ(echange.corps_json().value("mode", ""), "normal");
    EXPECT_NE(echange.tete().find("Connection: close"), std::string::npos);
    EXPECT_NE(echange.tete().find("Content-Length: "), std::string::npos);
    EXPECT_EQ(echange.tete().find("chunked"), std::string::npos);
  }

  // The kiosk page's origin is echoed, and its preflights are answered.
  const auto avec_origine = echanger(moteur.port(), get("/api/v1/session/state", "Origin: vantor://localhost\r\n"));
  EXPECT_NE(avec_origine.tete().find("Access-Control-Allow-Origin: vantor://localhost"), std::string::npos);
  EXPECT_EQ(avec_origine.corps_json(), json({{"state", "idle"}}));
  const auto preflight = echanger(
      moteur.port(), "OPTIONS /api/v1/settings/preferences HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: vantor://localhost\r\n"
                     "Access-Control-Request-Method: PUT\r\nAccess-Control-Request-Headers: content-type\r\n\r\n");
  EXPECT_EQ(preflight.statut(), 204);
  EXPECT_NE(preflight.tete().find("Access-Control-Allow-Methods: GET, POST, PUT"), std::string::npos);
  EXPECT_NE(preflight.tete().find("Access-Control-Allow-Headers: content-type"), std::string::npos);
  // This request carries no "Connection: close", so the close is the engine's own doing rather
  // than obedience to a header.
  EXPECT_TRUE(preflight.ferme_par_le_moteur);

  // An unknown path gives 404, while a known path with the wrong method gives 405.
  EXPECT_EQ(echanger(moteur.port(), get("/api/v1/inconnu")).statut(), 404);
  EXPECT_EQ(echanger(moteur.port(), avec_corps("POST", "/health", "{}")).statut(), 405);
  EXPECT_NE(moteur.sortie().find("Pelmorane engine (moteur simule) : demarrage"), std::string::npos);
  EXPECT_NE(moteur.erreurs().find("[moteur-simule]"), std::string::npos);
}

TEST(MoteurSimule, un_verrou_du_moteur_deja_tenu_le_fait_sortir_avec_le_code_4) {
  MoteurSimule premier;
  ASSERT_TRUE(premier.attendre_qu_il_reponde());
  EXPECT_TRUE(std::filesystem::exists(premier.donnees() / "datas" / "pelmorane" / "moteur.verrou"));

  // A second engine on the same data folder (on another port) finds the lock taken.
  MoteurSimule second({{"PELMORANE_DATA_DIR", premier.donnees().string()}}, DossierDuLanceur::Absent);
  // Exit code 4 together with an empty "ecoute" list shows that the lock is tried before the
  // engine listens.
  EXPECT_TRUE(sorti_avec(second.attendre_la_fin(), 4));
  EXPECT_EQ(second.evenements("verrou_deja_tenu").size(), 1u);
  EXPECT_EQ(second.evenements("ecoute").size(), 0u);

  // Any other process holding byte 0 counts the same; the lock lives as long as its holder.
  premier.tuer_le_groupe();
  DossierTemporaire donnees;
  const auto verrou = donnees / "datas" / "pelmorane" / "moteur.verrou";
  // The file has to exist beforehand, since the open below doesn't pass O_CREAT.
  pelmorane::test::ecrire_le_fichier(verrou, "");
  // O_CLOEXEC keeps the engines started below from inheriting this descriptor. An open file
  // description lock lasts until the last copy of its descriptor is closed, so an inherited copy
  // would hold it past the close() further down.
  const int descripteur = open(verrou.c_str(), O_RDWR | O_CLOEXEC);
  // Zeroing gives a start at offset 0 from the beginning of the file and an l_pid of 0, which
  // F_OFD_SETLK requires. With l_len = 1, exactly byte 0 is locked.
  struct flock prise {};
  prise.l_type = F_WRLCK;
  prise.l_len = 1;
  ASSERT_EQ(fcntl(descripteur, F_OFD_SETLK, &prise), 0);
  MoteurSimule troisieme({{"PELMORANE_DATA_DIR", donnees.chemin().string()}}, DossierDuLanceur::Absent);
  EXPECT_TRUE(sorti_avec(troisieme.attendre_la_fin(), 4));
  // Closing the descriptor releases the lock while the file stays in place: the fourth engine
  // starts, so it is the lock that counts and not the presence of the file.
  close(descripteur);
  MoteurSimule quatrieme({{"PELMORANE_DATA_DIR", donnees.chemin().string()}}, DossierDuLanceur::Absent);
  EXPECT_TRUE(quatrieme.attendre_qu_il_reponde());
}

TEST(MoteurSimule, arret_poli_refuse_sans_le_bon_jeton_puis_accepte_avec_son_motif) {
  MoteurSimule moteur({{"PELMORANE_LAUNCHER_TOKEN", jeton}, {"PYTHONIOENCODING", "utf-8"}});
  ASSERT_TRUE(moteur.attendre_qu_il_reponde());
  const std::string chemin = "/api/v1/system/shutdown";
  const std::string corps = R"({"motif":"extinction"})";

  EXPECT_EQ(echanger(moteur.port(), avec_corps("POST", chemin, corps)).statut(), 403);
  EXPECT_EQ(echanger(moteur.port(), avec_corps("POST", chemin, corps, "X-Pelmorane-Launcher-Token: faux\r\n")).statut(),
            403);
  // Same length as the real token, with only the last of its 32 characters changed from 'f' to
  // '0'. A comparison of the length or of a prefix alone would let it through.
  EXPECT_EQ(echanger(moteur.port(), avec_corps("POST", chemin, corps,
                                               "X-Pelmorane-Launcher-Token: " + jeton.substr(0, 31) + "0\r\n"))
                .statut(),
            403);
  EXPECT_FALSE(moteur.est_fini());
  EXPECT_TRUE(moteur.evenements("arret_demande").empty());

  const auto accepte =
      echanger(moteur.port(), avec_corps("POST", chemin, corps, "X-Pelmorane-Launcher-Token: " + jeton + "\r\n"));
  EXPECT_EQ(accepte.statut(), 202);
  // Waiting for the exit first means the journal is complete when it is read below, including its
  // "sortie" entry.
  EXPECT_TRUE(sorti_avec(moteur.attendre_la_fin(), 0));

  const auto arrets = moteur.evenements("arret_demande");
  ASSERT_EQ(arrets.size(), 1u);
  EXPECT_EQ(arrets[0]["motif"], "extinction");
  const auto requetes = moteur.evenements("requete");
  ASSERT_GE(requetes.size(), 4u);
  // The /health polls come first in the journal and their number varies, so the four shutdown
  // requests are counted from the end: no token, "faux", altered token, right token.
  EXPECT_EQ(requetes[requetes.size() - 4]["jeton"], "absent");
  EXPECT_EQ(requetes[requetes.size() - 3]["jeton"], "invalide");
  EXPECT_EQ(requetes.back()["jeton"], "valide");
  EXPECT_EQ(moteur.evenements("sortie").at(0)["code"], 0);

  // The token was checked, never written anywhere.
  EXPECT_EQ(moteur.journal_brut().find(jeton), std::string::npos);
  EXPECT_EQ(moteur.sortie().find(jeton), std::string::npos);
  EXPECT_EQ(moteur.erreurs().find(jeton), std::string::npos);
  const auto demarrage = moteur.evenements("demarrage").at(0)["environnement"];
  // For the token the journal gives only its presence and length, while an ordinary variable such
  // as PYTHONIOENCODING appears with its value.
  EXPECT_EQ(demarrage["PELMORANE_LAUNCHER_TOKEN"], json({{"present", true}, {"longueur", 32}}));
  EXPECT_EQ(demarrage["PYTHONIOENCODING"], json({{"present", true}, {"valeur", "utf-8"}}));
  EXPECT_EQ(demarrage["PELMORANE_WEBVIEW2_VERSION"], json({{"present", false}}));
}

TEST(MoteurSimule, sans_jeton_au_lancement_les_post_ne_sont_pas_verifies) {
  // The sign-of-life run gives no token.
  MoteurSimule moteur({{"PELMORANE_MODE_DU_MOTEUR", "signe"}, {"FAUX_MOTEUR_ARRET", "reste"}});
  ASSERT_TRUE(moteur.attendre_qu_il_reponde());
  EXPECT_EQ(echanger(moteur.port(), avec_corps("POST", "/api/v1/system/shutdown", R"({"motif":"fermeture"})")).statut(),
            202);
  // The shutdown is the last request sent, so back() is its entry and not that of a /health poll.
  EXPECT_EQ(moteur.evenements("requete").back()["jeton"], "non_verifie");
}

TEST(MoteurSimule, le_mode_fond_se_lit_dans_la_sante_et_dans_l_etat_de_l_envoi) {
  MoteurSimule moteur({{"PELMORANE_MODE_DU_MOTEUR", "fond"}});
  ASSERT_TRUE(moteur.attendre_qu_il_reponde());
  EXPECT_EQ(echanger(moteur.port(), get("/health")).corps_json()["mode"], "fond");
  const auto envoi = echanger(moteur.port(), get("/api/v1/system/envoi")).corps_json();
  EXPECT_EQ(envoi["mode"], "fond");
  EXPECT_EQ(envoi["photos_a_envoyer"], 0);
  EXPECT_TRUE(envoi["cloud_joignable"].is_boolean());
  EXPECT_TRUE(envoi["fin"].is_object());
}

TEST(MoteurSimule, sans_dossier_du_lanceur_il_prend_le_dossier_par_utilisateur) {
  DossierTemporaire xdg;
  // HOME points to a folder that isn't expected to exist, so the path found below can only come
  // from XDG_DATA_HOME.
  MoteurSimule moteur({{"XDG_DATA_HOME", xdg.chemin().string()}, {"HOME", "/nulle-part"}}, DossierDuLanceur::Absent);
  ASSERT_TRUE(moteur.attendre_qu_il_reponde());
  const auto attendu = xdg / "com.pelmorane.desktop";
  EXPECT_EQ(moteur.evenements("demarrage").at(0)["dossier_de_donnees"], attendu.string());
  EXPECT_TRUE(std::filesystem::exists(attendu / "datas" / "pelmorane" / "moteur.verrou"));
}

TEST(MoteurSimule, les_variantes_de_la_sante) {
  struct Cas {
    std::string variante;
    int statut;
    bool pelmorane;
    std::string mode;  // "" when the body is no JSON
  };
  const Cas cas[] = {
      {"404", 404, true, "normal"},
      {"sans_pelmorane", 200, false, "normal"},
      {"non_json", 200, true, ""},
      {"mode_FOND", 200, true, "FOND"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.variante);
    MoteurSimule moteur({{"FAUX_MOTEUR_SANTE", c.variante}});
    // attendre_qu_il_reponde() would never succeed for the "404" variant, so every variant waits
    // for the journal entry instead.
    ASSERT_TRUE(moteur.attendre_l_ecoute());
    const auto echange = echanger(moteur.port(), get("/health"));
    EXPECT_EQ(echange.statut(), c.statut);
    EXPECT_EQ(echange.corps().find("Pelmorane") != std::string::npos, c.pelmorane);
    const auto corps = echange.corps_json();
    // The test for a discarded value comes first because value() would throw on it; an unreadable
    // body is thus compared as "".
    EXPECT_EQ(corps.is_discarded() ? std::string() : corps.value("mode", std::string()), c.mode);
  }
}

TEST(MoteurSimule, sante_fragmentee_ou_connexion_jamais_fermee) {
  MoteurSimule fragmentee({{"FAUX_MOTEUR_SANTE", "fragmentee"}});
  ASSERT_TRUE(fragmentee.attendre_qu_il_reponde());
  const auto morceaux = echanger(fragmentee.port(), get("/health"));
  EXPECT_NE(morceaux.tete().find("Transfer-Encoding: chunked"), std::string::npos);
  // echanger() doesn't undo chunking, so the body begins with the size line and can't parse as
  // JSON. The next check looks for the final chunk of size 0.
  EXPECT_TRUE(morceaux.corps_json().is_discarded()) << "la taille du morceau precede le JSON";
  EXPECT_TRUE(morceaux.corps().ends_with("\r\n0\r\n\r\n"));

  MoteurSimule ouverte({{"FAUX_MOTEUR_SANTE", "garde_ouverte"}});
  ASSERT_TRUE(ouverte.attendre_l_ecoute());
  // The engine is expected to keep this connection open, so the read always lasts the full limit;
  // 500 ms replaces the default 3 s to keep the test short.
  const auto reste_ouverte = echanger(ouverte.port(), get("/health"), false, 500ms);
  EXPECT_EQ(reste_ouverte.statut(), 200);
  EXPECT_FALSE(reste_ouverte.ferme_par_le_moteur);
  EXPECT_EQ(reste_ouverte.tete().find("Connection: close"), std::string::npos);
}

TEST(MoteurSimule, sorties_imposees_mort_par_signal_et_demarrage_tardif) {
  MoteurSimule immediat({{"FAUX_MOTEUR_CODE_DE_SORTIE", "3"}});
  EXPECT_TRUE(sorti_avec(immediat.attendre_la_fin(), 3));
  EXPECT_TRUE(immediat.evenements("ecoute").empty());

  // The 600 ms leave time for a /health answer before the exit, so both the ready state and the
  // later code can be observed.
  MoteurSimule plus_tard({{"FAUX_MOTEUR_CODE_DE_SORTIE", "7"}, {"FAUX_MOTEUR_SORTIE_APRES_MS", "600"}});
  EXPECT_TRUE(plus_tard.attendre_qu_il_reponde());
  EXPECT_TRUE(sorti_avec(plus_tard.attendre_la_fin(), 7));

  MoteurSimule tue({{"FAUX_MOTEUR_SIGNAL_APRES_MS", "300"}});
  EXPECT_TRUE(tue.attendre_qu_il_reponde());
  const auto statut = tue.attendre_la_fin();
  ASSERT_TRUE(statut);
  EXPECT_TRUE(WIFSIGNALED(*statut));
  // No FAUX_MOTEUR_SIGNAL is given here, so this also pins SIGKILL as the default.
  EXPECT_EQ(WTERMSIG(*statut), SIGKILL);

  MoteurSimule segv({{"FAUX_MOTEUR_SIGNAL_APRES_MS", "0"}, {"FAUX_MOTEUR_SIGNAL", "SEGV"}});
  const auto statut_segv = segv.attendre_la_fin();
  ASSERT_TRUE(statut_segv);
  EXPECT_TRUE(WIFSIGNALED(*statut_segv) && WTERMSIG(*statut_segv) == SIGSEGV);

  // Late by far more than the check below may itself be late on a busy machine.
  MoteurSimule tardif({{"FAUX_MOTEUR_DEMARRAGE_TARDIF_MS", "2000"}});
  std::this_thread::sleep_for(200ms);
  // A refused connection, and not merely a silent one, is what a shell meets before the engine
  // listens. The check runs about 200 ms into a delay of 2000 ms.
  EXPECT_FALSE(echanger(tardif.port(), get("/health")).connecte);
  EXPECT_TRUE(tardif.attendre_qu_il_reponde());
}

TEST(MoteurSimule, un_signal_de_fin_est_journalise_puis_le_tue) {
  MoteurSimule moteur;
  ASSERT_TRUE(moteur.attendre_qu_il_reponde());
  kill(moteur.pid(), SIGTERM);
  const auto statut = moteur.attendre_la_fin();
  ASSERT_TRUE(statut);
  // The engine must end by the signal itself. Writing the journal entry and then calling exit
  // would give an ordinary exit status and fail here.
  EXPECT_TRUE(WIFSIGNALED(*statut) && WTERMSIG(*statut) == SIGTERM);
  ASSERT_EQ(moteur.evenements("signal_recu").size(), 1u);
  EXPECT_EQ(moteur.evenements("signal_recu")[0]["signal"], SIGTERM);
}

TEST(MoteurSimule, variantes_de_l_arret) {
  // Carries no token: the engines in this test are started without one and so don't check it. Each
  // engine lives in its own block and is killed before the next one starts.
  const std::string arret = avec_corps("POST", "/api/v1/system/shutdown", R"({"motif":"mise_a_jour"})");
  {
    MoteurSimule reste({{"FAUX_MOTEUR_ARRET", "reste"}});
    ASSERT_TRUE(reste.attendre_qu_il_reponde());
    EXPECT_EQ(echanger(reste.port(), arret).statut(), 202);
    // An empty optional means that the engine was still running after 500 ms.
    EXPECT_FALSE(reste.attendre_la_fin(500ms));
    EXPECT_EQ(reste.evenements("arret_demande").at(0)["motif"], "mise_a_jour");
  }
  {
    MoteurSimule erreur({{"FAUX_MOTEUR_ARRET", "500"}});
    ASSERT_TRUE(erreur.attendre_qu_il_reponde());
    EXPECT_EQ(echanger(erreur.port(), arret).statut(), 500);
    EXPECT_FALSE(erreur.est_fini());
  }
  {
    MoteurSimule ignore({{"FAUX_MOTEUR_ARRET", "ignore"}});
    ASSERT_TRUE(ignore.attendre_qu_il_reponde());
    const auto echange = echanger(ignore.port(), arret);
    EXPECT_TRUE(echange.ferme_par_le_moteur);
    EXPECT_TRUE(echange.brut.empty());
    EXPECT_FALSE(ignore.attendre_la_fin(300ms));
  }
  {
    // The delay after the 202 is what the shell's wait for the exit measures.
    MoteurSimule lent({{"FAUX_MOTEUR_DELAI_APRES_ARRET_MS", "800"}});
    ASSERT_TRUE(lent.attendre_qu_il_reponde());
    EXPECT_EQ(echanger(lent.port(), arret).statut(), 202);
    // 300 ms is well inside the 800 ms delay, so the engine must still be alive; the second wait
    // then sees it leave with code 0.
    EXPECT_FALSE(lent.attendre_la_fin(300ms));
    EXPECT_TRUE(sorti_avec(lent.attendre_la_fin(), 0));
  }
}

TEST(MoteurSimule, reponses_cassees_lentes_ou_jamais_donnees) {
  {
    MoteurSimule tout({{"FAUX_MOTEUR_FIGE", "tout"}});
    // With everything frozen /health never answers, so the journal is the only sign that the
    // engine is up.
    ASSERT_TRUE(tout.attendre_l_ecoute());
    const auto echange = echanger(tout.port(), get("/api/v1/session/state"), false, 400ms);
    EXPECT_TRUE(echange.connecte);
    EXPECT_FALSE(echange.ferme_par_le_moteur);
    EXPECT_TRUE(echange.brut.empty());
  }
  // Pairs a way of breaking the answer with the checks that fit it. The checks run inside the loop
  // below, under SCOPED_TRACE, so a failure names its variant.
  struct Cas {
    std::string casse;
    std::function<void(const Echange&)> verifier;
  };
  const Cas cas[] = {
      {"coupee",
       [](const Echange& e) {
         EXPECT_EQ(e.statut(), 200);
         EXPECT_TRUE(e.ferme_par_le_moteur);
         EXPECT_TRUE(e.corps_json().is_discarded());
         EXPECT_FALSE(e.corps().empty());
       }},
      {"pas_http",
       [](const Echange& e) {
         EXPECT_FALSE(e.brut.starts_with("HTTP/"));
         EXPECT_FALSE(e.brut.empty());
       }},
      {"lf_seuls",
       [](const Echange& e) {
         // Looks at the raw bytes because corps() splits on CRLF CRLF, which this variant never
         // sends, and would be empty.
         EXPECT_TRUE(e.brut.starts_with("HTTP/1.1 200 OK\n"));
         EXPECT_EQ(e.brut.find("\r\n"), std::string::npos);
       }},
      {"vide",
       [](const Echange& e) {
         EXPECT_TRUE(e.brut.empty());
         EXPECT_TRUE(e.ferme_par_le_moteur);
       }},
      {"brouillee",
       [](const Echange& e) {
         EXPECT_EQ(e.statut(), 200);
         EXPECT_TRUE(e.corps_json().is_discarded());
         // Without this check an empty body would pass the next one, since find_first_not_of gives
         // npos for an empty string as well.
         EXPECT_FALSE(e.corps().empty());
         EXPECT_EQ(e.corps().find_first_not_of('#'), std::string::npos);
       }},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.casse);
    // Only the session state is spoilt: /health still tells when the engine is up.
    MoteurSimule moteur({{"FAUX_MOTEUR_CASSE", c.casse}, {"FAUX_MOTEUR_CASSE_CHEMIN", "/api/v1/session/state"}});
    ASSERT_TRUE(moteur.attendre_qu_il_reponde());
    c.verifier(echanger(moteur.port(), get("/api/v1/session/state")));
  }
  {
    // A path ending with "*" spoils every path it begins, and only those.
    MoteurSimule moteur({{"FAUX_MOTEUR_CASSE", "vide"}, {"FAUX_MOTEUR_CASSE_CHEMIN", "/api/v1/session/*"}});
    ASSERT_TRUE(moteur.attendre_qu_il_reponde());
    EXPECT_TRUE(echanger(moteur.port(), get("/api/v1/session/state")).brut.empty());
    EXPECT_EQ(echanger(moteur.port(), get("/api/v1/system/envoi")).statut(), 200);
  }

  MoteurSimule lent({{"FAUX_MOTEUR_DELAI_SESSION_MS", "400"}});
  ASSERT_TRUE(lent.attendre_qu_il_reponde());
  // Taken before the connection, so the measured time includes the whole delay. Only a lower bound
  // is checked, as a busy machine may add any amount.
  const auto debut = std::chrono::steady_clock::now();
  EXPECT_EQ(echanger(lent.port(), get("/api/v1/session/state")).statut(), 200);
  EXPECT_GE(std::chrono::steady_clock::now() - debut, 400ms);
  EXPECT_FALSE(echanger(lent.port(), get("/api/v1/session/state"), false, 100ms).ferme_par_le_moteur);
}

TEST(MoteurSimule, le_fichier_de_controle_change_le_comportement_sans_relance) {
  DossierTemporaire dossier;
  const auto controle = dossier / "controle.json";
  MoteurSimule moteur({{"FAUX_MOTEUR_CONTROLE", controle.string()}, {"FAUX_MOTEUR_ETAT_SESSION", "busy"}});
  ASSERT_TRUE(moteur.attendre_qu_il_reponde());
  EXPECT_EQ(echanger(moteur.port(), get("/api/v1/session/state")).corps_json()["state"], "busy");

  const json envoi = {{"mode", "normal"}, {"photos_a_envoyer", 3}, {"intentions_a_deposer", 1},
                      {"cloud_joignable", true}, {"fin", nullptr}};
  // Each write replaces the whole control file, so a key left out goes back to its startup value.
  // The last step of this test relies on that: an empty object brings back "busy" from the
  // environment.
  ecrire_le_controle(controle, {{"etat_session", "idle"}, {"envoi", envoi}});
  EXPECT_EQ(echanger(moteur.port(), get("/api/v1/session/state")).corps_json()["state"], "idle");
  EXPECT_EQ(echanger(moteur.port(), get("/api/v1/system/envoi")).corps_json(), envoi);

  // A raw text is sent as it is, so that unreadable states can be served too.
  ecrire_le_controle(controle, {{"envoi", R"({"photos_a_envoyer":-1})"}});
  // Compares the text and not the parsed JSON, since the point is that the string is passed on
  // unchanged.
  EXPECT_EQ(echanger(moteur.port(), get("/api/v1/system/envoi")).corps(), R"({"photos_a_envoyer":-1})");

  // Hang after ready: /health no longer answers, the rest still does.
  ecrire_le_controle(controle, {{"fige", "sante"}});
  const auto muette = echanger(moteur.port(), get("/health"), false, 400ms);
  EXPECT_TRUE(muette.connecte);
  EXPECT_FALSE(muette.ferme_par_le_moteur);
  EXPECT_TRUE(muette.brut.empty());
  EXPECT_EQ(echanger(moteur.port(), get("/api/v1/session/state")).statut(), 200);
  ecrire_le_controle(controle, json::object());
  EXPECT_EQ(echanger(moteur.port(), get("/health")).statut(), 200);
  EXPECT_EQ(echanger(moteur.port(), get("/api/v1/session/state")).corps_json()["state"], "busy");
}

TEST(MoteurSimule, le_figement_peut_attendre_que_le_moteur_soit_pret) {
  MoteurSimule moteur({{"FAUX_MOTEUR_FIGE", "sante"}, {"FAUX_MOTEUR_FIGE_APRES_MS", "700"}});
  ASSERT_TRUE(moteur.attendre_qu_il_reponde());
  // Sleeping 800 ms goes past the 700 ms set above, so the freeze is in force when /health is
  // asked again.
  std::this_thread::sleep_for(800ms);
  EXPECT_FALSE(echanger(moteur.port(), get("/health"), false, 400ms).ferme_par_le_moteur);
}

TEST(MoteurSimule, lignes_de_sortie_bizarres) {
  MoteurSimule moteur({{"FAUX_MOTEUR_SORTIE_BIZARRE", "utf8_invalide,crlf,ligne_longue,sans_fin_de_ligne"}});
  ASSERT_TRUE(moteur.attendre_qu_il_reponde());
  const auto sortie = moteur.sortie();
  // The bytes 0xFF and 0xFE never occur in valid UTF-8, so a reader that decodes strictly would
  // fail on this output.
  EXPECT_NE(sortie.find("\xff\xfe"), std::string::npos);
  EXPECT_NE(sortie.find("ligne terminee par CR LF\r\n"), std::string::npos);
  // One 'L' and 19999 'x' make a line of 20000 characters before its newline.
  EXPECT_NE(sortie.find("L" + std::string(19999, 'x') + "\n"), std::string::npos);
  EXPECT_TRUE(sortie.ends_with("derniere ligne sans fin de ligne"));
  // What comes later goes to stderr, so the unfinished line stays the last one.
  EXPECT_NE(moteur.erreurs().find("GET /health -> 200"), std::string::npos);
}

TEST(MoteurSimule, le_petit_enfant_meurt_avec_le_groupe) {
  MoteurSimule moteur({{"FAUX_MOTEUR_PETIT_ENFANT", "300"}});
  ASSERT_TRUE(moteur.attendre_qu_il_reponde());
  const auto petits = moteur.evenements("petit_enfant");
  ASSERT_EQ(petits.size(), 1u);
  const pid_t petit = petits[0]["pid"].get<pid_t>();
  // A child inherits its parent's group, and lancer() made the engine's pid the group id; this is
  // what lets one killpg reach both.
  EXPECT_EQ(getpgid(petit), moteur.pid());
  EXPECT_FALSE(processus_disparu(petit));

  moteur.tuer_le_groupe();
  // The grandchild isn't a child of this program and can't be waited for here, so its state is
  // polled until it is gone or a zombie.
  EXPECT_TRUE(attendre_que([&] { return processus_disparu(petit); }));
}

TEST(MoteurSimule, preferences_position_et_stockage) {
  DossierTemporaire dossier;
  const auto graines = dossier / "preferences.json";
  pelmorane::test::ecrire_le_fichier(graines, R"({"localisation_de_la_borne":false,"mises_a_jour_automatiques":{"actif":false,"canal":"stable"}})");
  MoteurSimule moteur({{"PELMORANE_LAUNCHER_TOKEN", jeton}, {"FAUX_MOTEUR_PREFERENCES", graines.string()}});
  ASSERT_TRUE(moteur.attendre_qu_il_reponde());
  const std::string avec_jeton = "X-Pelmorane-Launcher-Token: " + jeton + "\r\n";
  const std::string position = R"({"etat":"ok","lat":48.86,"lon":2.35,"precision_m":100})";

  EXPECT_EQ(echanger(moteur.port(), get("/api/v1/settings/preferences")).corps_json()["localisation_de_la_borne"], false);
  const auto refusee = echanger(moteur.port(), avec_corps("POST", "/api/v1/system/position", position, avec_jeton));
  // The token is right, so the refusal comes from the preference, which the seed file sets to
  // false.
  EXPECT_EQ(refusee.statut(), 409);
  EXPECT_NE(refusee.corps().find("\"POSITION-NON-AUTORISEE\""), std::string::npos);

  // The installer's answer is written without token; the answer holds every preference.
  const auto ecrites = echanger(moteur.port(), avec_corps("PUT", "/api/v1/settings/preferences",
                                                          R"({"localisation_de_la_borne":true,"mises_a_jour_automatiques":{"actif":true}})"));
  EXPECT_EQ(ecrites.statut(), 200);
  // The request gave only "actif" inside the nested object, yet "canal" keeps its seeded value:
  // nested objects are merged, not replaced.
  EXPECT_EQ(ecrites.corps_json(), json::parse(R"({"localisation_de_la_borne":true,"mises_a_jour_automatiques":{"actif":true,"canal":"stable"}})"));
  // Valid JSON that isn't an object and text that isn't JSON are both refused with 422; the read
  // after them shows that the stored preferences are intact.
  EXPECT_EQ(echanger(moteur.port(), avec_corps("PUT", "/api/v1/settings/preferences", "[1]")).statut(), 422);
  EXPECT_EQ(echanger(moteur.port(), avec_corps("PUT", "/api/v1/settings/preferences", "{")).statut(), 422);
  EXPECT_EQ(echanger(moteur.port(), get("/api/v1/settings/preferences")).corps_json()["localisation_de_la_borne"], true);

  // Writing preferences worked without a token, but a position needs one even once the preference
  // allows it.
  EXPECT_EQ(echanger(moteur.port(), avec_corps("POST", "/api/v1/system/position", position)).statut(), 403);
  EXPECT_EQ(echanger(moteur.port(), avec_corps("POST", "/api/v1/system/position", position, avec_jeton)).statut(), 202);
  EXPECT_EQ(
      echanger(moteur.port(), avec_corps("POST", "/api/v1/system/position", R"({"etat":"desactivee"})", avec_jeton))
          .statut(),
      202);
  EXPECT_EQ(echanger(moteur.port(), avec_corps("POST", "/api/v1/system/position", R"({"lat":1})", avec_jeton)).statut(),
            422);
  bool position_journalisee = false;
  // Several position requests are in the journal, and the one refused with 409 had the same body.
  // Filtering on status 202 makes sure that the accepted one was journaled with its body.
  for (const auto& requete : moteur.evenements("requete"))
    if (requete["chemin"] == "/api/v1/system/position" && requete["statut"] == 202 &&
        requete["corps"] == json::parse(position))
      position_journalisee = true;
  EXPECT_TRUE(position_journalisee);

  const auto stockage = echanger(moteur.port(), get("/api/v1/system/storage")).corps_json();
  const auto sortie = moteur.donnees() / "datas" / "pelmorane" / "output";
  EXPECT_EQ(stockage["path"], sortie.string());
  EXPECT_TRUE(std::filesystem::is_directory(sortie));
}

TEST(MoteurSimule, statut_de_position_impose) {
  MoteurSimule moteur({{"FAUX_MOTEUR_STATUT_POSITION", "409"}});
  ASSERT_TRUE(moteur.attendre_qu_il_reponde());
  const auto echange = echanger(moteur.port(), avec_corps("POST", "/api/v1/system/position", R"({"etat":"refusee"})"));
  EXPECT_EQ(echange.statut(), 409);
  // The imposed 409 lacks the code that a real refusal carries, so a client can be tested on a 409
  // it can't attribute to the preference.
  EXPECT_EQ(echange.corps().find("POSITION-NON-AUTORISEE"), std::string::npos);
}

}  // namespace
