#pragma once
// Resources that a page holds by number between calls (an open file of the file-system
// facility, for instance), and "plugin:resources|close" {rid} that lets one go. A
// resource belongs to the window whose page made it: another window does not see it.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "plateforme/resultat.h"
#include "vantor/application.h"

namespace vantor::facilites {

class Ressource {
 public:
  virtual ~Ressource() = default;
};

class TableDesRessources {
 public:
  std::uint32_t ajouter(std::string fenetre, std::shared_ptr<Ressource> ressource);
  // The resource of that number held by that window, of type T.
  template <class T>
  pelmorane::Resultat<std::shared_ptr<T>> trouver(const std::string& fenetre, std::uint32_t numero) const {
    auto ressource = chercher(fenetre, numero);
    if (!ressource) return pelmorane::echec(ressource.error());
    auto typee = std::dynamic_pointer_cast<T>(*ressource);
    if (!typee) return pelmorane::echec(introuvable(numero));
    return typee;
  }
  pelmorane::Statut fermer(const std::string& fenetre, std::uint32_t numero);

  // "ressource N introuvable"
  static std::string introuvable(std::int64_t numero);

 private:
  pelmorane::Resultat<std::shared_ptr<Ressource>> chercher(const std::string& fenetre, std::uint32_t numero) const;

  mutable std::mutex mutex_;
  std::uint32_t prochain_ = 1;
  std::map<std::uint32_t, std::pair<std::string, std::shared_ptr<Ressource>>> ressources_;
};

// The application's table, made on first use.
TableDesRessources& table_des_ressources(Application& application);

Facilite ressources();

}  // namespace vantor::facilites
