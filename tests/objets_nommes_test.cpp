/*
 * Exercises named mutexes and events that live as entries in a private folder, through several
 * handles and through helper processes. The fixture points an environment variable at a path where
 * nothing exists; creating an object makes the folder, while probing or signalling leaves the disk
 * untouched. Helpers report their progress line by line, so a test can kill them or let them
 * finish at a known point, then check what is left of the object.
 */
#include "plateforme/objets_nommes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "outils.h"
#include "plateforme/verrou_de_fichier.h"
#include "processus_aide.h"

namespace pelmorane::plateforme {
namespace {

namespace fs = std::filesystem;
using test::ProcessusAide;

// Each test gets its own folder of named objects, which does not exist yet.
class ObjetsNommes : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier_ = racine_ / "objets";
    ::setenv("PELMORANE_OBJETS_NOMMES", dossier_.c_str(), 1);
  }
  // Runs before racine_ is destroyed, so the variable does not outlive the folder it names and
  // later tests in this process do not inherit it.
  void TearDown() override { ::unsetenv("PELMORANE_OBJETS_NOMMES"); }

  // The operation and the object name come first, then extra words such as the barrier path of the
  // race test. Returning a pointer lets that test keep several helpers in a vector.
  std::unique_ptr<ProcessusAide> aide(const std::string& quoi, const std::string& nom,
                                      std::vector<std::string> suite = {}) {
    std::vector<std::string> arguments{quoi, nom};
    arguments.insert(arguments.end(), suite.begin(), suite.end());
    return std::make_unique<ProcessusAide>("objet_nomme", arguments);
  }

  test::DossierTemporaire racine_;
  fs::path dossier_;
};

TEST_F(ObjetsNommes, dossier_cree_prive_et_refuse_quand_d_autres_y_entrent) {
  const auto dossier = dossier_des_objets_nommes();
  ASSERT_TRUE(dossier.has_value()) << dossier.error();
  EXPECT_EQ(*dossier, dossier_);
  struct stat etat {};
  ASSERT_EQ(::stat(dossier_.c_str(), &etat), 0);
  // st_mode also carries the file type, so the mask keeps the permission bits alone: read, write
  // and search for the owner, nothing for the others.
  EXPECT_EQ(etat.st_mode & 0777, 0700u);

  ::chmod(dossier_.c_str(), 0755);
  // The folder exists by now, so this goes through the reuse of a folder rather than its creation.
  // Mode 0755 lets the group and others read and enter it, which is enough for a refusal.
  auto ouvert = dossier_des_objets_nommes();
  ASSERT_FALSE(ouvert.has_value());
  EXPECT_NE(ouvert.error().find("ouvert aux autres"), std::string::npos) << ouvert.error();
  EXPECT_FALSE(MutexNomme::creer("Local\\Pelmorane-x").has_value());
  ::chmod(dossier_.c_str(), 0700);

  // Giving a folder to another user needs root, so an ordinary run skips this part. The mode is
  // back to 0700 beforehand, which leaves the owner as the only reason to refuse.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dossier_.c_str(), 12345, 12345), 0);
    auto autrui = dossier_des_objets_nommes();
    ASSERT_FALSE(autrui.has_value());
    EXPECT_NE(autrui.error().find("autre utilisateur"), std::string::npos) << autrui.error();
    ::chown(dossier_.c_str(), 0, 0);
  }

  // A link in place of the folder is not followed.
  const fs::path ailleurs = racine_ / "ailleurs";
  // The target gets a correct owner and mode, so that the refusal below can come only from the
  // link itself.
  fs::create_directory(ailleurs);
  ::chmod(ailleurs.c_str(), 0700);
  const fs::path lien = racine_ / "lien";
  fs::create_directory_symlink(ailleurs, lien);
  ::setenv("PELMORANE_OBJETS_NOMMES", lien.c_str(), 1);
  EXPECT_FALSE(dossier_des_objets_nommes().has_value());
}

TEST_F(ObjetsNommes, un_nom_n_est_jamais_un_chemin) {
  // "Local\\" alone leaves an empty name; the next entries add a separator, "..", a leading dot or
  // a second backslash after the prefix, and the last two have no prefix. Even "a..b" is refused,
  // although it would be a plain file name.
  for (const char* nom : {"Local\\", "Local\\a/b", "Local\\..", "Local\\a..b", "Local\\.cache", "Local\\a\\b",
                          "../Pelmorane", "/tmp/x"}) {
    EXPECT_FALSE(MutexNomme::creer(nom).has_value()) << nom;
    EXPECT_FALSE(EvenementNomme::creer(nom).has_value()) << nom;
    EXPECT_FALSE(EvenementNomme::signaler(nom)) << nom;
    // The probe has no separate answer for a bad name: it counts as an absent mutex.
    EXPECT_EQ(MutexNomme::sonder(nom), Presence::Absente) << nom;
  }
  // "../Pelmorane" joined to the objects folder would land here, since that folder lies directly
  // under racine_.
  EXPECT_FALSE(fs::exists(racine_ / "Pelmorane"));
  auto mutex = MutexNomme::creer("Local\\Pelmorane-lanceur-normal");
  ASSERT_TRUE(mutex.has_value()) << mutex.error();
  EXPECT_TRUE(fs::exists(dossier_ / "Pelmorane-lanceur-normal"));
  // The file on disk drops the "Local\\" prefix, while the handle still reports the full name it
  // was created with.
  EXPECT_EQ(mutex->poignee.nom(), "Local\\Pelmorane-lanceur-normal");
}

TEST_F(ObjetsNommes, le_mutex_existe_tant_qu_une_poignee_vit) {
  const std::string nom = "Local\\Pelmorane-envoi-de-fond";
  EXPECT_EQ(MutexNomme::sonder(nom), Presence::Absente);
  EXPECT_FALSE(fs::exists(dossier_)) << "une sonde ne crée rien";
  {
    auto premier = MutexNomme::creer(nom);
    ASSERT_TRUE(premier.has_value()) << premier.error();
    EXPECT_FALSE(premier->existait_deja);
    EXPECT_EQ(MutexNomme::sonder(nom), Presence::Presente);
    auto second = MutexNomme::creer(nom);
    ASSERT_TRUE(second.has_value()) << second.error();
    // An existing mutex is not a failure: the caller gets a working handle, and this flag alone
    // tells it that it was not the first.
    EXPECT_TRUE(second->existait_deja);
    // The first handle gone, the second still keeps the mutex alive.
    { auto fin = std::move(premier->poignee); }
    EXPECT_EQ(MutexNomme::sonder(nom), Presence::Presente);
  }
  EXPECT_EQ(MutexNomme::sonder(nom), Presence::Absente);
  auto nouveau = MutexNomme::creer(nom);
  ASSERT_TRUE(nouveau.has_value());
  EXPECT_FALSE(nouveau->existait_deja);
}

TEST_F(ObjetsNommes, un_detenteur_tue_par_sigkill_ne_le_fait_plus_exister) {
  const std::string nom = "Local\\Pelmorane-lanceur-normal";
  auto detenteur = aide("mutex", nom);
  // Waiting for this line guarantees that the helper already holds the mutex when the probe runs.
  ASSERT_EQ(detenteur->lire_une_ligne(), "cree");
  EXPECT_EQ(MutexNomme::sonder(nom), Presence::Presente);
  {
    // The inner block closes this handle before the kill; otherwise the test itself would keep the
    // mutex alive and the later probe would still find it.
    auto ici = MutexNomme::creer(nom);
    ASSERT_TRUE(ici.has_value());
    EXPECT_TRUE(ici->existait_deja);
  }

  // A killed helper runs no cleanup of its own, so the mutex's existence has to end with the
  // process and cannot depend on an orderly close.
  detenteur->tuer();
  EXPECT_EQ(MutexNomme::sonder(nom), Presence::Absente);
  auto apres = MutexNomme::creer(nom);
  ASSERT_TRUE(apres.has_value());
  EXPECT_FALSE(apres->existait_deja);
}

TEST_F(ObjetsNommes, deux_createurs_en_course_un_seul_cree) {
  constexpr int kTours = 30;
  constexpr int kCreateurs = 6;
  const fs::path barriere = racine_ / "barriere";
  for (int tour = 0; tour < kTours; ++tour) {
    // A fresh name for each round, so that no round can see an object from the one before.
    const std::string nom = "Local\\course-" + std::to_string(tour);
    // The creators wait behind a lock of this process and all start when it goes.
    auto depart = prendre_le_verrou(barriere);
    // The outer value says that the call worked, the inner one that the lock was obtained; both
    // are needed for the barrier to hold the helpers back.
    ASSERT_TRUE(depart.has_value() && depart->has_value());
    std::vector<std::unique_ptr<ProcessusAide>> createurs;
    for (int i = 0; i < kCreateurs; ++i) createurs.push_back(aide("mutex", nom, {barriere.string()}));
    for (auto& createur : createurs) ASSERT_EQ(createur->lire_une_ligne(), "pret");
    // "pret" comes just before the wait on the lock: give the last ones time to block on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    depart->reset();
    int crees = 0;
    for (auto& createur : createurs) {
      const auto ligne = createur->lire_une_ligne();
      // A helper that ended without answering gives an empty optional, which equals neither word
      // and stops the test here.
      ASSERT_TRUE(ligne == "cree" || ligne == "existait") << ligne.value_or("(rien)");
      if (ligne == "cree") ++crees;
    }
    EXPECT_EQ(crees, 1) << "tour " << tour;
    // Inputs are closed only after all the answers are read. A creator that let go earlier would
    // free the name, and a slower one could then rightly answer "cree" as well.
    for (auto& createur : createurs) createur->fermer_l_entree();
    for (auto& createur : createurs) EXPECT_EQ(createur->attendre_la_fin(), 0);
  }
}

TEST_F(ObjetsNommes, signaler_un_evenement_jamais_cree_repond_non_et_ne_cree_rien) {
  EXPECT_FALSE(EvenementNomme::signaler("Local\\Pelmorane-arreter-l-envoi-de-fond"));
  EXPECT_FALSE(fs::exists(dossier_));
  // Makes the folder without any object, so the second signal meets an existing empty folder
  // instead of a missing one.
  ASSERT_TRUE(dossier_des_objets_nommes().has_value());
  EXPECT_FALSE(EvenementNomme::signaler("Local\\Pelmorane-arreter-l-envoi-de-fond"));
  EXPECT_TRUE(fs::is_empty(dossier_));
}

TEST_F(ObjetsNommes, un_evenement_signale_le_reste) {
  const std::string nom = "Local\\Pelmorane-arreter-l-envoi-de-fond";
  auto evenement = EvenementNomme::creer(nom);
  ASSERT_TRUE(evenement.has_value()) << evenement.error();
  EXPECT_FALSE(evenement->existait_deja);
  const auto& poignee = evenement->poignee;
  EXPECT_FALSE(poignee.est_signale());
  // Nobody has signalled yet, so the wait runs its 20 ms and reports expiry, which is distinct
  // from the failure reported to a handle that does not own the event.
  EXPECT_EQ(poignee.attendre(std::chrono::milliseconds(20)), Attente::Expiree);

  EXPECT_TRUE(EvenementNomme::signaler(nom));
  EXPECT_EQ(poignee.attendre(std::chrono::seconds(5)), Attente::Signale);
  // Waiting does not reset it; signalling again, many times more than a socket queues,
  // still answers that the event exists and was set.
  EXPECT_TRUE(poignee.est_signale());
  for (int i = 0; i < 500; ++i) ASSERT_TRUE(EvenementNomme::signaler(nom)) << i;
  // A zero delay only polls the state; the event is still set after the earlier waits.
  EXPECT_EQ(poignee.attendre(std::chrono::milliseconds(0)), Attente::Signale);
}

TEST_F(ObjetsNommes, evenement_signale_d_un_autre_processus_et_ferme_par_son_createur) {
  const std::string nom = "Local\\Pelmorane-arreter-l-envoi-de-fond";
  auto attente = aide("attendre", nom);
  ASSERT_EQ(attente->lire_une_ligne(), "cree");
  // Another handle to a live event: it does not own it, and closing it ends nothing.
  {
    auto autre = EvenementNomme::creer(nom);
    ASSERT_TRUE(autre.has_value()) << autre.error();
    EXPECT_TRUE(autre->existait_deja);
    // Only the creator's handle can wait. This one gets Echec rather than Expiree, so a caller can
    // tell that waiting longer would not help.
    EXPECT_EQ(autre->poignee.attendre(std::chrono::milliseconds(0)), Attente::Echec);
  }
  EXPECT_TRUE(EvenementNomme::signaler(nom));
  EXPECT_EQ(attente->lire_une_ligne(), "signale");
  EXPECT_EQ(attente->attendre_la_fin(), 0);
  // Its creator ended normally: the event is gone.
  EXPECT_FALSE(EvenementNomme::signaler(nom));
  // An orderly end removes the entry from the folder too, whereas a killed creator leaves it
  // behind.
  EXPECT_FALSE(fs::exists(dossier_ / "Pelmorane-arreter-l-envoi-de-fond"));
}

TEST_F(ObjetsNommes, l_evenement_d_un_createur_mort_est_remplace) {
  const std::string nom = "Local\\Pelmorane-arreter-l-envoi-de-fond";
  auto createur = aide("evenement", nom);
  ASSERT_EQ(createur->lire_une_ligne(), "cree");
  createur->tuer();
  // The leftover file does not make the event exist: signalling must find a live creator, and
  // answers no here.
  EXPECT_TRUE(fs::exists(dossier_ / "Pelmorane-arreter-l-envoi-de-fond"));
  EXPECT_FALSE(EvenementNomme::signaler(nom));

  auto nouveau = EvenementNomme::creer(nom);
  ASSERT_TRUE(nouveau.has_value()) << nouveau.error();
  // The leftover entry is taken over as if the name were free, and the new event starts unset
  // rather than inheriting any state.
  EXPECT_FALSE(nouveau->existait_deja);
  EXPECT_FALSE(nouveau->poignee.est_signale());
  EXPECT_TRUE(EvenementNomme::signaler(nom));
  EXPECT_TRUE(nouveau->poignee.est_signale());
}

TEST_F(ObjetsNommes, mutex_et_evenement_du_meme_nom_s_excluent) {
  auto mutex = MutexNomme::creer("Local\\double");
  ASSERT_TRUE(mutex.has_value());
  EXPECT_FALSE(EvenementNomme::creer("Local\\double").has_value());
  EXPECT_FALSE(EvenementNomme::signaler("Local\\double"));
  // The two refused event calls above must leave the mutex as it was.
  EXPECT_EQ(MutexNomme::sonder("Local\\double"), Presence::Presente);

  auto evenement = EvenementNomme::creer("Local\\autre");
  ASSERT_TRUE(evenement.has_value());
  EXPECT_FALSE(MutexNomme::creer("Local\\autre").has_value());
  // A name held by an event is not reported as Absente, so a prober cannot mistake it for a free
  // one.
  EXPECT_EQ(MutexNomme::sonder("Local\\autre"), Presence::AccesRefuse);
}

TEST_F(ObjetsNommes, evenement_dans_un_dossier_au_chemin_long) {
  // The folder name alone takes 120 characters, more than the 108 bytes a Linux Unix socket
  // address has for a path, so the event cannot rely on its full path fitting there.
  dossier_ = racine_ / std::string(120, 'd');
  ::setenv("PELMORANE_OBJETS_NOMMES", dossier_.c_str(), 1);
  auto evenement = EvenementNomme::creer("Local\\Pelmorane-arreter-l-envoi-de-fond");
  ASSERT_TRUE(evenement.has_value()) << evenement.error();
  EXPECT_TRUE(fs::exists(dossier_ / "Pelmorane-arreter-l-envoi-de-fond"));
  EXPECT_TRUE(EvenementNomme::signaler("Local\\Pelmorane-arreter-l-envoi-de-fond"));
  EXPECT_TRUE(evenement->poignee.est_signale());
}

}  // namespace
}  // namespace pelmorane::plateforme
