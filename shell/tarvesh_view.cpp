#include "shell/tarvesh_view.h"

#include "shell/main_frame.h"

namespace shell {

CTarveshView::CTarveshView(CMainFrame& frame) : QWidget(&frame), frame_(frame) {
  setObjectName("CTarveshView");
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
}

void CTarveshView::OnNewTask() {
  if (frame_.RefuseIfBusy()) return;
  // The new-task dialog and the parse worker start from here.
}

void CTarveshView::ShowCheckReport() {
  // The page-check dialog opens from here.
}

void CTarveshView::OnPageCounts(const engine::PageTypeCounts&) {
  // No page-check dialog is open: nothing to show.
}

}  // namespace shell
