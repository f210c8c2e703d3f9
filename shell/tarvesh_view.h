// CTarveshView: the record view in the centre of the main window. So far it
// carries the operations the main window calls; the record list, the task
// start and the page bar live here as they are added.
#pragma once

#include <QWidget>

#include "engine/status.h"

namespace shell {

class CMainFrame;

class CTarveshView : public QWidget {
  Q_OBJECT

 public:
  explicit CTarveshView(CMainFrame& frame);

  // Command 新建任务.
  void OnNewTask();
  // Command 文件检测.
  void ShowCheckReport();
  // Status code 9: page-type counters for the page-check dialog, if one is open.
  void OnPageCounts(const engine::PageTypeCounts& counts);

 private:
  CMainFrame& frame_;
};

}  // namespace shell
