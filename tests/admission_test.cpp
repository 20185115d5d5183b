#include "envoi_de_fond/admission.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "backend/donnees.h"
#include "commun/marqueurs.h"
#include "envoi_de_fond/file_d_envoi.h"
#include "outils.h"
#include "processus_aide.h"

using namespace pelmorane;
using namespace pelmorane::envoi_de_fond;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A session of its own: a data folder (through LOCALAPPDATA, as the program reads it) and a
// named-objects folder, both shared with the helper processes started from the test.
class Session {
 public:
  Session() {
    ::setenv("LOCALAPPDATA", racine_.chemin().c_str(), 1);
    ::setenv("PELMORANE_OBJETS_NOMMES", (objets_ / "objets").c_str(), 1);
    EXPECT_EQ(backend::dossier_de_donnees(), donnees());
  }
  fs::path donnees() const { return racine_ / "com.pelmorane.desktop"; }
  void deposer_la_file(const std::string& contenu = R"({"sessions":[]})") const {
    test::ecrire_le_fichier(chemin_de_la_file_d_envoi(donnees()), contenu);
  }
  fs::path verrou_du_moteur() const { return backend::fichier_du_verrou_du_moteur(donnees()); }

 private:
  test::DossierTemporaire racine_;
  test::DossierTemporaire objets_;
};

const plateforme::InstantMural kMaintenant{std::chrono::seconds(1'800'000'000)};  // 2027-01-15T08:00:00Z

std::string lire(test::ProcessusAide& aide) { return aide.lire_une_ligne().value_or("<rien>"); }

}  // namespace

TEST(Admission, file_d_envoi_et_heure_pas_avant) {
  Session session;
  plateforme::HorlogeFactice horloge(kMaintenant);
  EXPECT_FALSE(envoi_seul_a_lancer(session.donnees(), horloge).has_value());
  // Nothing was created for a decline before the named objects.
  EXPECT_EQ(plateforme::MutexNomme::sonder(kMutexDeLEnvoiDeFond), plateforme::Presence::Absente);

  struct Cas {
    std::string file;
    bool admis;
  };
  const Cas cas[] = {
      {"{}", true},
      {R"({"pas_avant":"2027-01-15T08:00:00Z"})", true},
      {R"({"pas_avant":"2027-01-15T08:00:01Z"})", false},
      {R"({"pas_avant":"2027-01-15T07:59:59Z"})", true},
      {R"({"pas_avant":"2027-01-15T09:00:00+01:00"})", true},
      {R"({"pas_avant":"2027-01-15 09:00:00Z"})", true},
      {R"({"pas_avant":"2027-01-15T09:00:00.5Z"})", true},
      {R"({"pas_avant":"2027-13-15T09:00:00Z"})", true},
      {R"({"pas_avant":"9999-01-01T00:00:00Z"})", false},
      {"pas du JSON", true},
  };
  for (const auto& c : cas) {
    session.deposer_la_file(c.file);
    auto admis = envoi_seul_a_lancer(session.donnees(), horloge);
    EXPECT_EQ(admis.has_value(), c.admis) << c.file;
  }
}

TEST(Admission, marqueurs_de_mise_a_jour_et_d_echec_en_fond) {
  Session session;
  session.deposer_la_file();
  plateforme::HorlogeFactice horloge(kMaintenant);
  struct Cas {
    const Marqueur* marqueur;
    std::chrono::seconds age;  // negative: dated in the future
    bool admis;
  };
  const Cas cas[] = {
      {&kMarqueurDeMiseAJour, 1799s, false},  {&kMarqueurDeMiseAJour, 1800s, true},
      {&kMarqueurDeMiseAJour, -60s, false},   {&kMarqueurDEchecEnFond, 3599s, false},
      {&kMarqueurDEchecEnFond, 3600s, true},  {&kMarqueurDEchecEnFond, -60s, false},
      {&kMarqueurDeSigneDeVie, 0s, true},     {&kMarqueurDeFermetureApresLaMiseAJour, 0s, true},
  };
  for (const auto& c : cas) {
    const auto chemin = chemin_du_marqueur(session.donnees(), *c.marqueur);
    test::ecrire_le_fichier(chemin, "x");
    fs::last_write_time(chemin, std::chrono::file_clock::from_sys(kMaintenant - c.age));
    EXPECT_EQ(envoi_seul_a_lancer(session.donnees(), horloge).has_value(), c.admis)
        << c.marqueur->fichier << " " << c.age.count() << " s";
    fs::remove(chemin);
  }
}

TEST(Admission, un_second_envoi_seul_s_efface_devant_le_premier) {
  Session session;
  session.deposer_la_file();
  test::ProcessusAide premier("admission", {"admission"});
  ASSERT_EQ(lire(premier), "admis");
  test::ProcessusAide second("admission", {"admission"});
  EXPECT_EQ(lire(second), "refuse");
  EXPECT_FALSE(envoi_seul_a_lancer().has_value());
  second.fermer_l_entree();
  second.attendre_la_fin();

  // The first run is unaffected: a normal start still reaches its stop event.
  const auto annonce = annoncer_le_lanceur_normal();
  EXPECT_TRUE(annonce.priere_envoyee);
  EXPECT_TRUE(annonce.lanceur_normal.has_value());
  premier.ecrire_une_ligne("signale?");
  EXPECT_EQ(lire(premier), "signale");
}

TEST(Admission, un_lancement_normal_present_fait_refuser) {
  Session session;
  session.deposer_la_file();
  {
    test::ProcessusAide normal("admission", {"annonce"});
    ASSERT_EQ(lire(normal), "sans-priere");
    EXPECT_FALSE(envoi_seul_a_lancer().has_value());
    // The declined admission closed its stop event again: nobody is there to be stopped.
    EXPECT_FALSE(plateforme::EvenementNomme::signaler(kEvenementDArretDeLEnvoiDeFond));
    EXPECT_EQ(plateforme::MutexNomme::sonder(kMutexDeLEnvoiDeFond), plateforme::Presence::Absente);
  }
  // The normal run gone, its mutex went with it.
  EXPECT_TRUE(envoi_seul_a_lancer().has_value());
}

TEST(Admission, un_verrou_du_moteur_tenu_fait_refuser) {
  Session session;
  session.deposer_la_file();
  test::ecrire_le_fichier(session.verrou_du_moteur(), "");
  {
    test::ProcessusAide moteur("admission", {"verrou", session.verrou_du_moteur().string()});
    ASSERT_EQ(lire(moteur), "tenu");
    EXPECT_FALSE(envoi_seul_a_lancer().has_value());
  }
  EXPECT_TRUE(envoi_seul_a_lancer().has_value());
}

TEST(Admission, un_envoi_seul_tue_libere_son_mutex) {
  Session session;
  session.deposer_la_file();
  test::ProcessusAide premier("admission", {"admission"});
  ASSERT_EQ(lire(premier), "admis");
  EXPECT_FALSE(envoi_seul_a_lancer().has_value());
  premier.tuer();
  EXPECT_TRUE(envoi_seul_a_lancer().has_value());
}

TEST(Admission, annonce_sans_envoi_seul_et_second_lancement_normal) {
  Session session;
  const auto premiere = annoncer_le_lanceur_normal();
  EXPECT_TRUE(premiere.lanceur_normal.has_value());
  EXPECT_FALSE(premiere.priere_envoyee);
  // A second normal launch opens the existing mutex all the same.
  test::ProcessusAide second("admission", {"annonce"});
  EXPECT_EQ(lire(second), "sans-priere");
}

TEST(Admission, admission_et_annonce_concurrentes_jamais_toutes_deux) {
  Session session;
  session.deposer_la_file();
  test::ProcessusAide envoi("admission", {"course-admission"});
  test::ProcessusAide normal("admission", {"course-annonce"});
  int admis = 0;
  int refuses = 0;
  // The announcement starts at spread offsets, so that over the rounds it falls at every
  // point of the admission's steps.
  std::minstd_rand hasard(20261217);
  std::uniform_int_distribution<int> decalage_us(0, 400);
  for (int tour = 0; tour < 1000; ++tour) {
    envoi.ecrire_une_ligne("go");
    normal.ecrire_une_ligne("go " + std::to_string(decalage_us(hasard)));
    const std::string admission = lire(envoi);
    const std::string annonce = lire(normal);
    ASSERT_TRUE(admission == "admis" || admission == "refuse") << admission;
    ASSERT_TRUE(annonce == "priere" || annonce == "sans-priere") << annonce;
    envoi.ecrire_une_ligne("fin");
    const std::string arret = lire(envoi);
    // Admitted, the send-only run must have been told to stop by the normal run.
    if (admission == "admis") {
      ++admis;
      ASSERT_EQ(annonce, "priere") << "tour " << tour;
      ASSERT_EQ(arret, "signale") << "tour " << tour;
    } else {
      ++refuses;
    }
    normal.ecrire_une_ligne("fin");
    ASSERT_EQ(lire(normal), "libre");
  }
  // Which way the races went, for whoever reads the report.
  RecordProperty("admis", admis);
  RecordProperty("refuses", refuses);
}
