#pragma once
// The kiosk page's files, compressed at build time and compiled into the program, and how
// a request path on the local origin finds one of them.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "plateforme/resultat.h"

namespace vantor {

struct AssetEmbarque {
  std::string_view chemin;                  // "/index.html"
  std::span<const unsigned char> brotli;    // one raw Brotli stream
  std::size_t taille;                       // decoded size
};

// The table generated from the frontend build.
std::span<const AssetEmbarque> assets_embarques();

struct AssetServi {
  std::string chemin;  // the table entry that answered
  std::string type;    // content type
  std::string corps;   // decoded bytes
};

// The content type of a file by its extension; "application/octet-stream" when unknown.
std::string_view type_de_contenu(std::string_view chemin);

// Decodes one stored entry; an error when the stream is damaged or not of the stated size.
pelmorane::Resultat<std::string> decompresser(const AssetEmbarque& asset);

// Finds the entry for a request path: "/" is "/index.html"; a path not in the table is
// tried as path + ".html", then path + "/index.html", then "/index.html" (each fallback in
// the debug log). None only when even the boot page is missing or cannot be decoded.
std::optional<AssetServi> servir_un_asset(std::span<const AssetEmbarque> table, std::string_view chemin);

}  // namespace vantor
