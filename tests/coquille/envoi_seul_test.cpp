// The send-only run as the scheduled task starts it, under a private X server against the
// simulated engine: it uploads until the engine announces the end, gives way at once to a
// normal start, and a second send-only start stays away while one runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "borne_sous_xvfb.h"
#include "outils.h"
#include "plateforme/planificateur.h"
#include "plateforme/journal.h"
#include "serveur_scripte.h"
#include "plateforme/reseau.h"
#include "tache_planifiee/definition_de_la_tache.h"
#include "tache_planifiee/tache_planifiee.h"

namespace pelmorane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

class EnvoiSeul : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ecran_.affichage().empty()) OUTIL_MANQUANT("Xvfb n'a pas démarré");
  }
  // The engine's upload queue, which the send-only run needs to be let in.
  static void deposer_la_file(const Borne& borne) {
    const auto envoi = borne.dossier() / "donnees" / "com.pelmorane.desktop" / "datas" / "pelmorane" / "envoi";
    fs::create_directories(envoi);
    ecrire_le_fichier(envoi / "a_envoyer.json", "{}");
  }
  static std::string journal_de_l_envoi(const Borne& borne) {
    return lire_si_present(borne.dossier() / "donnees" / "com.pelmorane.desktop" / "logs" / "pelmorane-envoi.log");
  }
  EcranVirtuel ecran_;
};

constexpr const char* kPrise = "HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// One guest session with one photo waiting in the engine's queue, as the kiosk's engine
// leaves it for the background upload.
void deposer_une_seance(const Borne& borne) {
  const auto envoi = borne.dossier() / "donnees" / "com.pelmorane.desktop" / "datas" / "pelmorane" / "envoi";
  fs::create_directories(envoi / "s1");
  ecrire_le_fichier(envoi / "s1" / "photo.jpg", "octets de la photo");
  ecrire_le_fichier(envoi / "a_envoyer.json",
                    R"({"sessions":[{"id":"s1","seance":"s1","mode":"photo","photos":["photo.jpg"]}]})");
}

bool photo_recue(const ServeurScripte& nuage) {
  for (const auto& requete : nuage.requetes())
    if (requete.starts_with("POST /api/v1/televersements/s1/photo.jpg ")) return true;
  return false;
}

// Started by a service manager that has no display, or one left from a session that is
// gone: the run goes on without its tray icon and the photo goes out.
TEST_F(EnvoiSeul, sans_affichage_joignable_l_envoi_se_fait_hors_ecran) {
  for (const std::optional<std::string>& affichage : {std::optional<std::string>(), std::optional<std::string>(":97")}) {
    SCOPED_TRACE(affichage.value_or("aucun"));
    ServeurScripte nuage(Script{kPrise});
    Borne borne(ecran_);
    borne.ajouter("FAUX_MOTEUR_NUAGE_D_ENVOI=127.0.0.1:" + std::to_string(nuage.port()));
    borne.retirer("QT_QPA_PLATFORM");
    borne.retirer("WAYLAND_DISPLAY");
    if (affichage) borne.ajouter("DISPLAY=" + *affichage);
    else borne.retirer("DISPLAY");
    deposer_une_seance(borne);
    borne.lancer({"--envoi-seul"});
    EXPECT_EQ(borne.attendre_la_fin(60s), 0) << borne.sortie();
    EXPECT_TRUE(photo_recue(nuage)) << borne.journal_du_moteur();
    const auto journal = journal_de_l_envoi(borne);
    EXPECT_THAT(journal, ::testing::HasSubstr("[envoi-de-fond] aucun affichage joignable"));
    EXPECT_THAT(journal, ::testing::HasSubstr("[envoi-de-fond] icone impossible a montrer ("));
    EXPECT_THAT(journal, ::testing::HasSubstr("[envoi-de-fond] fin de l'envoi de fond : tout est envoye"));
  }
}

// The run as the service manager starts it: the environment is the unit's, and nothing of
// the kiosk's besides (only what the simulated engine needs to stay off the real port, and
// what the web engine needs to run as root here).
TEST_F(EnvoiSeul, avec_le_seul_environnement_de_l_unite) {
  ServeurScripte nuage(Script{kPrise});
  Borne borne(ecran_);
  deposer_une_seance(borne);
  // The kiosk's environment when it registered the task; its display has gone since.
  const std::vector<std::pair<const char*, std::string>> de_la_borne{
      {"LOCALAPPDATA", (borne.dossier() / "donnees").string()},
      {"PELMORANE_RESSOURCES", fs::path(PELMORANE_MOTEUR_SIMULE).parent_path().parent_path().string()},
      {"PELMORANE_OBJETS_NOMMES", (borne.dossier() / "objets").string()},
      {"DISPLAY", ":97"}};
  for (const auto& [nom, valeur] : de_la_borne) ::setenv(nom, valeur.c_str(), 1);
  for (const char* nom : {"XDG_DATA_HOME", "WAYLAND_DISPLAY", "XAUTHORITY"}) ::unsetenv(nom);
  const auto unites = plateforme::unites_de_la_tache(tache_planifiee::xml_de_la_tache(PELMORANE_PROGRAMME, "bob", "2025-03-07"));
  for (const auto& [nom, valeur] : de_la_borne) ::unsetenv(nom);
  ASSERT_TRUE(unites.has_value()) << unites.error();

  // Environment="NAME=value" lines, read back as the manager does.
  std::vector<std::string> environnement;
  std::istringstream lignes(unites->service);
  for (std::string ligne; std::getline(lignes, ligne);) {
    if (!ligne.starts_with("Environment=\"") || !ligne.ends_with('"')) continue;
    std::string valeur;
    for (std::size_t i = 13; i + 1 < ligne.size(); ++i) {
      if ((ligne[i] == '\\' || ligne[i] == '%') && i + 2 < ligne.size()) ++i;
      valeur += ligne[i];
    }
    environnement.push_back(valeur);
  }
  ASSERT_EQ(environnement.size(), de_la_borne.size()) << unites->service;
  for (const auto& variable : borne.environnement())
    if (variable.starts_with("FAUX_MOTEUR_") || variable.starts_with("PELMORANE_PORT_DU_MOTEUR=") ||
        variable.starts_with("QTWEBENGINE_DISABLE_SANDBOX="))
      environnement.push_back(variable);
  environnement.push_back("FAUX_MOTEUR_NUAGE_D_ENVOI=127.0.0.1:" + std::to_string(nuage.port()));
  // What a user's service manager always gives.
  environnement.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
  if (const char* maison = std::getenv("HOME")) environnement.push_back(std::string("HOME=") + maison);

  std::vector<std::string> arguments{"-i"};
  arguments.insert(arguments.end(), environnement.begin(), environnement.end());
  arguments.push_back(PELMORANE_PROGRAMME);
  arguments.push_back("--envoi-seul");
  borne.utiliser_le_programme("env");
  borne.lancer(arguments);
  EXPECT_EQ(borne.attendre_la_fin(60s), 0) << borne.sortie();
  EXPECT_TRUE(photo_recue(nuage)) << borne.journal_du_moteur();
  EXPECT_THAT(journal_de_l_envoi(borne), ::testing::HasSubstr("[envoi-de-fond] fin de l'envoi de fond : tout est envoye"));
}

int systemctl(std::vector<std::string> arguments, const fs::path& sortie) {
  arguments.insert(arguments.begin(), {"systemctl", "--user"});
  return executer(arguments, {}, sortie.string(), 30);
}

// What the test gave the user's manager, taken back whatever the test's outcome.
struct InscriptionDEssai {
  fs::path unites;
  fs::path sortie;
  std::vector<std::string> variables;
  ~InscriptionDEssai() {
    (void)systemctl({"disable", "--now", std::string(plateforme::kMinuterieDeLaTache)}, sortie);
    (void)systemctl({"stop", std::string(plateforme::kServiceDeLaTache)}, sortie);
    std::error_code ignoree;
    fs::remove(unites / plateforme::kServiceDeLaTache, ignoree);
    fs::remove(unites / plateforme::kMinuterieDeLaTache, ignoree);
    (void)systemctl({"daemon-reload"}, sortie);
    std::vector<std::string> noms{"unset-environment"};
    for (const auto& v : variables) noms.push_back(v.substr(0, v.find('=')));
    (void)systemctl(noms, sortie);
  }
};

// Where the user's systemd manager runs (a desktop session; not a container whose first
// process is not systemd): the task registered with it, its service started by it, and the
// send-only run sends the photo. Its units go to the manager's run-time folder, so that
// nothing of it outlives the machine's next start, and are removed at the end.
TEST_F(EnvoiSeul, la_tache_inscrite_aupres_du_vrai_gestionnaire_envoie_la_photo) {
  if (!programme_present("systemctl")) OUTIL_MANQUANT("systemctl absent");
  Borne borne(ecran_);
  const auto sortie = borne.dossier() / "sortie-de-systemctl";
  if (systemctl({"show-environment"}, sortie) != 0) GTEST_SKIP() << "aucun gestionnaire systemd de l'utilisateur ne répond ici";
  if (systemctl({"cat", std::string(plateforme::kServiceDeLaTache)}, sortie) == 0)
    GTEST_SKIP() << "une tâche de ce nom existe déjà pour cet utilisateur : elle n'est pas touchée";
  if (!plateforme::reseau_disponible(plateforme::adresses_des_interfaces()))
    GTEST_SKIP() << "pas de réseau : la condition du service sauterait l'envoi";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  ASSERT_NE(runtime, nullptr);

  ServeurScripte nuage(Script{kPrise});
  deposer_une_seance(borne);
  InscriptionDEssai inscription{fs::path(runtime) / "systemd" / "user", sortie, {}};
  // The simulated engine's own settings, which no unit carries: through the manager.
  for (const auto& variable : borne.environnement())
    if (variable.starts_with("FAUX_MOTEUR_") || variable.starts_with("PELMORANE_PORT_DU_MOTEUR=") ||
        variable.starts_with("QTWEBENGINE_DISABLE_SANDBOX="))
      inscription.variables.push_back(variable);
  inscription.variables.push_back("FAUX_MOTEUR_NUAGE_D_ENVOI=127.0.0.1:" + std::to_string(nuage.port()));
  std::vector<std::string> reglage{"set-environment"};
  reglage.insert(reglage.end(), inscription.variables.begin(), inscription.variables.end());
  ASSERT_EQ(systemctl(reglage, sortie), 0) << lire_si_present(sortie);

  // Registered from the kiosk's environment.
  ::setenv("LOCALAPPDATA", (borne.dossier() / "donnees").c_str(), 1);
  ::setenv("PELMORANE_RESSOURCES", fs::path(PELMORANE_MOTEUR_SIMULE).parent_path().parent_path().c_str(), 1);
  ::setenv("PELMORANE_OBJETS_NOMMES", (borne.dossier() / "objets").c_str(), 1);
  ::setenv("USERNAME", "essai", 1);
  plateforme::ReglagesDuPlanificateur reglages;
  reglages.dossier_des_taches = borne.dossier() / "taches";
  reglages.dossier_des_unites = inscription.unites;
  reglages.dossier_du_demarrage = borne.dossier() / "autostart";
  tache_planifiee::ContexteDeLaTache contexte;
  contexte.chemin_du_programme = []() -> Resultat<std::string> { return std::string(PELMORANE_PROGRAMME); };
  contexte.planificateur = [reglages] { return plateforme::planificateur_du_systeme(reglages); };
  contexte.maintenant = [] { return std::chrono::system_clock::now(); };
  journal::CaptureInstallee capture;
  tache_planifiee::inscrire_la_tache(contexte, PELMORANE_PROGRAMME);
  for (const char* nom : {"LOCALAPPDATA", "PELMORANE_RESSOURCES", "PELMORANE_OBJETS_NOMMES"}) ::unsetenv(nom);
  ASSERT_EQ(capture->compter("enregistree"), 1u) << ::testing::PrintToString(capture->messages());

  ASSERT_EQ(systemctl({"start", std::string(plateforme::kServiceDeLaTache)}, sortie), 0) << lire_si_present(sortie);
  EXPECT_TRUE(attendre([&] { return photo_recue(nuage); }, 90s)) << journal_de_l_envoi(borne);
  EXPECT_TRUE(attendre([&] { return journal_de_l_envoi(borne).find("tout est envoye") != std::string::npos; }, 60s))
      << journal_de_l_envoi(borne);
}

TEST_F(EnvoiSeul, envoie_jusqu_a_la_fin_dite_par_le_moteur) {
  Borne borne(ecran_);
  deposer_la_file(borne);
  borne.lancer({"--envoi-seul"});
  EXPECT_EQ(borne.attendre_la_fin(30s), 0) << borne.sortie();
  const auto journal = journal_de_l_envoi(borne);
  EXPECT_THAT(journal, ::testing::HasSubstr("[envoi-de-fond] envoi seul lance par Windows : il reste des photos a envoyer"));
  EXPECT_THAT(journal, ::testing::HasSubstr("[envoi-de-fond] fin de l'envoi de fond : rien a envoyer"));
  EXPECT_THAT(borne.journal_du_moteur(), ::testing::HasSubstr(R"("motif":"fermeture")"));
  EXPECT_FALSE(fs::exists(borne.chemin_du_journal_du_programme())) << "jamais dans le journal de la borne";
}

TEST_F(EnvoiSeul, un_second_envoi_seul_s_efface_et_une_borne_l_arrete) {
  // Photos keep waiting: only a normal start ends this run.
  Borne borne(ecran_, json{{"envoi", json{{"mode", "fond"}, {"photos_a_envoyer", 2}, {"intentions_a_deposer", 0},
                                          {"cloud_joignable", true}}}});
  deposer_la_file(borne);
  borne.lancer({"--envoi-seul"});
  ASSERT_TRUE(attendre([&] { return journal_de_l_envoi(borne).find("Ready { reused: false }") != std::string::npos; },
                       30s))
      << borne.sortie();

  pid_t second = borne.demarrer(borne.dossier() / "sortie-du-second", {"--envoi-seul"});
  EXPECT_EQ(Borne::attendre_la_fin(second, 20s), 0);
  if (second > 0) ::kill(second, SIGKILL);
  EXPECT_EQ(borne.attendre_la_fin(100ms), std::nullopt) << "le premier envoie toujours";

  pid_t normale = borne.demarrer(borne.dossier() / "sortie-de-la-borne");
  EXPECT_EQ(borne.attendre_la_fin(30s), 0) << borne.sortie();
  EXPECT_THAT(journal_de_l_envoi(borne),
              ::testing::HasSubstr("[envoi-de-fond] un Pelmorane s'ouvre : l'envoi de fond s'arrete"));
  EXPECT_THAT(borne.journal_du_moteur(), ::testing::HasSubstr(R"("motif":"redemarrage")"));
  // The kiosk started meanwhile ends with the end of the session (its waiting ends the
  // handle: a reaped process is never signalled again).
  if (normale > 0) ::kill(normale, SIGTERM);
  if (normale > 0 && !Borne::attendre_la_fin(normale, 20s) && normale > 0) {
    ::kill(normale, SIGKILL);
    (void)Borne::attendre_la_fin(normale, 5s);
  }
}

TEST_F(EnvoiSeul, sigterm_finit_la_session_et_eteint_le_moteur) {
  Borne borne(ecran_, json{{"envoi", json{{"mode", "fond"}, {"photos_a_envoyer", 1}, {"intentions_a_deposer", 0},
                                          {"cloud_joignable", true}}}});
  deposer_la_file(borne);
  borne.lancer({"--envoi-seul"});
  ASSERT_TRUE(attendre([&] { return journal_de_l_envoi(borne).find("Ready { reused: false }") != std::string::npos; },
                       30s))
      << borne.sortie();
  borne.signaler(SIGTERM);
  EXPECT_EQ(borne.attendre_la_fin(20s), 0) << borne.sortie();
  EXPECT_THAT(borne.journal_du_moteur(), ::testing::HasSubstr(R"("motif":"extinction")"));
}

TEST_F(EnvoiSeul, un_moteur_qui_meurt_est_relance_une_fois_en_fond_puis_la_seconde_mort_finit_l_envoi) {
  // Every engine of this run is killed 4 s after taking its lock: the first while uploading,
  // the relaunched one well within ten minutes of it.
  Borne borne(ecran_, json{{"envoi", json{{"mode", "fond"}, {"photos_a_envoyer", 2}, {"intentions_a_deposer", 0},
                                          {"cloud_joignable", true}}}});
  borne.ajouter("FAUX_MOTEUR_SIGNAL_APRES_MS=4000");
  deposer_la_file(borne);
  borne.lancer({"--envoi-seul"});
  EXPECT_EQ(borne.attendre_la_fin(90s), 0) << borne.sortie();

  const auto journal = journal_de_l_envoi(borne);
  EXPECT_THAT(journal, ::testing::HasSubstr("[backend-supervisor] relance automatique 1/1 (fenetre de 10 min)"));
  EXPECT_THAT(journal, ::testing::Not(::testing::HasSubstr("relance automatique 2/")));
  EXPECT_THAT(journal, ::testing::HasSubstr("[envoi-de-fond] fin de l'envoi de fond : moteur en echec : le moteur s'est "
                                            "arrete 2 fois en 10 minutes"));
  // Two engines, both in background mode, both dead of the signal: none was left behind.
  std::istringstream lignes(borne.journal_du_moteur());
  std::vector<json> demarrages;
  int morts = 0;
  for (std::string ligne; std::getline(lignes, ligne);) {
    auto note = json::parse(ligne, nullptr, false);
    if (!note.is_object()) continue;
    if (note.value("evenement", "") == "demarrage") demarrages.push_back(std::move(note));
    else if (note.value("evenement", "") == "mort_par_signal") ++morts;
  }
  ASSERT_EQ(demarrages.size(), 2u) << borne.journal_du_moteur();
  for (const auto& demarrage : demarrages)
    EXPECT_EQ(demarrage["environnement"]["PELMORANE_MODE_DU_MOTEUR"]["valeur"], "fond") << demarrage.dump();
  EXPECT_EQ(morts, 2) << borne.journal_du_moteur();
}

}  // namespace
}  // namespace pelmorane::test
