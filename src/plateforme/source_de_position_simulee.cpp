/*
 * Plays a location service from a JSON file. Each operation loads the file anew through one shared
 * loader, which turns every failure into an empty object, so the lookups need only handle missing
 * keys and wrong types. An edit of the file therefore shows at the next call.
 */
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "plateforme/source_de_position.h"

namespace pelmorane::plateforme {

namespace {

class SourceSimulee final : public SourceDePosition {
 public:
  explicit SourceSimulee(std::string chemin) : chemin_(std::move(chemin)) {}

  bool localisation_desactivee() override { return booleen("localisation_desactivee"); }
  bool acces_refuse() override { return booleen("acces_refuse"); }

  // The delay is ignored: the answer comes as soon as the file is read.
  std::optional<PositionLue> lire(std::chrono::nanoseconds) override {
    const nlohmann::json scenario = lire_le_scenario();
    const auto position = scenario.find("position");
    if (position == scenario.end() || !position->is_object()) return std::nullopt;
    const auto nombre = [&](const char* cle) -> std::optional<double> {
      const auto valeur = position->find(cle);
      if (valeur == position->end() || !valeur->is_number()) return std::nullopt;
      return valeur->get<double>();
    };
    const auto latitude = nombre("latitude");
    const auto longitude = nombre("longitude");
    const auto precision = nombre("precision");
    // One missing or non-numeric field drops the whole reading; a precision written as "35" in
    // quotes is enough.
    if (!latitude || !longitude || !precision) return std::nullopt;
    return PositionLue{*latitude, *longitude, *precision};
  }

 private:
  nlohmann::json lire_le_scenario() const {
    std::ifstream fichier(chemin_, std::ios::binary);
    if (!fichier) return nlohmann::json::object();
    std::ostringstream contenu;
    contenu << fichier.rdbuf();
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // falls back to the empty one below, as does a valid array or number.
    nlohmann::json scenario = nlohmann::json::parse(contenu.str(), nullptr, false);
    return scenario.is_object() ? scenario : nlohmann::json::object();
  }

  bool booleen(const char* cle) const {
    const nlohmann::json scenario = lire_le_scenario();
    const auto valeur = scenario.find(cle);
    // The type is checked before the conversion, which would throw on another type: 1 or "true"
    // reads as false.
    return valeur != scenario.end() && valeur->is_boolean() && valeur->get<bool>();
  }

  std::string chemin_;
};

}  // namespace

std::shared_ptr<SourceDePosition> source_de_position_simulee(std::string chemin) {
  return std::make_shared<SourceSimulee>(std::move(chemin));
}

}  // namespace pelmorane::plateforme
