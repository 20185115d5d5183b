#pragma once
// What a test build puts in place of the built-in update settings, so that tests reach a
// local update server with a key and an authority of their own. The shipped program links
// the default (mise_a_jour_sans_essai.cpp), which replaces nothing; a test program links a
// definition of its own instead.
#include <filesystem>
#include <optional>
#include <string>

namespace vantor::facilites {

struct RemplacementDEssai {
  std::optional<std::string> point_d_acces;
  std::optional<std::string> cle_publique;
  std::optional<std::filesystem::path> autorite;
  // The version the program runs as, so that a test can start it as the version an update
  // installed.
  std::optional<std::string> version;
};

std::optional<RemplacementDEssai> remplacement_d_essai_de_la_mise_a_jour();

}  // namespace vantor::facilites
