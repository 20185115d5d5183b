/*
 * Creates menu items, menus and tray icons as Qt objects, and changes or queries them, from
 * whichever thread the caller is on. Each operation packs its Qt work in a closure that
 * `au_fil_principal` runs on the main thread while the caller waits. Handles hold a shared `Etat`
 * whose QPointer leads to the Qt object. Items come first, then a menu made of them, then an icon
 * built with that menu; a chosen item reaches the program's callback through the id stored on its
 * action.
 */
#include "vantor/facilites/zone_de_notification.h"

#include <QAction>
#include <QCursor>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>

#include <chrono>
#include <condition_variable>

#include "plateforme/journal.h"
#include "vantor/interne.h"

namespace vantor::zone_de_notification {

// Shared by the handles and the closures that work on it. The QPointer turns null when Qt deletes
// the action, so a handle that outlives it gets an error instead of a dangling pointer.
struct ElementDeMenu::Etat {
  std::string id;
  QPointer<QAction> action;  // main thread only
};

struct Menu::Etat {
  QPointer<QMenu> menu;  // main thread only
};

struct IconeDeLaZone::Etat {
  std::string id;
  QPointer<QSystemTrayIcon> icone;  // main thread only
};

namespace {

constexpr const char* kBoucleFinie = "la boucle d'événements du programme est arrêtée";

// Runs `travail` on the main thread and waits for its result. The wait gives up when the
// event loop has ended before the work started: a thread that the exit path waits for
// must never wait for a loop that will not run again.
template <class T>
pelmorane::Resultat<T> au_fil_principal(Application& application, std::function<pelmorane::Resultat<T>()> travail) {
  auto& interne = application.interne();
  // Posting and then waiting here would block the very thread that has to run the work.
  if (interne.est_le_fil_principal()) return travail();
  // `commence` and `abandonne` are set under the same mutex, so only one side wins: either the
  // work has started and the caller stays for its result, or the caller has left and the work is
  // skipped.
  struct Attente {
    std::mutex mutex;
    std::condition_variable condition;
    std::optional<pelmorane::Resultat<T>> resultat;
    bool commence = false;
    bool abandonne = false;
  };
  // Shared with the posted closure, which may still sit in the queue after the caller has given up
  // and returned.
  auto attente = std::make_shared<Attente>();
  auto poste = application.sur_le_fil_principal([attente, travail = std::move(travail)] {
    {
      std::lock_guard verrou(attente->mutex);
      if (attente->abandonne) return;
      attente->commence = true;
    }
    // Run without the lock, so that the waiting caller can wake and look at the flags during long
    // work.
    auto resultat = travail();
    {
      std::lock_guard verrou(attente->mutex);
      attente->resultat = std::move(resultat);
    }
    attente->condition.notify_all();
  });
  if (!poste) return pelmorane::echec(kBoucleFinie);
  std::unique_lock verrou(attente->mutex);
  while (!attente->resultat) {
    // Waits in slices of 50 ms because the end of the event loop does not notify this condition;
    // the flags have to be polled.
    if (attente->condition.wait_for(verrou, std::chrono::milliseconds(50), [&] { return attente->resultat.has_value(); }))
      break;
    // Both flags are needed: a loop that is not running, with no exit launched, does not end the
    // wait.
    const bool boucle_finie = !interne.boucle_en_cours.load() && interne.sortie_lancee.load();
    // Work that has started is waited for even when the loop is over, since its effects are
    // already under way.
    if (boucle_finie && !attente->commence) {
      attente->abandonne = true;
      return pelmorane::echec(kBoucleFinie);
    }
  }
  return std::move(*attente->resultat);
}

QIcon icone_de(const std::optional<Image>& image) {
  // The buffer must match the dimensions exactly, or Qt would read past its end: 32 × 32 needs
  // 4096 bytes. An image that does not match is treated as not given. The product is widened to
  // size_t before multiplying, not after.
  if (image && image->largeur > 0 && image->hauteur > 0 &&
      image->rgba.size() == static_cast<std::size_t>(image->largeur) * image->hauteur * 4) {
    QImage copie(image->rgba.data(), static_cast<int>(image->largeur), static_cast<int>(image->hauteur),
                 static_cast<int>(image->largeur * 4), QImage::Format_RGBA8888);
    // The QImage above only points at the caller's bytes; the copy gives the pixels a buffer of
    // their own.
    return QIcon(QPixmap::fromImage(copie.copy()));
  }
  // The application's icon when the caller gave none.
  if (const QIcon application = QApplication::windowIcon(); !application.isNull()) return application;
  // The desktop shows nothing for an icon without image: a plain square stands in.
  QPixmap carre(32, 32);
  carre.fill(QColor(0x33, 0x55, 0x99));
  return QIcon(carre);
}

}  // namespace

pelmorane::Resultat<ElementDeMenu> ElementDeMenu::creer(Application& application, std::string id, std::string texte,
                                                        bool actif, std::optional<std::string> raccourci) {
  auto etat = std::make_shared<Etat>();
  etat->id = id;
  auto fait = au_fil_principal<bool>(application, [&application, etat, texte = std::move(texte), actif,
                                                   raccourci = std::move(raccourci)]() -> pelmorane::Resultat<bool> {
    // The application object is the parent, so the action's life does not depend on the handle.
    auto* action = new QAction(QString::fromStdString(texte), application.interne().qapp.get());
    action->setEnabled(actif);
    // The icon's menu handler reads this property back to tell which item was chosen.
    action->setProperty("vantor_id", QString::fromStdString(etat->id));
    if (raccourci) action->setShortcut(QKeySequence(QString::fromStdString(*raccourci)));
    etat->action = action;
    return true;
  });
  if (!fait) return pelmorane::echec(fait.error());
  return ElementDeMenu(application, std::move(etat));
}

const std::string& ElementDeMenu::id() const { return etat_->id; }

pelmorane::Statut ElementDeMenu::changer_le_texte(std::string texte) const {
  auto fait = au_fil_principal<bool>(*application_, [etat = etat_, texte = std::move(texte)]() -> pelmorane::Resultat<bool> {
    // Tested inside the closure, as the QPointer may only be read on the main thread.
    if (!etat->action) return pelmorane::echec("élément de menu « " + etat->id + " » disparu");
    etat->action->setText(QString::fromStdString(texte));
    return true;
  });
  if (!fait) return pelmorane::echec(fait.error());
  return {};
}

pelmorane::Resultat<Menu> Menu::creer(Application& application, const std::vector<ElementDeMenu>& elements) {
  std::vector<std::shared_ptr<ElementDeMenu::Etat>> etats;
  // The closure takes the states themselves, not the caller's vector, which may be gone if the
  // wait is given up.
  for (const auto& element : elements) etats.push_back(element.etat_);
  auto etat = std::make_shared<Etat>();
  auto fait = au_fil_principal<bool>(application, [etat, etats]() -> pelmorane::Resultat<bool> {
    // Created without a parent; `construire` later ties its deletion to that of the icon.
    auto* menu = new QMenu();
    for (const auto& element : etats) {
      if (!element->action) {
        // No one else owns this menu yet. Deleting it leaves the actions already added, which
        // belong to the application object.
        delete menu;
        return pelmorane::echec("élément de menu « " + element->id + " » disparu");
      }
      menu->addAction(element->action);
    }
    etat->menu = menu;
    return true;
  });
  if (!fait) return pelmorane::echec(fait.error());
  return Menu(std::move(etat));
}

// The setters only store values and return the builder for chaining; no Qt object is touched
// before `construire`.
ConstructeurDIcone::ConstructeurDIcone(std::string id) : id_(std::move(id)) {}
ConstructeurDIcone& ConstructeurDIcone::infobulle(std::string texte) {
  infobulle_ = std::move(texte);
  return *this;
}
ConstructeurDIcone& ConstructeurDIcone::menu(Menu menu) {
  menu_ = std::move(menu);
  return *this;
}
ConstructeurDIcone& ConstructeurDIcone::menu_au_clic_gauche(bool oui) {
  menu_au_clic_gauche_ = oui;
  return *this;
}
ConstructeurDIcone& ConstructeurDIcone::sur_evenement_de_menu(SurEvenementDeMenu rappel) {
  rappel_ = std::move(rappel);
  return *this;
}
ConstructeurDIcone& ConstructeurDIcone::image(Image image) {
  image_ = std::move(image);
  return *this;
}

pelmorane::Resultat<IconeDeLaZone> ConstructeurDIcone::construire(Application& application) {
  auto etat = std::make_shared<IconeDeLaZone::Etat>();
  etat->id = id_;
  auto menu = menu_ ? menu_->etat_ : nullptr;
  // The settings are copied into the closure, so the builder keeps its own and does not have to
  // outlive the call.
  auto fait = au_fil_principal<bool>(application, [&application, etat, menu, infobulle = infobulle_,
                                                   gauche = menu_au_clic_gauche_, rappel = rappel_,
                                                   image = image_]() -> pelmorane::Resultat<bool> {
    // Both refusals come before the icon is created, so a failure leaves nothing to undo.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
      return pelmorane::echec("le bureau n'a pas de zone de notification (icône « " + etat->id + " »)");
    if (menu && !menu->menu) return pelmorane::echec("menu de l'icône « " + etat->id + " » disparu");
    auto* icone = new QSystemTrayIcon(icone_de(image), application.interne().qapp.get());
    icone->setToolTip(QString::fromStdString(infobulle));
    if (menu) {
      QMenu* qmenu = menu->menu;
      // Qt does not take ownership of a context menu, hence the deletion tied to the icon below.
      // The QPointer there makes it harmless if the menu has already gone.
      icone->setContextMenu(qmenu);
      // The icon holds its menu for its whole life.
      QObject::connect(icone, &QObject::destroyed, [qmenu = QPointer<QMenu>(qmenu)] { delete qmenu.data(); });
      if (rappel) {
        // The icon is the connection's context object: once it is destroyed, the callback is no
        // longer called.
        QObject::connect(qmenu, &QMenu::triggered, icone, [&application, rappel, id = etat->id](QAction* action) {
          const auto choisi = action->property("vantor_id").toString().toStdString();
          // Exceptions from the program's callback must not travel up through Qt's event loop. A
          // fatal error is relayed to the application; other standard exceptions are logged and
          // the program goes on.
          try {
            rappel(application, choisi);
          } catch (const pelmorane::plateforme::ErreurFatale& erreur) {
            relayer_l_erreur_fatale(application.interne(), erreur);
          } catch (const std::exception& erreur) {
            pelmorane::journal::erreur("vantor", "menu de l'icône « " + id + " » : " + erreur.what());
          }
        });
      }
      if (gauche)
        QObject::connect(icone, &QSystemTrayIcon::activated, icone, [qmenu](QSystemTrayIcon::ActivationReason raison) {
          // Trigger is the plain click; other reasons, such as a double click or the context menu
          // request, are ignored here.
          if (raison == QSystemTrayIcon::Trigger) qmenu->popup(QCursor::pos());
        });
    }
    // The icon goes with the event loop: a tray icon deleted by the application's own
    // destructor takes the process down with it.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, icone, [icone] {
      // Hidden at once, because deleteLater leaves the deletion itself for later.
      icone->hide();
      icone->deleteLater();
    });
    // Shown only after the menu and its handlers are in place.
    icone->show();
    etat->icone = icone;
    return true;
  });
  if (!fait) return pelmorane::echec(fait.error());
  return IconeDeLaZone(application, std::move(etat));
}

const std::string& IconeDeLaZone::id() const { return etat_->id; }

pelmorane::Statut IconeDeLaZone::changer_l_infobulle(std::string texte) const {
  auto fait = au_fil_principal<bool>(*application_, [etat = etat_, texte = std::move(texte)]() -> pelmorane::Resultat<bool> {
    if (!etat->icone) return pelmorane::echec("icône « " + etat->id + " » disparue");
    etat->icone->setToolTip(QString::fromStdString(texte));
    return true;
  });
  if (!fait) return pelmorane::echec(fait.error());
  return {};
}

pelmorane::Resultat<std::optional<std::pair<int, int>>> IconeDeLaZone::centre() const {
  return au_fil_principal<std::optional<std::pair<int, int>>>(
      *application_, [etat = etat_]() -> pelmorane::Resultat<std::optional<std::pair<int, int>>> {
        if (!etat->icone) return pelmorane::echec("icône « " + etat->id + " » disparue");
        const QRect zone = etat->icone->geometry();
        // An empty rectangle is a success without a position, distinct from the error for an icon
        // that is gone. For a 32 × 32 icon at (100, 0), the centre is (115, 15), as QRect rounds
        // down.
        if (zone.isEmpty()) return std::optional<std::pair<int, int>>{};
        return std::optional<std::pair<int, int>>{std::pair{zone.center().x(), zone.center().y()}};
      });
}

std::optional<Image> icone_par_defaut(Application& application) {
  auto image = au_fil_principal<std::optional<Image>>(application, []() -> pelmorane::Resultat<std::optional<Image>> {
    const QIcon icone = QApplication::windowIcon();
    if (icone.isNull()) return std::optional<Image>{};
    const QImage rgba = icone.pixmap(32, 32).toImage().convertToFormat(QImage::Format_RGBA8888);
    Image resultat;
    // Read back from the image, since the pixmap may not be exactly 32 × 32.
    resultat.largeur = static_cast<std::uint32_t>(rgba.width());
    resultat.hauteur = static_cast<std::uint32_t>(rgba.height());
    // Copied row by row, taking only width × 4 bytes of each, which gives the tightly packed
    // layout that `icone_de` checks for.
    for (int y = 0; y < rgba.height(); ++y) {
      const auto* ligne = rgba.constScanLine(y);
      resultat.rgba.insert(resultat.rgba.end(), ligne, ligne + rgba.width() * 4);
    }
    return std::optional<Image>{std::move(resultat)};
  });
  // A failure, such as an ended event loop, looks the same to the caller as having no icon.
  return image ? *image : std::nullopt;
}

}  // namespace vantor::zone_de_notification
