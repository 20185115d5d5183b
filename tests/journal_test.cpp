#include "plateforme/journal.h"

#include <gtest/gtest.h>

using namespace pelmorane::journal;

TEST(Journal, cible_et_ligne_au_format_du_programme) {
  EXPECT_EQ(cible_du_module(""), "vantor_app_lib");
  EXPECT_EQ(cible_du_module("backend"), "vantor_app_lib::backend");

  // 2026-12-16 09:30:05 UTC.
  const auto instant = std::chrono::system_clock::time_point(std::chrono::seconds(1797413405));
  const Enregistrement e{Niveau::Avertissement, "vantor_app_lib::veille", "[veille] refus", instant};
  EXPECT_EQ(formater_la_ligne(e), "[2026-12-16][09:30:05][vantor_app_lib::veille][WARN] [veille] refus");
}

TEST(Journal, sans_sortie_les_enregistrements_sont_perdus_puis_captures) {
  info("test", "avant");
  CaptureInstallee capture;
  avertissement("backend", "[backend-supervisor] x");
  ASSERT_EQ(capture->enregistrements().size(), 1u);
  EXPECT_EQ(capture->enregistrements()[0].cible, "vantor_app_lib::backend");
  EXPECT_EQ(capture->enregistrements()[0].niveau, Niveau::Avertissement);
  EXPECT_FALSE(capture->contient("avant"));
}
