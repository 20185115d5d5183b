/*
 * Builds the facility that answers a page's exit and restart calls. An exit request has its
 * optional code read and range-checked, is logged, then goes to the application; a refusal along
 * the way rejects the call and ends it there. Other command names are rejected.
 */
#include "vantor/facilites/processus.h"

#include <limits>

#include "plateforme/journal.h"
#include "vantor/arguments.h"

namespace vantor::facilites {

Facilite processus() {
  Facilite facilite;
  facilite.nom = "process";
  facilite.appel = [](Application& application, AppelDeFacilite& appel) {
    auto& repondeur = appel.appel.repondeur;
    if (appel.commande == "exit") {
      std::optional<int> code;
      // A missing code and an explicit null both leave `code` empty, which is passed on as no code
      // rather than 0.
      if (appel.appel.arguments.contains("code") && !appel.appel.arguments["code"].is_null()) {
        auto lu = lire_un_entier(appel.appel.commande, appel.appel.arguments, "code");
        if (!lu) return repondeur.rejeter(lu.error());
        // Checked before the cast narrows it: with a 32-bit int, 2147483648 is refused here
        // instead of becoming another number.
        if (*lu < std::numeric_limits<int>::min() || *lu > std::numeric_limits<int>::max())
          return repondeur.rejeter(arguments_invalides(appel.appel.commande, "code", "code de sortie hors limites"));
        code = static_cast<int>(*lu);
      }
      pelmorane::journal::info("vantor", "sortie demandée par la fenêtre « " + appel.appel.fenetre + " » (code " +
                                             (code ? std::to_string(*code) : std::string("aucun")) + ")");
      // The request is only posted: the page hears that it was handed over before the
      // run-event handler decides on it.
      if (auto demande = application.demander_la_sortie(code); !demande) return repondeur.rejeter(demande.error());
      return repondeur.resoudre(nullptr);
    }
    if (appel.commande == "restart") {
      pelmorane::journal::info("vantor", "redémarrage demandé par la fenêtre « " + appel.appel.fenetre + " »");
      // Answered before restarting, while the page is still there to hear it.
      repondeur.resoudre(nullptr);
      application.redemarrer();
      return;
    }
    repondeur.rejeter("Command " + appel.appel.commande + " not found");
  };
  return facilite;
}

}  // namespace vantor::facilites
