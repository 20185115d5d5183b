#include "vantor/relance_du_rendu.h"

#include "plateforme/journal.h"
#include "vantor/interne.h"

namespace vantor {

namespace {

constexpr const char* kModule = "vantor";

FinDuRendu fin_du_moteur_web(QWebEnginePage::RenderProcessTerminationStatus statut) {
  switch (statut) {
    case QWebEnginePage::NormalTerminationStatus: return FinDuRendu::Normale;
    case QWebEnginePage::AbnormalTerminationStatus: return FinDuRendu::Anormale;
    case QWebEnginePage::CrashedTerminationStatus: return FinDuRendu::Plantage;
    case QWebEnginePage::KilledTerminationStatus: return FinDuRendu::Tue;
  }
  return FinDuRendu::Anormale;
}

}  // namespace

RelanceDuRendu::RelanceDuRendu(Application::Interne& interne, FenetreWeb& fenetre, QWebEnginePage& page, QUrl adresse,
                               pelmorane::plateforme::Horloge& horloge)
    : QObject(&fenetre), interne_(interne), fenetre_(fenetre), page_(page), adresse_(std::move(adresse)),
      suite_(horloge) {
  minuterie_.setSingleShot(true);
  connect(&minuterie_, &QTimer::timeout, this, &RelanceDuRendu::recharger);
  connect(&page_, &QWebEnginePage::renderProcessTerminated, this, &RelanceDuRendu::fin);
  // Which process draws which window: what an operator looks for when one misbehaves. The
  // web engine does not always tell a new renderer, a page's load always shows it.
  connect(&page_, &QWebEnginePage::renderProcessPidChanged, this, &RelanceDuRendu::noter_le_rendu);
  connect(&page_, &QWebEnginePage::loadStarted, this, [this] { noter_le_rendu(page_.renderProcessPid()); });
  connect(&page_, &QWebEnginePage::loadFinished, this, [this] { noter_le_rendu(page_.renderProcessPid()); });
}

void RelanceDuRendu::noter_le_rendu(qint64 pid) {
  if (pid <= 0 || pid == pid_du_rendu_) return;
  pid_du_rendu_ = pid;
  pelmorane::journal::debug(kModule, "fenêtre « " + fenetre_.label() + " » dessinée par le moteur de rendu " +
                                         std::to_string(pid));
}

bool RelanceDuRendu::fenetre_en_service() const {
  if (interne_.sortie_lancee.load()) return false;
  // A window being destroyed is no longer listed.
  const auto trouvee = interne_.fenetres.find(fenetre_.label());
  return trouvee != interne_.fenetres.end() && trouvee->second == &fenetre_;
}

void RelanceDuRendu::fin(QWebEnginePage::RenderProcessTerminationStatus statut, int code_de_sortie) {
  const auto fin = fin_du_moteur_web(statut);
  if (fin == FinDuRendu::Normale || !fenetre_en_service()) return;
  // The listeners went with the document that registered them: one of them holding this
  // window's close would hold it for a page that no longer exists.
  fenetre_.pont().ecouteurs.clear();
  fenetre_.pont().document.clear();
  const auto relance = suite_.fin();
  pelmorane::journal::avertissement(kModule, message_de_fin(fenetre_.label(), fin, code_de_sortie, relance));
  minuterie_.start(relance.attente);
}

void RelanceDuRendu::recharger() {
  if (!fenetre_en_service()) return;
  suite_.rechargee();
  // From the address the window opened on, not the dead document's: the page boots as it
  // does at a fresh start.
  page_.load(adresse_);
  pelmorane::journal::info(kModule, "page de la fenêtre « " + fenetre_.label() + " » rechargée depuis son début");
}

}  // namespace vantor
