#pragma once
// A window's page brought back when its web renderer ends abnormally: one warning in the
// log, the dead document's listeners forgotten, the page loaded again from the address the
// window opened on, after the wait that the run of ends asks (fin_du_rendu.h). A window
// closing or a program ending takes its renderer with it: nothing is brought back then.
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

#include "vantor/application.h"
#include "vantor/fin_du_rendu.h"

namespace vantor {

class FenetreWeb;

class RelanceDuRendu : public QObject {
 public:
  // A child of `fenetre`, watching its `page`, which `adresse` opened.
  RelanceDuRendu(Application::Interne& interne, FenetreWeb& fenetre, QWebEnginePage& page, QUrl adresse,
                 pelmorane::plateforme::Horloge& horloge = pelmorane::plateforme::horloge_systeme());

 private:
  void fin(QWebEnginePage::RenderProcessTerminationStatus statut, int code_de_sortie);
  void recharger();
  bool fenetre_en_service() const;
  void noter_le_rendu(qint64 pid);

  Application::Interne& interne_;
  FenetreWeb& fenetre_;
  QWebEnginePage& page_;
  QUrl adresse_;
  SuiteDesFinsDuRendu suite_;
  QTimer minuterie_;
  qint64 pid_du_rendu_ = 0;
};

}  // namespace vantor
