#pragma once
// The tray icon of the program (the notification area) with its menu, for the program's
// own code: the pages have no part in it. Every operation may be called from any thread:
// it is carried out on the main thread while the caller waits, and fails with an error
// text once the event loop has ended (a caller never waits for a loop that is gone).
// Handles may be moved to other threads; dropping them removes nothing: an icon stays
// until the application ends, with its menu and the menu's items.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plateforme/resultat.h"
#include "vantor/application.h"

namespace vantor::zone_de_notification {

struct Image {
  std::vector<std::uint8_t> rgba;  // largeur × hauteur × 4 bytes
  std::uint32_t largeur = 0;
  std::uint32_t hauteur = 0;
};

class ElementDeMenu {
 public:
  struct Etat;
  // A menu item with its id (given back when it is chosen), text and enabled flag.
  static pelmorane::Resultat<ElementDeMenu> creer(Application& application, std::string id, std::string texte,
                                                  bool actif, std::optional<std::string> raccourci = std::nullopt);
  const std::string& id() const;
  pelmorane::Statut changer_le_texte(std::string texte) const;

 private:
  ElementDeMenu(Application& application, std::shared_ptr<Etat> etat) : application_(&application), etat_(std::move(etat)) {}
  Application* application_;
  std::shared_ptr<Etat> etat_;
  friend class Menu;
};

class Menu {
 public:
  struct Etat;
  // A menu of these items, in this order.
  static pelmorane::Resultat<Menu> creer(Application& application, const std::vector<ElementDeMenu>& elements);

 private:
  explicit Menu(std::shared_ptr<Etat> etat) : etat_(std::move(etat)) {}
  std::shared_ptr<Etat> etat_;
  friend class ConstructeurDIcone;
};

// Called on the main thread with the id of the chosen item of the icon's menu.
using SurEvenementDeMenu = std::function<void(Application&, const std::string& id)>;

class IconeDeLaZone {
 public:
  struct Etat;
  const std::string& id() const;
  pelmorane::Statut changer_l_infobulle(std::string texte) const;
  // Where the desktop shows it (screen coordinates); none when it is not shown.
  pelmorane::Resultat<std::optional<std::pair<int, int>>> centre() const;

 private:
  IconeDeLaZone(Application& application, std::shared_ptr<Etat> etat) : application_(&application), etat_(std::move(etat)) {}
  Application* application_;
  std::shared_ptr<Etat> etat_;
  friend class ConstructeurDIcone;
};

class ConstructeurDIcone {
 public:
  explicit ConstructeurDIcone(std::string id);
  ConstructeurDIcone& infobulle(std::string texte);
  ConstructeurDIcone& menu(Menu menu);
  // Whether a left click opens the menu too (a right click always does).
  ConstructeurDIcone& menu_au_clic_gauche(bool oui);
  ConstructeurDIcone& sur_evenement_de_menu(SurEvenementDeMenu rappel);
  // The icon's image; without one, the application's default window icon.
  ConstructeurDIcone& image(Image image);
  // Shows the icon. Fails when the desktop has no notification area.
  pelmorane::Resultat<IconeDeLaZone> construire(Application& application);

 private:
  std::string id_;
  std::string infobulle_;
  std::optional<Menu> menu_;
  bool menu_au_clic_gauche_ = false;
  SurEvenementDeMenu rappel_;
  std::optional<Image> image_;
};

// The application's default window icon, when it has one.
std::optional<Image> icone_par_defaut(Application& application);

}  // namespace vantor::zone_de_notification
