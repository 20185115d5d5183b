#pragma once
// Where a window's page may go. The kiosk window `main` shows the program's own pages and
// nothing else: a script of the page that sends it to another address would leave guests in
// front of a foreign page, so its top-level navigations stay on the local origin.
#include <QWebEnginePage>

#include <string_view>

namespace vantor {

class JournalDesRefus;

// Whether the page of window `label` may load `adresse` in its top frame.
bool navigation_permise(std::string_view label, const QUrl& adresse);

// The page of a program window: refuses, and logs, the top-level navigations that
// `navigation_permise` refuses. Subframes and new windows are not its concern (new windows
// go to the opener through the page's script).
class PageDeFenetre : public QWebEnginePage {
  Q_OBJECT

 public:
  PageDeFenetre(QWebEngineProfile* profil, std::string label, JournalDesRefus& refus, QObject* parent);

 protected:
  bool acceptNavigationRequest(const QUrl& adresse, NavigationType type, bool cadre_principal) override;

 private:
  std::string label_;
  JournalDesRefus& refus_;
};

}  // namespace vantor
