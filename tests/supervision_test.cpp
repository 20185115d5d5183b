// The supervisor against the simulated engine: launch, adoption, failures, watch,
// relaunch budget and stop. Each test has its own port, folders and named objects, and
// shortened durations; after each test no process started by an engine of the test is left.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "backend/arret.h"
#include "backend/donnees.h"
#include "backend/lancement.h"
#include "backend/surveillance.h"
#include "emetteur_enregistreur.h"
#include "outils.h"
#include "plateforme/journal.h"
#include "plateforme/objets_nommes.h"
#include "plateforme/processus.h"
#include "plateforme/verrou_de_fichier.h"
#include "serveur_scripte.h"

namespace pelmorane::backend {
namespace {

using namespace std::chrono_literals;

// The condition is tried before the deadline is looked at, so one that already holds succeeds
// whatever the limit. It runs on the calling thread every 5 ms, and a condition that blocks, such
// as a health probe, stretches the wait past the limit. On a timeout the function only returns
// false: the caller's ASSERT or EXPECT turns that into a failure.
bool attendre_que(const std::function<bool()>& condition, std::chrono::milliseconds limite = 20s) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > fin) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A zombie waiting to be collected no longer counts as running.
bool processus_vivant(pid_t pid) {
  // The kernel removes this entry once the process is collected, so a file that cannot be read
  // means the process is gone.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string contenu;
  if (!std::getline(stat, contenu)) return false;
  // The command name sits between parentheses and may itself hold spaces or parentheses, so the
  // search starts from the end. In "42 (a) b) S 1" the last ')' is followed by a space and then
  // the state, which puts S two characters further on.
  const auto parenthese = contenu.rfind(')');
  if (parenthese == std::string::npos || parenthese + 2 >= contenu.size()) return false;
  const char etat = contenu[parenthese + 2];
  return etat != 'Z' && etat != 'X';
}

// Members are initialised in the order written: the three paths are built from the folder, so the
// folder has to stay above them. The callbacks put in the configuration capture this fixture, and
// so do the copies of the configuration made by some tests, so no supervisor may outlive it.
class Supervision : public ::testing::Test {
 protected:
  test::DossierTemporaire dossier;
  std::uint16_t port = test::port_libre();
  std::filesystem::path ressources = dossier / "ressources";
  std::filesystem::path donnees = dossier / "donnees";
  std::filesystem::path journal_du_moteur = dossier / "moteur.jsonl";
  std::shared_ptr<test::EmetteurEnregistreur> emetteur = std::make_shared<test::EmetteurEnregistreur>();
  ConfigurationDuSuperviseur configuration;
  // One capture serves the whole test and is not emptied between the cases of a loop. Counts and
  // searches therefore cover the messages of every supervisor the test has created so far.
  journal::CaptureInstallee capture;

  void SetUp() override {
    std::filesystem::create_directories(dossier / "objets");
    // The default mode of this call replaces the permissions instead of adding to them, so the
    // owner keeps full access and group and others get none.
    std::filesystem::permissions(dossier / "objets", std::filesystem::perms::owner_all);
    // The variable belongs to the whole test process and is overwritten for each test. It has to
    // be set before the test creates a named event or a supervisor.
    setenv("PELMORANE_OBJETS_NOMMES", (dossier / "objets").c_str(), 1);
    installer_le_moteur();
    configuration.adresse = {"127.0.0.1", port};
    configuration.dossier_des_ressources = [this] { return Resultat<std::filesystem::path>(ressources); };
    configuration.dossier_de_donnees = [this] { return donnees; };
    configuration.dossier_des_journaux = [this] { return std::optional(dossier / "journaux"); };
    // These two variables reach every engine started from this configuration, including the ones a
    // test starts by itself. They all append to the same event log, which is why the log readers
    // below see engines of several supervisors at once.
    configuration.environnement_en_plus = {{"FAUX_MOTEUR_PORT", std::to_string(port)},
                                           {"FAUX_MOTEUR_JOURNAL", journal_du_moteur.string()}};
    // A probe is sent every 50 ms and given 100 ms, and the watch wakes every 10 ms, so a frozen
    // engine is recognised in a fraction of a second. A test that needs other values changes them
    // before its supervisor is built.
    auto& d = configuration.durees;
    d.intervalle_de_preparation = 10ms;
    d.limite_de_demarrage = 10s;
    d.limite_de_passation = 2s;
    d.limite_du_verrou = 1s;
    d.intervalle_du_verrou = 10ms;
    d.tic_de_surveillance = 10ms;
    d.surveillance.intervalle_de_sonde = 50ms;
    d.surveillance.seuil_de_fige = 250ms;
    d.sonde_de_surveillance = 100ms;
  }

  // Only the fixture's own supervisor is stopped here. A test that builds a local one, or starts
  // an engine apart, has to end it itself; the log check below still catches what it forgot. Many
  // tests have already stopped the engine, so this is often a second stop, which must do no harm.
  void TearDown() override {
    if (superviseur_) {
      arreter_le_moteur(*superviseur_, CauseDArret::fin_de_la_boucle(true));
      // The runs are waited for while the supervisor still exists, since it is destroyed with the
      // fixture just after.
      EXPECT_TRUE(attendre_que([&] { return superviseur_->supervisions_en_cours() == 0; }))
          << "a supervision run outlived the test";
    }
    // The pids come from the engine's own event log and not from the supervisor, which forgets an
    // engine once it has stopped it. Engines that were relaunched or replaced during the test are
    // checked too.
    for (const pid_t pid : pids_lances()) {
      EXPECT_TRUE(attendre_que([&] { return !processus_vivant(pid); })) << "process " << pid << " left behind";
    }
  }

  // The engine is a symbolic link to the simulated one. Creating it throws if the name is already
  // taken, so a test that puts the engine back removes the old entry first. Removing the link
  // leaves the real executable in place.
  void installer_le_moteur() {
    std::filesystem::create_directories(ressources / "backend-dist");
    std::filesystem::create_symlink(PELMORANE_MOTEUR_SIMULE, ressources / "backend-dist" / "backend");
  }

  // This changes the configuration only, so it has to come before the first call of superviseur(),
  // which builds the supervisor from it.
  void ajouter(std::string nom, std::optional<std::string> valeur) {
    configuration.environnement_en_plus.push_back({std::move(nom), std::move(valeur)});
  }

  // Built on first use, so that a test can finish its configuration first. A test that works only
  // with local supervisors never fills it, and TearDown then has nothing to stop. The waiting
  // helpers below call this too, so they would create a supervisor where there was none.
  Supervisor& superviseur() {
    if (!superviseur_) superviseur_.emplace(configuration);
    return *superviseur_;
  }

  void demarrer() { demarrer_la_supervision(superviseur(), emetteur); }

  // The file is read again from the start on each call, which lets the function serve as a polled
  // condition. A log that does not exist yet gives an empty list.
  std::vector<nlohmann::json> evenements_du_moteur(const std::string& nom) const {
    std::vector<nlohmann::json> trouves;
    std::ifstream flux(journal_du_moteur);
    for (std::string ligne; std::getline(flux, ligne);) {
      // Parsing is asked not to throw: a last line that the engine has only half written comes
      // back as discarded and is skipped, then read whole at the next poll.
      auto objet = nlohmann::json::parse(ligne, nullptr, false);
      if (!objet.is_discarded() && objet.value("evenement", "") == nom) trouves.push_back(std::move(objet));
    }
    return trouves;
  }
  // The three events cover the engine itself, its child and its other descendants. An event
  // without a pid throws, which fails the test instead of hiding a process.
  std::set<pid_t> pids_lances() const {
    std::set<pid_t> pids;
    for (const auto* nom : {"demarrage", "petit_enfant", "descendant"}) {
      for (const auto& e : evenements_du_moteur(nom)) pids.insert(e.at("pid").get<pid_t>());
    }
    return pids;
  }
  // The reasons stay in the order of the requests and are never cleared, so a test that stops
  // several engines has to expect the whole list so far.
  std::vector<std::string> motifs() const {
    std::vector<std::string> vus;
    for (const auto& e : evenements_du_moteur("arret_demande")) vus.push_back(e.value("motif", ""));
    return vus;
  }

  // The supervisor's status is this one, and the pages were told.
  bool attendre_l_etat(const BackendStatus& attendu, std::chrono::milliseconds limite = 20s) {
    // Waiting for the status alone would let a test read the list of emitted states too early,
    // with the last one still missing. The reverse trap is a relaunch: right after an engine is
    // killed its status is still the old ready one, so such tests first wait for a new pid.
    return attendre_que(
        [&] {
          const auto derniere = emetteur->derniere();
          return superviseur().etat_actuel() == attendu && derniere && *derniere == forme_de_fil(attendu);
        },
        limite);
  }
  Failed attendre_un_echec(std::chrono::milliseconds limite = 20s) {
    // The status is stored before it is emitted: the failure counts once both are there.
    EXPECT_TRUE(attendre_que(
        [&] {
          const auto derniere = emetteur->derniere();
          return est_en_echec(superviseur().etat_actuel()) && derniere && derniere->value("state", "") == "failed";
        },
        limite))
        << forme_de_debogage(superviseur().etat_actuel());
    const auto statut = superviseur().etat_actuel();
    // After a timeout the status may hold another state, and std::get would throw. An empty Failed
    // is returned instead, and the caller's checks on the code and the text then report the
    // mismatch.
    return est_en_echec(statut) ? std::get<Failed>(statut) : Failed{};
  }
  bool attendre_la_fin_des_runs() {
    return attendre_que([&] { return superviseur().supervisions_en_cours() == 0; });
  }

  // An engine started by the test itself, as another program's or a background upload's.
  plateforme::ProcessusEnfant lancer_un_moteur_a_part(std::vector<plateforme::VariableDEnvironnement> variables) {
    // Each such engine gets a launcher of its own, kept in the fixture. It therefore lasts longer
    // than the process handle, which the test holds as a local variable.
    auto lanceur = plateforme::Lanceur::creer();
    EXPECT_TRUE(lanceur);
    lanceurs_a_part_.push_back(*lanceur);
    plateforme::CommandeDeLancement commande;
    commande.executable = PELMORANE_MOTEUR_SIMULE;
    commande.sorties = plateforme::FluxDeSortie::Neant;
    commande.environnement = configuration.environnement_en_plus;
    // The engine gets the same data folder as the supervised one, so both compete for the same
    // engine lock as well as for the same port.
    commande.environnement.push_back({"PELMORANE_DATA_DIR", donnees.string()});
    for (auto& v : variables) commande.environnement.push_back(std::move(v));
    auto lancement = (*lanceur)->lancer(commande);
    EXPECT_TRUE(lancement) << lancement.error();
    // The port must answer before the supervisor starts, or the supervisor would find it free and
    // launch its own engine straight away. Any answer will do here, whether from a normal engine
    // or from one in background mode.
    EXPECT_TRUE(attendre_que([&] { return sonder_health(configuration.adresse, 200ms) != ReponseDeSante::Muet; }));
    return std::move(lancement->processus);
  }

  // These two members come last so that they are destroyed first, while the folder, the emitter
  // and the log capture still exist.
  std::optional<Supervisor> superviseur_;
  std::vector<std::shared_ptr<plateforme::Lanceur>> lanceurs_a_part_;

 public:
  // Test bodies are subclasses and can read the protected members, but the free function that
  // kills a supervising program cannot. These read-only accessors are for it.
  std::uint16_t port_du_moteur() const { return port; }
  const std::filesystem::path& dossier_des_ressources() const { return ressources; }
  const std::filesystem::path& dossier_des_donnees() const { return donnees; }
  const std::filesystem::path& chemin_du_journal_du_moteur() const { return journal_du_moteur; }
  std::vector<nlohmann::json> evenements(const std::string& nom) const { return evenements_du_moteur(nom); }
};

TEST_F(Supervision, lance_le_moteur_avec_son_environnement_puis_l_arrete_poliment) {
  // The blanks and the line break around the version are deliberate: the engine must receive
  // "120.0.6099" without them.
  configuration.version_du_navigateur = [] { return std::optional<std::string>(" 120.0.6099 \n"); };
  demarrer();
  ASSERT_TRUE(attendre_l_etat(Ready{false}));
  const auto etats = emetteur->etats();
  EXPECT_EQ(etats, (std::vector<std::string>{"starting", "ready"}));
  EXPECT_EQ(emetteur->emissions().front().charge.dump(), R"({"state":"starting","attempt":1,"elapsed_ms":0})");
  // The token and, further down, the pid are copied before the stop, because the supervisor gives
  // neither afterwards. The copies then serve to check that the process is gone and that no log
  // message holds the token.
  const auto jeton = superviseur().jeton_du_lanceur();
  ASSERT_TRUE(jeton);
  EXPECT_EQ(jeton->size(), 32u);
  EXPECT_EQ(jeton->find_first_not_of("0123456789abcdef"), std::string::npos);

  const auto demarrages = evenements_du_moteur("demarrage");
  ASSERT_EQ(demarrages.size(), 1u);
  const auto& env = demarrages[0].at("environnement");
  EXPECT_EQ(env.at("PELMORANE_DATA_DIR").at("valeur"), donnees.string());
  // The engine's log gives the length of the token instead of its value, so a leak of the token
  // would not come from the test's own files.
  EXPECT_EQ(env.at("PELMORANE_LAUNCHER_TOKEN").at("longueur"), 32);
  EXPECT_EQ(env.at("PYTHONIOENCODING").at("valeur"), "utf-8");
  EXPECT_EQ(env.at("PELMORANE_WEBVIEW2_VERSION").at("valeur"), "120.0.6099");
  EXPECT_TRUE(env.at("PELMORANE_LANCE_A_MS").at("present"));
  EXPECT_FALSE(env.at("PELMORANE_MODE_DU_MOTEUR").at("present"));
  EXPECT_TRUE(capture->contient("[backend-supervisor] PELMORANE_DATA_DIR=" + donnees.string()));
  // The engine's output reaches the log line by line.
  EXPECT_TRUE(attendre_que([&] { return capture->compter("[backend] ") > 0; }));

  const auto pid = superviseur().pid_du_moteur();
  ASSERT_TRUE(pid);
  arreter_le_moteur(superviseur(), CauseDArret::sortie(0));
  EXPECT_EQ(motifs(), std::vector<std::string>{"fermeture"});
  EXPECT_TRUE(capture->contient("[backend-supervisor] arret poli demande au moteur (motif fermeture)"));
  EXPECT_TRUE(capture->contient("[backend-supervisor] arret poli confirme"));
  EXPECT_FALSE(processus_vivant(*pid));
  EXPECT_FALSE(superviseur().jeton_du_lanceur());
  EXPECT_FALSE(superviseur().pid_du_moteur());
  EXPECT_TRUE(superviseur().arret_est_demande());
  // A stop publishes nothing.
  EXPECT_EQ(emetteur->etats().size(), 2u);
  // The token never reaches the log.
  for (const auto& message : capture->messages()) EXPECT_EQ(message.find(*jeton), std::string::npos) << message;
  EXPECT_TRUE(attendre_la_fin_des_runs());
}

// The engine found on the port answers as a normal one of ours, so it is reported as ready and
// reused. No run remains to watch it, and there is no token or pid, since this supervisor did not
// start it.
TEST_F(Supervision, adopte_un_moteur_deja_la_sans_le_surveiller_ni_l_arreter) {
  auto autre = lancer_un_moteur_a_part({});
  demarrer();
  ASSERT_TRUE(attendre_l_etat(Ready{true}));
  EXPECT_TRUE(attendre_la_fin_des_runs()) << "an adopted engine is not watched";
  EXPECT_FALSE(superviseur().jeton_du_lanceur());
  EXPECT_FALSE(superviseur().pid_du_moteur());
  // Not stopped for an update either, so a retry after it has nothing to start again.
  shutdown_backend_for_update(superviseur());
  backend_retry(emetteur, superviseur());
  // The state and the number of runs are read straight after the retry, with no wait: a refused
  // retry must not even begin a run.
  EXPECT_EQ(superviseur().etat_actuel(), BackendStatus{Ready{true}});
  EXPECT_EQ(superviseur().supervisions_en_cours(), 0u);
  arreter_le_moteur(superviseur(), CauseDArret::sortie(0));
  EXPECT_TRUE(capture->contient("[backend-supervisor] backend reutilise : on ne l'eteint pas"));
  EXPECT_TRUE(motifs().empty());
  // The engine still answers after both kinds of stop, which proves more than the log line does.
  // The test then kills it itself, as TearDown expects no engine to be left.
  EXPECT_EQ(sonder_health(configuration.adresse, 500ms), ReponseDeSante::NotreMoteur);
  (void)autre.tuer();
}

// The scripted server answers the health probe with a 404, so something holds the port but it is
// not our engine. The supervisor has to report that without launching anything of its own.
TEST_F(Supervision, port_occupe_par_une_autre_application) {
  test::ServeurScripte autre({"HTTP/1.1 404 Not Found\r\n\r\n"});
  // Only the address the supervisor probes is changed; the port in the engine's environment stays
  // as SetUp left it.
  configuration.adresse.port = autre.port();
  demarrer();
  const auto echec = attendre_un_echec();
  EXPECT_EQ(echec.reason_code, ReasonCode::PortOccupe);
  // The port number is part of the expected text and does not follow the port of the scripted
  // server, which differs from one run to the next.
  EXPECT_EQ(echec.reason,
            "le port 17420 est occupe par une autre application : fermez-la (ou changez son port), puis reessayez");
  EXPECT_EQ(echec.log_path, (dossier / "journaux" / "pelmorane.log").string());
  EXPECT_TRUE(capture->contient("[backend-supervisor] le port 17420 est occupe"));
}

TEST_F(Supervision, executable_absent_dossier_ou_non_executable) {
  struct Cas {
    const char* nom;
    std::function<void(const std::filesystem::path&)> preparer;
    ReasonCode code;
    std::string debut_de_raison;
  };
  const auto exe = ressources / "backend-dist" / "backend";
  const Cas cas[] = {
      {"absent", [](const auto&) {}, ReasonCode::MoteurIntrouvable, "moteur introuvable: " + exe.string()},
      {"dossier", [](const auto& p) { std::filesystem::create_directory(p); }, ReasonCode::MoteurIntrouvable,
       "moteur introuvable: " + exe.string()},
      {"non executable", [](const auto& p) { test::ecrire_le_fichier(p, "#!/bin/sh\nexit 0\n"); },
       ReasonCode::LancementImpossible, "lancement impossible: "},
  };
  for (const auto& c : cas) {
    // The entry is a symbolic link at first, and only the link is removed. This has to come before
    // the third case writes its script: writing through the link would overwrite the simulated
    // engine that the other tests use.
    std::filesystem::remove_all(exe);
    c.preparer(exe);
    // Each case has its own supervisor and its own emitter, so the list of states starts empty
    // each time and a stop in one case does not weigh on the next.
    Supervisor superviseur(configuration);
    auto emis = std::make_shared<test::EmetteurEnregistreur>();
    demarrer_la_supervision(superviseur, emis);
    // Waiting for the run to end, and not just for the failed status, makes sure the emission is
    // in as well before the states are compared.
    ASSERT_TRUE(attendre_que([&] { return superviseur.supervisions_en_cours() == 0; })) << c.nom;
    const auto statut = superviseur.etat_actuel();
    ASSERT_TRUE(est_en_echec(statut)) << c.nom << ": " << forme_de_debogage(statut);
    EXPECT_EQ(std::get<Failed>(statut).reason_code, c.code) << c.nom;
    // A search from the end that is limited to position 0 is a test for a prefix. Only the
    // beginning is compared, as what follows "lancement impossible: " depends on the system's
    // error.
    EXPECT_EQ(std::get<Failed>(statut).reason.rfind(c.debut_de_raison, 0), 0u) << std::get<Failed>(statut).reason;
    EXPECT_EQ(emis->etats(), (std::vector<std::string>{"starting", "failed"})) << c.nom;
    // The stop has no engine to ask or kill.
    arreter_le_moteur(superviseur, CauseDArret::sortie(0));
    EXPECT_FALSE(capture->contient("arret poli demande")) << c.nom;
  }
}

TEST_F(Supervision, verrou_tenu_puis_code_4) {
  // The lock file lives in this folder, which no engine has created yet at this point.
  std::filesystem::create_directories(dossier_des_datas(donnees));
  auto verrou = plateforme::prendre_le_verrou(fichier_du_verrou_du_moteur(donnees));
  // The outer test is for an error while taking the lock, the inner one for a lock held by
  // somebody else. The test keeps the lock to its end, so the supervisor waits its full 1 s,
  // launches all the same, and the engine leaves with code 4.
  ASSERT_TRUE(verrou && *verrou);
  demarrer();
  const auto echec = attendre_un_echec();
  EXPECT_EQ(echec.reason_code, ReasonCode::MoteurDejaEnMarche);
  EXPECT_EQ(echec.reason, "un autre moteur Pelmorane tourne deja sur ce PC (code 4 : verrou du moteur pris)");
  EXPECT_TRUE(capture->contient("[backend-supervisor] le verrou du moteur est encore pris apres 1 s : lancement quand meme"));
  // One engine and no more: without an earlier request to a background upload, code 4 is final and
  // uses no relaunch.
  EXPECT_EQ(evenements_du_moteur("verrou_deja_tenu").size(), 1u);
}

TEST_F(Supervision, apres_la_priere_un_code_4_donne_une_seule_relance) {
  std::filesystem::create_directories(dossier_des_datas(donnees));
  auto verrou = plateforme::prendre_le_verrou(fichier_du_verrou_du_moteur(donnees));
  ASSERT_TRUE(verrou && *verrou);
  // The supervisor is told that a background upload has just been asked to leave, without any such
  // upload. Code 4 could then come from an engine that is still closing, so it earns one more try.
  // As the lock stays taken, the second engine fails too and the failure becomes final.
  superviseur().noter_la_priere();
  demarrer();
  const auto echec = attendre_un_echec();
  EXPECT_EQ(echec.reason_code, ReasonCode::MoteurDejaEnMarche);
  EXPECT_TRUE(attendre_la_fin_des_runs());
  EXPECT_EQ(evenements_du_moteur("verrou_deja_tenu").size(), 2u);
  EXPECT_EQ(capture->compter("code 4 juste apres la priere a l'envoi de fond"), 1u);
  // The relaunch's Starting is published by the old run, then again by the new one.
  EXPECT_EQ(emetteur->etats(), (std::vector<std::string>{"starting", "starting", "starting", "failed"}));
}

TEST_F(Supervision, arret_pendant_l_attente_du_verrou) {
  std::filesystem::create_directories(dossier_des_datas(donnees));
  auto verrou = plateforme::prendre_le_verrou(fichier_du_verrou_du_moteur(donnees));
  ASSERT_TRUE(verrou && *verrou);
  demarrer();
  // This line is logged just before the wait for the lock, so the stop lands inside that wait,
  // which lasts at most 1 s here. Stopping without this signal could hit the run before it gets
  // there.
  ASSERT_TRUE(attendre_que([&] { return capture->contient("PELMORANE_DATA_DIR="); }));
  arreter_le_moteur(superviseur(), CauseDArret::sortie(0));
  ASSERT_TRUE(attendre_la_fin_des_runs());
  EXPECT_TRUE(capture->contient(
      "[backend-supervisor] arret demande pendant l'attente du verrou du moteur — spawn annule"));
  // The status stays at the first attempt's Starting, because a stop neither stores nor emits a
  // state. The empty list of starts below shows that no engine was launched.
  EXPECT_EQ(superviseur().etat_actuel(), BackendStatus(Starting{1, 0}));
  EXPECT_TRUE(evenements_du_moteur("demarrage").empty());
}

TEST_F(Supervision, sortie_pendant_le_demarrage) {
  struct Cas {
    const char* code;
    ReasonCode attendu;
    const char* raison;
  };
  // Leaving during startup is a failure whatever the code, so even 0 counts. It is reported at
  // once and is not relaunched, unlike a death after the engine was ready.
  const Cas cas[] = {{"3", ReasonCode::ProcessusMort, "le moteur s'est arrete (code 3)"},
                     {"0", ReasonCode::ProcessusMort, "le moteur s'est arrete (code 0)"}};
  for (const auto& c : cas) {
    auto config = configuration;
    config.environnement_en_plus.push_back({"FAUX_MOTEUR_CODE_DE_SORTIE", c.code});
    config.environnement_en_plus.push_back({"FAUX_MOTEUR_SORTIE_APRES_MS", "0"});
    Supervisor superviseur(config);
    demarrer_la_supervision(superviseur, emetteur);
    ASSERT_TRUE(attendre_que([&] { return superviseur.supervisions_en_cours() == 0; }));
    const auto statut = superviseur.etat_actuel();
    ASSERT_TRUE(est_en_echec(statut)) << forme_de_debogage(statut);
    EXPECT_EQ(std::get<Failed>(statut).reason_code, c.attendu);
    EXPECT_EQ(std::get<Failed>(statut).reason, c.raison);
    // The ended engine stays held until a stop, which then finds nobody to answer.
    arreter_le_moteur(superviseur, CauseDArret::sortie(0));
    EXPECT_TRUE(capture->contient("arret poli sans suite (NonEnvoyee) : le moteur sera tue"));
    EXPECT_FALSE(superviseur.pid_du_moteur());
  }
}

TEST_F(Supervision, en_mode_normal_un_moteur_en_fond_n_est_jamais_pret) {
  ajouter("FAUX_MOTEUR_SANTE", "fond");
  // The limit is under one second on purpose. The message counts whole seconds, so 700 ms is
  // written as "0 s" in the expected reason.
  configuration.durees.limite_de_demarrage = 700ms;
  demarrer();
  const auto echec = attendre_un_echec();
  EXPECT_EQ(echec.reason_code, ReasonCode::DemarrageTropLong);
  EXPECT_EQ(echec.reason, "le moteur n'a pas repondu en 0 s");
}

TEST_F(Supervision, mort_puis_relance) {
  demarrer();
  ASSERT_TRUE(attendre_l_etat(Ready{false}));
  const auto premier = superviseur().pid_du_moteur();
  ASSERT_TRUE(premier);
  ::kill(*premier, SIGKILL);
  // The old status still says ready until the watch notices the death, so waiting for ready alone
  // would succeed at once. A pid that differs from the first proves that a new engine is there.
  ASSERT_TRUE(attendre_que([&] {
    const auto pid = superviseur().pid_du_moteur();
    return pid && *pid != *premier && est_pret(superviseur().etat_actuel());
  }));
  ASSERT_TRUE(attendre_l_etat(Ready{false}));
  // A death by signal is shown as 128 plus the signal number: 128 + 9 gives 137 for SIGKILL.
  EXPECT_TRUE(capture->contient("[backend-supervisor] le moteur s'est arrete apres le demarrage (code 137 (signal 9))"));
  EXPECT_TRUE(capture->contient("[backend-supervisor] relance automatique 1/3 (fenetre de 10 min)"));
  // After the first two states, the run that saw the death announces the relaunch and the new run
  // announces it again. Both carry attempt 2, hence the checks on entries 2 and 3.
  EXPECT_EQ(emetteur->etats(), (std::vector<std::string>{"starting", "ready", "starting", "starting", "ready"}));
  EXPECT_EQ(emetteur->emissions()[2].charge.at("attempt"), 2);
  EXPECT_EQ(emetteur->emissions()[3].charge.at("attempt"), 2);
}

TEST_F(Supervision, quatrieme_mort_en_600_s_puis_deuxieme_en_fond) {
  // Three relaunches are allowed in normal mode and one in background mode. The engine is thus
  // ready four times and fails at the fourth death, or ready twice and fails at the second.
  for (const bool fond : {false, true}) {
    SCOPED_TRACE(fond ? "en fond" : "normal");
    auto config = configuration;
    // The engine kills itself 400 ms after its start. That leaves time for it to be seen as ready,
    // with a check every 10 ms, so each death counts against the relaunch budget and not as a
    // failed startup.
    config.environnement_en_plus.push_back({"FAUX_MOTEUR_SIGNAL_APRES_MS", "400"});
    Supervisor superviseur(config);
    superviseur.choisir_le_mode_fond(fond);
    auto emis = std::make_shared<test::EmetteurEnregistreur>();
    demarrer_la_supervision(superviseur, emis);
    ASSERT_TRUE(attendre_que([&] { return est_en_echec(superviseur.etat_actuel()); }, 30s));
    const auto echec = std::get<Failed>(superviseur.etat_actuel());
    EXPECT_EQ(echec.reason_code, ReasonCode::RelancesEpuisees);
    EXPECT_EQ(echec.reason, std::string("le moteur s'est arrete ") + (fond ? "2" : "4") +
                                " fois en 10 minutes (dernier code 137 (signal 9)) : plus de relance automatique");
    const auto etats = emis->etats();
    const auto pretes = std::count(etats.begin(), etats.end(), "ready");
    EXPECT_EQ(pretes, fond ? 2 : 4);
    EXPECT_TRUE(attendre_que([&] { return superviseur.supervisions_en_cours() == 0; }));
    EXPECT_FALSE(superviseur.pid_du_moteur()) << "the last engine is killed";
    // The marker file is written for a failure in background mode only.
    EXPECT_EQ(std::filesystem::exists(donnees / "envoi-de-fond-en-echec"), fond);
  }
}

TEST_F(Supervision, moteur_fige_declare_apres_trois_sondes_puis_budget_epuise) {
  ajouter("FAUX_MOTEUR_FIGE", "sante");
  ajouter("FAUX_MOTEUR_FIGE_APRES_MS", "300");
  demarrer();
  // Four engines in turn have to start, freeze, miss three probes and be stopped, so the limit is
  // twice the usual one.
  const auto echec = attendre_un_echec(40s);
  EXPECT_EQ(echec.reason_code, ReasonCode::RelancesEpuiseesFige);
  EXPECT_NE(echec.reason.find("le moteur s'est arrete 4 fois en 10 minutes (derniere fois : il ne repondait plus depuis "),
            std::string::npos)
      << echec.reason;
  // These are lower bounds because a slow machine may miss a probe and then recover, which adds a
  // message. Engines declared dead are counted exactly: the first one and its three relaunches.
  EXPECT_GE(capture->compter("(1/3 sondes ratees avant de le tenir pour fige)"), 4u);
  EXPECT_GE(capture->compter("(2/3 sondes ratees avant de le tenir pour fige)"), 4u);
  EXPECT_EQ(capture->compter("-- traite comme un moteur mort"), 4u);
  EXPECT_TRUE(capture->contient("[backend-supervisor] relance automatique 3/3 (fenetre de 10 min)"));
}

// The monotonic clock of the real system shifted by what the test adds, as a PC that slept:
// sleeps stay real.
class HorlogeQuiDort : public plateforme::Horloge {
 public:
  // The shift is atomic because the test's thread changes it while the supervisor's threads read
  // the time.
  plateforme::Instant monotone() const override { return plateforme::horloge_systeme().monotone() + decalage_.load(); }
  // The wall clock is not shifted: only the monotonic one shows the jump.
  plateforme::InstantMural murale() const override { return plateforme::horloge_systeme().murale(); }
  void dormir(std::chrono::nanoseconds duree) override { plateforme::horloge_systeme().dormir(duree); }
  // The addition is a separate read and write, as an atomic duration has no add operation. Only
  // one thread may therefore call this.
  void dormir_le_pc(std::chrono::nanoseconds duree) { decalage_.store(decalage_.load() + duree); }

 private:
  std::atomic<std::chrono::nanoseconds> decalage_{std::chrono::nanoseconds(0)};
};

TEST_F(Supervision, veille_du_pc_reconnue_sans_relance) {
  auto horloge = std::make_shared<HorlogeQuiDort>();
  configuration.horloge = horloge;
  demarrer();
  ASSERT_TRUE(attendre_l_etat(Ready{false}));
  const auto pid = superviseur().pid_du_moteur();
  // One hour passes at once between two probes that should be 50 ms apart. The gap is far too long
  // to be a slow answer, so it is taken for sleep and reported in whole seconds, 3600.
  horloge->dormir_le_pc(1h);
  ASSERT_TRUE(attendre_que([&] {
    return capture->contient(
        "[backend-supervisor] veille du PC probable (3600 s depuis la sonde precedente) : la sonde de /health repart de "
        "zero");
  }));
  // A further 200 ms covers several probes. They would bring a second sleep message or a missed
  // probe if the watch had not started afresh from the new time.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(capture->compter("veille du PC probable"), 1u);
  EXPECT_EQ(superviseur().pid_du_moteur(), pid);
  EXPECT_FALSE(capture->contient("sondes ratees"));
}

TEST_F(Supervision, motif_de_chaque_cause) {
  struct Cas {
    CauseDArret cause;
    bool fin_de_session;
    const char* motif;
  };
  // The end of the session outranks an ordinary exit: the last case has the same cause as the
  // first, but its reason becomes "extinction". It does not outrank an update, which keeps
  // "mise_a_jour" even when the session is ending.
  const Cas cas[] = {
      {CauseDArret::sortie(0), false, "fermeture"},
      {CauseDArret::sortie(kCodeDeRedemarrage), false, "redemarrage"},
      {CauseDArret::fin_de_la_boucle(true), false, "fermeture"},
      {CauseDArret::fin_de_la_boucle(false), false, "extinction"},
      {CauseDArret::fin_de_session_windows(), false, "extinction"},
      {CauseDArret::mise_a_jour(), true, "mise_a_jour"},
      {CauseDArret::fin_de_l_envoi_seul(), false, "fermeture"},
      {CauseDArret::priere_du_pelmorane(), false, "redemarrage"},
      {CauseDArret::sortie(0), true, "extinction"},
  };
  // All the engines write to one log, so the expected list grows with each case. After the third
  // it is fermeture, redemarrage, fermeture.
  std::vector<std::string> attendus;
  for (const auto& c : cas) {
    Supervisor superviseur(configuration);
    if (c.fin_de_session) superviseur.annoncer_la_fin_de_session();
    auto emis = std::make_shared<test::EmetteurEnregistreur>();
    demarrer_la_supervision(superviseur, emis);
    ASSERT_TRUE(attendre_que([&] { return est_pret(superviseur.etat_actuel()); }));
    arreter_le_moteur(superviseur, c.cause);
    attendus.push_back(c.motif);
    EXPECT_EQ(motifs(), attendus);
    EXPECT_TRUE(attendre_que([&] { return superviseur.supervisions_en_cours() == 0; }));
  }
}

TEST_F(Supervision, arret_accepte_mais_moteur_reste_puis_refuse) {
  // The three values are the limit for the request, the wait for the engine to leave, and the wait
  // after the kill. The engine accepts the request but stays, so the middle value, 300 ms, is the
  // least the stop can last.
  configuration.durees.arret.longs = {2s, 300ms, 2s};
  ajouter("FAUX_MOTEUR_ARRET", "reste");
  demarrer();
  ASSERT_TRUE(attendre_l_etat(Ready{false}));
  const auto pid = *superviseur().pid_du_moteur();
  const auto debut = std::chrono::steady_clock::now();
  arreter_le_moteur(superviseur(), CauseDArret::sortie(0));
  const auto duree = std::chrono::steady_clock::now() - debut;
  EXPECT_GE(duree, 300ms) << "the wait after a 202 is spent";
  // Neither message may appear: the request was accepted, so it was not without effect, but the
  // engine never left, so nothing was confirmed.
  EXPECT_FALSE(capture->contient("arret poli confirme"));
  EXPECT_FALSE(capture->contient("arret poli sans suite"));
  EXPECT_FALSE(processus_vivant(pid));
}

TEST_F(Supervision, arret_refuse_le_moteur_est_tue_aussitot) {
  // The engine answers the stop request with a 500. Waiting for it to leave would be pointless, so
  // the supervisor kills it at once.
  ajouter("FAUX_MOTEUR_ARRET", "500");
  demarrer();
  ASSERT_TRUE(attendre_l_etat(Ready{false}));
  const auto pid = *superviseur().pid_du_moteur();
  const auto debut = std::chrono::steady_clock::now();
  arreter_le_moteur(superviseur(), CauseDArret::mise_a_jour());
  // Less than the wait after a request (3 s): none was spent.
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 3s);
  EXPECT_TRUE(capture->contient(
      "[backend-supervisor] arret poli sans suite (Refusee(Some(500))) : le moteur sera tue"));
  EXPECT_FALSE(processus_vivant(pid));
}

TEST_F(Supervision, budgets_courts_en_fin_de_session) {
  // Real budgets: 1 s for the request, 1.75 s of wait, 250 ms after the kill.
  configuration.durees.arret = {};
  ajouter("FAUX_MOTEUR_ARRET", "ignore");
  demarrer();
  ASSERT_TRUE(attendre_l_etat(Ready{false}));
  // Announcing the end of the session selects the short budgets and also changes the reason: the
  // same cause gives "fermeture" on an ordinary day and "extinction" here.
  superviseur().annoncer_la_fin_de_session();
  const auto pid = *superviseur().pid_du_moteur();
  const auto debut = std::chrono::steady_clock::now();
  arreter_le_moteur(superviseur(), CauseDArret::fin_de_la_boucle(true));
  const auto duree = std::chrono::steady_clock::now() - debut;
  EXPECT_EQ(motifs(), std::vector<std::string>{"extinction"});
  // Unanswered: waited for the exit for 1.75 s, then killed.
  EXPECT_GE(duree, 1750ms);
  // The upper bound is the sum of the three budgets, 1 + 1.75 + 0.25 = 3 s, with 100 ms of margin.
  // The ordinary budgets would go past it.
  EXPECT_LT(duree, 3100ms);
  EXPECT_FALSE(processus_vivant(pid));
}

TEST_F(Supervision, nouvel_essai_apres_un_echec_mais_jamais_pendant_la_sortie) {
  const auto exe = ressources / "backend-dist" / "backend";
  std::filesystem::remove(exe);
  demarrer();
  EXPECT_EQ(attendre_un_echec().reason_code, ReasonCode::MoteurIntrouvable);
  ASSERT_TRUE(attendre_la_fin_des_runs());

  // A retry while the program leaves starts nothing.
  installer_le_moteur();
  arreter_le_moteur(superviseur(), CauseDArret::sortie(0));
  backend_retry(emetteur, superviseur());
  EXPECT_TRUE(capture->contient("[backend-supervisor] nouvel essai refuse : l'application s'arrete"));
  EXPECT_EQ(superviseur().supervisions_en_cours(), 0u);
  EXPECT_TRUE(est_en_echec(superviseur().etat_actuel()));

  // After an update stop a retry goes on: the stop request is forgotten.
  Supervisor autre(configuration);
  std::filesystem::remove(exe);
  demarrer_la_supervision(autre, emetteur);
  ASSERT_TRUE(attendre_que([&] { return est_en_echec(autre.etat_actuel()); }));
  // The first run must be over before the retry, so that the engine seen later belongs to the new
  // run.
  ASSERT_TRUE(attendre_que([&] { return autre.supervisions_en_cours() == 0; }));
  installer_le_moteur();
  shutdown_backend_for_update(autre);
  backend_retry(emetteur, autre);
  ASSERT_TRUE(attendre_que([&] { return est_pret_et_lance(autre.etat_actuel()); }));
  EXPECT_FALSE(autre.arret_est_demande());
  // Retrying a ready engine does nothing.
  const auto pid = autre.pid_du_moteur();
  // The pid is compared straight after the call: a retry on a ready engine must neither replace it
  // nor stop it.
  backend_retry(emetteur, autre);
  EXPECT_EQ(autre.pid_du_moteur(), pid);
  arreter_le_moteur(autre, CauseDArret::sortie(0));
  EXPECT_TRUE(attendre_que([&] { return autre.supervisions_en_cours() == 0; }));
}

// An install that fails after the engine was stopped for it leaves the program running
// without its engine, while the status the pages last saw still says ready.
TEST_F(Supervision, apres_une_mise_a_jour_ratee_le_nouvel_essai_relance_le_moteur) {
  demarrer();
  ASSERT_TRUE(attendre_l_etat(Ready{false}));
  const auto premier = *superviseur().pid_du_moteur();
  shutdown_backend_for_update(superviseur());
  EXPECT_FALSE(processus_vivant(premier));
  EXPECT_FALSE(superviseur().pid_du_moteur());
  EXPECT_EQ(superviseur().etat_actuel(), BackendStatus{Ready{false}}) << "a stop publishes nothing";
  // A page that asks meanwhile is told the engine is gone, and so offers to start it again.
  EXPECT_EQ(backend_status(superviseur()).dump(),
            R"({"state":"failed","reason":"le moteur a ete arrete pour une mise a jour qui n'a pas abouti",)"
            R"("reason_code":"processus_mort","log_path":null})");

  // The page's retry, at once: a new run starts a new engine, and the old run leaves it to
  // the new one.
  const auto publies = emetteur->etats().size();
  backend_retry(emetteur, superviseur());
  ASSERT_TRUE(attendre_que([&] {
    const auto pid = superviseur().pid_du_moteur();
    return pid && *pid != premier && est_pret_et_lance(superviseur().etat_actuel());
  }));
  ASSERT_TRUE(attendre_l_etat(Ready{false}));
  EXPECT_EQ(backend_status(superviseur()).dump(), R"({"state":"ready","reused":false})");
  const auto etats = emetteur->etats();
  EXPECT_EQ(std::vector<std::string>(etats.begin() + static_cast<std::ptrdiff_t>(publies), etats.end()),
            (std::vector<std::string>{"starting", "starting", "ready"}));
  EXPECT_FALSE(superviseur().arret_est_demande());
  // The old run may need a moment to notice that it has been replaced, so the count is polled. Two
  // runs left watching would each react to the next death.
  EXPECT_TRUE(attendre_que([&] { return superviseur().supervisions_en_cours() == 1u; })) << "one watch";

  // Once only: a second retry leaves the new engine alone, and its death is counted once.
  const auto second = *superviseur().pid_du_moteur();
  backend_retry(emetteur, superviseur());
  EXPECT_EQ(superviseur().pid_du_moteur(), second);
  ::kill(second, SIGKILL);
  ASSERT_TRUE(attendre_que([&] {
    const auto pid = superviseur().pid_du_moteur();
    return pid && *pid != second && est_pret_et_lance(superviseur().etat_actuel());
  }));
  // The death of the second engine is the first one charged to the budget. The update stop must
  // not have used a relaunch, and a second watch would have logged 2/3.
  EXPECT_TRUE(capture->contient("[backend-supervisor] relance automatique 1/3 (fenetre de 10 min)"));
  EXPECT_FALSE(capture->contient("relance automatique 2/3"));

  // An update stop that the program's exit follows: nothing starts again.
  shutdown_backend_for_update(superviseur());
  // The order matters: an update stop alone lets a retry through, as seen above, but a stop for
  // the program's exit that follows it closes that door for good.
  arreter_le_moteur(superviseur(), CauseDArret::sortie(0));
  backend_retry(emetteur, superviseur());
  EXPECT_TRUE(capture->contient("[backend-supervisor] nouvel essai refuse : l'application s'arrete"));
  EXPECT_TRUE(attendre_la_fin_des_runs());
  EXPECT_FALSE(superviseur().pid_du_moteur());
}

TEST_F(Supervision, un_envoi_de_fond_sur_le_port_est_prie_de_partir) {
  // The send-only run's stop event, and its engine in background mode on the port.
  auto evenement = plateforme::EvenementNomme::creer(kEvenementDArretDeLEnvoi);
  ASSERT_TRUE(evenement) << evenement.error();
  auto envoi = lancer_un_moteur_a_part({{"PELMORANE_MODE_DU_MOTEUR", "fond"}});
  // This thread plays the send-only program: when the event is signalled it kills its engine,
  // which frees both the port and the lock. The wait is limited to 10 s so that a supervisor that
  // never signals cannot hang the test.
  std::thread envoi_seul([&] {
    if (evenement->poignee.attendre(10s) == plateforme::Attente::Signale) (void)envoi.tuer();
  });
  demarrer();
  // Ready and not reused: the engine in background mode was replaced, not adopted.
  ASSERT_TRUE(attendre_l_etat(Ready{false}));
  envoi_seul.join();
  EXPECT_TRUE(capture->contient("[backend-supervisor] un envoi de fond tient le port : il est prie de s'arreter"));
  EXPECT_FALSE(capture->contient("aucun envoi de fond n'attendait la priere"));
  EXPECT_TRUE(superviseur().avec_l_etat([](EtatDuSuperviseur& e) { return e.priere_envoyee; }));
}

TEST_F(Supervision, un_envoi_de_fond_qui_ne_part_pas_n_empeche_pas_le_lancement) {
  // This engine shares the data folder and so holds the engine lock, but no stop event is created
  // for it. It keeps both the port and the lock until the test kills it.
  auto envoi = lancer_un_moteur_a_part({{"PELMORANE_MODE_DU_MOTEUR", "fond"}});
  demarrer();
  const auto echec = attendre_un_echec();
  // Nobody waited on the event; after 2 s the launch went on, met the lock, got its one
  // relaunch, then reported the engine already running.
  EXPECT_TRUE(capture->contient("aucun envoi de fond n'attendait la priere (deja en train de s'arreter ?)"));
  EXPECT_TRUE(capture->contient("l'envoi de fond tient encore le port apres 2 s : lancement quand meme"));
  EXPECT_EQ(echec.reason_code, ReasonCode::MoteurDejaEnMarche);
  EXPECT_EQ(capture->compter("code 4 juste apres la priere"), 1u);
  (void)envoi.tuer();
}

TEST_F(Supervision, en_mode_fond) {
  // Any engine of ours already on the port: never adopted.
  {
    // The engine on the port is an ordinary one, which a supervisor in normal mode would have
    // adopted.
    auto autre = lancer_un_moteur_a_part({});
    Supervisor superviseur(configuration);
    superviseur.choisir_le_mode_fond(true);
    demarrer_la_supervision(superviseur, emetteur);
    ASSERT_TRUE(attendre_que([&] { return est_en_echec(superviseur.etat_actuel()); }));
    EXPECT_EQ(std::get<Failed>(superviseur.etat_actuel()).reason_code, ReasonCode::MoteurDejaEnMarche);
    EXPECT_TRUE(std::filesystem::exists(donnees / "envoi-de-fond-en-echec"));
    (void)autre.tuer();
    // The next part needs a free port, and a killed engine may take a moment to release it.
    // Without this wait the next supervisor could fail for the same reason as this one.
    ASSERT_TRUE(attendre_que([&] { return sonder_health(configuration.adresse, 100ms) == ReponseDeSante::Muet; }));
  }
  // An engine that answers in normal mode does not know the background upload.
  {
    auto config = configuration;
    // An entry without a value cancels the mode variable that the supervisor sets, so the engine
    // starts as if it had never heard of the background mode and answers as a normal one.
    config.environnement_en_plus.push_back({"PELMORANE_MODE_DU_MOTEUR", std::nullopt});
    Supervisor superviseur(config);
    superviseur.choisir_le_mode_fond(true);
    demarrer_la_supervision(superviseur, emetteur);
    ASSERT_TRUE(attendre_que([&] { return est_en_echec(superviseur.etat_actuel()); }));
    EXPECT_EQ(std::get<Failed>(superviseur.etat_actuel()).reason_code, ReasonCode::MoteurSansEnvoiDeFond);
    arreter_le_moteur(superviseur, CauseDArret::fin_de_l_envoi_seul());
  }
  // A background engine: ready, started at lower priority, and the marker removed.
  superviseur().choisir_le_mode_fond(true);
  demarrer();
  ASSERT_TRUE(attendre_l_etat(Ready{false}));
  // The failures above left the marker in the data folder, so its absence shows that it was
  // removed by this success and not merely never written.
  EXPECT_FALSE(std::filesystem::exists(donnees / "envoi-de-fond-en-echec"));
  // The log also holds the engines of the earlier parts; the last start is the one of this
  // supervisor.
  const auto env = evenements_du_moteur("demarrage").back().at("environnement");
  EXPECT_EQ(env.at("PELMORANE_MODE_DU_MOTEUR").at("valeur"), "fond");
}

TEST_F(Supervision, bascule_en_fond_puis_nouvelle_supervision) {
  demarrer();
  ASSERT_TRUE(attendre_l_etat(Ready{false}));
  // The switch stops the normal engine with the reason of an ordinary exit, sets the background
  // mode and forgets the stop request. It starts nothing itself: the caller begins the new
  // supervision, which would otherwise be refused as during an exit.
  ASSERT_TRUE(basculer_en_fond(superviseur(), CauseDArret::sortie(std::nullopt), 5s));
  EXPECT_TRUE(superviseur().est_en_mode_fond());
  EXPECT_FALSE(superviseur().arret_est_demande());
  EXPECT_EQ(motifs(), std::vector<std::string>{"fermeture"});
  demarrer();
  // The state from the first engine may still be ready at this point, because its stop published
  // nothing. The second start in the log shows that the new engine is the one meant.
  ASSERT_TRUE(attendre_que([&] {
    return evenements_du_moteur("demarrage").size() == 2 && est_pret_et_lance(superviseur().etat_actuel());
  }));
  ASSERT_TRUE(attendre_l_etat(Ready{false}));
  EXPECT_EQ(emetteur->etats(), (std::vector<std::string>{"starting", "ready", "starting", "ready"}));
  EXPECT_EQ(evenements_du_moteur("demarrage").back().at("environnement").at("PELMORANE_MODE_DU_MOTEUR").at("valeur"),
            "fond");
}

TEST_F(Supervision, l_arret_n_epargne_aucun_descendant_du_moteur) {
  ajouter("FAUX_MOTEUR_DESCENDANTS", "session,demon");
  demarrer();
  ASSERT_TRUE(attendre_l_etat(Ready{false}));
  // The descendants record themselves in their own time, possibly after the engine is ready. The
  // pids are collected only once both are there, and before the stop.
  ASSERT_TRUE(attendre_que([&] { return evenements_du_moteur("descendant").size() == 2; }));
  const auto pids = pids_lances();
  // The engine and its two descendants: one in a session of its own and one daemon, neither of
  // which a signal to the engine's process group would reach.
  ASSERT_EQ(pids.size(), 3u);
  arreter_le_moteur(superviseur(), CauseDArret::sortie(0));
  // Gone, and collected, by the time the stop returns.
  for (const pid_t pid : pids) EXPECT_FALSE(processus_vivant(pid)) << pid;
}

TEST_F(Supervision, un_descendant_qui_tenait_le_verrou_n_empeche_pas_la_relance) {
  // The descendants hold the engine lock they inherited: left alive by the engine's death,
  // they would make its successor find the lock taken (code 4).
  ajouter("FAUX_MOTEUR_DESCENDANTS", "session,demon");
  demarrer();
  ASSERT_TRUE(attendre_l_etat(Ready{false}));
  ASSERT_TRUE(attendre_que([&] { return evenements_du_moteur("descendant").size() == 2; }));
  const auto premier = *superviseur().pid_du_moteur();
  std::vector<pid_t> descendants;
  for (const auto& e : evenements_du_moteur("descendant")) descendants.push_back(e.at("pid").get<pid_t>());
  ::kill(premier, SIGKILL);
  ASSERT_TRUE(attendre_que([&] {
    const auto pid = superviseur().pid_du_moteur();
    return pid && *pid != premier && est_pret_et_lance(superviseur().etat_actuel());
  }));
  // There is no wait here: the descendants must be gone before the successor starts, since it
  // could not have taken the lock otherwise.
  for (const pid_t pid : descendants) EXPECT_FALSE(processus_vivant(pid)) << pid;
  EXPECT_TRUE(evenements_du_moteur("verrou_deja_tenu").empty());
  // One lock taken by each of the two engines, and none refused in between.
  EXPECT_EQ(evenements_du_moteur("verrou_pris").size(), 2u);
}

TEST_F(Supervision, sans_job_le_moteur_est_lance_quand_meme) {
  // A launcher without its guardian stands for a system where the group that ends all descendants
  // together cannot be had. The supervisor has to carry on with less protection instead of
  // refusing to launch.
  auto lanceur = plateforme::Lanceur::creer({.gardien = false});
  ASSERT_TRUE(lanceur);
  configuration.lanceur = *lanceur;
  demarrer();
  ASSERT_TRUE(attendre_l_etat(Ready{false}));
  EXPECT_TRUE(capture->contient(
      "[backend-supervisor] Job Object indisponible (lanceur sans gardien) — repli: kill explicite seulement"));
  EXPECT_FALSE(superviseur().avec_l_etat([](EtatDuSuperviseur& e) { return e.job.has_value(); }));
  // Its death is still seen and relaunched, and the explicit kill still ends it.
  const auto premier = *superviseur().pid_du_moteur();
  ::kill(premier, SIGKILL);
  ASSERT_TRUE(attendre_que([&] {
    const auto pid = superviseur().pid_du_moteur();
    return pid && *pid != premier && est_pret_et_lance(superviseur().etat_actuel());
  }));
  const auto second = *superviseur().pid_du_moteur();
  arreter_le_moteur(superviseur(), CauseDArret::sortie(0));
  EXPECT_FALSE(processus_vivant(second));
}

TEST_F(Supervision, un_moteur_au_goutte_a_goutte_est_tenu_pour_fige) {
  // Each probe gets a byte within its limit (250 ms) but the answer never ends: the probe
  // runs to the client's whole cap (1 s), longer than the sleep threshold (700 ms) is from
  // the interval (50 ms). Such a probe is a miss, not a sleeping PC.
  ajouter("FAUX_MOTEUR_GOUTTE_MS", "100");
  ajouter("FAUX_MOTEUR_FIGE_APRES_MS", "300");
  // A byte every 100 ms keeps arriving inside the 250 ms limit, so that limit never ends the
  // probe. Only the 1 s cap does, and the gap between probes then exceeds 700 ms although the PC
  // never slept.
  configuration.durees.sonde_de_surveillance = 250ms;
  configuration.durees.surveillance.seuil_de_veille = 700ms;
  // The ordinary stop budgets are shortened because an engine that no longer finishes its answers
  // would use them up before being killed.
  configuration.durees.arret.longs = {300ms, 300ms, 2s};
  demarrer();
  ASSERT_TRUE(attendre_l_etat(Ready{false}));
  ASSERT_TRUE(attendre_que([&] { return capture->contient("-- traite comme un moteur mort"); }));
  EXPECT_TRUE(capture->contient("(1/3 sondes ratees avant de le tenir pour fige)"));
  EXPECT_TRUE(capture->contient("(2/3 sondes ratees avant de le tenir pour fige)"));
  EXPECT_TRUE(capture->contient("[backend-supervisor] le moteur est vivant mais ne repond plus : 3 sondes /health ratees"));
  EXPECT_FALSE(capture->contient("veille du PC probable"));
}

TEST_F(Supervision, une_barre_de_progression_sans_fin_de_ligne_est_relayee_tronquee) {
  ajouter("FAUX_MOTEUR_SORTIE_BIZARRE", "barre_de_progression");
  // The line is 1 MiB long and the relay keeps its first 65536 bytes, so the note must announce
  // 1048576 - 65536 = 983040 bytes omitted.
  ajouter("FAUX_MOTEUR_LIGNE_LONGUE_OCTETS", "1048576");
  demarrer();
  ASSERT_TRUE(attendre_l_etat(Ready{false}));
  ASSERT_TRUE(attendre_que([&] { return capture->contient("[ligne tronquee : "); }));
  for (const auto& message : capture->messages()) {
    if (message.find("[ligne tronquee : ") == std::string::npos) continue;
    // A carriage return alone does not end a line, so the progress bar stays one message with its
    // returns inside.
    EXPECT_EQ(message.rfind("[backend] progression 0 %\rprogression 1 %\r", 0), 0u) << message.substr(0, 80);
    const std::string note = " [ligne tronquee : " + std::to_string(1048576 - 65536) + " octets omis]";
    // The 65536 bytes are those of the engine's text alone: the prefix and the note come on top of
    // them.
    EXPECT_EQ(message.size(), std::string("[backend] ").size() + 65536 + note.size());
    EXPECT_TRUE(message.ends_with(note)) << message.substr(message.size() - 80);
  }
  // The lines after it go on as usual.
  EXPECT_TRUE(attendre_que([&] { return capture->contient("[backend] ecoute sur "); }));
}

TEST_F(Supervision, relais_des_sorties_du_moteur) {
  ajouter("FAUX_MOTEUR_SORTIE_BIZARRE", "utf8_invalide,crlf");
  demarrer();
  ASSERT_TRUE(attendre_l_etat(Ready{false}));
  // These three bytes are the UTF-8 form of U+FFFD, the character put in place of bytes that are
  // not valid UTF-8.
  ASSERT_TRUE(attendre_que([&] { return capture->contient("\xEF\xBF\xBD"); }));
  for (const auto& message : capture->messages()) {
    if (message.rfind("[backend]", 0) == 0 || message.rfind("[backend:err]", 0) == 0) {
      // Of a line ended by a carriage return and a line feed, neither may remain in the message. A
      // return is kept only inside a line.
      EXPECT_EQ(message.find('\r'), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
      EXPECT_TRUE(message.rfind("[backend] ", 0) == 0 || message.rfind("[backend:err] ", 0) == 0) << message;
    }
  }
}

}  // namespace
}  // namespace pelmorane::backend

namespace pelmorane::backend {
namespace {

// The peak of this process's resident memory since `remettre_le_pic_a_zero`, in bytes.
std::size_t pic_de_memoire() {
  std::ifstream statut("/proc/self/status");
  for (std::string ligne; std::getline(statut, ligne);) {
    // The value follows the six characters of the label, in units of 1024 bytes. The conversion
    // skips the blanks before the number and stops at the unit after it.
    if (ligne.rfind("VmHWM:", 0) == 0) return std::stoull(ligne.substr(6)) * 1024;
  }
  return 0;
}
// Writing 5 brings the peak down to the present resident size. Without it, a peak reached by an
// earlier test of the same process could hide what the relay uses.
bool remettre_le_pic_a_zero() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

TEST(RelaisDesSorties, une_ligne_de_300_mio_sans_fin_en_memoire_bornee) {
  journal::CaptureInstallee capture;
  int bouts[2];
  ASSERT_EQ(pipe(bouts), 0);
  constexpr std::size_t kTotal = 300u * 1024 * 1024;
  ASSERT_TRUE(remettre_le_pic_a_zero());
  const std::size_t avant = pic_de_memoire();
  // A progress bar rewritten with carriage returns only, then one ordinary line.
  std::thread ecrivain([fd = bouts[1]] {
    std::string morceau;
    // Whole pieces are added until the block holds at least 65536 bytes, so it ends on a carriage
    // return and is slightly longer than that.
    for (int i = 0; morceau.size() < 65536; i = (i + 1) % 100) morceau += "progression " + std::to_string(i) + " %\r";
    for (std::size_t ecrits = 0; ecrits < kTotal;) {
      // The last write is shortened so that the line is exactly kTotal bytes long, as the note
      // counts every one of them. A partial write is made up by starting the block again, since
      // only the total matters.
      const std::size_t taille = std::min(morceau.size(), kTotal - ecrits);
      const ssize_t n = write(fd, morceau.data(), taille);
      if (n <= 0) break;
      ecrits += static_cast<std::size_t>(n);
    }
    (void)!write(fd, "\napres\n", 7);
    close(fd);
  });
  // The relay reads on the test's thread until the write end is closed. The writer needs a thread
  // of its own because a pipe holds little and a full one blocks the writer.
  relayer_la_sortie_du_moteur(plateforme::Tuyau(bouts[0]), "[backend]");
  ecrivain.join();
  const auto messages = capture->messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[0].ends_with(" [ligne tronquee : " + std::to_string(kTotal - 65536) + " octets omis]"));
  EXPECT_EQ(messages[0].size(), std::string("[backend] ").size() + 65536 +
                                     std::string(" [ligne tronquee : ") .size() +
                                     std::to_string(kTotal - 65536).size() + std::string(" octets omis]").size());
  EXPECT_EQ(messages[1], "[backend] apres");
  // The margin of 16 MiB leaves room for buffers and the allocator but is far below the 300 MiB
  // that keeping the whole line would take.
  EXPECT_LT(pic_de_memoire(), avant + 16u * 1024 * 1024) << "the relay kept the line";
}

TEST(RelaisDesSorties, coupee_sur_la_frontiere_d_un_caractere) {
  journal::CaptureInstallee capture;
  int bouts[2];
  ASSERT_EQ(pipe(bouts), 0);
  // 65535 bytes of "a", then "é" (2 bytes) astride the limit, then more.
  const std::string ligne = std::string(65535, 'a') + "\xC3\xA9" + std::string(10, 'b') + "\n";
  std::thread ecrivain([&, fd = bouts[1]] {
    (void)!write(fd, ligne.data(), ligne.size());
    close(fd);
  });
  relayer_la_sortie_du_moteur(plateforme::Tuyau(bouts[0]), "[backend]");
  ecrivain.join();
  const auto messages = capture->messages();
  ASSERT_EQ(messages.size(), 1u);
  // The cut at 65536 would fall between the two bytes of the accented letter, so it moves back to
  // 65535. The omitted part is then 2 + 10 = 12 bytes, without the line feed.
  EXPECT_EQ(messages[0], "[backend] " + std::string(65535, 'a') + " [ligne tronquee : 12 octets omis]");
}

// Runs a program that supervises an engine started with descendants of its own, kills the
// program with SIGKILL, and gives the pids of the engine and of its descendants.
std::vector<pid_t> tuer_un_programme_superviseur(Supervision& banc) {
  int tuyau[2];
  if (pipe(tuyau) != 0) return {};
  // The path and the port text are built before the fork, which leaves the child only simple calls
  // to make before it becomes the other program.
  const std::string aide = std::string(PELMORANE_DOSSIER_AIDES) + "/superviser_un_moteur";
  const std::string port_texte = std::to_string(banc.port_du_moteur());
  const pid_t programme = fork();
  if (programme == 0) {
    dup2(tuyau[1], STDOUT_FILENO);
    close(tuyau[0]);
    close(tuyau[1]);
    execl(aide.c_str(), aide.c_str(), port_texte.c_str(), banc.dossier_des_ressources().c_str(),
          banc.dossier_des_donnees().c_str(), banc.chemin_du_journal_du_moteur().c_str(), static_cast<char*>(nullptr));
    // Reached only if the program could not be started. _exit leaves at once, without running the
    // test program's exit handlers or flushing its buffers a second time.
    _exit(127);
  }
  // The parent's copy of the write end has to be closed, or the read below would wait for ever if
  // the program died without writing anything.
  close(tuyau[1]);
  char lu[16] = {};
  // The read blocks until the program reports that its engine is ready. One byte of the zeroed
  // buffer is held back so that the text always ends with a zero.
  const ssize_t n = read(tuyau[0], lu, sizeof lu - 1);
  close(tuyau[0]);
  EXPECT_EQ(n > 0 ? std::string(lu) : std::string(), "pret\n");
  // All the descendants must have recorded themselves before the kill: one that was still starting
  // would be missing from the list and its survival would go unseen.
  EXPECT_TRUE(attendre_que([&] {
    return banc.evenements("petit_enfant").size() == 1 && banc.evenements("descendant").size() == 2;
  }));
  std::vector<pid_t> pids{banc.evenements("demarrage").at(0).at("pid").get<pid_t>(),
                          banc.evenements("petit_enfant").at(0).at("pid").get<pid_t>()};
  for (const auto& e : banc.evenements("descendant")) pids.push_back(e.at("pid").get<pid_t>());
  // Checked alive first, because a process that was already dead would make the later check pass
  // without proving anything.
  for (const pid_t pid : pids) EXPECT_TRUE(processus_vivant(pid)) << pid;
  ::kill(programme, SIGKILL);
  int statut = 0;
  // The program is a direct child of the test and would stay a zombie if it were not collected
  // here.
  waitpid(programme, &statut, 0);
  return pids;
}

// As a job object takes them all: the engine, its child, a child that started a session of
// its own and a daemon.
TEST_F(Supervision, ni_le_moteur_ni_ses_descendants_ne_survivent_a_un_sigkill_du_programme) {
  const auto pids = tuer_un_programme_superviseur(*this);
  // The fixture's supervisor is never created in this test, so TearDown has no engine to stop. An
  // empty list, which the helper gives when it cannot make its pipe, ends the test here.
  ASSERT_EQ(pids.size(), 4u);
  for (const pid_t pid : pids) {
    // No stop was asked of anyone, so the processes end in their own time after the program's
    // death, within 5 s. The kill that follows clears away one that did not, so that a failed test
    // leaves nothing behind.
    EXPECT_TRUE(attendre_que([&] { return !processus_vivant(pid); }, 5s)) << pid << " outlived the program";
    ::kill(pid, SIGKILL);
  }
}

}  // namespace
}  // namespace pelmorane::backend
