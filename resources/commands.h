// Menu 128 and toolbar 128 of the main window: command ids and captions.
#pragma once

#include <span>

namespace resources {

// Command ids of the main window.
enum CommandId : int {
  kCmdNewTask = 32775,        // 新建任务
  kCmdLogParse = 32776,       // 日志解析
  kCmdQuit = 32777,           // 退出程序 / 关闭程序
  kCmdExportAnalysis = 32782, // 导表分析
  kCmdRepair = 32783,         // 指令集
  kCmdSettings = 32785,       // 参数设置
  kCmdStopTask = 32786,       // 任务停止
  kCmdShutDown = 32787,       // 定时关机
  kCmdAbout = 32788,          // 关于我们
  kCmdTaskView = 32794,       // 任务视图
  kCmdDeviceView = 32795,     // 设备视图
  kCmdLogView = 32796,        // 日志视图
  kCmdClearLog = 32797,       // 清除日志
  kCmdExportLog = 32798,      // 导出日志
  kCmdFileCheck = 32836,      // 文件检测
};

// Commands of the object tree's popup menu 156 "DEVICE".
enum DeviceCommandId : int {
  kCmdSortByName = 32802,       // 名称排序
  kCmdSortByRecordCount = 32803,  // 记录集排序
  kCmdFindObject = 32804,       // 查询表单
  kCmdShowStructure = 32806,    // 数据结构
  kCmdAddTable = 32812,         // 添加表信息
  kCmdDeleteItem = 32825,       // 删除当前项
};

// Popup menu 159 "Add Table" of the add-table dialog's grid.
enum AddTableCommandId : int {
  kCmdMoveRowUp = 32817,    // 上移
  kCmdMoveRowDown = 32818,  // 下移
  kCmdDeleteRow = 32819,    // 删除
  kCmdInsertRow = 32820,    // 添加
};
// Popup menu 171 "TableStruct" of the table-structure dialog's list.
inline constexpr int kCmdExportInfo = 32823;  // 导出信息

struct MenuItem {
  int id;
  const char* caption;  // UTF-8
  bool separatorAfter;
};

struct Menu {
  const char* caption;  // UTF-8
  std::span<const MenuItem> items;
};

struct ToolbarButton {
  int id;
  const char* caption;  // UTF-8, shown under the icon
};

// Menu 128, top-level menus in order.
std::span<const Menu> MainMenu();
// Toolbar 128, buttons in order.
std::span<const ToolbarButton> MainToolbar();
// Popup menu 156 "DEVICE" of the object tree, items in order.
std::span<const MenuItem> DeviceMenu();

}  // namespace resources
