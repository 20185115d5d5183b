/*
 * Answers the three questions of a position source through Qt Positioning, and chooses between
 * that source and the simulated one. Each question builds a fresh Qt source and drops it on
 * return, so no state passes from one call to the next. The first two only query the source and
 * look at its error; the reading runs a local event loop until a position, an error or a timer
 * ends it.
 */
#include "plateforme/qt/source_de_position_qt.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QEventLoop>
#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace pelmorane::plateforme {

namespace {

using Source = std::unique_ptr<QGeoPositionInfoSource>;

Source nouvelle_source() {
  // Without an application object there is no source, and the callers then answer false or no
  // reading.
  if (QCoreApplication::instance() == nullptr) return nullptr;
  return Source(QGeoPositionInfoSource::createDefaultSource(nullptr));
}

// Qt reports the same access error whether GeoClue denied this program or is not there at
// all; only the first is a refusal.
bool geoclue_est_la() {
  const QString service = QStringLiteral("org.freedesktop.GeoClue2");
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected() || bus.interface() == nullptr) return false;
  if (bus.interface()->isServiceRegistered(service)) return true;
  // A D-Bus service may be installed without running yet, since the bus starts it on demand; the
  // activatable names cover that case. A failed call counts as absent.
  const QDBusReply<QStringList> activables = bus.interface()->call(QStringLiteral("ListActivatableNames"));
  return activables.isValid() && activables.value().contains(service);
}

class SourceQt final : public SourceDePosition {
 public:
  // GeoClue reports the accuracy the user allows; none at all means location is off.
  bool localisation_desactivee() override {
    Source source = nouvelle_source();
    if (!source) return false;
    const auto methodes = source->supportedPositioningMethods();
    // An empty set of methods proves nothing when the query failed, so it counts only without an
    // error.
    return source->error() == QGeoPositionInfoSource::NoError &&
           methodes == QGeoPositionInfoSource::NoPositioningMethods;
  }

  bool acces_refuse() override {
    Source source = nouvelle_source();
    if (!source) return false;
    // The methods themselves are not used here; only the error left after the query matters.
    source->supportedPositioningMethods();
    return source->error() == QGeoPositionInfoSource::AccessError && geoclue_est_la();
  }

  std::optional<PositionLue> lire(std::chrono::nanoseconds delai) override {
    Source source = nouvelle_source();
    if (!source) return std::nullopt;
    // Kept between 1 and half of the int range: a delay of 500 microseconds truncates to 0 and
    // becomes 1, and the 1000 added for the timer below cannot overflow.
    const int millisecondes =
        static_cast<int>(std::clamp<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(delai).count(), 1,
                                               std::numeric_limits<int>::max() / 2));
    std::optional<PositionLue> lue;
    // Declared after `source` and `lue`, so destroyed before them. It is the context of both
    // connections, which end with it: no handler can run once the variables it captures are gone.
    QEventLoop boucle;
    QObject::connect(source.get(), &QGeoPositionInfoSource::positionUpdated, &boucle,
                     [&](const QGeoPositionInfo& info) {
                       if (info.isValid()) {
                         const QGeoCoordinate point = info.coordinate();
                         // A position without an accuracy is still returned, with NaN as its
                         // precision; callers must expect that comparisons with it are false.
                         const double precision =
                             info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)
                                 ? info.attribute(QGeoPositionInfo::HorizontalAccuracy)
                                 : std::numeric_limits<double>::quiet_NaN();
                         lue = PositionLue{point.latitude(), point.longitude(), precision};
                       }
                       // An invalid position ends the wait too, and `lue` then stays empty.
                       boucle.quit();
                     });
    QObject::connect(source.get(), &QGeoPositionInfoSource::errorOccurred, &boucle,
                     [&](QGeoPositionInfoSource::Error) { boucle.quit(); });
    // The source's own time-out comes as an error; this one covers a source that says nothing.
    QTimer::singleShot(millisecondes + 1000, &boucle, &QEventLoop::quit);
    source->requestUpdate(millisecondes);
    boucle.exec();
    return lue;
  }
};

}  // namespace

std::shared_ptr<SourceDePosition> source_de_position_qt() { return std::make_shared<SourceQt>(); }

std::shared_ptr<SourceDePosition> source_de_position_du_poste() {
  // A variable that is set but empty counts as unset.
  const char* simulee = std::getenv(kVariableDePositionSimulee);
  if (simulee != nullptr && *simulee != '\0') return source_de_position_simulee(simulee);
  return source_de_position_qt();
}

}  // namespace pelmorane::plateforme
