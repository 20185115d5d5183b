#include "plateforme/linux/emplacement_des_objets_nommes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "outils.h"
#include "plateforme/objets_nommes.h"
#include "processus_aide.h"

namespace pelmorane::plateforme::linux_ {
namespace {

namespace fs = std::filesystem;
using test::ProcessusAide;

TEST(EmplacementDesObjetsNommes, regle_de_l_utilisateur_seul) {
  using enum DossierDExecution;
  struct Cas {
    std::optional<std::string> choisi;
    uid_t uid;
    DossierDExecution execution;
    std::optional<std::string> maison;
    // Base and folder, or nothing when no place is safe.
    std::optional<std::pair<std::string, std::string>> attendu;
  };
  const std::string sous_la_maison = "/.local/share/com.pelmorane.desktop/objets-nommes";
  // An empty choice counts as none. The run-time folder comes next and needs no home, as the row
  // for user 0 shows. Then comes the home, whose trailing slash is dropped: "/home/ana/" gives the
  // base "/home/ana". A home that is missing, empty, relative, the root or ends in ".." is refused
  // rather than replaced by a shared folder.
  const Cas cas[] = {
      // The tests' choice, whatever else.
      {"/tmp/essai/objets", 1000, AuUtilisateur, "/home/ana", std::pair{"", "/tmp/essai/objets"}},
      {"", 1000, AuUtilisateur, "/home/ana", std::pair{"/run/user/1000", "/run/user/1000/pelmorane"}},
      {std::nullopt, 0, AuUtilisateur, std::nullopt, std::pair{"/run/user/0", "/run/user/0/pelmorane"}},
      // No run-time folder of the user's: the home of the account, never a shared place.
      {std::nullopt, 1000, Absent, "/home/ana", std::pair{"/home/ana", "/home/ana" + sous_la_maison}},
      {std::nullopt, 1000, Refuse, "/home/ana/", std::pair{"/home/ana", "/home/ana" + sous_la_maison}},
      {std::nullopt, 0, Absent, "/root", std::pair{"/root", "/root" + sous_la_maison}},
      {std::nullopt, 1000, Absent, std::nullopt, std::nullopt},
      {std::nullopt, 1000, Refuse, "", std::nullopt},
      {std::nullopt, 1000, Absent, "ana", std::nullopt},
      {std::nullopt, 65534, Absent, "/", std::nullopt},
      {std::nullopt, 1000, Absent, "/home/..", std::nullopt},
  };
  for (const auto& c : cas) {
    // All the facts are passed in, so the rows need neither these accounts nor these folders on
    // the machine.
    const auto emplacement = emplacement_des_objets_nommes(c.choisi, c.uid, c.execution, c.maison);
    const std::string quoi = c.choisi.value_or("-") + " " + std::to_string(c.uid) + " " +
                             std::to_string(static_cast<int>(c.execution)) + " " + c.maison.value_or("-");
    if (!c.attendu) {
      ASSERT_FALSE(emplacement.has_value()) << quoi << " -> " << emplacement->dossier;
      EXPECT_NE(emplacement.error().find("objets nommés sans dossier"), std::string::npos) << emplacement.error();
      // A refused row has no place to compare; its error text was the whole check.
      continue;
    }
    ASSERT_TRUE(emplacement.has_value()) << quoi << " : " << emplacement.error();
    EXPECT_EQ(emplacement->base, fs::path(c.attendu->first)) << quoi;
    EXPECT_EQ(emplacement->dossier, fs::path(c.attendu->second)) << quoi;
  }
}

TEST(EmplacementDesObjetsNommes, faits_lus_du_systeme) {
  // The account's home comes from the password database, not from the environment.
  const char* ancien = std::getenv("HOME");
  // Copied before HOME is changed, because setenv may invalidate the pointer that getenv gave.
  const std::string garde = ancien ? ancien : "";
  ::setenv("HOME", "/ailleurs/pas-la-maison", 1);
  const auto maison = maison_du_compte(::geteuid());
  // Put back before the first assertion, since a failed ASSERT leaves the test at once and would
  // keep the false HOME for the tests that follow.
  if (ancien) ::setenv("HOME", garde.c_str(), 1); else ::unsetenv("HOME");
  ASSERT_TRUE(maison.has_value());
  EXPECT_NE(*maison, "/ailleurs/pas-la-maison");
  EXPECT_TRUE(fs::path(*maison).is_absolute()) << *maison;
  // As an unsigned user id, -2 is 4294967294, which the test expects no account to have.
  EXPECT_FALSE(maison_du_compte(static_cast<uid_t>(-2)).has_value());

  // Another user's run-time folder, if any, is never taken for ours.
  EXPECT_NE(dossier_d_execution(static_cast<uid_t>(-2)), DossierDExecution::AuUtilisateur);
  struct stat etat {};
  const std::string execution = "/run/user/" + std::to_string(::geteuid());
  // The expected answer is worked out here by the same rule: a real folder, not a link, owned by
  // us, that neither group nor others may write to. Mode 0755 & 022 gives 0 and passes; 0775 & 022
  // gives 020 and fails.
  const bool a_nous = ::lstat(execution.c_str(), &etat) == 0 && S_ISDIR(etat.st_mode) && etat.st_uid == ::geteuid() &&
                      (etat.st_mode & 022) == 0;
  // Compared both ways, so the test holds on a machine with a run-time folder and on one without.
  EXPECT_EQ(dossier_d_execution(::geteuid()) == DossierDExecution::AuUtilisateur, a_nous);
}

// The real folder, as the program finds it: a run started by a timer, without
// XDG_RUNTIME_DIR nor HOME, sees the mutex of a run started from the session.
TEST(EmplacementDesObjetsNommes, une_run_sans_environnement_voit_le_mutex_de_la_session) {
  // The real folder is used here, so the process id keeps two test runs from meeting on the same
  // mutex.
  const std::string nom = "Local\\Pelmorane-essai-" + std::to_string(::getpid());
  struct Environnement {
    // The value each variable had before each change, in order; nothing means it was not set.
    std::vector<std::pair<std::string, std::optional<std::string>>> gardees;
    void mettre(const std::string& variable, std::optional<std::string> valeur) {
      const char* avant = std::getenv(variable.c_str());
      gardees.emplace_back(variable, avant ? std::optional<std::string>(avant) : std::nullopt);
      if (valeur) ::setenv(variable.c_str(), valeur->c_str(), 1); else ::unsetenv(variable.c_str());
    }
    // A destructor, so that the environment is restored even when a failed ASSERT leaves the test
    // early.
    ~Environnement() {
      // Backwards, because HOME and XDG_RUNTIME_DIR are each changed twice: the value saved first
      // is the original and has to be written last. Going forwards would leave them on the
      // temporary folder's paths.
      for (auto it = gardees.rbegin(); it != gardees.rend(); ++it) {
        if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1); else ::unsetenv(it->first.c_str());
      }
    }
  } environnement;
  test::DossierTemporaire autre;
  environnement.mettre("PELMORANE_OBJETS_NOMMES", std::nullopt);
  // These two point into a temporary folder as decoys: an answer that starts with its path would
  // show that the environment had been believed.
  environnement.mettre("XDG_RUNTIME_DIR", (autre / "execution").string());
  environnement.mettre("HOME", (autre / "maison").string());
  const auto dossier = dossier_des_objets_nommes();
  ASSERT_TRUE(dossier.has_value()) << dossier.error();
  EXPECT_FALSE(dossier->string().starts_with(autre.chemin().string())) << *dossier;
  EXPECT_FALSE(dossier->string().starts_with("/tmp")) << *dossier;
  struct stat etat {};
  ASSERT_EQ(::lstat(dossier->c_str(), &etat), 0);
  EXPECT_EQ(etat.st_uid, ::geteuid());
  // Exactly 0700: the owner alone may list, enter or write.
  EXPECT_EQ(etat.st_mode & 0777, 0700u);

  auto session = std::make_unique<ProcessusAide>("objet_nomme", std::vector<std::string>{"mutex", nom});
  // Reading the helper's line also waits for it: from then on the mutex exists, and the probe
  // below can't come too early.
  ASSERT_EQ(session->lire_une_ligne(), "cree");
  environnement.mettre("XDG_RUNTIME_DIR", std::nullopt);
  environnement.mettre("HOME", std::nullopt);
  EXPECT_EQ(MutexNomme::sonder(nom), Presence::Presente);
  auto minuterie = std::make_unique<ProcessusAide>("objet_nomme", std::vector<std::string>{"mutex", nom});
  // The second helper finds the mutex already there, which is only possible if both came to the
  // same folder.
  EXPECT_EQ(minuterie->lire_une_ligne(), "existait");
  // Both helpers have to go before the last probe, as either one would keep the mutex present.
  minuterie.reset();
  session.reset();
  EXPECT_EQ(MutexNomme::sonder(nom), Presence::Absente);
  // The mutex's file stays after its holders: this one, named for the test, goes.
  fs::remove(*dossier / nom.substr(6));
}

// The folders on the way are checked as well as the last: one that others may write to
// could be swapped for theirs.
TEST(EmplacementDesObjetsNommes, chemin_depuis_la_maison_fait_et_verifie) {
  struct Cas {
    std::string quoi;
    // Puts the home, newly created and empty, into the state of the case before the folder is
    // prepared.
    std::function<void(const fs::path& maison)> preparer;
    std::string erreur;  // empty: accepted
  };
  const Cas cas[] = {
      {"maison neuve", [](const fs::path&) {}, ""},
      {"dossiers déjà là, en 0755", [](const fs::path& m) {
         fs::create_directories(m / ".local/share");
         ::chmod((m / ".local").c_str(), 0755);
       }, ""},
      {"maison ouverte à tous", [](const fs::path& m) { ::chmod(m.c_str(), 0777); }, "fermé aux autres"},
      {"dossier du chemin ouvert à tous", [](const fs::path& m) {
         // The mode is set by chmod after creation, because the process's umask would take bits
         // away from one given at creation.
         fs::create_directories(m / ".local/share");
         ::chmod((m / ".local/share").c_str(), 0777);
       }, "ouvert aux autres"},
      {"lien sur le chemin", [](const fs::path& m) {
         // The link's target is a folder of our own with nothing wrong in it, so the link itself
         // is the reason for the refusal.
         fs::create_directories(m / "ailleurs");
         fs::create_directories(m / ".local");
         fs::create_directory_symlink(m / "ailleurs", m / ".local/share");
       }, "n'est pas un dossier"},
      {"dossier des objets ouvert au groupe", [](const fs::path& m) {
         // The last folder is held to a stricter rule than those on the way: 0750 is refused here
         // though the group can't write, while .local passes with 0755.
         fs::create_directories(m / ".local/share/com.pelmorane.desktop/objets-nommes");
         ::chmod((m / ".local/share/com.pelmorane.desktop/objets-nommes").c_str(), 0750);
       }, "ouvert aux autres"},
      {"maison absente", [](const fs::path& m) { fs::remove(m); }, "inaccessible"},
  };
  for (const auto& c : cas) {
    test::DossierTemporaire racine;
    // A folder inside the temporary one, so that a case can open it to everyone or remove it
    // without touching the temporary folder itself.
    const auto maison = racine / "maison";
    fs::create_directory(maison);
    c.preparer(maison);
    const auto emplacement = emplacement_des_objets_nommes(std::nullopt, ::geteuid(), DossierDExecution::Absent,
                                                           maison.string());
    // The choice succeeds in every case, even with the home gone, because it doesn't look at the
    // disk. The refusals come from the next call.
    ASSERT_TRUE(emplacement.has_value()) << c.quoi;
    // With true, the missing folders below the home are created; the home itself is not, as the
    // case without one shows.
    const auto dossier = preparer_l_emplacement(*emplacement, true);
    if (!c.erreur.empty()) {
      ASSERT_FALSE(dossier.has_value()) << c.quoi;
      EXPECT_NE(dossier.error().find(c.erreur), std::string::npos) << c.quoi << " : " << dossier.error();
      continue;
    }
    ASSERT_TRUE(dossier.has_value()) << c.quoi << " : " << dossier.error();
    // The home is made canonical first, as the temporary path may itself run through a link.
    EXPECT_EQ(*dossier, fs::canonical(maison) / ".local/share/com.pelmorane.desktop/objets-nommes") << c.quoi;
    struct stat etat {};
    ASSERT_EQ(::lstat(dossier->c_str(), &etat), 0);
    EXPECT_EQ(etat.st_mode & 0777, 0700u) << c.quoi;
  }

  // A probe creates nothing and reports the missing folder as such.
  test::DossierTemporaire racine;
  // Here the temporary folder itself serves as the home, and nothing has been created in it yet.
  const auto emplacement = emplacement_des_objets_nommes(std::nullopt, ::geteuid(), DossierDExecution::Absent,
                                                         racine.chemin().string());
  int manquant = 0;
  EXPECT_FALSE(preparer_l_emplacement(*emplacement, false, &manquant).has_value());
  // The error number lets a caller tell a folder that isn't there yet from one that was refused.
  EXPECT_EQ(manquant, ENOENT);
  EXPECT_FALSE(fs::exists(racine / ".local"));

  // Another user's folder on the way (only root can make one).
  if (::geteuid() == 0) {
    fs::create_directories(racine / ".local/share");
    // Only the inner folder changes owner; .local above it stays ours, so the check must go past
    // the first level to notice.
    ASSERT_EQ(::chown((racine / ".local/share").c_str(), 12345, 12345), 0);
    const auto refuse = preparer_l_emplacement(*emplacement, true);
    ASSERT_FALSE(refuse.has_value());
    EXPECT_NE(refuse.error().find("autre utilisateur"), std::string::npos) << refuse.error();
  }
}

}  // namespace
}  // namespace pelmorane::plateforme::linux_
