/*
 * Checks how a journal record becomes one line of text and where records go. The first two tests
 * build records by hand with a fixed UTC instant, so the whole formatted line can be compared. The
 * last goes through the logging functions and reads back what an installed capture received.
 */
#include "plateforme/journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pelmorane::journal;

TEST(Journal, cible_et_ligne_au_format_du_programme) {
  EXPECT_EQ(cible_du_module(""), "vantor_app_lib");
  EXPECT_EQ(cible_du_module("backend"), "vantor_app_lib::backend");

  // 2026-12-16 09:30:05 UTC.
  const auto instant = std::chrono::system_clock::time_point(std::chrono::seconds(1797413405));
  const Enregistrement e{Niveau::Avertissement, "vantor_app_lib::veille", "[veille] refus", instant};
  EXPECT_EQ(formater_la_ligne(e), "[2026-12-16][09:30:05][vantor_app_lib::veille][WARN] [veille] refus");
}

TEST(Journal, un_enregistrement_reste_une_ligne_quoi_qu_il_contienne) {
  const auto instant = std::chrono::system_clock::time_point(std::chrono::seconds(1797413405));
  const std::string forgee = "[2026-12-16][09:30:05][vantor_app_lib::backend][ERROR] faux";
  struct Cas {
    std::string message;
    std::string ecrit;
  };
  for (const auto& [message, ecrit] : std::vector<Cas>{
           {"a\n" + forgee, "a\\n" + forgee},
           {"a\r\n" + forgee, "a\\r\\n" + forgee},
           {"a\r" + forgee, "a\\r" + forgee},
           {std::string("nul") + '\0' + "bip\x07" "esc\x1b" "[2Jdel\x7f", "nul\\x00bip\\x07esc\\x1b[2Jdel\\x7f"},
           {"nel\xc2\x85" + forgee, "nel\\u{0085}" + forgee},
           {"lignes\xe2\x80\xa8paragraphes\xe2\x80\xa9", "lignes\\u{2028}paragraphes\\u{2029}"},
           // What is not a control passes as it is: tabs, accents, guillemets, other marks.
           {"tab\t« é » \xe2\x80\xa6 \\n", "tab\t« é » \xe2\x80\xa6 \\n"},
       }) {
    const Enregistrement e{Niveau::Info, "vantor_app_lib::webview", message, instant};
    const auto ligne = formater_la_ligne(e);
    EXPECT_EQ(ligne, "[2026-12-16][09:30:05][vantor_app_lib::webview][INFO] " + ecrit);
    // One record must stay one physical line, or the forged text after a line break would read as
    // a record of its own.
    EXPECT_EQ(ligne.find_first_of("\n\r"), std::string::npos) << ligne;
  }
  // The target too, should a module's name ever carry one.
  const Enregistrement cible{Niveau::Info, "vantor_app_lib::x\n[faux]", "m", instant};
  EXPECT_EQ(formater_la_ligne(cible), "[2026-12-16][09:30:05][vantor_app_lib::x\\n[faux]][INFO] m");
}

TEST(Journal, sans_sortie_les_enregistrements_sont_perdus_puis_captures) {
  // Logged before any capture exists, so it is dropped, not queued: the capture below holds one
  // record, not two.
  info("test", "avant");
  CaptureInstallee capture;
  avertissement("backend", "[backend-supervisor] x");
  ASSERT_EQ(capture->enregistrements().size(), 1u);
  EXPECT_EQ(capture->enregistrements()[0].cible, "vantor_app_lib::backend");
  EXPECT_EQ(capture->enregistrements()[0].niveau, Niveau::Avertissement);
  EXPECT_FALSE(capture->contient("avant"));
}
