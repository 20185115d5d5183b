#pragma once
// The rule by which the kiosk holds back the end of the user's session: pure decisions and
// the texts of their log records, tested as tables.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plateforme/fin_de_session.h"

namespace pelmorane::fin_de_session {

// A refusal needs a last input younger than this (strictly).
inline constexpr std::uint32_t kLimiteDUsageRecentMs = 600'000;
// A refusal needs both bits clear: a forced end, or one that only closes applications,
// is never held back. The log-off bit is not in the mask.
inline constexpr std::uint64_t kMasqueDuLParam = plateforme::kFinCritique | plateforme::kFermetureDeLApplication;
// The watcher gives up past this many whole seconds without a noticed input.
inline constexpr std::uint64_t kInactiviteMaximaleS = 899;

// The smallest step of the last-input tick that counts as an input.
inline constexpr std::uint32_t kPasMinimalDUneEntreeMs = 50;

enum class EtapeDeFinDeSession { Annoncer, ArreterLeMoteur, Annuler };
std::string_view nom_de_l_etape(EtapeDeFinDeSession etape);

// The query gives `Annoncer`; the end gives `ArreterLeMoteur` when carried out (wparam not
// 0) and `Annuler` when cancelled; any other message gives none.
std::optional<EtapeDeFinDeSession> etape_du_message(std::uint32_t message, std::uint64_t wparam);

// Idle milliseconds from the tick of the last input to the tick now, in wrapping 32-bit
// arithmetic (the tick count wraps after 49.7 days).
std::uint32_t inactivite_ms(std::uint32_t derniere_entree, std::uint32_t maintenant);

// Whether a last-input tick read after `tick_connu` tells of a new input. On X11 the tick is
// "now minus idle", whose two clocks drift by a millisecond or so between readings with no
// input at all: only a step forward of more than 50 ms counts (and less than half the
// tick's range, which is a step back).
bool entree_nouvelle(std::uint32_t tick, std::uint32_t tick_connu);

// Refused only when photos are pending, the booth was used recently and the end is
// neither forced nor an application close.
bool refuser_la_fin_de_session(std::uint64_t photos, std::optional<std::uint32_t> inactivite, std::uint64_t lparam);

// "None", or the duration as "Some(725s)", "Some(612.5s)", "Some(1.005s)", "Some(750ms)",
// "Some(0ns)".
std::string texte_d_inactivite(std::optional<std::uint32_t> inactivite);

// The records' texts.
std::string texte_de_l_etape(EtapeDeFinDeSession etape, std::uint32_t message, std::uint64_t wparam);
std::string texte_du_refus(std::uint64_t photos, std::uint64_t lparam);
std::string texte_du_non_refus(std::uint64_t photos, std::uint64_t lparam, std::optional<std::uint32_t> inactivite);

}  // namespace pelmorane::fin_de_session
