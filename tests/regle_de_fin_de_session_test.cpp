/*
 * Pins down, case by case, the functions that decide whether a Windows session end is held back
 * while guest photos are still unsent. Idle time comes out of two 32-bit tick readings and feeds
 * the refusal, and a separate check tells a real input from jitter. Two more groups fix how window
 * messages map to steps and the exact wording of the log lines. The functions take plain values,
 * so the tests need no window.
 */
#include "fin_de_session/regle_de_fin_de_session.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelmorane::fin_de_session {
namespace {

TEST(RegleDeFinDeSession, refus_selon_photos_inactivite_et_drapeaux) {
  // A refusal needs at least one photo, a known idle time under 600 000 ms, and neither bit 0x1
  // nor bit 0x40000000 in lparam. Bit 0x80000000 alone does not lift it, while 0xC0000000 does
  // because it contains 0x40000000.
  const struct {
    const char* cas;
    std::uint64_t photos;
    std::optional<std::uint32_t> inactivite;
    std::uint64_t lparam;
    bool refus;
  } cas[] = {
      {"photos, usage recent, arret ordinaire", 2, 30'000, 0, true},
      {"fermeture de session", 2, 30'000, 0x80000000, true},
      {"fermeture des applications", 2, 30'000, 0x1, false},
      {"fin critique", 2, 30'000, 0x40000000, false},
      {"critique et fermeture de session", 2, 30'000, 0xC0000000, false},
      {"aucune photo", 0, 30'000, 0, false},
      {"599 999 ms", 1, 599'999, 0, true},
      {"600 000 ms", 1, 600'000, 0, false},
      {"0 ms", 1, 0, 0, true},
      {"derniere entree inconnue", 5, std::nullopt, 0, false},
      {"bits hors du masque", 1, 10, 0x2, true},
  };
  for (const auto& c : cas) EXPECT_EQ(refuser_la_fin_de_session(c.photos, c.inactivite, c.lparam), c.refus) << c.cas;
}

TEST(RegleDeFinDeSession, inactivite_a_travers_le_tour_du_compteur) {
  EXPECT_EQ(inactivite_ms(1000, 31'000), 30'000u);
  // The tick count wrapped between the input and now.
  EXPECT_EQ(inactivite_ms(0xFFFFFF00u, 0x100u), 0x200u);
  // The unsigned difference is 0x2000, or 8192 ms, so the photo still holds the session. A
  // difference not taken modulo 2^32 would look like weeks of idle time and let the session end.
  EXPECT_TRUE(refuser_la_fin_de_session(1, inactivite_ms(0xFFFFF000u, 0x1000u), 0));
}

TEST(RegleDeFinDeSession, seul_un_pas_en_avant_de_plus_de_50_ms_est_une_entree) {
  struct Cas {
    std::uint32_t tick, connu;
    bool nouvelle;
  };
  // The step is judged modulo 2^32: a difference from 51 up to 2^31 - 1 is an input, and from 2^31
  // on it counts as a step backward. Hence 999 after 1000, which wraps to 2^32 - 1, is jitter.
  const std::vector<Cas> cas{
      {1000, 1000, false},         // the same reading
      {1001, 1000, false},         // the X server's jitter, forward
      {999, 1000, false},          // and backward
      {1050, 1000, false},         // 50 ms: still the jitter's side
      {1051, 1000, true},          // past it: an input
      {5'000'000, 1000, true},     // long after
      {0x10u, 0xFFFFFFF0u, false},  // across the wrap: 32 ms
      {0x100u, 0xFFFFFF00u, true},  // across the wrap: 512 ms
      {0x8000'0000u + 1000, 1000, false},  // half the range ahead reads as behind
      {0x8000'0000u + 999, 1000, true},
  };
  for (const auto& c : cas) EXPECT_EQ(entree_nouvelle(c.tick, c.connu), c.nouvelle) << c.tick << " après " << c.connu;
}

TEST(RegleDeFinDeSession, etapes_des_messages) {
  // wparam makes no difference to 0x11, but it splits 0x16: 1 stops the engine, 0 cancels.
  EXPECT_EQ(etape_du_message(0x11, 0), EtapeDeFinDeSession::Annoncer);
  EXPECT_EQ(etape_du_message(0x11, 1), EtapeDeFinDeSession::Annoncer);
  EXPECT_EQ(etape_du_message(0x16, 1), EtapeDeFinDeSession::ArreterLeMoteur);
  EXPECT_EQ(etape_du_message(0x16, 0), EtapeDeFinDeSession::Annuler);
  EXPECT_EQ(etape_du_message(0x02, 0), std::nullopt);  // WM_DESTROY
  EXPECT_EQ(texte_de_l_etape(EtapeDeFinDeSession::Annoncer, 0x11, 0), "[fin-de-session] Annoncer (message 0x0011, wparam 0)");
  EXPECT_EQ(texte_de_l_etape(EtapeDeFinDeSession::ArreterLeMoteur, 0x16, 1),
            "[fin-de-session] ArreterLeMoteur (message 0x0016, wparam 1)");
}

TEST(RegleDeFinDeSession, textes_des_enregistrements) {
  // Below one second the text stays in milliseconds; from 1000 ms on it is in seconds with
  // trailing zeros dropped, so 1050 gives 1.05s and 1005 keeps its three decimals.
  const struct {
    std::optional<std::uint32_t> ms;
    const char* texte;
  } durees[] = {{std::nullopt, "None"},  {0, "Some(0ns)"},          {750, "Some(750ms)"},   {999, "Some(999ms)"},
                {1000, "Some(1s)"},     {1005, "Some(1.005s)"},     {612'500, "Some(612.5s)"}, {725'000, "Some(725s)"},
                {30'000, "Some(30s)"},  {1'050, "Some(1.05s)"}};
  for (const auto& d : durees) EXPECT_EQ(texte_d_inactivite(d.ms), d.texte);

  EXPECT_EQ(texte_du_refus(2, 0), "[fin-de-session] fin de session retenue : 2 photo(s) d'invites pas encore envoyee(s) (lparam 0x0)");
  EXPECT_EQ(texte_du_refus(2, 0x80000000),
            "[fin-de-session] fin de session retenue : 2 photo(s) d'invites pas encore envoyee(s) (lparam 0x80000000)");
  EXPECT_EQ(texte_du_non_refus(2, 0x1, 30'000),
            "[fin-de-session] 2 photo(s) en attente mais fin de session NON retenue (lparam 0x1, inactivite Some(30s))");
  EXPECT_EQ(texte_du_non_refus(3, 0x40000000, std::nullopt),
            "[fin-de-session] 3 photo(s) en attente mais fin de session NON retenue (lparam 0x40000000, inactivite None)");
}

}  // namespace
}  // namespace pelmorane::fin_de_session
