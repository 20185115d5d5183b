/*
 * Runs the registration of the scheduled task against a scheduler held in memory, with the user
 * and folders set through environment variables. The two fakes write each call they receive into a
 * shared Planificateur, and the tests compare that list, the stored definitions and the captured
 * log with what the pass should give. Most tests call inscrire_la_tache directly, which has
 * finished when it returns. The last one goes through enregistrer_la_tache_planifiee, which first
 * checks that the program is the installed copy and then works on a thread of its own.
 */
#include "tache_planifiee/tache_planifiee.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "attente.h"
#include "commun/texte_unicode.h"
#include "outils.h"
#include "plateforme/fils.h"
#include "plateforme/journal.h"
#include "tache_planifiee/definition_de_la_tache.h"

namespace pelmorane::tache_planifiee {
namespace {

using namespace std::chrono_literals;

// What the fake scheduler holds and was asked, shared with the test.
struct Planificateur {
  // Guards the call list and the tasks inside the fakes, since a pass may run on another thread.
  // The tests read these fields without it once a direct pass has returned.
  std::mutex mutex;
  // When false, the pass must stop after this first call and must not call terminer.
  bool initialisation_possible = true;
  // When set, the root folder cannot be reached and this error is returned instead.
  std::optional<plateforme::ErreurDuPlanificateur> injoignable;
  // When set, a registration is noted in the calls but fails with this error, and the stored tasks
  // stay as they were.
  std::optional<plateforme::ErreurDuPlanificateur> refus;
  std::map<std::string, std::u16string> taches;
  std::vector<std::string> appels;

  // Takes the mutex itself and releases it on return. The fakes therefore call it before taking
  // their own lock: the mutex is not recursive, and noting a call with the lock held would block
  // for good.
  void noter(std::string appel) {
    std::lock_guard verrou(mutex);
    appels.push_back(std::move(appel));
  }
};

class DossierFactice final : public plateforme::DossierDeTaches {
 public:
  explicit DossierFactice(std::shared_ptr<Planificateur> p) : p_(std::move(p)) {}
  std::optional<std::u16string> definition(std::string_view nom) override {
    p_->noter("GetTask " + std::string(nom));
    std::lock_guard verrou(p_->mutex);
    const auto t = p_->taches.find(std::string(nom));
    // An unknown name is not an error: the empty result is what leads the pass to register the
    // task.
    if (t == p_->taches.end()) return std::nullopt;
    return t->second;
  }
  plateforme::ResultatDuPlanificateur<void> enregistrer(std::string_view nom, const std::u16string& definition) override {
    p_->noter("RegisterTask " + std::string(nom));
    std::lock_guard verrou(p_->mutex);
    if (p_->refus) return std::unexpected(*p_->refus);
    p_->taches[std::string(nom)] = definition;
    return {};
  }

 private:
  std::shared_ptr<Planificateur> p_;
};

class PlanificateurFactice final : public plateforme::PlanificateurDeTaches {
 public:
  explicit PlanificateurFactice(std::shared_ptr<Planificateur> p) : p_(std::move(p)) {}
  bool initialiser() override {
    p_->noter("CoInitializeEx");
    return p_->initialisation_possible;
  }
  plateforme::ResultatDuPlanificateur<std::unique_ptr<plateforme::DossierDeTaches>> dossier_racine() override {
    p_->noter("GetFolder");
    if (p_->injoignable) return std::unexpected(*p_->injoignable);
    return std::make_unique<DossierFactice>(p_);
  }
  void supprimer_la_valeur_de_lancement(std::string_view nom) override { p_->noter("RegDeleteKeyValue " + std::string(nom)); }
  void terminer() override { p_->noter("CoUninitialize"); }

 private:
  // Shared ownership keeps the state alive for a pass still running on its thread when the test
  // lets go of its own pointer.
  std::shared_ptr<Planificateur> p_;
};

constexpr const char* kProgramme = "/home/bob/.local/share/Pelmorane/pelmorane";
constexpr const char* kNomDeLaTache = "Pelmorane - envoi des photos - bob";

// Builds a context whose functions hold copies of the pointer and of the path, so it can outlive
// the caller's variables. The clock is fixed at 1741305600 s, which is 2025-03-07 at midnight UTC,
// the date expected in the XML.
ContexteDeLaTache contexte(const std::shared_ptr<Planificateur>& p, std::string programme = kProgramme) {
  ContexteDeLaTache c;
  c.chemin_du_programme = [programme]() -> Resultat<std::string> { return programme; };
  c.planificateur = [p] { return std::make_unique<PlanificateurFactice>(p); };
  c.maintenant = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1741305600)); };
  return c;
}

// A null value removes the variable, which is not the same case as an empty or blank one. The
// change holds for the whole process and outlasts the test that made it.
void variable(const char* nom, const char* valeur) {
  if (valeur == nullptr)
    ::unsetenv(nom);
  else
    ::setenv(nom, valeur, 1);
}

// Starts each test as user bob with no domain and with the data folder that makes kProgramme an
// installed copy. GoogleTest builds a new fixture for each test, so the scheduler state and the
// log capture start empty.
class TachePlanifiee : public ::testing::Test {
 protected:
  void SetUp() override {
    variable("USERNAME", "bob");
    variable("USER", nullptr);
    variable("USERDOMAIN", nullptr);
    variable("LOCALAPPDATA", "/home/bob/.local/share");
  }
  std::shared_ptr<Planificateur> p = std::make_shared<Planificateur>();
  journal::CaptureInstallee capture;
};

TEST_F(TachePlanifiee, premiere_inscription_puis_deja_a_jour) {
  inscrire_la_tache(contexte(p), kProgramme);
  // The existing task is read before anything is written, the old start-up value is deleted after
  // the registration, and COM is released last.
  EXPECT_EQ(p->appels, (std::vector<std::string>{"CoInitializeEx", "GetFolder", std::string("GetTask ") + kNomDeLaTache,
                                                 std::string("RegisterTask ") + kNomDeLaTache,
                                                 "RegDeleteKeyValue Pelmorane - envoi des photos", "CoUninitialize"}));
  ASSERT_EQ(p->taches.size(), 1u);
  EXPECT_EQ(texte_unicode::depuis_utf16(p->taches.at(kNomDeLaTache)), xml_de_la_tache(kProgramme, "bob", "2025-03-07"));
  ASSERT_EQ(capture->messages().size(), 1u);
  EXPECT_EQ(capture->messages()[0],
            "[tache-planifiee] « Pelmorane - envoi des photos - bob » enregistree (" + std::string(kProgramme) + " --envoi-seul)");
  EXPECT_EQ(capture->enregistrements()[0].cible, "vantor_app_lib::tache_planifiee::windows_impl");

  // Second start, nothing changed: no registration, the start-up value still deleted.
  p->appels.clear();
  // Calls and log are both emptied, so the second pass is judged alone, while the stored task
  // remains for it to find.
  capture->vider();
  inscrire_la_tache(contexte(p), kProgramme);
  EXPECT_EQ(p->appels, (std::vector<std::string>{"CoInitializeEx", "GetFolder", std::string("GetTask ") + kNomDeLaTache,
                                                 "RegDeleteKeyValue Pelmorane - envoi des photos", "CoUninitialize"}));
  EXPECT_EQ(capture->messages(),
            (std::vector<std::string>{"[tache-planifiee] « Pelmorane - envoi des photos - bob » deja a jour"}));

  // Another copy of the program: replaced under the same name.
  p->appels.clear();
  inscrire_la_tache(contexte(p, "/opt/autre/pelmorane"), "/opt/autre/pelmorane");
  // Index 3 follows CoInitializeEx, GetFolder and GetTask; a task judged up to date would have the
  // deletion there instead.
  EXPECT_EQ(p->appels[3], std::string("RegisterTask ") + kNomDeLaTache);
  EXPECT_TRUE(tache_deja_a_jour(texte_unicode::depuis_utf16(p->taches.at(kNomDeLaTache)), "/opt/autre/pelmorane"));
}

TEST_F(TachePlanifiee, utilisateur_et_domaine) {
  variable("USERDOMAIN", "POSTE");
  variable("USERNAME", " O'Neil ");
  inscrire_la_tache(contexte(p), kProgramme);
  // The task name keeps the user name untouched: one space comes from the separator and one from "
  // O'Neil ", hence the two in a row. In the XML the apostrophe is escaped and the domain is put
  // in front with a backslash.
  const auto xml = texte_unicode::depuis_utf16(p->taches.at("Pelmorane - envoi des photos -  O'Neil "));
  EXPECT_NE(xml.find("<UserId>POSTE\\ O&apos;Neil </UserId>"), std::string::npos);

  // A blank domain counts as none, so no backslash precedes the user.
  variable("USERDOMAIN", "  ");
  // With the store emptied, the pass must register again, and the first entry is the definition it
  // has just written.
  p->taches.clear();
  inscrire_la_tache(contexte(p), kProgramme);
  EXPECT_NE(texte_unicode::depuis_utf16(p->taches.begin()->second).find("<UserId> O&apos;Neil </UserId>"), std::string::npos);
}

// Follows the pass to each point where it can stop. A blank user ends it before any call, a failed
// initialisation needs no release, and an unreachable scheduler still gets one. A refused
// registration does not prevent the deletion of the start-up value. An error without text is
// logged as its code alone.
TEST_F(TachePlanifiee, echecs_de_la_passe) {
  const struct {
    const char* cas;
    std::function<void()> preparer;
    std::vector<std::string> appels;
    std::string message;
    journal::Niveau niveau;
  } cas[] = {
      {"USERNAME blanc",
       [] { variable("USERNAME", " \t"); },
       {},
       "[tache-planifiee] USERNAME absent : tache non enregistree",
       journal::Niveau::Avertissement},
      {"COM indisponible",
       [this] { p->initialisation_possible = false; },
       {"CoInitializeEx"},
       "[tache-planifiee] COM indisponible : tache non enregistree",
       journal::Niveau::Avertissement},
      {"planificateur injoignable",
       [this] { p->injoignable = plateforme::ErreurDuPlanificateur{"Le serveur RPC n'est pas disponible.", 0x800706BA}; },
       {"CoInitializeEx", "GetFolder", "CoUninitialize"},
       "[tache-planifiee] Planificateur de taches injoignable (Le serveur RPC n'est pas disponible. (0x800706BA)) : tache "
       "non enregistree",
       journal::Niveau::Avertissement},
      {"inscription refusee",
       [this] { p->refus = plateforme::ErreurDuPlanificateur{"", 0x80070005}; },
       {"CoInitializeEx", "GetFolder", std::string("GetTask ") + kNomDeLaTache,
        std::string("RegisterTask ") + kNomDeLaTache, "RegDeleteKeyValue Pelmorane - envoi des photos", "CoUninitialize"},
       "[tache-planifiee] « Pelmorane - envoi des photos - bob » refusee (0x80070005)",
       journal::Niveau::Avertissement},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.cas);
    // The cases share one fixture, so the variables are set again by hand; otherwise the blank
    // USERNAME of the first case would stop the later ones.
    SetUp();
    // A new state drops the failure set by the previous case. It must come before preparer, whose
    // functions reach the scheduler through the fixture and so change the new one.
    p = std::make_shared<Planificateur>();
    capture->vider();
    c.preparer();
    inscrire_la_tache(contexte(p), kProgramme);
    EXPECT_EQ(p->appels, c.appels);
    ASSERT_EQ(capture->enregistrements().size(), 1u);
    EXPECT_EQ(capture->enregistrements()[0].message, c.message);
    EXPECT_EQ(capture->enregistrements()[0].niveau, c.niveau);
  }
}

TEST_F(TachePlanifiee, le_nom_de_session_linux_tient_lieu_de_username) {
  variable("USERNAME", nullptr);
  variable("USER", "kiosque");
  inscrire_la_tache(contexte(p), kProgramme);
  EXPECT_EQ(p->taches.count("Pelmorane - envoi des photos - kiosque"), 1u);
}

// The program must sit directly in the installed folder, under whatever file name. Case, blanks
// around the variable and one trailing slash make no difference, but a subfolder or a doubled
// slash inside the program's path does.
TEST(CopieInstallee, dossier_installe_et_comparaison) {
  const struct {
    const char* localappdata;
    const char* programme;
    bool installe;
  } cas[] = {
      {"/home/bob/.local/share", "/home/bob/.local/share/Pelmorane/pelmorane", true},
      {"/home/bob/.local/share/", "/home/bob/.local/share/Pelmorane/pelmorane", true},
      {" /home/bob/.local/share ", "/home/bob/.local/share/Pelmorane/pelmorane", true},
      {"/HOME/Bob/.local/share", "/home/bob/.local/share/pelmorane/autre-nom", true},
      {"/home/bob/.local/share", "/home/bob/.local/share/Pelmorane/sous/pelmorane", false},
      {"/home/bob/.local/share", "/home/bob/dev/build/src/pelmorane", false},
      {"/home/bob/.local/share", "/home/bob/.local/share//Pelmorane/pelmorane", false},
  };
  for (const auto& c : cas) {
    variable("LOCALAPPDATA", c.localappdata);
    EXPECT_EQ(est_l_exe_installe(c.programme, dossier_installe()), c.installe) << c.localappdata << " " << c.programme;
  }
  // Without LOCALAPPDATA (or blank) the desktop's own data home stands in for it.
  variable("LOCALAPPDATA", "   ");
  variable("XDG_DATA_HOME", nullptr);
  variable("HOME", "/home/bob");
  EXPECT_EQ(dossier_installe(), "/home/bob/.local/share/Pelmorane");
  variable("XDG_DATA_HOME", "/donnees");
  EXPECT_EQ(dossier_installe(), "/donnees/Pelmorane");
  variable("XDG_DATA_HOME", nullptr);
  // With all three variables gone there is no installed folder, and no program can then count as
  // installed.
  variable("HOME", nullptr);
  EXPECT_EQ(dossier_installe(), std::nullopt);
  EXPECT_FALSE(est_l_exe_installe("/Pelmorane/pelmorane", std::nullopt));
}

bool attendre(const std::function<bool()>& condition) { return test::attendre_que(condition); }

TEST_F(TachePlanifiee, l_entree_ne_lance_le_fil_que_pour_la_copie_installee) {
  enregistrer_la_tache_planifiee(contexte(p, "/home/bob/dev/pelmorane"));
  EXPECT_EQ(capture->messages(),
            (std::vector<std::string>{"[tache-planifiee] /home/bob/dev/pelmorane n'est pas l'exe installe "
                                      "(%LOCALAPPDATA%\\Pelmorane) : pas de tache planifiee, pas d'envoi des photos "
                                      "logiciel ferme"}));
  EXPECT_EQ(capture->enregistrements()[0].cible, "vantor_app_lib::tache_planifiee");
  // The refusal comes before the scheduler is touched, so not even the COM initialisation is
  // noted.
  EXPECT_TRUE(p->appels.empty());

  capture->vider();
  auto c = contexte(p);
  c.chemin_du_programme = []() -> Resultat<std::string> { return echec("Permission non accordée"); };
  enregistrer_la_tache_planifiee(c);
  EXPECT_EQ(capture->messages(), (std::vector<std::string>{"[tache-planifiee] chemin de l'exe illisible (Permission "
                                                           "non accordée) : tache non enregistree"}));

  // Needed before the wait below: the message of the previous step also contains "enregistree" and
  // would satisfy the count at once.
  capture->vider();
  std::string nom_du_fil;
  c = contexte(p);
  auto fabrique = c.planificateur;
  std::mutex mutex;
  // Wraps the usual factory to record which thread asks for the scheduler. The name is written
  // there and read by the test, hence the mutex on both sides.
  c.planificateur = [&, fabrique] {
    std::lock_guard verrou(mutex);
    nom_du_fil = plateforme::nom_du_fil_courant();
    return fabrique();
  };
  enregistrer_la_tache_planifiee(c);
  ASSERT_TRUE(attendre([&] { return capture->compter("enregistree") == 1; }));
  std::lock_guard verrou(mutex);
  EXPECT_EQ(nom_du_fil, "tache-planifiee");
}

}  // namespace
}  // namespace pelmorane::tache_planifiee
