#pragma once
// The outcome of one colour pick, as the back-office page receives it.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pelmorane::pipette {

inline constexpr const char* kPriseDejaEnCours = "une prise est deja en cours";
inline constexpr const char* kCrochetsRefuses = "crochets de Windows refuses";
inline constexpr const char* kPixelIllisible = "pixel illisible";
inline constexpr const char* kFilPerdu = "fil de la pipette perdu : ";

struct IssueDeLaPrise {
  enum class Genre { Couleur, Annulee, Indisponible };
  Genre genre = Genre::Annulee;
  // "#rrggbb" for a colour.
  std::string hex;
  // Why, when unavailable.
  std::string raison;

  static IssueDeLaPrise couleur(std::string hex) { return {Genre::Couleur, std::move(hex), {}}; }
  static IssueDeLaPrise annulee() { return {Genre::Annulee, {}, {}}; }
  static IssueDeLaPrise indisponible(std::string raison) { return {Genre::Indisponible, {}, std::move(raison)}; }
  bool operator==(const IssueDeLaPrise&) const = default;
};

// {"issue":"couleur","hex":"#1a2b3c"}, {"issue":"annulee"}, {"issue":"indisponible","raison":...}.
nlohmann::ordered_json en_json(const IssueDeLaPrise& issue);

// A colour with red in the low byte, then green, then blue, as "#rrggbb".
std::string en_hex(std::uint32_t couleur);

// The reply when the pick's own thread failed: `texte` is what the thread runner said.
IssueDeLaPrise fil_de_la_pipette_perdu(std::string_view texte);

}  // namespace pelmorane::pipette
