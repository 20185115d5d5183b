// The start-up review of the packages left by earlier runs, with real minisign signatures.
#include "maj_en_fond/examen_au_demarrage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "cles_minisign.h"
#include "outils.h"
#include "plateforme/journal.h"
#include "service_de_maj_scripte.h"

namespace pelmorane::maj_en_fond {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A review with its own data folder, signing key and scripted service. Each Scene has a new
// context, which matters because the review runs once: the table below goes through several scenes
// in one process and expects a check in each.
struct Scene {
  // Must stay the first member: the key is created inside this folder, and members are initialised
  // in the order of their declaration.
  test::DossierTemporaire dossier;
  test::CleMinisign cle{dossier / "cles"};
  test::ServiceDeMajScripte service;
  ContexteDeLExamen contexte;

  Scene() {
    contexte.etat = MiseAJourEnFond_nouveau();
    contexte.service = &service;
    contexte.dossier_de_donnees = [this] { return dossier / "donnees"; };
    contexte.version_courante = "0.9.6";
    contexte.cle = cle.en_base64();
  }
  fs::path paquets() const { return dossier_des_paquets(dossier / "donnees"); }
  void deposer(const std::string& nom, const std::string& contenu = "contenu") {
    test::ecrire_le_fichier(paquets() / nom, contenu);
  }
  // The cloud offers `version`, signed over the content of the file `nom` would hold.
  void offrir(const std::string& version, const std::string& contenu) {
    test::ecrire_le_fichier(dossier / "signe", contenu);
    auto d = test::description(version);
    d.signature = cle.signer_en_base64(dossier / "signe");
    // offerte has two levels. An empty outer optional means that the service gave no answer, an
    // outer one holding an empty inner one means that nothing is published, and only a filled
    // inner one is an offer.
    service.offerte = std::optional(d);
  }
  std::vector<std::string> restants() const {
    std::vector<std::string> noms;
    std::error_code ignoree;
    // With the error code given, a folder that does not exist yields an empty list instead of an
    // exception. The names are sorted afterwards because the listing order is not specified.
    for (const auto& e : fs::directory_iterator(paquets(), ignoree)) noms.push_back(e.path().filename().string());
    std::sort(noms.begin(), noms.end());
    return noms;
  }
};

TEST(VersionDuCandidat, noms) {
  EXPECT_EQ(version_du_candidat("Pelmorane_0.9.7.paquet"), "0.9.7");
  // The version comes back as written, leading zeros included. That is why a kept 00.9.8 does not
  // match an offered 0.9.8 in the table below and gets deleted.
  EXPECT_EQ(version_du_candidat("Pelmorane_00.9.7.paquet"), "00.9.7");
  // Exactly three groups of digits are needed between the prefix and the extension, both compared
  // with their case. Signs, spaces, suffixes and a fourth group all disqualify the name.
  for (const char* nom : {"Pelmorane_0.9.7.partiel", "notes.txt", "Pelmorane_0.9.paquet", "Pelmorane_0.9.7.1.paquet",
                          "Pelmorane_0.9.7-beta.paquet", "Pelmorane_.paquet", "Pelmorane_0..7.paquet",
                          "pelmorane_0.9.7.paquet", "Pelmorane_0.9.7.PAQUET", "Pelmorane_ 0.9.7.paquet",
                          "Pelmorane_+0.9.7.paquet", "Pelmorane_0.9.7.paquet.partiel", "Pelmorane.paquet"})
    EXPECT_EQ(version_du_candidat(nom), std::nullopt) << nom;
}

TEST(ExamenAuDemarrage, ce_qui_n_est_pas_candidat_part_sans_question) {
  Scene s;
  for (const char* nom : {"Pelmorane_0.9.7.partiel", "notes.txt", "Pelmorane_0.9.paquet", "Pelmorane_0.9.7.1.paquet",
                          "Pelmorane_0.9.7-beta.paquet", "Pelmorane_.paquet", "Pelmorane_0..7.paquet",
                          "pelmorane_0.9.7.paquet"})
    s.deposer(nom);
  fs::create_directories(s.paquets() / "sous-dossier-vide");
  // Named like a candidate, but a directory: it is neither examined nor deleted, and does not
  // cause the service to be asked.
  fs::create_directories(s.paquets() / "Pelmorane_0.9.8.paquet");
  journal::CaptureInstallee capture;
  reprendre_le_paquet_garde(s.contexte);
  EXPECT_EQ(s.restants(), (std::vector<std::string>{"Pelmorane_0.9.8.paquet", "sous-dossier-vide"}))
      << "les dossiers restent, même vides";
  EXPECT_EQ(s.service.verifications, 0);
  EXPECT_TRUE(capture->messages().empty());
}

TEST(ExamenAuDemarrage, table_du_dossier) {
  struct Cas {
    const char* nom;
    std::vector<std::string> paquets;
    std::optional<std::string> offerte;  // none: no update; "muet": no answer
    std::vector<std::string> restants;
    std::optional<std::string> adoptee;
    std::vector<std::string> lignes;
  };
  const std::vector<Cas> cas{
      {"seulement la version courante",
       {"0.9.6"},
       "0.9.8",
       {},
       {},
       {"[maj-auto] paquet 0.9.6 garde supprime au lancement (deja installee)"}},
      {"cloud muet",
       {"0.9.6", "0.9.7"},
       "muet",
       {"Pelmorane_0.9.7.paquet"},
       {},
       {"[maj-auto] paquet 0.9.6 garde supprime au lancement (deja installee)",
        "[maj-auto] paquet 0.9.7 garde : Cloud muet, ni adopte ni supprime"}},
      {"rien de publié",
       {"0.9.5", "0.9.7"},
       std::nullopt,
       {},
       {},
       {"[maj-auto] paquet 0.9.5 garde supprime au lancement (plus la derniere publiee)",
        "[maj-auto] paquet 0.9.7 garde supprime au lancement (plus la derniere publiee)"}},
      {"0.9.8 offerte parmi trois",
       {"0.9.5", "0.9.7", "0.9.8"},
       "0.9.8",
       {"Pelmorane_0.9.8.paquet"},
       "0.9.8",
       {"[maj-auto] paquet 0.9.5 garde supprime au lancement (plus la derniere publiee)",
        "[maj-auto] paquet 0.9.7 garde supprime au lancement (plus la derniere publiee)",
        "[maj-auto] version 0.9.8 gardee d'un lancement precedent : prete a installer"}},
      {"zéros en tête",
       {"00.9.8"},
       "0.9.8",
       {},
       {},
       {"[maj-auto] paquet 00.9.8 garde supprime au lancement (plus la derniere publiee)"}},
  };
  for (const auto& c : cas) {
    Scene s;
    // The content follows the same pattern as the text signed by offrir, so for 0.9.8 both are
    // "paquet 0.9.8" and the signature matches the file.
    for (const auto& v : c.paquets) s.deposer("Pelmorane_" + v + ".paquet", "paquet " + v);
    if (c.offerte == "muet") s.service.offerte.reset();
    else if (c.offerte) s.offrir(*c.offerte, "paquet " + *c.offerte);
    else s.service.offerte = std::optional<mise_a_jour::DescriptionDeMiseAJour>();
    journal::CaptureInstallee capture;
    reprendre_le_paquet_garde(s.contexte);
    // The installed version, 0.9.6, goes even when the service is silent, since that takes no
    // answer from it. A newer package such as 0.9.7 can only be judged against what is published,
    // so silence leaves it in place without making it ready.
    EXPECT_EQ(s.restants(), c.restants) << c.nom;
    EXPECT_EQ(version_prete(s.contexte.etat), c.adoptee) << c.nom;
    EXPECT_EQ(s.service.verifications, 1) << c.nom;
    auto messages = capture->messages();
    // The failed search is reported on its own line, which is left out because the table lists
    // only the lines about packages.
    std::erase_if(messages, [](const std::string& m) { return m.starts_with("[maj-auto] recherche impossible"); });
    // Candidates go in the folder's listing order, which the file system chooses.
    auto lignes = c.lignes;
    std::sort(messages.begin(), messages.end());
    std::sort(lignes.begin(), lignes.end());
    EXPECT_EQ(messages, lignes) << c.nom;
  }
}

TEST(ExamenAuDemarrage, apres_un_arret_brutal_pendant_l_enregistrement) {
  // The program was killed while writing 0.9.8 (the rename never came): the package kept
  // before is whole and still the latest, the partial file goes.
  Scene s;
  s.deposer("Pelmorane_0.9.7.paquet", "paquet 0.9.7");
  s.deposer("Pelmorane_0.9.8.partiel", "debut de 0.9");
  s.offrir("0.9.7", "paquet 0.9.7");
  reprendre_le_paquet_garde(s.contexte);
  EXPECT_EQ(s.restants(), std::vector<std::string>{"Pelmorane_0.9.7.paquet"});
  EXPECT_EQ(version_prete(s.contexte.etat), "0.9.7");
}

TEST(ExamenAuDemarrage, signature_refusee) {
  Scene s;
  // The name and version fit the offer but the bytes differ from the signed ones. The package is
  // removed, not just passed over, so the next start does not find it again.
  s.deposer("Pelmorane_0.9.8.paquet", "contenu altere");
  s.offrir("0.9.8", "contenu d'origine");
  journal::CaptureInstallee capture;
  reprendre_le_paquet_garde(s.contexte);
  EXPECT_TRUE(s.restants().empty());
  EXPECT_EQ(version_prete(s.contexte.etat), std::nullopt);
  EXPECT_TRUE(capture->contient("[maj-auto] paquet 0.9.8 garde : signature refusee, supprime, jamais installe"));
}

// A genuine signature of an older package, offered as the newest: refused like a forged one.
TEST(ExamenAuDemarrage, signature_d_une_autre_version) {
  Scene s;
  s.deposer("Pelmorane_0.9.8.paquet", "paquet 0.9.0");
  // Holds the same bytes as the package kept under 0.9.8, so the signature made from this file
  // fits the content. The refusal therefore has to rest on something other than the bytes.
  test::ecrire_le_fichier(s.dossier / "Pelmorane_0.9.0.paquet", "paquet 0.9.0");
  auto d = test::description("0.9.8");
  d.signature = s.cle.signer_en_base64(s.dossier / "Pelmorane_0.9.0.paquet");
  s.service.offerte = std::optional(d);
  journal::CaptureInstallee capture;
  reprendre_le_paquet_garde(s.contexte);
  EXPECT_TRUE(s.restants().empty());
  EXPECT_EQ(version_prete(s.contexte.etat), std::nullopt);
  EXPECT_TRUE(capture->contient("[maj-auto] paquet 0.9.8 garde : signature refusee, supprime, jamais installe"));
}

// What lies in a folder that others could write in is not ours: nothing is read, adopted or
// deleted there, and the cloud is not asked.
TEST(ExamenAuDemarrage, dossier_ouvert_aux_autres) {
  Scene s;
  s.deposer("Pelmorane_0.9.8.paquet", "paquet");
  s.deposer("notes.txt", "notes");
  s.offrir("0.9.8", "paquet");
  // Opened only once both files are in place. The offer matches the package and would lead to its
  // adoption in a private folder, so the permissions alone explain the refusal.
  fs::permissions(s.paquets(), fs::perms::all);
  journal::CaptureInstallee capture;
  reprendre_le_paquet_garde(s.contexte);
  EXPECT_EQ(s.restants(), (std::vector<std::string>{"Pelmorane_0.9.8.paquet", "notes.txt"}));
  EXPECT_EQ(version_prete(s.contexte.etat), std::nullopt);
  EXPECT_EQ(s.service.verifications, 0);
  // The whole list is compared, so this refusal must be the only line logged: no package may be
  // mentioned after it.
  EXPECT_EQ(capture->messages(), std::vector<std::string>{"[maj-auto] dossier " + s.paquets().string() +
                                                          " refuse (autre proprietaire ou ouvert aux autres) : pas de "
                                                          "mise a jour"});
}

TEST(ExamenAuDemarrage, une_fois_par_processus_et_le_second_attend) {
  Scene s;
  s.deposer("Pelmorane_0.9.8.paquet", "paquet");
  s.offrir("0.9.8", "paquet");
  journal::CaptureInstallee capture;
  std::thread premier([&] { reprendre_le_paquet_garde(s.contexte); });
  // Either thread may be the one that does the review, so the checks below hold for both orders.
  // The third call, made after the joins, shows that a finished review is not started again.
  std::thread second([&] { reprendre_le_paquet_garde(s.contexte); });
  premier.join();
  second.join();
  reprendre_le_paquet_garde(s.contexte);
  EXPECT_EQ(s.service.verifications, 1);
  EXPECT_EQ(capture->compter("gardee d'un lancement precedent"), 1u);
  EXPECT_EQ(version_prete(s.contexte.etat), "0.9.8");
}

TEST(ExamenAuDemarrage, un_partiel_en_cours_d_ecriture_n_est_pas_supprime) {
  // A re-read round writing under the folder lock: the review waits for the rename.
  Scene s;
  s.deposer("notes.txt");
  // Taken before the partial file appears, so the review cannot see the folder while the file is
  // being written.
  std::unique_lock ecriture(*s.contexte.etat.dossier);
  s.deposer("Pelmorane_0.9.8.partiel", "moitie");
  std::thread examen([&] { reprendre_le_paquet_garde(s.contexte); });
  // Gives the other thread time to reach the lock. A review that did not wait would have deleted
  // the partial file by the time of the next check.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(fs::exists(s.paquets() / "Pelmorane_0.9.8.partiel"));
  // Renamed while the lock is still held, so that the review finds the finished package and never
  // the half-written one.
  fs::rename(s.paquets() / "Pelmorane_0.9.8.partiel", s.paquets() / "Pelmorane_0.9.8.paquet");
  ecriture.unlock();
  examen.join();
  // A .partiel file alone never leads to a question to the service, so this one check shows that
  // the review saw the name given by the rename.
  EXPECT_EQ(s.service.verifications, 1) << "le paquet renommé est examiné";
}

}  // namespace
}  // namespace pelmorane::maj_en_fond
