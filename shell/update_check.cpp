/*
 * Runs the update check over Qt's network classes. UpdateConfigFromSettings turns the settings
 * into a config and drops any location that gives no http or https address. CheckForUpdate asks
 * for the connected state, then tries the first location and, unless that gave Ok, the second,
 * splitting one time budget between them. DownloadUpdateInfo fetches one version file inside a
 * local event loop that a deadline timer or an UpdateCancel can end early. It caps the body at
 * kVersionFileMaxBytes, maps status, length and error to an UpdateResult, and leaves the parsing
 * to ReadVersionFile.
 */
#include "shell/update_check.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <optional>

#include "platform/settings.h"
#include "resources/strings.h"

namespace shell {
namespace {

// The user agent the download announces.
constexpr const char* kUserAgent = "Session";

// The system's proxy settings, except for the loopback host, which is never
// reached through a proxy.
class SystemProxyFactory : public QNetworkProxyFactory {
 public:
  QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
    const QString host = query.peerHostName();
    // "localhost" is matched by name, and any host that parses as a loopback address (127.x.x.x,
    // ::1) too. A name that is not an address parses as invalid and goes to the system lookup.
    if (host == QLatin1String("localhost") || QHostAddress(host).isLoopback()) return {QNetworkProxy::NoProxy};
    return systemProxyForQuery(query);
  }
};

// "on"/"off" and the usual spellings; nullopt for anything else.
std::optional<bool> ParseSwitch(std::string text) {
  // Only ASCII A-Z are lowered and nothing is trimmed, so "ON" gives true while " on" gives
  // nullopt.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  for (const char* on : {"on", "1", "yes", "true"})
    if (text == on) return true;
  for (const char* off : {"off", "0", "no", "false"})
    if (text == off) return false;
  return std::nullopt;
}

}  // namespace

ConnectedState SystemConnectedState() {
  // No backend with reachability, or no instance after loading, counts as Unknown, which
  // CheckForUpdate treats as not connected.
  if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
    return ConnectedState::Unknown;
  }
  const QNetworkInformation* info = QNetworkInformation::instance();
  if (info == nullptr) return ConnectedState::Unknown;
  switch (info->reachability()) {
    case QNetworkInformation::Reachability::Unknown:
      return ConnectedState::Unknown;
    case QNetworkInformation::Reachability::Disconnected:
      return ConnectedState::NotConnected;
    // Local, Site and Online all count as connected, so a machine that only reaches its local
    // network still tries the download.
    default:
      return ConnectedState::Connected;
  }
}

void UpdateCancel::Cancel() {
  // The flag is set before the signal, so a slot, or an IsCancelled test made after the emit, both
  // see the cancel.
  cancelled_.store(true);
  emit cancelled();
}

UpdateCheckConfig UpdateConfigFromSettings(const platform::Settings& settings) {
  UpdateCheckConfig config;
  const std::string onOff = settings.Get("update_check", "on");
  const std::optional<bool> enabled = ParseSwitch(onOff);
  // A misspelled value leaves the check on rather than turning it off.
  if (!enabled) qWarning("update_check \"%s\" is neither on nor off; the check stays on", onOff.c_str());
  config.enabled = enabled.value_or(true);
  config.locations = {settings.Get("update_location_1", resources::kDefaultUpdateLocation1),
                      settings.Get("update_location_2", resources::kDefaultUpdateLocation2)};
  for (std::string& location : config.locations) {
    // A location that yields no address is cleared, so CheckForUpdate skips it like an unset one.
    if (!location.empty() && VersionFileAddress(location).empty()) {
      qWarning("update location \"%s\" is neither http nor https; it is not used", location.c_str());
      location.clear();
    }
  }
  return config;
}

UpdateResult DownloadUpdateInfo(const std::string& location, UpdateInfo& info,
                                std::chrono::steady_clock::time_point deadline, const UpdateCancel* cancel) {
  const QUrl url(QString::fromStdString(VersionFileAddress(location)), QUrl::StrictMode);
  // InternetError is returned before any request exists, so nothing has been sent.
  if (!url.isValid() || url.host().isEmpty()) return UpdateResult::InternetError;
  // Rounding up keeps 0.4 ms of remaining time as 1 ms, so only a deadline that has truly passed
  // gives OpenFailed here.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0 || (cancel != nullptr && cancel->IsCancelled())) return UpdateResult::OpenFailed;

  // Everything below lives on this thread and ends before the function does.
  QEventLoop loop;
  QNetworkAccessManager manager;
  manager.setProxyFactory(new SystemProxyFactory);  // owned by the manager
  // Redirects are followed, except from https to http.
  manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(kUserAgent));
  // Asking for the plain body keeps Content-Length the length of what is read.
  request.setRawHeader("Accept-Encoding", "identity");
  // The answer never comes from Qt's cache, so every check sees the server's current file.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  std::unique_ptr<QNetworkReply> reply(manager.get(request));
  // The reply buffers at most this much; the rest waits in the socket.
  reply->setReadBufferSize(kVersionFileMaxBytes + 1);

  QByteArray body;
  bool tooLong = false;
  auto takeBody = [&] {
    // One byte more than the longest body tells a body that is too long.
    const qint64 room = static_cast<qint64>(kVersionFileMaxBytes + 1) - body.size();
    // With a maximum of 1023, room is 1024 minus what is held. If all 1024 bytes arrive, the test
    // below finds the body too long and aborts.
    if (room > 0) body += reply->read(room);
    if (static_cast<size_t>(body.size()) > kVersionFileMaxBytes) {
      tooLong = true;
      reply->abort();
    }
  };
  // An announced length above the maximum aborts as soon as the headers arrive, before any of the
  // body is read.
  QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toULongLong() > kVersionFileMaxBytes) {
      tooLong = true;
      reply->abort();
    }
  });
  QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, takeBody);
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  // An abort finishes the reply, so both the timeout and a cancel end the loop through finished.
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] { reply->abort(); });
  if (cancel != nullptr) {
    QObject::connect(cancel, &UpdateCancel::cancelled, &loop, [&] { reply->abort(); });
    // A cancel between the first test and the connection is seen here.
    if (cancel->IsCancelled()) reply->abort();
  }
  // finished is emitted only once; if the reply already ended (aborted by the cancel test above),
  // exec would wait for a signal that never comes.
  if (!reply->isFinished()) {
    timer.start(left);
    loop.exec();
  }
  timer.stop();

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // No status means no HTTP answer arrived at all: a refused connection, an unknown host, or a
  // timeout or cancel before the headers.
  if (!status.isValid()) return UpdateResult::OpenFailed;
  const int code = status.toInt();
  if (code < 200 || code > 299) return UpdateResult::BadStatus;
  // readyRead may leave bytes in the buffer when the reply ends, so they are taken here; an
  // aborted reply is not read again.
  if (!tooLong && reply->error() == QNetworkReply::NoError) takeBody();
  if (tooLong) return UpdateResult::BadLength;
  std::optional<uint64_t> announced;
  if (const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader); length.isValid()) {
    announced = length.toULongLong();
  }
  // A body that did not end normally (cut by the server, the timeout or a
  // cancel) is short, whatever its announced length.
  if (reply->error() != QNetworkReply::NoError) {
    if (announced && (*announced < kVersionFileMinBytes || *announced > kVersionFileMaxBytes)) {
      return UpdateResult::BadLength;
    }
    return UpdateResult::ShortBody;
  }
  // ReadVersionFile checks the announced length against the bytes received and parses the text.
  const auto* bytes = reinterpret_cast<const uint8_t*>(body.constData());
  return ReadVersionFile(std::span<const uint8_t>(bytes, static_cast<size_t>(body.size())), announced, info);
}

UpdateResult CheckForUpdate(const UpdateCheckConfig& config, UpdateInfo& info, const UpdateCancel* cancel) {
  // A connectedState set in the config replaces the system's answer.
  const ConnectedState state = config.connectedState ? config.connectedState() : SystemConnectedState();
  if (state != ConnectedState::Connected) return UpdateResult::NotConnected;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + config.timeout;
  UpdateResult result = UpdateResult::OpenFailed;
  if (!config.locations[0].empty()) {
    // With the default 6000 ms and both locations set, the first gets up to 3000 ms. The second
    // runs until start plus 6000, so it has at least 3000 ms if the first used all of its share.
    // With only the first set, it gets all 6000 ms.
    const auto firstEnd = config.locations[1].empty() ? end : start + config.timeout / 2;
    result = DownloadUpdateInfo(config.locations[0], info, firstEnd, cancel);
    if (result == UpdateResult::Ok) return result;
  }
  // The second location's result replaces the first one's. With both locations empty, the result
  // stays OpenFailed.
  if (!config.locations[1].empty()) result = DownloadUpdateInfo(config.locations[1], info, end, cancel);
  return result;
}

}  // namespace shell
