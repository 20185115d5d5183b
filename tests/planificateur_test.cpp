/*
 * Registers the scheduled task against a private D-Bus daemon and checks what comes out: bus
 * calls, log lines, unit files, the stored definition and the old start-up entry. The fixture
 * starts the bus; a case then puts a scripted systemd manager on it, or leaves it out, builds an
 * installation in a temporary folder and calls inscrire_la_tache with that installation's context.
 * Building an installation also sets process-wide environment variables, which reach the task's
 * name and the unit text, so the latest one built decides what a registration sees.
 */
#include "plateforme/planificateur.h"

#include <dbus/dbus.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bus_prive.h"
#include "commun/texte_unicode.h"
#include "outils.h"
#include "plateforme/journal.h"
#include "tache_planifiee/definition_de_la_tache.h"
#include "tache_planifiee/tache_planifiee.h"

namespace pelmorane::plateforme {
namespace {

using namespace std::chrono_literals;

// Answers as systemd's user manager does for what the registration asks of it; a method
// named in `refusees` answers with an error instead.
class GestionnaireSystemd {
 public:
  // The handler captures `this` and reads `refusees_`, so that list has to be built before the
  // service can deliver a call; the declaration order of the two members ensures it. Names must
  // match the D-Bus member exactly: `{"StartUnit"}` makes that call fail and lets the others
  // succeed.
  GestionnaireSystemd(const std::string& adresse, std::vector<std::string> refusees = {})
      : refusees_(std::move(refusees)),
        service_(adresse, "org.freedesktop.systemd1", [this](DBusMessage* m) { return repondre(m); }) {}
  std::vector<std::string> appels() { return service_.appels(); }

 private:
  DBusMessage* repondre(DBusMessage* m) {
    const std::string methode = dbus_message_get_member(m);
    // Recorded before the reply is chosen, so a refused call is listed like an accepted one.
    // arguments() brings its own leading space: a call without arguments is noted as plain
    // "Reload", one with two as "StartUnit <unit> replace".
    service_.noter(methode + test::ServiceDuBusPrive::arguments(m));
    DBusMessage* reponse = nullptr;
    if (std::find(refusees_.begin(), refusees_.end(), methode) != refusees_.end()) {
      // The error's name and text both travel to the log, where the refusal case expects them word
      // for word.
      reponse = dbus_message_new_error(m, "org.freedesktop.systemd1.NoSuchUnit", "Unit not found.");
    } else if (methode == "Get") {
      reponse = dbus_message_new_method_return(m);
      DBusMessageIter it, variante;
      dbus_message_iter_init_append(reponse, &it);
      // A property read returns its value wrapped in a variant. The container needs the signature
      // of its content up front, and must be closed before the message is complete.
      dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, DBUS_TYPE_STRING_AS_STRING, &variante);
      const char* version = "252";
      dbus_message_iter_append_basic(&variante, DBUS_TYPE_STRING, &version);
      dbus_message_iter_close_container(&it, &variante);
    } else if (methode == "EnableUnitFiles") {
      reponse = dbus_message_new_method_return(m);
      DBusMessageIter it, changements;
      dbus_message_iter_init_append(reponse, &it);
      // libdbus reads a BOOLEAN through a 32-bit dbus_bool_t; the address of a one-byte C++ bool
      // would make it read past the variable.
      const dbus_bool_t installation = TRUE;
      dbus_message_iter_append_basic(&it, DBUS_TYPE_BOOLEAN, &installation);
      // The reply's signature is a boolean followed by an array of three-string structs. With no
      // change to report the array is still opened and closed, because a missing second value
      // would make the reply's signature wrong.
      dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "(sss)", &changements);
      dbus_message_iter_close_container(&it, &changements);
    } else if (methode == "StartUnit") {
      reponse = dbus_message_new_method_return(m);
      // StartUnit returns the object path of a job. libdbus checks the syntax of object paths, so
      // this has to stay a well-formed one even though no such job exists.
      const char* travail = "/org/freedesktop/systemd1/job/1";
      dbus_message_append_args(reponse, DBUS_TYPE_OBJECT_PATH, &travail, DBUS_TYPE_INVALID);
    } else {
      // Reload lands here: it returns no value, so an empty method return is a complete answer.
      reponse = dbus_message_new_method_return(m);
    }
    return reponse;
  }

  std::vector<std::string> refusees_;
  // Last: its thread stops before `refusees_` goes.
  test::ServiceDuBusPrive service_;
};

// The kiosk installed under LOCALAPPDATA/Pelmorane, by default in a folder whose name holds
// what unit files would otherwise read as specifiers or variables.
struct Installation {
  // Declared first because `local` and `programme` are computed from it, and members are
  // initialised in declaration order.
  test::DossierTemporaire dossier;
  std::filesystem::path local;
  std::filesystem::path programme;
  ReglagesDuPlanificateur reglages;

  // The variables set at the end belong to the process and outlive this object. USERNAME gives the
  // task its "- bob" ending, which definition() spells out as well, so the two must change
  // together. The bus address is only stored here; no connection is made until a scheduler built
  // from the settings is used.
  explicit Installation(const std::string& adresse_du_bus, const std::string& nom_du_dossier = "A&B %h $HOME x")
      : local(dossier / nom_du_dossier), programme(local / "Pelmorane" / "pelmorane") {
    // A real executable file, because systemd-analyze also checks that the program a unit names
    // exists and can be run.
    test::ecrire_le_fichier(programme, "#!/bin/sh\nexit 0\n");
    ::chmod(programme.c_str(), 0755);
    // The task and unit folders are named but not created, which lets a case prove that nothing
    // was written by finding them absent.
    reglages.dossier_des_taches = dossier / "config" / "pelmorane" / "taches";
    reglages.dossier_des_unites = dossier / "config" / "systemd" / "user";
    reglages.dossier_du_demarrage = dossier / "config" / "autostart";
    reglages.adresse_du_bus = adresse_du_bus;
    // Two start-up entries: the first is the one a registration is expected to remove, the second
    // belongs to something else and has to survive.
    test::ecrire_le_fichier(reglages.dossier_du_demarrage / "Pelmorane - envoi des photos.desktop",
                            "[Desktop Entry]\nType=Application\nExec=pelmorane --envoi-seul\n");
    test::ecrire_le_fichier(reglages.dossier_du_demarrage / "autre.desktop", "[Desktop Entry]\n");
    ::setenv("LOCALAPPDATA", local.c_str(), 1);
    ::setenv("USERNAME", "bob", 1);
    ::unsetenv("USERDOMAIN");
  }

  // The callbacks hold copies of the path and settings, not references to the installation. The
  // scheduler callback builds a new scheduler at each call, so nothing learnt by one registration
  // is carried to the next except through the disk and the bus.
  tache_planifiee::ContexteDeLaTache contexte() const {
    tache_planifiee::ContexteDeLaTache c;
    c.chemin_du_programme = [p = programme.string()]() -> Resultat<std::string> { return p; };
    c.planificateur = [r = reglages] { return planificateur_du_systeme(r); };
    // 1741305600 seconds after the epoch is 2025-03-07 at 00:00 UTC, the date the expected XML
    // contains.
    c.maintenant = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1741305600)); };
    return c;
  }
  std::filesystem::path definition() const { return reglages.dossier_des_taches / "Pelmorane - envoi des photos - bob.xml"; }
  bool entree_de_demarrage() const {
    return std::filesystem::exists(reglages.dossier_du_demarrage / "Pelmorane - envoi des photos.desktop");
  }
};

// systemd-analyze's verdict on the installed units: its whole output, empty when it
// accepts them without a remark.
std::string verifier_les_unites(const Installation& installation, int& code) {
  const auto runtime = installation.dossier / "runtime";
  std::filesystem::create_directories(runtime);
  // The XDG rules want the runtime directory accessible to its owner alone.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  const auto sortie = installation.dossier / "verification.txt";
  const auto unites = installation.reglages.dossier_des_unites;
  const pid_t pid = test::lancer_un_programme(
      {.arguments = {"systemd-analyze", "--user", "verify", (unites / kMinuterieDeLaTache).string(),
                     (unites / kServiceDeLaTache).string()},
       .environnement = {"XDG_RUNTIME_DIR=" + runtime.string(), "SYSTEMD_LOG_COLOR=0"},
       .sortie = sortie});
  int statut = 0;
  ::waitpid(pid, &statut, 0);
  // A verifier killed by a signal gives -1, which cannot be mistaken for the exit code 0 of an
  // accepted unit.
  code = WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
  return test::lire_le_fichier(sortie);
}

// Each case talks to a user manager of its own, on a private bus.
class PlanificateurSystemd : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dbus_daemon = test::trouver_le_programme("dbus-daemon");
    if (dbus_daemon.empty()) OUTIL_MANQUANT("dbus-daemon absent");
    bus_ = std::make_unique<test::BusPrive>(dbus_daemon, dossier_du_bus_.chemin());
    // A fatal failure in SetUp keeps the test body from running, so no case goes on to use a bus
    // that did not start.
    ASSERT_TRUE(bus_->pret());
  }
  // Needs the bus that SetUp creates, so it cannot be called from a member initialiser or a
  // constructor.
  std::string adresse() const { return bus_->adresse(); }

  // Declared before the bus so that it is destroyed after it: the daemon goes while its folder
  // still exists.
  test::DossierTemporaire dossier_du_bus_;
  std::unique_ptr<test::BusPrive> bus_;
};

TEST_F(PlanificateurSystemd, inscription_aupres_du_gestionnaire_de_l_utilisateur) {
  if (!test::programme_present("systemd-analyze")) OUTIL_MANQUANT("systemd-analyze absent");
  // Put on the bus before the registration, which would otherwise find nobody answering to
  // systemd's name.
  GestionnaireSystemd gestionnaire(adresse());
  Installation installation(adresse());
  journal::CaptureInstallee capture;

  tache_planifiee::inscrire_la_tache(installation.contexte(), installation.programme.string());
  ASSERT_EQ(capture->messages().size(), 1u) << capture->messages()[0];
  EXPECT_EQ(capture->messages()[0], "[tache-planifiee] « Pelmorane - envoi des photos - bob » enregistree (" +
                                        installation.programme.string() + " --envoi-seul)");
  // The order matters: the version read shows that a manager answers, Reload makes it read the new
  // files, and only then can the timer be enabled and started. In EnableUnitFiles, false means not
  // just for this boot and true means replace existing links.
  EXPECT_EQ(gestionnaire.appels(),
            (std::vector<std::string>{"Get org.freedesktop.systemd1.Manager Version", "Reload",
                                      "EnableUnitFiles [pelmorane-envoi-des-photos.timer] false true",
                                      "StartUnit pelmorane-envoi-des-photos.timer replace"}));
  // The definition kept as the scheduler keeps it: UTF-16 with its byte-order mark.
  const std::string octets = test::lire_le_fichier(installation.definition());
  ASSERT_GE(octets.size(), 2u);
  EXPECT_EQ(octets.substr(0, 2), "\xFF\xFE");
  std::u16string texte;
  // Starts after the two mark bytes and joins pairs low byte first: E9 00 becomes U+00E9. Without
  // the unsigned casts a byte of 0x80 or more could be sign-extended and spoil the high half.
  for (std::size_t i = 2; i + 1 < octets.size(); i += 2)
    texte += static_cast<char16_t>(static_cast<unsigned char>(octets[i]) | (static_cast<unsigned char>(octets[i + 1]) << 8));
  EXPECT_EQ(texte_unicode::depuis_utf16(texte),
            tache_planifiee::xml_de_la_tache(installation.programme.string(), "bob", "2025-03-07"));
  EXPECT_FALSE(installation.entree_de_demarrage());
  EXPECT_TRUE(std::filesystem::exists(installation.reglages.dossier_du_demarrage / "autre.desktop"));

  const std::string service = test::lire_le_fichier(installation.reglages.dossier_des_unites / kServiceDeLaTache);
  // systemd expands percent specifiers in the path, so %h has to be written %%h. Variables are not
  // expanded in the program's path, so $HOME stays as it is.
  EXPECT_NE(service.find("ExecStart=\"" + installation.dossier.chemin().string() +
                         "/A&B %%h $HOME x/Pelmorane/pelmorane\" \"--envoi-seul\"\n"),
            std::string::npos)
      << service;

  // The manager's own reader accepts both units, the escaped path included: a path read
  // wrongly would name a program that does not exist.
  {
    int code = -1;
    const std::string verdict = verifier_les_unites(installation, code);
    EXPECT_EQ(code, 0) << verdict;
    EXPECT_EQ(verdict, "");
  }

  // The next start finds it up to date and asks the manager for nothing more.
  capture->vider();
  tache_planifiee::inscrire_la_tache(installation.contexte(), installation.programme.string());
  EXPECT_EQ(capture->messages(),
            (std::vector<std::string>{"[tache-planifiee] « Pelmorane - envoi des photos - bob » deja a jour"}));
  // Four calls from the first registration and one from this one, too few for another reload,
  // enable and start.
  EXPECT_EQ(gestionnaire.appels().size(), 5u);

  // Units gone (removed by hand): registered again.
  std::filesystem::remove(installation.reglages.dossier_des_unites / kMinuterieDeLaTache);
  capture->vider();
  tache_planifiee::inscrire_la_tache(installation.contexte(), installation.programme.string());
  EXPECT_EQ(capture->compter("enregistree"), 1u);
}

// The manager runs the service in its own environment: the unit carries the kiosk's, each
// variable that is set and not blank, in a fixed order; it waits for the desktop, and skips a
// run without a network through the program's own check.
TEST_F(PlanificateurSystemd, l_unite_porte_l_environnement_de_la_borne_et_la_condition_du_reseau) {
  if (!test::programme_present("systemd-analyze")) OUTIL_MANQUANT("systemd-analyze absent");
  GestionnaireSystemd gestionnaire(adresse());
  // A plain folder name keeps escaping out of the paths, leaving PELMORANE_RESSOURCES as the one
  // value below that needs it.
  Installation installation(adresse(), "local");
  ::setenv("XDG_DATA_HOME", "/home/bob/.local/share", 1);
  ::setenv("PELMORANE_RESSOURCES", "/opt/pel \"%h\" $HOME", 1);
  ::setenv("PELMORANE_OBJETS_NOMMES", "  \t", 1);  // blank: left out
  ::setenv("DISPLAY", ":0", 1);
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("XAUTHORITY", "/home/bob/.Xauthority", 1);
  journal::CaptureInstallee capture;

  tache_planifiee::inscrire_la_tache(installation.contexte(), installation.programme.string());
  ASSERT_EQ(capture->compter("enregistree"), 1u) << capture->messages()[0];
  const std::string programme = "\"" + installation.programme.string() + "\"";
  // Compared as a whole, so an extra, missing or reordered line fails. The value `/opt/pel "%h"
  // $HOME` shows the escaping: quotes gain a backslash, the percent sign is doubled, and the
  // dollar stays because Environment= does not expand variables. The blank and the unset variable
  // leave no line.
  EXPECT_EQ(test::lire_le_fichier(installation.reglages.dossier_des_unites / kServiceDeLaTache),
            "[Unit]\n"
            "Description=Pelmorane - envoi des photos\n"
            "After=graphical-session.target\n"
            "\n"
            "[Service]\n"
            "Type=exec\n"
            "ExecCondition=" + programme + " \"--reseau-disponible\"\n"
            "ExecStart=" + programme + " \"--envoi-seul\"\n"
            "Environment=\"LOCALAPPDATA=" + installation.local.string() + "\"\n"
            "Environment=\"XDG_DATA_HOME=/home/bob/.local/share\"\n"
            "Environment=\"PELMORANE_RESSOURCES=/opt/pel \\\"%%h\\\" $HOME\"\n"
            "Environment=\"DISPLAY=:0\"\n"
            "Environment=\"XAUTHORITY=/home/bob/.Xauthority\"\n"
            "RuntimeMaxSec=4h\n"
            "Nice=5\n");
  int code = -1;
  const std::string verdict = verifier_les_unites(installation, code);
  EXPECT_EQ(code, 0) << verdict;
  EXPECT_EQ(verdict, "");
  // These would stay set for later cases in the same process. LOCALAPPDATA is left alone because
  // the next installation overwrites it.
  for (const char* nom : {"XDG_DATA_HOME", "PELMORANE_RESSOURCES", "PELMORANE_OBJETS_NOMMES", "DISPLAY", "XAUTHORITY"})
    ::unsetenv(nom);
}

TEST_F(PlanificateurSystemd, un_refus_du_gestionnaire_laisse_la_tache_a_refaire) {
  // StartUnit is the last of the four calls, so the refusal comes after the units have been loaded
  // and enabled.
  GestionnaireSystemd gestionnaire(adresse(), {"StartUnit"});
  Installation installation(adresse());
  journal::CaptureInstallee capture;

  tache_planifiee::inscrire_la_tache(installation.contexte(), installation.programme.string());
  EXPECT_EQ(capture->messages(),
            (std::vector<std::string>{"[tache-planifiee] « Pelmorane - envoi des photos - bob » refusee (StartUnit refusé "
                                      "(org.freedesktop.systemd1.NoSuchUnit : Unit not found.) (0x80004005))"}));
  // With no definition stored, the next start has no finished registration to find and tries
  // again.
  EXPECT_FALSE(std::filesystem::exists(installation.definition()));
  // As on the target, a refusal still drops the old start-up entry.
  EXPECT_FALSE(installation.entree_de_demarrage());
}

// The manager runs no program whose path holds a quote or a backslash: refused before
// anything is written, rather than a unit that would run something else or nothing.
TEST_F(PlanificateurSystemd, chemin_que_le_gestionnaire_ne_peut_pas_lancer) {
  GestionnaireSystemd gestionnaire(adresse());
  journal::CaptureInstallee capture;
  // A single quote, a backslash followed by a double quote, and a backslash followed by the letter
  // n (not a line break).
  for (const char* nom : {"O'Neil", "a\\\"b", "a\\nb"}) {
    Installation installation(adresse(), nom);
    capture->vider();
    tache_planifiee::inscrire_la_tache(installation.contexte(), installation.programme.string());
    EXPECT_EQ(capture->messages(),
              (std::vector<std::string>{"[tache-planifiee] « Pelmorane - envoi des photos - bob » refusee (chemin du "
                                        "programme impossible à écrire dans une unité (0x80041318))"}))
        << nom;
    EXPECT_FALSE(std::filesystem::exists(installation.reglages.dossier_des_unites));
    EXPECT_FALSE(std::filesystem::exists(installation.definition()));
  }
  // One version read for each of the three names: the path is refused after the manager has
  // answered but before it is asked to change something.
  EXPECT_EQ(gestionnaire.appels(), (std::vector<std::string>(3, "Get org.freedesktop.systemd1.Manager Version")));
}

TEST_F(PlanificateurSystemd, sans_gestionnaire_de_l_utilisateur_rien_n_est_touche) {
  journal::CaptureInstallee capture;

  // Two ways of having no manager: a running bus on which nobody holds systemd's name, and an
  // address with no socket behind it. The list is evaluated before the loop variable comes into
  // scope, so `adresse()` still means the fixture's method.
  for (const std::string& adresse : {adresse(), "unix:path=" + (dossier_du_bus_ / "pas-de-bus").string()}) {
    Installation installation(adresse);
    capture->vider();
    tache_planifiee::inscrire_la_tache(installation.contexte(), installation.programme.string());
    ASSERT_EQ(capture->messages().size(), 1u);
    EXPECT_TRUE(capture->messages()[0].starts_with("[tache-planifiee] Planificateur de taches injoignable ("))
        << capture->messages()[0];
    EXPECT_TRUE(capture->messages()[0].ends_with(" (0x800706BA)) : tache non enregistree")) << capture->messages()[0];
    // Unlike a refusal, an unreachable manager leaves the old start-up entry in place, so the
    // upload still has a way to be started.
    EXPECT_TRUE(installation.entree_de_demarrage());
    EXPECT_FALSE(std::filesystem::exists(installation.reglages.dossier_des_unites));
    EXPECT_FALSE(std::filesystem::exists(installation.definition()));
  }
}

// Links left where the units and the definition are first written (beside their real
// names) are replaced, never written through: the file they point to stays as it was.
TEST_F(PlanificateurSystemd, un_lien_a_la_place_du_fichier_provisoire_n_est_pas_suivi) {
  GestionnaireSystemd gestionnaire(adresse());
  Installation installation(adresse());
  const auto cible = installation.dossier / "cible.txt";
  test::ecrire_le_fichier(cible, "intacte\n");
  const auto unites = installation.reglages.dossier_des_unites;
  std::filesystem::create_directories(unites);
  std::filesystem::create_directories(installation.reglages.dossier_des_taches);
  // A plain open for writing would follow such a link and overwrite `cible`. The suffix has to
  // match the one the writer uses, or the case would test nothing.
  for (const auto& chemin : {unites / kServiceDeLaTache, unites / kMinuterieDeLaTache, installation.definition()})
    std::filesystem::create_symlink(cible, chemin.string() + ".provisoire");
  journal::CaptureInstallee capture;

  tache_planifiee::inscrire_la_tache(installation.contexte(), installation.programme.string());
  EXPECT_EQ(capture->compter("enregistree"), 1u) << capture->messages()[0];
  EXPECT_EQ(test::lire_le_fichier(cible), "intacte\n");
  for (const auto& chemin : {unites / kServiceDeLaTache, unites / kMinuterieDeLaTache, installation.definition()}) {
    // symlink_status looks at the name itself. A status that followed links would accept a link to
    // a regular file here, and would miss a dangling one in the next check.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(chemin))) << chemin;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(chemin.string() + ".provisoire"))) << chemin;
    struct stat etat{};
    ASSERT_EQ(::stat(chemin.c_str(), &etat), 0);
    // Readable and writable by the owner alone; the mask drops the file-type bits that st_mode
    // also holds.
    EXPECT_EQ(etat.st_mode & 0777, 0600u) << chemin;
  }
  EXPECT_NE(test::lire_le_fichier(unites / kServiceDeLaTache).find("ExecStart="), std::string::npos);
}

// A message is followed by the code in parentheses; with no message the code stands alone, without
// parentheses or a leading space.
TEST(ErreurDuPlanificateur, texte) {
  EXPECT_EQ(texte_de_l_erreur({"Accès refusé.", 0x80070005}), "Accès refusé. (0x80070005)");
  EXPECT_EQ(texte_de_l_erreur({"", 0x8004130F}), "0x8004130F");
}

}  // namespace
}  // namespace pelmorane::plateforme
