/*
 * Checks how a simplified-rendering switch, kept in a small settings file, ends up as a WebView2
 * browser argument in the environment. A pure decision function works on the current variable and
 * a mark saying who added the argument; the start-up step reads the file, applies that decision to
 * the process environment and keeps its first result for later reports. The settings writer goes
 * through a temporary file and takes effect at the next start. The last test covers the window
 * opening, which is tried again while the previous run still holds WebView2.
 */
#include "coquille/rendu_graphique.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "outils.h"
#include "plateforme/journal.h"

namespace pelmorane::rendu_graphique {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr const char* kArg = "--disable-gpu-compositing";

TEST(RenduGraphique, lignes_de_l_environnement) {
  // ajoute says whether an earlier start placed the argument itself. It matters when switching
  // off, since an argument placed by somebody else has to stay.
  struct Cas {
    bool actif;
    std::optional<std::string> arguments;
    bool ajoute;
    DecisionDuRendu attendu;
  };
  const std::vector<Cas> cas{
      // On: absent or blank gets the argument and the mark.
      {true, std::nullopt, false, {kArg, true}},
      {true, "  ", false, {kArg, true}},
      // On, the argument already there (placed by somebody else): nothing claimed.
      {true, "--foo --disable-gpu-compositing", false, {"--foo --disable-gpu-compositing", false}},
      {true, "--disable-gpu-compositing", true, {"--disable-gpu-compositing", true}},
      // On, without it: appended to the trimmed value.
      {true, " --foo ", false, {"--foo --disable-gpu-compositing", true}},
      // A word that only starts like it is another word.
      {true, "--disable-gpu-compositing=1", false, {"--disable-gpu-compositing=1 --disable-gpu-compositing", true}},
      // Off, ours: taken out; the variable goes when no word is left.
      {false, "--foo --disable-gpu-compositing", true, {"--foo", false}},
      {false, "--disable-gpu-compositing", true, {std::nullopt, false}},
      {false, "--a\u00a0--disable-gpu-compositing\t--b", true, {"--a --b", false}},
      // Off, not ours: left alone.
      {false, "--foo --disable-gpu-compositing", false, {"--foo --disable-gpu-compositing", false}},
      {false, "--foo", true, {"--foo", false}},
      {false, std::nullopt, true, {std::nullopt, false}},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(decider_le_rendu(c.actif, c.arguments, c.ajoute), c.attendu)
        << c.actif << " « " << c.arguments.value_or("(absente)") << " » " << c.ajoute;
  }
}

TEST(RenduGraphique, lecture_du_reglage) {
  // Byte order marks and Unicode white space around the word are dropped and case is ignored; what
  // is left must be exactly oui. An invalid byte or an empty content reads as off.
  const std::vector<std::pair<std::string, bool>> cas{
      {"oui", true},
      {"OUI", true},
      {"\xEF\xBB\xBF\xEF\xBB\xBF  Oui \n", true},
      {"\u00a0oui\u2003", true},
      {"non", false},
      {"yes", false},
      {"1", false},
      {"ouii", false},
      {"o ui", false},
      {"oui\xff", false},
      {"", false},
  };
  for (const auto& [contenu, attendu] : cas) EXPECT_EQ(lire_le_contenu_du_reglage(contenu), attendu) << contenu;

  test::DossierTemporaire dossier;
  EXPECT_FALSE(lire_le_reglage_du_rendu(dossier.chemin())) << "fichier absent";
  test::ecrire_le_fichier(dossier / kFichierDuReglage, "\xEF\xBB\xBF oui ");
  EXPECT_TRUE(lire_le_reglage_du_rendu(dossier.chemin()));
}

std::optional<std::string> lire(const char* nom) {
  // The value is copied into a string at once, because a later setenv or unsetenv may invalidate
  // the pointer getenv returned. An unset variable stays distinct from an empty one.
  const char* valeur = std::getenv(nom);
  return valeur ? std::optional<std::string>(valeur) : std::nullopt;
}

// The start-up step in three successive "starts" of one environment, as a restarted
// program inherits it.
TEST(RenduGraphique, demarrages_successifs_sur_l_environnement) {
  test::DossierTemporaire dossier;
  ::setenv(kVariableDesArguments, "--foo", 1);
  ::unsetenv(kVariableDeLAjout);

  test::ecrire_le_fichier(dossier / kFichierDuReglage, "oui");
  const auto premier = appliquer_le_rendu_simplifie(dossier.chemin());
  EXPECT_EQ(lire(kVariableDesArguments), "--foo --disable-gpu-compositing");
  EXPECT_EQ(lire(kVariableDeLAjout), "1");
  EXPECT_TRUE(premier.actif);
  EXPECT_EQ(premier.arguments_du_navigateur, "--foo --disable-gpu-compositing");

  test::ecrire_le_fichier(dossier / kFichierDuReglage, "non");
  // This start finds the argument and the mark left by the previous one, so it takes out its own
  // word, keeps --foo and clears the mark.
  appliquer_le_rendu_simplifie(dossier.chemin());
  EXPECT_EQ(lire(kVariableDesArguments), "--foo");
  EXPECT_EQ(lire(kVariableDeLAjout), std::nullopt);

  // What the process kept is its first start-up step's.
  const auto garde = rendu_au_lancement();
  // The kept result still says active although the second start switched the rendering off.
  ASSERT_TRUE(garde);
  EXPECT_TRUE(garde->actif);

  {
    journal::CaptureInstallee capture;
    rapporter_le_rendu_simplifie();
    EXPECT_THAT(capture->messages(), ::testing::ElementsAre(HasSubstr(
                                       "[rendu] rendu graphique simplifie actif : "
                                       "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--foo --disable-gpu-compositing")));
  }
  ::unsetenv(kVariableDesArguments);
}

TEST(RenduGraphique, ecriture_du_reglage_puis_relecture) {
  test::DossierTemporaire racine;
  // This folder does not exist yet, so a successful write shows that the writer creates it.
  const auto dossier = racine / "donnees";
  journal::CaptureInstallee capture;
  const auto reponse = ecrire_le_reglage_du_rendu(dossier, true);
  ASSERT_TRUE(reponse) << reponse.error();
  EXPECT_EQ(test::lire_le_fichier(dossier / kFichierDuReglage), "oui");
  EXPECT_FALSE(fs::exists(dossier / "rendu_simplifie.txt.tmp"));
  EXPECT_EQ((*reponse)["actif"], true);
  EXPECT_EQ(*reponse, lire_le_rendu_simplifie(dossier));
  // This process's start-up step did not run: not applied at this start.
  if (!rendu_au_lancement()) {
    // Guarded because the result kept at start-up lasts for the whole process: if the start-up
    // test ran earlier in the same run, the second field may differ.
    EXPECT_EQ(reponse->dump(), R"({"actif":true,"actif_au_lancement":false})");
  }

  ASSERT_TRUE(ecrire_le_reglage_du_rendu(dossier, false));
  EXPECT_EQ(test::lire_le_fichier(dossier / kFichierDuReglage), "non");
  EXPECT_THAT(capture->messages(), ::testing::Contains(HasSubstr("[rendu] rendu graphique simplifie desactive au prochain lancement")));
}

TEST(RenduGraphique, reglage_impossible_a_ecrire_laisse_l_ancien) {
  test::DossierTemporaire dossier;
  test::ecrire_le_fichier(dossier / kFichierDuReglage, "oui");
  // A folder in the temporary file's place: the write fails, the setting stays.
  fs::create_directory(dossier / "rendu_simplifie.txt.tmp");
  journal::CaptureInstallee capture;
  // Failure comes back as an error and a log line, and the old oui survives because the real file
  // is not touched before the temporary one has been written.
  const auto reponse = ecrire_le_reglage_du_rendu(dossier.chemin(), false);
  ASSERT_FALSE(reponse);
  EXPECT_FALSE(reponse.error().empty());
  EXPECT_EQ(test::lire_le_fichier(dossier / kFichierDuReglage), "oui");
  EXPECT_THAT(capture->messages(), ::testing::Contains(HasSubstr("[rendu] reglage du rendu graphique impossible a ecrire (")));
}

TEST(RenduGraphique, ouverture_de_la_fenetre_avec_nouveaux_essais) {
  {
    plateforme::HorlogeFactice horloge;
    journal::CaptureInstallee capture;
    int essais = 0;
    const auto resultat = ouvrir_avec_nouveaux_essais(
        [&]() -> Statut {
          if (++essais <= 2) return echec("WebView2 : erreur 0x8007139f à la création");
          return {};
        },
        horloge);
    EXPECT_TRUE(resultat);
    EXPECT_EQ(essais, 3);
    // Two failures cost two pauses of 300 ms, and the third try succeeds. The clock is a fake one,
    // so no real time passes.
    EXPECT_EQ(horloge.temps_dormi(), std::chrono::milliseconds(600));
    EXPECT_THAT(capture->messages(),
                ::testing::ElementsAre(HasSubstr("[rendu] WebView2 du lancement precedent encore present : nouvel essai "
                                                 "toutes les 300 ms, 5 s au plus"),
                                       HasSubstr("[rendu] fenetre de la borne ouverte apres 2 nouvel(s) essai(s)")));
  }
  {
    // Always held: tried again until the next try would pass 5 s.
    plateforme::HorlogeFactice horloge;
    int essais = 0;
    const auto resultat = ouvrir_avec_nouveaux_essais(
        [&]() -> Statut {
          ++essais;
          // The error code is recognised in upper case and without the 0x prefix too.
          return echec("8007139F");
        },
        horloge);
    EXPECT_FALSE(resultat);
    // One first try plus 16 repeats, each after 300 ms, makes 4.8 s of waiting; a seventeenth
    // pause would reach 5.1 s.
    EXPECT_EQ(essais, 17);
    EXPECT_LE(horloge.temps_dormi(), std::chrono::seconds(5));
  }
  {
    plateforme::HorlogeFactice horloge;
    int essais = 0;
    const auto resultat = ouvrir_avec_nouveaux_essais(
        [&]() -> Statut {
          ++essais;
          // Another error is final: it is passed on after a single try, with its text unchanged.
          return echec("page introuvable");
        },
        horloge);
    ASSERT_FALSE(resultat);
    EXPECT_EQ(resultat.error(), "page introuvable");
    EXPECT_EQ(essais, 1);
  }
}

}  // namespace
}  // namespace pelmorane::rendu_graphique
