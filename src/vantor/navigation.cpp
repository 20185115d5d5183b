/*
 * Decides a load by comparing the parts of the URL, not its text, with the local origin. The page
 * override consults this test for the top frame only and leaves what passes to the Qt base class.
 * Returning false cancels the navigation.
 */
#include "vantor/navigation.h"

#include "vantor/journal_des_refus.h"
#include "vantor/origine.h"

namespace vantor {

bool navigation_permise(std::string_view label, const QUrl& adresse) {
  if (label != "main") return true;
  return adresse.isValid() && adresse.scheme().toStdString() == kSchemaLocal && adresse.host().toStdString() == kHoteLocal &&
         adresse.userInfo().isEmpty() && adresse.port() == -1;
}

PageDeFenetre::PageDeFenetre(QWebEngineProfile* profil, std::string label, JournalDesRefus& refus, QObject* parent)
    : QWebEnginePage(profil, parent), label_(std::move(label)), refus_(refus) {}

bool PageDeFenetre::acceptNavigationRequest(const QUrl& adresse, NavigationType type, bool cadre_principal) {
  if (!cadre_principal || navigation_permise(label_, adresse)) return QWebEnginePage::acceptNavigationRequest(adresse, type, cadre_principal);
  // Bounded like every refusal to a page: a script may try again and again.
  refus_.noter("fenêtre « " + label_ + " »",
               "[fenetres] navigation refusée: " + adresse.toString(QUrl::FullyEncoded).toStdString());
  return false;
}

}  // namespace vantor
