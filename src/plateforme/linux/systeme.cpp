/*
 * Answers small questions about the machine and the process through Linux calls: free disk space,
 * interface language, a random token and the command line. The functions keep no state between
 * calls and may run in any order. Free space and the token turn a system failure into an error
 * carrying errno's text, while the language and the arguments simply come back empty when nothing
 * usable is found.
 */
#include "plateforme/systeme.h"

#include <sys/random.h>
#include <sys/statvfs.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace pelmorane::plateforme {

Resultat<std::uint64_t> espace_libre(const std::filesystem::path& chemin) {
  struct statvfs etat {};
  if (::statvfs(chemin.c_str(), &etat) != 0) {
    return echec("espace libre de « " + chemin.string() + " » illisible : " + std::strerror(errno));
  }
  // f_bavail, not f_bfree: the blocks kept for the administrator are not this user's.
  return static_cast<std::uint64_t>(etat.f_bavail) * static_cast<std::uint64_t>(etat.f_frsize);
}

namespace {

// The view points into the environment itself, so it must be used before that variable changes. A
// variable set to nothing gives an empty view, not none.
std::optional<std::string_view> variable(const char* nom) {
  const char* valeur = std::getenv(nom);
  if (valeur == nullptr) return std::nullopt;
  return std::string_view(valeur);
}

}  // namespace

std::optional<std::string> langue_principale(std::optional<std::string_view> lc_all,
                                             std::optional<std::string_view> lc_messages,
                                             std::optional<std::string_view> lang) {
  // The first variable set and not empty decides, as for the C library's own choice.
  std::string_view locale;
  // The search stops at the first non-empty value even if it names no language: LC_ALL="C" with
  // LANG="fr_FR.UTF-8" gives none, not "fr".
  for (const auto& candidate : {lc_all, lc_messages, lang}) {
    if (candidate && !candidate->empty()) {
      locale = *candidate;
      break;
    }
  }
  if (locale.empty() || locale == "C" || locale == "POSIX" || locale.starts_with("C.")) return std::nullopt;
  // "fr_FR.UTF-8", "fr_FR@euro", "fr-CA", "fr": the language is what comes before the
  // territory, codeset or modifier.
  const std::size_t fin = locale.find_first_of("_-.@");
  // Without a separator `fin` is npos and substr keeps the whole text, so "fr" stays "fr".
  const std::string_view sous_etiquette = locale.substr(0, fin);
  if (sous_etiquette.size() < 2 || sous_etiquette.size() > 8) return std::nullopt;
  std::string langue;
  for (const char c : sous_etiquette) {
    if (!std::isalpha(static_cast<unsigned char>(c))) return std::nullopt;
    langue.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return langue;
}

std::optional<std::string> langue_de_l_interface() {
  return langue_principale(variable("LC_ALL"), variable("LC_MESSAGES"), variable("LANG"));
}

Resultat<std::string> jeton_du_lanceur() {
  unsigned char octets[16];
  std::size_t lus = 0;
  while (lus < sizeof octets) {
    // getrandom may fill only part of the request or be interrupted by a signal, so the loop
    // resumes after the bytes already received.
    const ssize_t n = ::getrandom(octets + lus, sizeof octets - lus, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return echec(std::string("source aléatoire du système indisponible : ") + std::strerror(errno));
    }
    lus += static_cast<std::size_t>(n);
  }
  static constexpr char kChiffres[] = "0123456789abcdef";
  std::string jeton;
  jeton.reserve(2 * sizeof octets);
  for (const unsigned char octet : octets) {
    // High half first: 0xa7 becomes "a7", and the 16 bytes give 32 characters.
    jeton.push_back(kChiffres[octet >> 4]);
    jeton.push_back(kChiffres[octet & 0x0f]);
  }
  return jeton;
}

std::vector<std::string> arguments_du_processus() {
  // Each argument ends with a NUL here, so empty arguments survive and the last one adds no extra
  // entry. The program's own name comes first.
  std::ifstream flux("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> arguments;
  std::string argument;
  while (std::getline(flux, argument, '\0')) arguments.push_back(argument);
  return arguments;
}

}  // namespace pelmorane::plateforme
