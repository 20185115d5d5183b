// Installing the kept package on request and at exit, with real minisign signatures and a
// played install step; the explicit quit's 15 s window on a clock that moves when told.
#include "maj_en_fond/installation.h"

#include <gtest/gtest.h>

#include "cles_minisign.h"
#include "commun/marqueurs.h"
#include "maj_en_fond/sortie_explicite.h"
#include "outils.h"
#include "plateforme/horloge.h"
#include "plateforme/journal.h"
#include "service_de_maj_scripte.h"

namespace pelmorane::maj_en_fond {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The limit is inclusive to the nanosecond: 15 s is recent, 15 s + 1 ns is not. The note lives
// outside the test's variables and is found through the clock alone, so each case writes its own
// before moving time.
TEST(SortieExplicite, quinze_secondes_bornes_comprises) {
  plateforme::HorlogeFactice horloge;
  struct Cas {
    std::chrono::nanoseconds delai;
    bool attendu;
  };
  for (const auto& c : {Cas{10s, true}, Cas{15s, true}, Cas{15s + 1ns, false}, Cas{16s, false}}) {
    noter_la_sortie_explicite(horloge);
    horloge.avancer(c.delai);
    EXPECT_EQ(sortie_explicite_recente(horloge), c.attendu) << c.delai.count();
    // Reading the note uses it up: right after a true answer, with no time passed, the second
    // reading is false.
    EXPECT_FALSE(sortie_explicite_recente(horloge)) << "une note sert une seule décision";
  }
  noter_la_sortie_explicite(horloge);
  horloge.avancer(20s);
  noter_la_sortie_explicite(horloge);
  horloge.avancer(5s);
  // The first note is 25 s old by now and would be refused; the second, 5 s old, replaced it.
  EXPECT_TRUE(sortie_explicite_recente(horloge)) << "seule la dernière note compte";
}

// A complete setting for an installation: temporary folder, signing key, scripted service and the
// context tying them together. The context's closures capture `this`, so a Scene must not be moved
// or copied. They read the fields at call time, which lets a case change a setting after
// construction.
struct Scene {
  test::DossierTemporaire dossier;
  // Built from `dossier`, so it must stay declared after it: members are initialised in
  // declaration order.
  test::CleMinisign cle{dossier / "cles"};
  test::ServiceDeMajScripte service;
  ContexteDeLInstallationALaSortie contexte;
  std::optional<bool> preference = true;
  bool fin_de_session = false;
  // Counts the requests to stop the engine; there is no engine here to stop.
  int arrets_du_moteur = 0;

  Scene() {
    contexte.etat = MiseAJourEnFond_nouveau();
    contexte.service = &service;
    // Belongs to the key that garder() signs with, so an unaltered package passes the signature
    // check.
    contexte.cle = cle.en_base64();
    contexte.dossier_de_donnees = [this] { return dossier / "donnees"; };
    contexte.lire_la_preference = [this] { return preference; };
    contexte.fin_de_session_est_annoncee = [this] { return fin_de_session; };
    contexte.arreter_le_moteur_pour_la_maj = [this] { ++arrets_du_moteur; };
  }
  fs::path donnees() const { return dossier / "donnees"; }
  // A package of `version` kept and signed; the cloud offers the same version.
  void garder(const std::string& version, const std::string& contenu = "paquet signe") {
    auto d = test::description(version);
    const auto chemin = *chemin_du_paquet(donnees(), version);
    // The file has to be written before it is signed, since the signature covers its bytes.
    // Changing the file later makes the signature fail.
    test::ecrire_le_fichier(chemin, contenu);
    d.signature = cle.signer_en_base64(chemin);
    garder_le_paquet(contexte.etat, PaquetGarde{d, chemin});
    // The same signed description is offered, so the check for a newer version passes unless a
    // case replaces the offer.
    service.offerte = std::optional(d);
  }
  bool marqueur(const envoi_de_fond::Marqueur& m) const {
    return fs::exists(envoi_de_fond::chemin_du_marqueur(donnees(), m));
  }
};

// Nothing left to send: the three ready files don't stand in the way of an installation, whereas a
// single photo to send does.
envoi_de_fond::EtatDeLEnvoi file_vide() {
  envoi_de_fond::EtatDeLEnvoi e;
  e.mode = "normal";
  e.fichiers_prets = 3;
  return e;
}

// The defaults of Cas describe an exit where everything favours installing: explicit, nothing to
// send, no exit code, no other update. Each row then upsets one condition, so a row that installs
// points at the check that stopped working.
TEST(InstallerALaSortie, ce_qui_empeche_l_installation) {
  struct Cas {
    const char* nom;
    std::function<void(Scene&)> preparer;
    bool explicite = true;
    std::optional<envoi_de_fond::EtatDeLEnvoi> envoi = file_vide();
    std::optional<int> code{};
    bool maj_ou_arret = false;
    std::string ligne;  // empty: no record at all
    // How often the cloud was asked. Zero means the exit was turned down on local grounds first;
    // the last three rows get as far as one question. The gate's refusal counts one as well, so
    // the gate is tried after the cloud has answered.
    int verifications = 0;
  };
  auto photos = file_vide();
  photos.photos_a_envoyer = 1;
  const std::vector<Cas> cas{
      {"rien de gardé", [](Scene& s) { s.service.offerte.reset(); }},
      {"croix ou Alt+F4", [](Scene&) {}, false, file_vide(), {}, false,
       "[maj-auto] fermeture sans le bouton « Quitter » de l'administration (croix, Alt+F4, fermeture par Windows) : "
       "pas d'installation ; la version 0.9.7 reste prete pour le prochain demarrage"},
      {"photos à envoyer", [](Scene&) {}, true, photos, {}, false,
       "[maj-auto] « Quitter » : des photos ou fichiers restent a envoyer (ou etat illisible), pas d'installation ; "
       "la version 0.9.7 reste prete"},
      {"état de l'envoi illisible", [](Scene&) {}, true, std::nullopt, {}, false,
       "[maj-auto] « Quitter » : des photos ou fichiers restent a envoyer (ou etat illisible), pas d'installation ; "
       "la version 0.9.7 reste prete"},
      {"réglage non", [](Scene& s) { s.preference = false; }},
      {"réglage illisible", [](Scene& s) { s.preference.reset(); }},
      {"code de redémarrage", [](Scene&) {}, true, file_vide(), kCodeDeRedemarrage},
      {"mise à jour ou arrêt", [](Scene&) {}, true, file_vide(), {}, true},
      {"fin de session", [](Scene& s) { s.fin_de_session = true; }},
      {"échec plus tôt", [](Scene& s) { noter_l_installation_ratee(s.contexte.etat); }},
      {"plus la dernière publiée",
       [](Scene& s) { s.service.offerte = std::optional(test::description("0.9.8")); },
       true, file_vide(), {}, false,
       "[maj-auto] « Quitter » : la version gardee n'est plus la derniere publiee, pas d'installation", 1},
      {"cloud muet", [](Scene& s) { s.service.offerte.reset(); }, true, file_vide(), {}, false,
       "[maj-auto] « Quitter » : la version gardee n'est plus la derniere publiee, pas d'installation", 1},
      {"parcours en cours",
       [](Scene& s) { ASSERT_TRUE(update_gate::try_acquire_parcours_token(s.contexte.gate)); },
       true, file_vide(), {}, false,
       "[maj-auto] « Quitter » : verrou de la mise a jour refuse (parcours en cours), pas d'installation", 1},
  };
  for (const auto& c : cas) {
    Scene s;
    // The first row is the only one without a package. It is recognised by its name, so renaming
    // it means changing the comparisons below too.
    if (std::string(c.nom) != "rien de gardé") s.garder("0.9.7");
    // Runs after garder(), which sets the offer; the other way round, the rows that change or
    // remove the offer would be overwritten.
    c.preparer(s);
    journal::CaptureInstallee capture;
    installer_a_la_sortie(s.contexte, c.code, c.maj_ou_arret, c.envoi, c.explicite);
    auto messages = capture->messages();
    // A search that fails logs a line of its own before the decision. It is dropped so that the
    // comparison bears on the decision's single record.
    std::erase_if(messages, [](const std::string& m) { return m.starts_with("[maj-auto] recherche impossible"); });
    if (c.ligne.empty()) EXPECT_TRUE(messages.empty()) << c.nom;
    else EXPECT_EQ(messages, std::vector<std::string>{c.ligne}) << c.nom;
    EXPECT_EQ(s.service.verifications, c.verifications) << c.nom;
    EXPECT_TRUE(s.service.installations.empty()) << c.nom;
    EXPECT_EQ(s.arrets_du_moteur, 0) << c.nom;
    // A refusal costs nothing: the package stays ready for another start, even in the row where an
    // earlier installation had failed.
    if (std::string(c.nom) != "rien de gardé") {
      EXPECT_EQ(version_prete(s.contexte.etat), "0.9.7") << c.nom;
    }
    // The update gate isn't left held, including in the row where another holder makes it refuse.
    EXPECT_FALSE(update_gate::maj_en_cours(s.contexte.gate)) << c.nom;
  }
}

// The scripted service fails by default, so the exit goes all the way to the install step and must
// then undo its work: both markers removed, gate released, package forgotten and its file deleted.
TEST(InstallerALaSortie, installation_ratee_tout_est_defait) {
  Scene s;
  s.garder("0.9.7", "octets verifies");
  journal::CaptureInstallee capture;
  installer_a_la_sortie(s.contexte, std::nullopt, false, file_vide(), true);
  // Stops the test on a wrong count, because the next check indexes the list.
  ASSERT_EQ(s.service.installations.size(), 1u);
  // The installer receives the bytes of the kept package, not a path to it.
  EXPECT_EQ(s.service.installations[0], (std::pair<std::string, std::string>{"0.9.7", "octets verifies"}));
  EXPECT_EQ(s.arrets_du_moteur, 1);
  EXPECT_TRUE(capture->contient("[maj-auto] « Quitter » : installation de la version 0.9.7 pendant la fermeture"));
  EXPECT_TRUE(capture->contient(
      "[maj-auto] « Quitter » : installation impossible (Err(installeur absent)) ; sortie sans mise a jour"));
  EXPECT_FALSE(s.marqueur(envoi_de_fond::kMarqueurDeMiseAJour));
  EXPECT_FALSE(s.marqueur(envoi_de_fond::kMarqueurDeFermetureApresLaMiseAJour));
  EXPECT_FALSE(update_gate::maj_en_cours(s.contexte.gate));
  // Remembered so that a later exit doesn't try again, which is what the row with an earlier
  // failure relies on.
  EXPECT_TRUE(installation_deja_ratee(s.contexte.etat));
  EXPECT_EQ(version_prete(s.contexte.etat), std::nullopt);
  EXPECT_FALSE(fs::exists(*chemin_du_paquet(s.donnees(), "0.9.7")));
}

TEST(InstallerALaSortie, installation_lancee_les_marqueurs_restent) {
  Scene s;
  s.garder("0.9.7");
  s.service.installation_reussie = true;
  // The install step ends the process; here it returns, which the exit still treats as a
  // failure. What matters is what lay on disk when it was called.
  bool marqueurs_poses = false;
  // Replaces the counter with a snapshot taken when the engine is told to stop. By then both
  // markers must be on disk, the second holding the version as text, and the gate must be held.
  // Looking after the call would be too late, since the returning install step is handled as a
  // failure.
  s.contexte.arreter_le_moteur_pour_la_maj = [&] {
    marqueurs_poses = s.marqueur(envoi_de_fond::kMarqueurDeMiseAJour) &&
                      test::lire_le_fichier(envoi_de_fond::chemin_du_marqueur(
                          s.donnees(), envoi_de_fond::kMarqueurDeFermetureApresLaMiseAJour)) == "0.9.7" &&
                      update_gate::maj_en_cours(s.contexte.gate);
  };
  installer_a_la_sortie(s.contexte, std::nullopt, false, file_vide(), true);
  EXPECT_TRUE(marqueurs_poses);
}

// The package passes every check up to its signature, then is turned away before the service is
// asked to install. The gate is released and no update marker remains, but the failure is noted.
TEST(InstallerALaSortie, signature_refusee) {
  Scene s;
  s.garder("0.9.7");
  // Overwrites the bytes after signing, so the signature kept in the state no longer matches the
  // file.
  test::ecrire_le_fichier(*chemin_du_paquet(s.donnees(), "0.9.7"), "altere");
  journal::CaptureInstallee capture;
  installer_a_la_sortie(s.contexte, std::nullopt, false, file_vide(), true);
  EXPECT_TRUE(capture->contient("[maj-auto] « Quitter » : pas d'installation (signature refusee)"));
  EXPECT_TRUE(s.service.installations.empty());
  EXPECT_FALSE(update_gate::maj_en_cours(s.contexte.gate));
  EXPECT_TRUE(installation_deja_ratee(s.contexte.etat));
  EXPECT_FALSE(s.marqueur(envoi_de_fond::kMarqueurDeMiseAJour));
}

// Covers the installation requested by version. Asking for another version leaves the kept package
// in place; a package whose file is gone or whose installer fails is dropped.
TEST(InstallerSurDemande, rejets_et_etat_apres) {
  struct Cas {
    const char* nom;
    std::string demandee;
    std::function<void(Scene&)> preparer;
    // Only the beginning is compared, because the unreadable-file error goes on with a detail in
    // parentheses.
    std::string erreur;
    std::optional<std::string> gardee_apres;
  };
  const std::vector<Cas> cas{
      {"rien de gardé", "0.9.7", [](Scene&) {}, "aucune mise a jour telechargee", {}},
      {"autre version", "0.9.7 ", [](Scene& s) { s.garder("0.9.7"); }, "autre version", "0.9.7"},
      {"fichier disparu", "0.9.7",
       [](Scene& s) {
         s.garder("0.9.7");
         fs::remove(*chemin_du_paquet(s.donnees(), "0.9.7"));
       },
       "fichier telecharge illisible (", {}},
      {"installeur en échec", "0.9.7", [](Scene& s) { s.garder("0.9.7"); }, "installeur absent", {}},
  };
  for (const auto& c : cas) {
    Scene s;
    c.preparer(s);
    auto statut = installer_la_mise_a_jour_telechargee(s.contexte.etat, s.service, s.contexte.cle, c.demandee, s.donnees());
    // Stops here on an unexpected success, since error() is read on the following lines.
    ASSERT_FALSE(statut) << c.nom;
    EXPECT_TRUE(statut.error().starts_with(c.erreur)) << c.nom << " : " << statut.error();
    EXPECT_EQ(version_prete(s.contexte.etat), c.gardee_apres) << c.nom;
    // Noted on all four rows, even when nothing was kept or the wrong version was asked for.
    EXPECT_TRUE(installation_deja_ratee(s.contexte.etat)) << c.nom;
  }
  Scene s;
  s.garder("0.9.7", "bon paquet");
  // With the service reporting success the call succeeds, and the bytes it was handed are those
  // garder() wrote and signed.
  s.service.installation_reussie = true;
  EXPECT_TRUE(installer_la_mise_a_jour_telechargee(s.contexte.etat, s.service, s.contexte.cle, "0.9.7", s.donnees()));
  ASSERT_EQ(s.service.installations.size(), 1u);
  EXPECT_EQ(s.service.installations[0].second, "bon paquet");
}

}  // namespace
}  // namespace pelmorane::maj_en_fond
