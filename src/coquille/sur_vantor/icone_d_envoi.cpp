/*
 * Builds the tray icon of a background upload and hands back the function that keeps it up to
 * date. The two menu lines, the tooltip and the click handler are put together first, in a
 * language read once at the start, and a refusal by any of those steps returns its error in place
 * of the function. From then on the returned function turns each upload state into one text, used
 * for both the tooltip and the status line, while a click on the stop line raises the exit flag
 * and asks the application to leave.
 */
#include "coquille/sur_vantor/icone_d_envoi.h"

#include <memory>

#include "envoi_de_fond/textes_de_l_icone.h"
#include "plateforme/journal.h"
#include "plateforme/systeme.h"
#include "vantor/facilites/zone_de_notification.h"

namespace pelmorane::coquille {

namespace {

namespace zone = vantor::zone_de_notification;
constexpr const char* kModule = "envoi_de_fond";

}  // namespace

void sur_arreter_l_envoi(vantor::Application& application, evenements_d_execution::DrapeauxDeSortie& drapeaux,
                         const std::string& id) {
  if (id != envoi_de_fond::kIdDeLArretDeLEnvoi) return;
  journal::info(kModule, "[envoi-de-fond] « Arrêter l'envoi » : l'envoi de fond s'arrete");
  // Raised before the exit is requested, so that the run-event handler already finds the exit
  // decided when the request reaches it.
  drapeaux.sortie_decidee.exchange(true);
  (void)application.demander_la_sortie(0);
}

Resultat<envoi_de_fond::AffichageDeLEnvoi> montrer_l_icone_d_envoi(vantor::Application& application,
                                                                   evenements_d_execution::DrapeauxDeSortie& drapeaux) {
  const bool anglais = envoi_de_fond::textes_en_anglais(plateforme::langue_de_l_interface());
  // No state has been read yet, so nullopt asks for the preparing text.
  auto ligne = zone::ElementDeMenu::creer(application, std::string(envoi_de_fond::kIdDeLaLigneDEtat),
                                          envoi_de_fond::texte_de_l_etat_d_envoi(anglais, std::nullopt), false);
  if (!ligne) return std::unexpected(ligne.error());
  auto arret = zone::ElementDeMenu::creer(application, std::string(envoi_de_fond::kIdDeLArretDeLEnvoi),
                                          envoi_de_fond::texte_de_l_arret_de_l_envoi(anglais), true);
  if (!arret) return std::unexpected(arret.error());
  auto menu = zone::Menu::creer(application, {*ligne, *arret});
  if (!menu) return std::unexpected(menu.error());

  zone::ConstructeurDIcone constructeur{std::string(envoi_de_fond::kIdDeLIconeDEnvoi)};
  constructeur.infobulle(envoi_de_fond::infobulle_de_l_envoi(anglais, std::nullopt))
      .menu(std::move(*menu))
      .menu_au_clic_gauche(true)
      .sur_evenement_de_menu([&drapeaux](vantor::Application& a, const std::string& id) {
        // The flags are held by reference: the caller's object must outlive the icon's menu.
        sur_arreter_l_envoi(a, drapeaux, id);
      });
  // A missing default image is no error; the icon is then built without one.
  if (auto image = zone::icone_par_defaut(application)) constructeur.image(std::move(*image));
  auto icone = constructeur.construire(application);
  if (!icone) return std::unexpected(icone.error());

  // The closure owns copies of the icon and line handles, so it goes on working after this
  // function has returned.
  return envoi_de_fond::AffichageDeLEnvoi(
      [icone = *icone, ligne = *ligne, anglais](const envoi_de_fond::EtatDeLEnvoi& etat) {
        const auto texte = envoi_de_fond::texte_de_l_etat_d_envoi(anglais, etat);
        const auto infobulle = "Pelmorane \u2014 " + texte;
        if (auto fait = icone.changer_l_infobulle(infobulle); !fait)
          journal::avertissement(kModule, "[envoi-de-fond] infobulle non mise a jour (" + fait.error() + ")");
        else
          // What the operator reads on hovering, kept for support: the tray shows it to no one else.
          journal::info(kModule, "[envoi-de-fond] infobulle : " + infobulle);
        (void)ligne.changer_le_texte(texte);
      });
}

}  // namespace pelmorane::coquille
