/*
 * Turns a request path into the decoded bytes and content type of a file held compressed in a
 * table. The path is first brought to the table's form, then looked up with fallbacks, and the
 * entry found is decompressed on each request, as nothing is cached. A stream that does not decode
 * to its announced size is logged and gives no answer, rather than a partial body.
 */
#include "vantor/assets.h"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

#include "plateforme/journal.h"

namespace vantor {

namespace {

// Suffixes must be in lower case: the comparison lowers only the path's side.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
    {".html", "text/html"},
    {".htm", "text/html"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".css", "text/css"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".mp3", "audio/mpeg"},
    {".wav", "audio/wav"},
    {".ogg", "audio/ogg"},
    {".mp4", "video/mp4"},
    {".txt", "text/plain"},
}};

const AssetEmbarque* chercher(std::span<const AssetEmbarque> table, std::string_view chemin) {
  for (const auto& asset : table)
    if (asset.chemin == chemin) return &asset;
  return nullptr;
}

}  // namespace

// The dot counts only after the last slash: in "/a.b/fichier" the dot at 2 comes before the slash
// at 4, so there is no extension. "/app.min.JS" gives ".JS" and matches ".js".
std::string_view type_de_contenu(std::string_view chemin) {
  const auto barre = chemin.rfind('/');
  const auto point = chemin.rfind('.');
  if (point == std::string_view::npos || (barre != std::string_view::npos && point < barre))
    return "application/octet-stream";
  const auto extension = chemin.substr(point);
  for (const auto& [suffixe, type] : kTypes) {
    if (extension.size() == suffixe.size() &&
        std::equal(extension.begin(), extension.end(), suffixe.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
      return type;
  }
  return "application/octet-stream";
}

pelmorane::Resultat<std::string> decompresser(const AssetEmbarque& asset) {
  std::string corps(asset.taille, '\0');
  std::size_t taille = corps.size();
  // One spare byte tells a stream longer than announced from an exact one.
  corps.resize(taille + 1);
  taille = corps.size();
  // `taille` goes in as the room available and comes back as the bytes written. For an announced
  // 100, the room is 101, and a stream of 101 bytes decodes but fails the size check.
  const auto resultat = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &taille,
                                                reinterpret_cast<std::uint8_t*>(corps.data()));
  if (resultat != BROTLI_DECODER_RESULT_SUCCESS || taille != asset.taille)
    return pelmorane::echec("asset " + std::string(asset.chemin) + " illisible (flux Brotli abîmé)");
  corps.resize(taille);
  return corps;
}

std::optional<AssetServi> servir_un_asset(std::span<const AssetEmbarque> table, std::string_view chemin) {
  std::string demande(chemin.empty() || chemin == "/" ? "/index.html" : chemin);
  if (demande.front() != '/') demande.insert(demande.begin(), '/');
  const AssetEmbarque* asset = chercher(table, demande);
  if (asset == nullptr) {
    // "/aide" tries "/aide.html", "/aide/index.html", then "/index.html"; "/aide/" loses its final
    // slash before the second step, which avoids a double one.
    std::string essai = demande + ".html";
    if ((asset = chercher(table, essai)) == nullptr) {
      essai = (demande.back() == '/' ? demande.substr(0, demande.size() - 1) : demande) + "/index.html";
      if ((asset = chercher(table, essai)) == nullptr) essai = "/index.html";
      asset = chercher(table, essai);
    }
    pelmorane::journal::debug("vantor", "asset " + demande + " absent : " + essai + " servi à sa place");
  }
  if (asset == nullptr) return std::nullopt;
  auto corps = decompresser(*asset);
  if (!corps) {
    pelmorane::journal::erreur("vantor", corps.error());
    return std::nullopt;
  }
  // The type comes from the entry found, not the request: "/aide" answered by "/aide.html" is
  // text/html.
  return AssetServi{std::string(asset->chemin), std::string(type_de_contenu(asset->chemin)), std::move(*corps)};
}

}  // namespace vantor
