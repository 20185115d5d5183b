#pragma once
// A window of the program by its label, and what happens to windows.
#include <string>

#include "plateforme/resultat.h"
#include "vantor/appel.h"

namespace vantor {

class Application;

// `DetruiteParUneAutrePage`: the page of another window destroyed it outright (it replaces
// or puts away a window it drives, and takes care of what shows next); `Detruite`: any other
// end (its close went through, its own page, the program).
enum class EvenementDeFenetre { DemandeDeFermeture, Detruite, DetruiteParUneAutrePage, Focus, PerteDuFocus };

struct EtatDeFenetre {
  bool visible = false;
  bool minimisee = false;
  bool maximisee = false;
  bool plein_ecran = false;
  bool focus = false;
  std::string titre;
};

// A window by its label. Operations may come from any thread: they are carried out on the
// main thread, in order; an error only when the window does not exist (any more).
class Fenetre {
 public:
  Fenetre(Application& application, std::string label) : application_(&application), label_(std::move(label)) {}
  const std::string& label() const { return label_; }

  Statut montrer() const;
  Statut cacher() const;
  Statut minimiser() const;
  Statut deminimiser() const;
  Statut maximiser() const;
  Statut demaximiser() const;
  Statut donner_le_focus() const;
  Statut plein_ecran(bool actif) const;
  Statut changer_le_titre(std::string titre) const;
  // Asks to close: the window-event handler and the page's close hook see it first.
  Statut fermer() const;
  // Closes at once.
  Statut detruire() const;
  // Closes at once on the request of the page of window `demandeur`.
  Statut detruire_a_la_demande_de(std::string demandeur) const;
  // The last state seen on the main thread.
  Resultat<EtatDeFenetre> etat() const;

 private:
  Application* application_;
  std::string label_;
};

}  // namespace vantor
