// Quitting the kiosk with guest photos still to send, under a private X server with a real
// tray (Debian's trayer) against the simulated engine: the same process keeps the engine it
// started in background mode, shows its icon in the tray, follows the engine's counts in the
// tooltip, and the menu's "Arrêter l'envoi", clicked with the mouse, ends it. The end of the
// session (SIGTERM) during the hand-over ends the process instead.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "borne_sous_xvfb.h"
#include "outils.h"

namespace pelmorane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

struct Rectangle {
  long x = 0, y = 0, largeur = 0, hauteur = 0;
};

// The windows of this process that the display shows.
std::set<std::string> fenetres_visibles(const Borne& borne, const std::string& affichage, pid_t pid) {
  std::set<std::string> fenetres;
  if (pid <= 0) return fenetres;
  std::istringstream lignes(xdotool(borne, affichage, {"search", "--onlyvisible", "--pid", std::to_string(pid)}));
  for (std::string ligne; std::getline(lignes, ligne);)
    if (!ligne.empty()) fenetres.insert(ligne);
  return fenetres;
}

std::optional<Rectangle> geometrie(const Borne& borne, const std::string& affichage, const std::string& fenetre) {
  std::istringstream lignes(xdotool(borne, affichage, {"getwindowgeometry", "--shell", fenetre}));
  Rectangle r;
  int lus = 0;
  for (std::string ligne; std::getline(lignes, ligne);) {
    const auto egal = ligne.find('=');
    if (egal == std::string::npos) continue;
    const auto nom = ligne.substr(0, egal);
    const long valeur = std::strtol(ligne.c_str() + egal + 1, nullptr, 10);
    if (nom == "X") r.x = valeur, ++lus;
    else if (nom == "Y") r.y = valeur, ++lus;
    else if (nom == "WIDTH") r.largeur = valeur, ++lus;
    else if (nom == "HEIGHT") r.hauteur = valeur, ++lus;
  }
  if (lus != 4) return std::nullopt;
  return r;
}

bool cliquer(const Borne& borne, const std::string& affichage, long x, long y) {
  return executer({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"},
                  {"DISPLAY=" + affichage}, (borne.dossier() / "sortie-du-clic").string(), 10) == 0;
}

std::size_t occurrences(const std::string& texte, const std::string& motif) {
  std::size_t n = 0;
  for (auto p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + motif.size())) ++n;
  return n;
}

json etat_d_envoi(std::uint64_t photos, std::uint64_t intentions) {
  return json{{"envoi", json{{"mode", "normal"}, {"photos_a_envoyer", photos}, {"intentions_a_deposer", intentions},
                              {"cloud_joignable", true}, {"fin", nullptr}}}};
}

class QuitterAvecPhotos : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ecran_.affichage().empty()) OUTIL_MANQUANT("Xvfb n'a pas démarré");
    if (!programme_present("trayer") || !programme_present("xdotool"))
      OUTIL_MANQUANT("trayer ou xdotool absent (scripts/install-deps les installe)");
  }
  EcranVirtuel ecran_;
};

TEST_F(QuitterAvecPhotos, le_meme_processus_envoie_en_fond_sous_son_icone_jusqu_a_arreter_l_envoi) {
  ZoneDuBureau zone(ecran_.affichage(), {"--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "64",
                                         "--heighttype", "pixel", "--height", "32"});
  ASSERT_TRUE(zone.demarree());
  Borne borne(ecran_, etat_d_envoi(2, 0));
  // French texts, whatever the machine running the tests speaks.
  borne.ajouter("LC_ALL=");
  borne.ajouter("LC_MESSAGES=fr_FR.UTF-8");
  borne.lancer();
  ASSERT_TRUE(borne.attendre_le_moteur_pret(30s)) << borne.sortie();
  const pid_t programme = borne.pid();
  ASSERT_GT(programme, 0);
  (void)borne.invoquer("quitter_par_la_croix");

  // The first count of the engine restarted in background mode reaches the tooltip.
  const auto infobulle = [&](const std::string& texte) {
    return borne.journal_du_programme().find("[envoi-de-fond] infobulle : Pelmorane \u2014 " + texte) !=
           std::string::npos;
  };
  ASSERT_TRUE(attendre([&] { return infobulle("2 sessions à envoyer"); }, 40s))
      << borne.journal_du_programme() << borne.sortie();
  const auto journal = borne.journal_du_programme();
  EXPECT_THAT(journal,
              ::testing::HasSubstr("[envoi-de-fond] « Quitter » avec des photos a envoyer : le moteur repart en fond"));
  EXPECT_THAT(journal, ::testing::Not(::testing::HasSubstr("icone impossible a montrer")));
  EXPECT_EQ(borne.attendre_la_fin(100ms), std::nullopt) << "le même processus envoie toujours";

  // The engine in background mode is a child of the same process, started in that mode.
  const auto moteurs = borne.pids_du_moteur();
  ASSERT_EQ(moteurs.size(), 2u) << borne.journal_du_moteur();
  EXPECT_TRUE(descend_de(moteurs[1], programme)) << moteurs[1] << " hors de " << programme;
  std::istringstream lignes(borne.journal_du_moteur());
  std::vector<json> demarrages;
  for (std::string ligne; std::getline(lignes, ligne);) {
    auto note = json::parse(ligne, nullptr, false);
    if (note.is_object() && note.value("evenement", "") == "demarrage") demarrages.push_back(std::move(note));
  }
  ASSERT_EQ(demarrages.size(), 2u);
  EXPECT_THAT(demarrages[0]["environnement"].dump(), ::testing::Not(::testing::HasSubstr(R"("fond")")));
  EXPECT_EQ(demarrages[1]["environnement"]["PELMORANE_MODE_DU_MOTEUR"]["valeur"], "fond") << demarrages[1].dump();

  // The tooltip follows the engine's counts at its next query.
  borne.ecrire_le_controle(etat_d_envoi(0, 3));
  EXPECT_TRUE(attendre([&] { return infobulle("Envoi des e-mails des invités"); }, 45s))
      << borne.journal_du_programme();

  // The icon in the tray: a left click opens its menu, whose second line stops the upload.
  std::optional<Rectangle> icone;
  std::set<std::string> avant;
  ASSERT_TRUE(attendre(
      [&] {
        avant = fenetres_visibles(borne, ecran_.affichage(), programme);
        for (const auto& f : avant)
          if (auto g = geometrie(borne, ecran_.affichage(), f); g && g->x < 64 && g->y < 32 && g->largeur >= 8 && g->largeur <= 64)
            icone = g;
        return icone.has_value();
      },
      30s))
      << "icône introuvable dans la zone de notification";
  std::optional<Rectangle> menu;
  for (int essai = 0; !menu && essai < 5; ++essai) {
    ASSERT_TRUE(cliquer(borne, ecran_.affichage(), icone->x + icone->largeur / 2, icone->y + icone->hauteur / 2));
    (void)attendre(
        [&] {
          for (const auto& f : fenetres_visibles(borne, ecran_.affichage(), programme))
            if (!avant.contains(f)) menu = geometrie(borne, ecran_.affichage(), f);
          return menu.has_value();
        },
        3s);
  }
  ASSERT_TRUE(menu) << "le menu de l'icône ne s'ouvre pas";
  ASSERT_TRUE(cliquer(borne, ecran_.affichage(), menu->x + menu->largeur / 2, menu->y + menu->hauteur * 3 / 4));

  EXPECT_EQ(borne.attendre_la_fin(20s), 0) << borne.sortie();
  const auto fin = borne.journal_du_programme();
  EXPECT_THAT(fin, ::testing::HasSubstr("[envoi-de-fond] « Arrêter l'envoi » : l'envoi de fond s'arrete"));
  EXPECT_THAT(fin, ::testing::Not(::testing::HasSubstr("[envoi-de-fond] fin de l'envoi de fond :")));
  // The engine in background mode was stopped on the way out, as the first one was.
  EXPECT_EQ(occurrences(borne.journal_du_moteur(), R"("evenement":"arret_demande")"), 2u) << borne.journal_du_moteur();
}

// SIGTERM while the exit decision hands over to the background upload, the old engine still
// stopping (it lingers after accepting its stop): the signal's exit request is held back as
// every request is while a decision runs; the hand-over honours it once background mode is
// set, without starting the engine again. The process ends as at any other moment.
TEST_F(QuitterAvecPhotos, sigterm_pendant_le_passage_en_fond_termine_le_programme) {
  auto controle = etat_d_envoi(2, 0);
  controle["delai_apres_arret_ms"] = 20000;
  Borne borne(ecran_, controle);
  borne.ajouter("LC_ALL=");
  borne.ajouter("LC_MESSAGES=fr_FR.UTF-8");
  borne.lancer();
  ASSERT_TRUE(borne.attendre_le_moteur_pret(30s)) << borne.sortie();
  (void)borne.invoquer("quitter_par_la_croix");

  // The hand-over has asked the engine to stop, which holds it up for 3 s.
  ASSERT_TRUE(attendre([&] { return occurrences(borne.journal_du_moteur(), R"("evenement":"arret_demande")") == 1; }, 30s))
      << borne.journal_du_programme();
  borne.signaler(SIGTERM);
  EXPECT_EQ(borne.attendre_la_fin(30s), 0) << borne.journal_du_programme() << borne.sortie();

  const auto journal = borne.journal_du_programme();
  EXPECT_THAT(journal, ::testing::HasSubstr("[envoi-de-fond] sortie : PasserEnFond ("));
  EXPECT_THAT(journal, ::testing::HasSubstr("[signaux] SIGTERM recu : fin de la session annoncee"));
  EXPECT_THAT(journal, ::testing::HasSubstr(
                           "[envoi-de-fond] fin de la session pendant le passage en fond : sortie sans envoi de fond"));
  EXPECT_EQ(borne.pids_du_moteur().size(), 1u) << "aucun moteur relancé en fond\n" << borne.journal_du_moteur();
  EXPECT_THAT(journal, ::testing::Not(::testing::HasSubstr("[envoi-de-fond] infobulle")));
}

}  // namespace
}  // namespace pelmorane::test
