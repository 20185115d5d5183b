/*
 * Turns session-end messages, tick counts and pending photos into decisions, and those decisions
 * into log text. Nothing here keeps state or reads a clock: ticks and counts come in as arguments.
 * The idle time computed from two ticks is what the refusal rule compares with its limit and what
 * the non-refusal record prints.
 */
#include "fin_de_session/regle_de_fin_de_session.h"

#include <cstdio>

namespace pelmorane::fin_de_session {

std::string_view nom_de_l_etape(EtapeDeFinDeSession etape) {
  switch (etape) {
    case EtapeDeFinDeSession::Annoncer: return "Annoncer";
    case EtapeDeFinDeSession::ArreterLeMoteur: return "ArreterLeMoteur";
    case EtapeDeFinDeSession::Annuler: return "Annuler";
  }
  // Reached only by a value outside the three enumerators.
  return "";
}

std::optional<EtapeDeFinDeSession> etape_du_message(std::uint32_t message, std::uint64_t wparam) {
  if (message == plateforme::kRequeteDeFinDeSession) return EtapeDeFinDeSession::Annoncer;
  if (message == plateforme::kFinDeSession)
    return wparam != 0 ? EtapeDeFinDeSession::ArreterLeMoteur : EtapeDeFinDeSession::Annuler;
  return std::nullopt;
}

std::uint32_t inactivite_ms(std::uint32_t derniere_entree, std::uint32_t maintenant) {
  // Unsigned subtraction survives the wrap: last input 0xFFFFFFF0 and now 0x10 give 0x20, so 32
  // ms. The last input must not be later than now, or the result is close to the full 32-bit
  // range.
  return maintenant - derniere_entree;
}

bool entree_nouvelle(std::uint32_t tick, std::uint32_t tick_connu) {
  const std::uint32_t pas = tick - tick_connu;
  // From 1000, a tick of 1050 is a step of 50 and does not count, while 1051 does; 999 gives
  // 0xFFFFFFFF, which the upper bound rejects as a step back.
  return pas > kPasMinimalDUneEntreeMs && pas < 0x8000'0000u;
}

bool refuser_la_fin_de_session(std::uint64_t photos, std::optional<std::uint32_t> inactivite, std::uint64_t lparam) {
  // An unknown idle time never holds the end back. 599,999 ms still does, 600,000 ms no longer.
  return inactivite && *inactivite < kLimiteDUsageRecentMs && photos != 0 && (lparam & kMasqueDuLParam) == 0;
}

std::string texte_d_inactivite(std::optional<std::uint32_t> inactivite) {
  if (!inactivite) return "None";
  const std::uint32_t ms = *inactivite;
  if (ms == 0) return "Some(0ns)";
  if (ms < 1000) return "Some(" + std::to_string(ms) + "ms)";
  std::string texte = std::to_string(ms / 1000);
  if (const std::uint32_t reste = ms % 1000; reste != 0) {
    char chiffres[4];
    // Padding to three digits keeps the place value: 1005 ms leaves 5, written "005", hence 1.005;
    // 612500 ms leaves "500", trimmed to 612.5. The remainder is not 0 here, so trimming stops at
    // a digit before the text is empty.
    std::snprintf(chiffres, sizeof chiffres, "%03u", reste);
    std::string decimales(chiffres);
    while (decimales.back() == '0') decimales.pop_back();
    texte += "." + decimales;
  }
  return "Some(" + texte + "s)";
}

namespace {

std::string hexadecimal(std::uint64_t valeur) {
  char texte[24];
  // The cast matches the format on platforms where the 64-bit type is another integer type; 16
  // digits and the terminator fit in 24.
  std::snprintf(texte, sizeof texte, "%llX", static_cast<unsigned long long>(valeur));
  return texte;
}

}  // namespace

std::string texte_de_l_etape(EtapeDeFinDeSession etape, std::uint32_t message, std::uint64_t wparam) {
  char numero[16];
  std::snprintf(numero, sizeof numero, "%04X", message);
  return "[fin-de-session] " + std::string(nom_de_l_etape(etape)) + " (message 0x" + numero + ", wparam " +
         std::to_string(wparam) + ")";
}

std::string texte_du_refus(std::uint64_t photos, std::uint64_t lparam) {
  return "[fin-de-session] fin de session retenue : " + std::to_string(photos) +
         " photo(s) d'invites pas encore envoyee(s) (lparam 0x" + hexadecimal(lparam) + ")";
}

std::string texte_du_non_refus(std::uint64_t photos, std::uint64_t lparam, std::optional<std::uint32_t> inactivite) {
  return "[fin-de-session] " + std::to_string(photos) + " photo(s) en attente mais fin de session NON retenue (lparam 0x" +
         hexadecimal(lparam) + ", inactivite " + texte_d_inactivite(inactivite) + ")";
}

}  // namespace pelmorane::fin_de_session
