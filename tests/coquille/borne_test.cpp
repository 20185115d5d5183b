// The program itself under a private X server, against the simulated engine: the engine
// status reaching the kiosk page, exits held back and decided or let through, the second
// launch, and a screenshot of the kiosk window kept in build/artefacts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "devtools.h"
#include "ecran.h"
#include "outils.h"

extern char** environ;

namespace pelmorane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

std::string lire_si_present(const fs::path& chemin) {
  std::ifstream flux(chemin, std::ios::binary);
  return {std::istreambuf_iterator<char>(flux), std::istreambuf_iterator<char>()};
}

// One kiosk: its folders, ports and environment, the running program, and a DevTools
// session on its page.
class Borne {
 public:
  explicit Borne(const EcranVirtuel& ecran, json controle = json::object())
      : port_du_moteur_(port_libre()), port_devtools_(port_libre()) {
    fs::create_directories(dossier_ / "objets");
    fs::permissions(dossier_ / "objets", fs::perms::owner_all, fs::perm_options::replace);
    ecrire_le_fichier(dossier_ / "controle.json", controle.dump());
    environnement_ = {
        "DISPLAY=" + ecran.affichage(),
        "LOCALAPPDATA=" + (dossier_ / "donnees").string(),
        "PELMORANE_OBJETS_NOMMES=" + (dossier_ / "objets").string(),
        "QTWEBENGINE_DISABLE_SANDBOX=1",
        "QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:" + std::to_string(port_devtools_),
        "PELMORANE_PORT_DU_MOTEUR=" + std::to_string(port_du_moteur_),
        "FAUX_MOTEUR_PORT=" + std::to_string(port_du_moteur_),
        "FAUX_MOTEUR_JOURNAL=" + (dossier_ / "journal-du-moteur").string(),
        "FAUX_MOTEUR_CONTROLE=" + (dossier_ / "controle.json").string(),
        "PELMORANE_RESSOURCES=" + fs::path(PELMORANE_MOTEUR_SIMULE).parent_path().parent_path().string(),
    };
  }
  ~Borne() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void ajouter(std::string variable) { environnement_.push_back(std::move(variable)); }

  void lancer() { pid_ = demarrer(dossier_ / "sortie-du-programme"); }

  // Starts the program with this kiosk's environment; its output in `sortie`.
  pid_t demarrer(const fs::path& sortie) {
    std::vector<std::string> variables;
    for (char** v = environ; *v != nullptr; ++v) variables.emplace_back(*v);
    for (const auto& ajout : environnement_) {
      const auto nom = ajout.substr(0, ajout.find('=') + 1);
      std::erase_if(variables, [&](const std::string& v) { return v.starts_with(nom); });
      variables.push_back(ajout);
    }
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string programme = PELMORANE_PROGRAMME;
    char* argv[] = {programme.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // The program's exit code, or none when it still runs after `patience`.
  static std::optional<int> attendre_la_fin(pid_t& pid, std::chrono::milliseconds patience) {
    const auto limite = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < limite) {
      int statut = 0;
      if (::waitpid(pid, &statut, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }
  std::optional<int> attendre_la_fin(std::chrono::milliseconds patience) { return attendre_la_fin(pid_, patience); }

  devtools::Session& page() {
    if (!session_) {
      auto adresse = devtools::adresse_de_la_page(port_devtools_, "vantor://localhost", 30s);
      if (!adresse) throw std::runtime_error("page de la borne introuvable : " + adresse.error());
      auto session = devtools::Session::ouvrir(*adresse);
      if (!session) throw std::runtime_error(session.error());
      session_ = std::move(*session);
      // The page may be found before its document has the bridge.
      if (!devtools::attendre(*session_, "typeof window.__VANTOR__ === 'object'", 30s))
        throw std::runtime_error("pont absent de la page de la borne");
    }
    return *session_;
  }

  // A command of the program, called from the kiosk page: {"ok": ..., "valeur": ...}.
  json invoquer(const std::string& commande, const json& arguments = json::object()) {
    auto reponse = page().evaluer("window.__VANTOR_INTERNALS__.invoke(" + json(commande).dump() + ", " +
                                  arguments.dump() + ").then(v => ({ok: true, valeur: v}), e => ({ok: false, valeur: String(e)}))");
    if (!reponse) return json{{"ok", false}, {"valeur", reponse.error()}};
    return *reponse;
  }

  // The engine statuses the page receives from now on, in `window.__etats`.
  void ecouter_le_statut() {
    auto ecoute = page().evaluer(
        "window.__etats = []; window.__VANTOR__.event.listen('backend-status', m => window.__etats.push(m.payload.state))"
        ".then(() => true)");
    if (!ecoute) throw std::runtime_error(ecoute.error());
  }

  // Polls the status through the page until the engine is ready.
  bool attendre_le_moteur_pret(std::chrono::milliseconds patience) {
    const auto limite = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < limite) {
      if (invoquer("backend_status")["valeur"].value("state", "") == "ready") return true;
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }

  std::string journal_du_programme() const {
    return lire_si_present(dossier_ / "donnees" / "com.pelmorane.desktop" / "logs" / "pelmorane.log");
  }
  std::string journal_du_moteur() const { return lire_si_present(dossier_ / "journal-du-moteur"); }
  std::string sortie() const { return lire_si_present(dossier_ / "sortie-du-programme"); }
  std::uint16_t port_devtools() const { return port_devtools_; }
  const std::vector<std::string>& environnement() const { return environnement_; }
  const fs::path& dossier() const { return dossier_.chemin(); }

 private:
  DossierTemporaire dossier_;
  std::uint16_t port_du_moteur_;
  std::uint16_t port_devtools_;
  std::vector<std::string> environnement_;
  pid_t pid_ = -1;
  std::optional<devtools::Session> session_;
};

bool attendre(const std::function<bool()>& condition, std::chrono::milliseconds patience) {
  const auto limite = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < limite) {
    if (condition()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return condition();
}

class LaBorne : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ecran_.affichage().empty()) GTEST_SKIP() << "Xvfb n'a pas démarré";
  }
  EcranVirtuel ecran_;
};

TEST_F(LaBorne, statut_du_moteur_puis_sortie_retenue_et_decidee) {
  Borne borne(ecran_);
  borne.ajouter("FAUX_MOTEUR_DEMARRAGE_TARDIF_MS=3000");
  borne.lancer();

  // The page asks the status while the engine is still starting, then hears it ready.
  borne.ecouter_le_statut();
  const auto statut = borne.invoquer("backend_status");
  ASSERT_TRUE(statut["ok"]) << statut.dump();
  EXPECT_EQ(statut["valeur"]["state"], "starting") << statut.dump();
  ASSERT_TRUE(devtools::attendre(borne.page(), "window.__etats.includes('ready')", 30s)) << borne.sortie();
  EXPECT_EQ(borne.page().evaluer("window.__etats[window.__etats.length - 1]").value_or(json()), "ready");

  // The kiosk window as it shows now, kept for the record.
  fs::create_directories(PELMORANE_ARTEFACTS);
  const auto capture = fs::path(PELMORANE_ARTEFACTS) / "fenetre-de-la-borne.png";
  std::vector<std::string> environnement{"DISPLAY=" + ecran_.affichage()};
  EXPECT_EQ(executer({PELMORANE_CAPTURE, std::to_string(borne.port_devtools()), capture.string(), "30"}, environnement,
                     (borne.dossier() / "sortie-de-la-capture").string(), 60),
            0)
      << lire_si_present(borne.dossier() / "sortie-de-la-capture");
  EXPECT_GT(fs::file_size(capture), 1000u);

  // Ready and started by this program: the exit is held back, decided, then carried out.
  // The windows may be gone before the reply reaches the page: only the outcome counts.
  (void)borne.invoquer("quitter_par_la_croix");
  EXPECT_EQ(borne.attendre_la_fin(30s), 0) << borne.sortie();
  const auto journal = borne.journal_du_programme();
  EXPECT_THAT(journal, ::testing::HasSubstr("[envoi-de-fond] sortie : Quitter (Some(EtatDeLEnvoi { mode: \"normal\""));
  EXPECT_THAT(borne.journal_du_moteur(), ::testing::HasSubstr(R"("motif":"fermeture")"));
  EXPECT_THAT(borne.sortie(), ::testing::HasSubstr("[backoffice-server] Démarrage sur http://127.0.0.1:"));
}

TEST_F(LaBorne, photos_en_attente_passer_en_fond_est_decide) {
  Borne borne(ecran_, json{{"envoi", json{{"mode", "normal"},
                                          {"photos_a_envoyer", 2},
                                          {"intentions_a_deposer", 0},
                                          {"cloud_joignable", true}}}});
  borne.lancer();
  ASSERT_TRUE(borne.attendre_le_moteur_pret(30s)) << borne.sortie();
  (void)borne.invoquer("quitter_par_la_croix");
  EXPECT_EQ(borne.attendre_la_fin(30s), 0) << borne.sortie();
  EXPECT_THAT(borne.journal_du_programme(),
              ::testing::HasSubstr("[envoi-de-fond] sortie : PasserEnFond (Some(EtatDeLEnvoi { mode: \"normal\", "
                                   "photos_a_envoyer: 2"));
}

TEST_F(LaBorne, sortie_pendant_le_demarrage_passe_et_arrete_le_moteur) {
  // An engine that listens but never answers /health as ours: the status stays "starting".
  Borne borne(ecran_, json{{"sante", "404"}});
  borne.lancer();
  ASSERT_TRUE(attendre([&] { return borne.journal_du_moteur().find(R"("chemin":"/health")") != std::string::npos; }, 30s))
      << borne.sortie();
  EXPECT_EQ(borne.invoquer("backend_status")["valeur"]["state"], "starting");
  // The exit passes at once: the program may be gone before the reply reaches the page.
  (void)borne.invoquer("quitter_par_la_croix");
  EXPECT_EQ(borne.attendre_la_fin(20s), 0) << borne.sortie();
  EXPECT_THAT(borne.journal_du_moteur(), ::testing::HasSubstr(R"("motif":"fermeture")"));
  EXPECT_THAT(borne.journal_du_programme(), ::testing::Not(::testing::HasSubstr("[envoi-de-fond] sortie :")));
}

TEST_F(LaBorne, seconde_instance_remet_la_borne_au_premier_plan) {
  Borne borne(ecran_);
  borne.lancer();
  ASSERT_TRUE(borne.attendre_le_moteur_pret(30s)) << borne.sortie();

  pid_t seconde = borne.demarrer(borne.dossier() / "sortie-de-la-seconde");
  EXPECT_EQ(Borne::attendre_la_fin(seconde, 20s), 0) << lire_si_present(borne.dossier() / "sortie-de-la-seconde");
  if (seconde > 0) ::kill(seconde, SIGKILL);
  EXPECT_TRUE(attendre(
      [&] {
        return borne.journal_du_programme().find("[fenetres] seconde instance : fenetre « main » au premier plan") !=
               std::string::npos;
      },
      10s));
  EXPECT_EQ(borne.attendre_la_fin(100ms), std::nullopt) << "la borne tourne toujours";
  EXPECT_EQ(borne.invoquer("backend_status")["valeur"]["state"], "ready");

  (void)borne.invoquer("quitter_par_la_croix");
  EXPECT_EQ(borne.attendre_la_fin(30s), 0) << borne.sortie();
}

}  // namespace
}  // namespace pelmorane::test
