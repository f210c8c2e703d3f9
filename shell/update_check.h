// The update check: once at start-up the start-up worker asks a download
// location for the version file (update_info.h) over HTTP and, when it names
// a newer version than the program's own, the main window shows CUpdateDlg.
//
// Settings (kxd.conf, read by the application at start-up):
//   update_check       on (default) or off
//   update_location_1  first download location ("https://host", or a bare
//   update_location_2  host name, which means https); empty: not used
//
// Time: the whole check (both locations) ends within UpdateCheckConfig::timeout.
// The first location may use up to half of it, so that a hanging first host
// leaves the second one its turn. A timeout is a failed download.
//
// Threads: CheckForUpdate and DownloadUpdateInfo block the calling thread and
// run a local event loop on it for the network objects, which live and die on
// that thread. UpdateCancel::Cancel may be called from any thread.
#pragma once

#include <QObject>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "shell/update_info.h"

namespace platform {
class Settings;
}

namespace shell {

// What the system says about its network connection.
enum class ConnectedState { Connected, NotConnected, Unknown };

// The system's answer, from Qt's network information backend.
ConnectedState SystemConnectedState();

// Ends a running check early (the window is closing); the check then reports
// a failed download.
class UpdateCancel : public QObject {
  Q_OBJECT

 public:
  void Cancel();
  bool IsCancelled() const { return cancelled_.load(); }

 signals:
  void cancelled();

 private:
  std::atomic<bool> cancelled_{false};
};

struct UpdateCheckConfig {
  // A default-made config checks nothing; UpdateConfigFromSettings gives the
  // program's defaults.
  bool enabled = false;
  // The two download locations; an empty one is not asked.
  std::array<std::string, 2> locations;
  std::chrono::milliseconds timeout{6000};
  // Asked before anything is downloaded; null asks the system.
  std::function<ConnectedState()> connectedState;

  bool HasLocation() const { return !locations[0].empty() || !locations[1].empty(); }
};

// The check as the settings file configures it (see above for the keys).
UpdateCheckConfig UpdateConfigFromSettings(const platform::Settings& settings);

// One location: downloads and reads its version file into `info`. Gives up
// (OpenFailed before the status arrived, ShortBody after) at `deadline` or
// when `cancel` fires.
[[nodiscard]] UpdateResult DownloadUpdateInfo(const std::string& location, UpdateInfo& info,
                                              std::chrono::steady_clock::time_point deadline,
                                              const UpdateCancel* cancel = nullptr);

// The whole check: the connected state, then the first location, then (when
// the first did not give Ok) the second. Ok means `info.version` is the
// version the file names.
[[nodiscard]] UpdateResult CheckForUpdate(const UpdateCheckConfig& config, UpdateInfo& info,
                                          const UpdateCancel* cancel = nullptr);

}  // namespace shell
