// The log of refusals: bounded per source and interval, long texts cut, the count of what
// was left out written once the interval has passed.
#include "vantor/journal_des_refus.h"

#include <gtest/gtest.h>

#include "plateforme/journal.h"

namespace {

using namespace std::chrono_literals;
using pelmorane::journal::CaptureInstallee;
using pelmorane::plateforme::HorlogeFactice;
using vantor::JournalDesRefus;
using vantor::LimitesDesRefus;

TEST(JournalDesRefus, les_premiers_puis_un_compte_par_intervalle_et_par_source) {
  CaptureInstallee capture;
  HorlogeFactice horloge;
  JournalDesRefus refus(LimitesDesRefus{.par_intervalle = 3, .intervalle = 60s}, horloge);
  for (int i = 0; i < 50; ++i) refus.noter("la fenêtre « main »", "refus " + std::to_string(i));
  // Another source keeps its own count.
  refus.noter("l'origine http://localhost:9", "refus d'ailleurs");
  EXPECT_EQ(capture->messages(),
            (std::vector<std::string>{"refus 0", "refus 1", "refus 2",
                                      "refus suivants pour la fenêtre « main » seulement comptés pendant 60 s",
                                      "refus d'ailleurs"}));

  // Still within the interval: nothing more.
  horloge.avancer(59s);
  refus.noter("la fenêtre « main »", "refus 50");
  EXPECT_EQ(capture->messages().size(), 5u);

  // The interval over: the count of what was left out, then the new refusal.
  horloge.avancer(1s);
  capture->vider();
  refus.noter("la fenêtre « main »", "refus 51");
  EXPECT_EQ(capture->messages(),
            (std::vector<std::string>{"48 refus de plus pour la fenêtre « main » non journalisés en 60 s", "refus 51"}));
  for (const auto& e : capture->enregistrements()) EXPECT_EQ(e.niveau, pelmorane::journal::Niveau::Avertissement);

  // A quiet interval writes no count.
  horloge.avancer(61s);
  capture->vider();
  refus.noter("la fenêtre « main »", "refus 52");
  EXPECT_EQ(capture->messages(), (std::vector<std::string>{"refus 52"}));
}

TEST(JournalDesRefus, textes_longs_coupes_et_sources_en_nombre_borne) {
  CaptureInstallee capture;
  HorlogeFactice horloge;
  JournalDesRefus refus(LimitesDesRefus{.par_intervalle = 1, .longueur_maximale = 9, .sources_maximales = 2}, horloge);
  // Cut on a character boundary (the 9th byte is inside "é"), with the whole length told.
  refus.noter("a", "12345678éé" + std::string(1000, 'x'));
  EXPECT_EQ(capture->messages().back(), "12345678… (1012 octets)");

  // New sources past the bound share one count: a page cannot make room for itself by
  // inventing names.
  refus.noter("b", "de b");
  for (int i = 0; i < 100; ++i) refus.noter("source " + std::to_string(i), "de " + std::to_string(i));
  EXPECT_EQ(capture->messages(),
            (std::vector<std::string>{"12345678… (1012 octets)", "de b", "de 0",
                                      "refus suivants pour d'autres sources seulement comptés pendant 60 s"}));
}

}  // namespace
