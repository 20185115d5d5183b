// A window of the program: one web view with its page, its web channel and its bridge.
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "vantor/interne.h"
#include "vantor/navigation.h"
#include "vantor/origine.h"
#include "vantor/relance_du_rendu.h"

namespace vantor {

namespace {

// An entry holding "://" anywhere is a full address and is used as it stands. Otherwise its
// leading slashes are dropped and one is put back, so "index.html" and "//index.html" both give
// kOrigineLocale + "/index.html", and an empty entry gives the root.
QUrl adresse_de_la_page(const std::string& url) {
  if (url.find("://") != std::string::npos) return QUrl(QString::fromStdString(url));
  std::string chemin = url;
  while (!chemin.empty() && chemin.front() == '/') chemin.erase(chemin.begin());
  return QUrl(QString::fromStdString(std::string(kOrigineLocale) + "/" + chemin));
}

}  // namespace

FenetreWeb::FenetreWeb(Application::Interne& interne, const FenetreDeConfiguration& entree)
    : interne_(interne), label_(entree.label) {
  // detruire() deletes the window through deleteLater(), so an accepted close must not delete it
  // too.
  setAttribute(Qt::WA_DeleteOnClose, false);
  page_ = new PageDeFenetre(interne.profil, label_, interne.refus, this);
  canal_ = new QWebChannel(page_);
  pont_ = new Pont(interne, *this);
  pont_->setParent(this);
  // Registered before the page loads: a web channel client that is already connected is not told
  // of objects added later.
  canal_->registerObject(QStringLiteral("pont"), pont_);
  page_->setWebChannel(canal_, QWebEngineScript::MainWorld);

  QString source = interne.script_des_pages;
  // dump() gives a quoted and escaped literal, so the label main replaces the placeholder as
  // "main", quotes included. The replacement is made in this window's own copy of the script.
  const QString label_json = QString::fromStdString(Json(label_).dump());
  source.replace(QStringLiteral("__VANTOR_LABEL__"), label_json);
  QWebEngineScript script;
  script.setName(QStringLiteral("vantor"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  script.setSourceCode(source);
  page_->scripts().insert(script);
  setPage(page_);

  setWindowTitle(QString::fromStdString(entree.titre));
  resize(static_cast<int>(entree.largeur), static_cast<int>(entree.hauteur));
  // A bound given for one side leaves the other free: a minimum width of 400 alone gives 400 x 0,
  // and a missing maximum becomes Qt's own limit.
  if (entree.largeur_min || entree.hauteur_min)
    setMinimumSize(static_cast<int>(entree.largeur_min.value_or(0)), static_cast<int>(entree.hauteur_min.value_or(0)));
  if (entree.largeur_max || entree.hauteur_max)
    setMaximumSize(static_cast<int>(entree.largeur_max.value_or(QWIDGETSIZE_MAX)),
                   static_cast<int>(entree.hauteur_max.value_or(QWIDGETSIZE_MAX)));
  // Comes after the bounds, since it replaces both with the current size, which they may have
  // adjusted.
  if (!entree.redimensionnable) setFixedSize(size());
  if (!entree.decorations) setWindowFlag(Qt::FramelessWindowHint, true);
  if (entree.toujours_devant) setWindowFlag(Qt::WindowStaysOnTopHint, true);
  if (!entree.maximisable) setWindowFlag(Qt::WindowMaximizeButtonHint, false);
  if (!entree.minimisable) setWindowFlag(Qt::WindowMinimizeButtonHint, false);
  if (!entree.fermable) setWindowFlag(Qt::WindowCloseButtonHint, false);
  if (entree.centrer) {
    if (const auto* ecran = QGuiApplication::primaryScreen()) {
      const QRect zone = ecran->availableGeometry();
      move(zone.center() - QPoint(width() / 2, height() / 2));
    }
  }
  const QUrl adresse = adresse_de_la_page(entree.url);
  new RelanceDuRendu(interne, *this, *page_, adresse);
  page_->load(adresse);
}

// The page is the view's child: it goes with the view, long before the profile.
FenetreWeb::~FenetreWeb() = default;

// Publishes what the widget says now, for threads that may read only the copy behind the mutex;
// must run on the main thread. detruire() unlists the window before hiding it, so that hide event
// does not bring its state back.
void FenetreWeb::noter_l_etat() {
  EtatDeFenetre etat;
  etat.visible = isVisible();
  etat.minimisee = isMinimized();
  etat.maximisee = isMaximized();
  etat.plein_ecran = isFullScreen();
  etat.focus = isActiveWindow();
  etat.titre = windowTitle().toStdString();
  std::lock_guard verrou(interne_.mutex_des_fenetres);
  // A window being destroyed is no longer listed.
  if (interne_.fenetres.contains(label_)) interne_.etats_des_fenetres[label_] = std::move(etat);
}

void FenetreWeb::closeEvent(QCloseEvent* evenement) {
  if (fermeture_autorisee_) {
    evenement->accept();
    return;
  }
  // The close box only asks: the handlers and the page decide.
  evenement->ignore();
  // May reach detruire() before returning; this object and the label_ passed by reference survive
  // it because deletion is deferred.
  interne_.demande_de_fermeture(label_);
}

void FenetreWeb::changeEvent(QEvent* evenement) {
  QWebEngineView::changeEvent(evenement);
  if (evenement->type() == QEvent::ActivationChange) {
    // Before the event, so that a handler calling etat() already sees the new focus.
    noter_l_etat();
    interne_.evenement_de_fenetre(label_, isActiveWindow() ? EvenementDeFenetre::Focus : EvenementDeFenetre::PerteDuFocus);
  } else if (evenement->type() == QEvent::WindowStateChange || evenement->type() == QEvent::WindowTitleChange) {
    noter_l_etat();
  }
}

void FenetreWeb::showEvent(QShowEvent* evenement) {
  QWebEngineView::showEvent(evenement);
  noter_l_etat();
}

void FenetreWeb::hideEvent(QHideEvent* evenement) {
  QWebEngineView::hideEvent(evenement);
  noter_l_etat();
}

void FenetreWeb::contextMenuEvent(QContextMenuEvent* evenement) {
  // Developer tools stay off: the page's menu has no way into them.
  QMenu* menu = createStandardContextMenu();
  menu->removeAction(page_->action(QWebEnginePage::InspectElement));
  menu->removeAction(page_->action(QWebEnginePage::ViewSource));
  // popup() returns at once, so the menu frees itself when it closes; an empty one is never shown
  // and is deleted by hand below.
  menu->setAttribute(Qt::WA_DeleteOnClose, true);
  if (menu->actions().isEmpty()) {
    delete menu;
    return;
  }
  menu->popup(evenement->globalPos());
}

}  // namespace vantor
