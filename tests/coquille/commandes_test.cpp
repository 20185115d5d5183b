/*
 * Calls the shell's commands by name, with JSON arguments, against a BorneFactice, and checks both
 * the replies and the state they leave behind. Two tests compare the command table with a written
 * list and with the names of the handlers. The others build a Scene, whose appeler passes a
 * callback to distribuer and waits on the matching future, so a reply may come from another
 * thread. The exit guard and the backoffice port are reached through free functions rather than
 * through the Scene, so a new Scene does not reset them.
 */
#include "coquille/sur_vantor/commandes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "borne_factice.h"
#include "coquille/garde_de_sortie.h"
#include "outils.h"
#include "plateforme/journal.h"

namespace pelmorane::coquille {
namespace {

using vantor::Json;
using ::testing::ElementsAre;

// The reply of one call, waited for.
struct Reponse {
  // Shared with the callback, so a reply that comes after attendre has given up still finds a live
  // promise.
  std::shared_ptr<std::promise<Resultat<Json>>> promesse = std::make_shared<std::promise<Resultat<Json>>>();
  // Initialised from promesse, so it must stay declared after it.
  std::future<Resultat<Json>> futur = promesse->get_future();
  coquille::Reponse repondre() {
    // A promise takes one value: a command that replied twice would make set_value throw.
    return [p = promesse](Resultat<Json> r) { p->set_value(std::move(r)); };
  }
  Resultat<Json> attendre() {
    // A command that never replies becomes an error after 10 s instead of hanging the test run.
    // The future's get can be called once, so attendre is for one use too.
    if (futur.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return echec("pas de réponse");
    return futur.get();
  }
};

struct Scene {
  // The engine's address uses a port picked for this scene, and no engine is started on it. The
  // constructor gives the supervisor the same address.
  std::shared_ptr<test::BorneFactice> borne = std::make_shared<test::BorneFactice>(
      backend::AdresseDuMoteur{"127.0.0.1", test::port_libre()});
  test::DossierTemporaire dossier;

  Scene() {
    backend::ConfigurationDuSuperviseur configuration;
    configuration.adresse = borne->adresse_du_moteur();
    borne->sup.emplace(configuration);
    borne->gate.emplace();
    borne->maj.emplace(maj_en_fond::MiseAJourEnFond_nouveau());
    borne->dossier = dossier.chemin();
  }

  // Whether it was handled, and its reply.
  std::pair<bool, Resultat<Json>> appeler(std::string_view nom, Json arguments = Json::object()) {
    Reponse reponse;
    // The return value says whether the name was taken, and the reply travels separately. An
    // unhandled name must return before attendre, which would otherwise sit out its 10 s for a
    // reply nobody owes.
    const bool traitee = distribuer(borne, nom, arguments, reponse.repondre());
    if (!traitee) return {false, echec("non traitée")};
    return {true, reponse.attendre()};
  }
};

TEST(Commandes, table_des_vingt_cinq_commandes) {
  // name: values in order (page arguments in brackets), then "pool" for the pool's.
  const std::vector<std::string> attendu{
      "backend_status: sup",
      "backend_retry: app sup",
      "shutdown_backend_for_update: sup",
      "refresh_media_scope: app",
      "try_acquire_parcours_token: gate",
      "reconcile_parcours_token: gate",
      "acquire_update_lock: app gate",
      "release_update_lock: app gate",
      "restart_app_for_recovery: app",
      "lire_la_position_maintenant: lecteur",
      "ecrire_le_rendu_simplifie: [actif:bool]",
      "relancer_l_application: app",
      "garder_la_borne_eveillee: [actif:bool] garde",
      "mise_a_jour_telechargee: etat",
      "installer_la_mise_a_jour_telechargee: app etat [version:text]",
      "relire_la_mise_a_jour_en_fond: app",
      "armer_la_garde_de_sortie: [armee:bool]",
      "quitter_par_la_croix: app",
      "backend_is_quiet_now:",
      "get_backoffice_port:",
      "lire_le_rendu_simplifie:",
      "noter_la_sortie_explicite:",
      "la_file_d_envoi_est_vide: pool",
      "mise_a_jour_au_demarrage: app pool",
      "prendre_une_couleur_a_l_ecran: pool",
  };
  // Each table entry is turned into one line of text, so that a mismatch reads as a command and
  // its values. A page argument with key "actif" and type Booleen adds " [actif:bool]", and any
  // other value adds its bare key.
  std::vector<std::string> lu;
  for (const auto& commande : table_des_commandes()) {
    std::string ligne = std::string(commande.nom) + ":";
    for (const auto& valeur : commande.valeurs) {
      ligne += " ";
      if (valeur.genre == ValeurDeLaCommande::Genre::Page)
        ligne += "[" + std::string(valeur.cle) + (valeur.type == ValeurDeLaCommande::Type::Booleen ? ":bool]" : ":text]");
      else
        ligne += valeur.cle;
    }
    if (commande.mode == ModeDeLaCommande::Pool) ligne += " pool";
    lu.push_back(ligne);
  }
  // Vector equality is ordered: moving a command in the table, or a value within a command, fails
  // here as much as removing one.
  EXPECT_EQ(lu, attendu);
}

TEST(Commandes, chaque_commande_de_la_table_a_son_gestionnaire) {
  std::set<std::string_view> noms;
  for (const auto& commande : table_des_commandes())
    EXPECT_TRUE(noms.insert(commande.nom).second) << "en double dans la table : " << commande.nom;
  // A name in the table without a handler would be answered "sans gestionnaire"; one with a
  // handler but not in the table would never be reached.
  EXPECT_EQ(noms_des_gestionnaires(), noms);
}

// Names match exactly: a different case or a trailing space is enough to be unhandled. The last
// call shows that the same scene does answer the exact name.
TEST(Commandes, noms_inconnus_et_casse) {
  Scene scene;
  for (const std::string nom : {"Backend_Status", "BACKEND_STATUS", "backend_status ", "inconnue", ""})
    EXPECT_FALSE(scene.appeler(nom).first) << nom;
  EXPECT_TRUE(scene.appeler("backend_status").first);
}

// A keep-awake request that counts what it was told.
struct VeilleComptee : plateforme::DemandeDeVeille {
  std::shared_ptr<std::atomic<int>> compte;
  bool definir_l_etat_d_execution(std::uint32_t) override {
    ++*compte;
    return true;
  }
};

TEST(Commandes, arguments_de_la_page_manquants_ou_mal_types) {
  Scene scene;
  auto fabriquees = std::make_shared<std::atomic<int>>(0);
  // The factory counts how often a keep-awake request is built, which shows whether a refused call
  // got as far as the guard.
  scene.borne->garde = std::make_unique<veille::GardeDeVeille>([fabriquees] {
    ++*fabriquees;
    auto demande = std::make_unique<VeilleComptee>();
    demande->compte = std::make_shared<std::atomic<int>>(0);
    return demande;
  });
  struct Cas {
    std::string nom;
    Json arguments;
    std::string erreur;
  };
  // The value is not coerced: 1 is not accepted for true, nor true for a string. The key "armé" is
  // not "armee", so it counts as missing rather than mistyped.
  const std::vector<Cas> cas{
      {"garder_la_borne_eveillee", Json::object(), "command garder_la_borne_eveillee missing required key actif"},
      {"garder_la_borne_eveillee", Json{{"actif", "oui"}},
       "invalid args `actif` for command `garder_la_borne_eveillee`: invalid type: string \"oui\", expected a boolean"},
      {"ecrire_le_rendu_simplifie", Json{{"actif", 1}},
       "invalid args `actif` for command `ecrire_le_rendu_simplifie`: invalid type: integer `1`, expected a boolean"},
      {"armer_la_garde_de_sortie", Json{{"armé", true}}, "command armer_la_garde_de_sortie missing required key armee"},
      {"installer_la_mise_a_jour_telechargee", Json{{"version", true}},
       "invalid args `version` for command `installer_la_mise_a_jour_telechargee`: invalid type: boolean `true`, "
       "expected a string"},
  };
  for (const auto& c : cas) {
    auto [traitee, reponse] = scene.appeler(c.nom, c.arguments);
    ASSERT_TRUE(traitee) << c.nom;
    // Must stop the test here, since error() may only be read on a reply that failed.
    ASSERT_FALSE(reponse) << c.nom;
    EXPECT_EQ(reponse.error(), c.erreur);
  }
  // Leaves time for a request built late on another thread to show in the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(fabriquees->load(), 0) << "la veille n'a pas été touchée";
}

TEST(Commandes, etat_non_gere) {
  Scene scene;
  // Without the gate the command is still handled: the missing state comes back as its reply, not
  // as an unknown name.
  scene.borne->gate.reset();
  auto [traitee, reponse] = scene.appeler("acquire_update_lock");
  ASSERT_TRUE(traitee);
  ASSERT_FALSE(reponse);
  EXPECT_EQ(reponse.error(),
            "state not managed for field `gate` on command `acquire_update_lock`. You must call `.manage()` before "
            "using this command");
}

TEST(Commandes, commandes_propres_a_la_table) {
  Scene scene;
  auto& garde = garde_de_sortie::garde_de_sortie();

  EXPECT_EQ(*scene.appeler("get_backoffice_port").second, Json(0)) << "aucun serveur démarré";
  // The port outlives this scene, so it is put back to 0 below for whatever reads it next.
  port_du_backoffice().store(41234);
  EXPECT_EQ(*scene.appeler("get_backoffice_port").second, Json(41234));
  port_du_backoffice().store(0);

  // Armed with a first close remembered, disarming forgets it.
  EXPECT_EQ(*scene.appeler("armer_la_garde_de_sortie", Json{{"armee", true}}).second, Json(nullptr));
  EXPECT_TRUE(garde.garde_de_sortie_armee.load());
  (void)garde_de_sortie::classer_la_demande(garde, plateforme::Instant{});
  EXPECT_TRUE(scene.appeler("armer_la_garde_de_sortie", Json{{"armee", false}}).second);
  EXPECT_FALSE(garde.garde_de_sortie_armee.load());
  EXPECT_FALSE(**garde.premiere_demande_de_fermeture.verrouiller());

  // Installed before the restart is asked for, so that the line it logs is caught.
  journal::CaptureInstallee capture;
  EXPECT_EQ(*scene.appeler("restart_app_for_recovery").second, Json(nullptr));
  EXPECT_EQ(scene.borne->redemarrages(), 1);
  EXPECT_TRUE(capture->contient("[updater] recuperation : redemarrage complet de l'application"));

  EXPECT_EQ(*scene.appeler("quitter_par_la_croix").second, Json(nullptr));
  // The braces make a list holding one exit with code 0, not an empty list, so a second exit would
  // fail too.
  EXPECT_EQ(scene.borne->sorties(), std::vector<std::optional<int>>{0});
  EXPECT_TRUE(garde.sortie_par_la_croix.load());
}

TEST(Commandes, mise_a_jour_telechargee_lit_le_paquet_garde) {
  Scene scene;
  const auto& etat = *scene.borne->maj;
  EXPECT_EQ(*scene.appeler("mise_a_jour_telechargee").second, Json(nullptr)) << "rien de gardé";
  maj_en_fond::PaquetGarde paquet;
  paquet.description.version = "0.9.7";
  paquet.fichier = scene.dossier / "Pelmorane_0.9.7.paquet";
  maj_en_fond::garder_le_paquet(etat, paquet);
  // A failed installation does not discard the kept package: its version must still be reported.
  maj_en_fond::noter_l_installation_ratee(etat);
  EXPECT_EQ(*scene.appeler("mise_a_jour_telechargee").second, Json("0.9.7")) << "malgré l'installation ratée";

  // A thread that failed while holding the state breaks it: the command reads "nothing".
  std::thread([&etat] {
    // The lock is held inside the try block, so it is released while the exception unwinds, which
    // is what breaks the state. The catch has to be within the thread, because an exception
    // leaving a thread's function ends the process. After the join the package has not been
    // removed, yet the command replies null.
    try {
      auto garde = etat.etat_du_paquet->verrouiller();
      throw std::runtime_error("échec en tenant l'état");
    } catch (const std::runtime_error&) {
    }
  }).join();
  EXPECT_EQ(*scene.appeler("mise_a_jour_telechargee").second, Json(nullptr));
}

// An environment variable set for one test and put back as it was after it, so that the
// tests that follow find the process's own environment.
class VariableDuTemps {
 public:
  // Only the pointer to the name is kept, so the name must outlive the object, as a literal does.
  // The old value is copied before setenv, which may invalidate what getenv returned.
  VariableDuTemps(const char* nom, const std::string& valeur) : nom_(nom) {
    if (const char* avant = std::getenv(nom)) avant_ = avant;
    ::setenv(nom, valeur.c_str(), 1);
  }
  // A variable that was absent is removed again rather than left empty, since the two are
  // different to a reader.
  ~VariableDuTemps() {
    if (avant_) ::setenv(nom_, avant_->c_str(), 1);
    else ::unsetenv(nom_);
  }
  // A copy would restore the variable a second time, possibly over a later value.
  VariableDuTemps(const VariableDuTemps&) = delete;
  VariableDuTemps& operator=(const VariableDuTemps&) = delete;

 private:
  const char* nom_;
  std::optional<std::string> avant_;
};

TEST(Commandes, rendu_simplifie_ecrit_puis_lu) {
  Scene scene;
  // Declared after the scene, so it is destroyed first and the variable stops naming the scene's
  // folder before the scene goes.
  const VariableDuTemps donnees("LOCALAPPDATA", scene.dossier.chemin().string());
  const auto ecrit = scene.appeler("ecrire_le_rendu_simplifie", Json{{"actif", true}}).second;
  ASSERT_TRUE(ecrit) << ecrit.error();
  // Writing changes "actif" alone: "actif_au_lancement" stays false although the choice is now
  // true.
  EXPECT_EQ(ecrit->dump(), R"({"actif":true,"actif_au_lancement":false})");
  EXPECT_EQ(*ecrit, *scene.appeler("lire_le_rendu_simplifie").second);
  EXPECT_EQ(test::lire_le_fichier(scene.dossier / "com.pelmorane.desktop" / "rendu_simplifie.txt"), "oui");
}

TEST(Commandes, moteur_absent) {
  Scene scene;
  EXPECT_EQ(scene.appeler("backend_status").second->dump(), R"({"state":"starting","attempt":0,"elapsed_ms":0})");
  // Null, not false: with no engine to ask, the command does not claim that it is busy.
  EXPECT_EQ(*scene.appeler("backend_is_quiet_now").second, Json(nullptr));
  EXPECT_EQ(*scene.appeler("la_file_d_envoi_est_vide").second, Json(false)) << "sur le pool, sans moteur";
  // This call takes the parcours token, and the update lock asked for next is refused with
  // "busy_parcours" because of it. The order of the two calls matters.
  EXPECT_EQ(*scene.appeler("try_acquire_parcours_token").second, Json(true));
  const auto verrou = scene.appeler("acquire_update_lock").second;
  ASSERT_FALSE(verrou);
  EXPECT_EQ(verrou.error(), "busy_parcours");
  EXPECT_EQ(*scene.appeler("mise_a_jour_au_demarrage").second, Json(nullptr));
}

}  // namespace
}  // namespace pelmorane::coquille
