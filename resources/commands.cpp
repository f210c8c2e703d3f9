/*
 * Holds the main window's menus, its toolbar and the object tree's popup menu as constant tables.
 * Each accessor hands out a span over a static array, so callers never own the items, and the
 * array order is the order shown.
 */
#include "resources/commands.h"

namespace resources {
namespace {

// A true flag draws a separator after its item: in the task menu after the log-parse item, in the
// function menu after the repair item.
constexpr MenuItem kTaskMenu[] = {
    {kCmdNewTask, "新建任务", false},
    {kCmdLogParse, "日志解析", true},
    {kCmdQuit, "退出程序", false},
};
constexpr MenuItem kFunctionMenu[] = {
    {kCmdExportAnalysis, "导表分析", false},
    {kCmdRepair, "指令集", true},
    {kCmdFileCheck, "文件检测", false},
};
constexpr MenuItem kSettingsMenu[] = {
    {kCmdSettings, "参数设置", false},
    {kCmdStopTask, "任务停止", false},
    {kCmdShutDown, "定时关机", false},
};
constexpr MenuItem kViewMenu[] = {
    {kCmdTaskView, "任务视图", false},
    {kCmdDeviceView, "设备视图", false},
    {kCmdLogView, "日志视图", false},
};
constexpr MenuItem kLogMenu[] = {
    {kCmdClearLog, "清除日志", false},
    {kCmdExportLog, "导出日志", false},
};
constexpr MenuItem kHelpMenu[] = {
    {kCmdAbout, "关于我们", false},
};

// Each menu's span takes its item array's size from the array itself, so those arrays must be
// defined above this table.
constexpr Menu kMainMenu[] = {
    {"任务", kTaskMenu}, {"功能", kFunctionMenu}, {"设置", kSettingsMenu},
    {"视图", kViewMenu}, {"日志", kLogMenu},      {"帮助", kHelpMenu},
};

constexpr ToolbarButton kMainToolbar[] = {
    {kCmdNewTask, "新建任务"},  {kCmdLogParse, "日志解析"}, {kCmdExportAnalysis, "导表分析"},
    {kCmdRepair, "指令集"},     {kCmdFileCheck, "文件检测"}, {kCmdSettings, "参数设置"},
    {kCmdStopTask, "任务停止"}, {kCmdShutDown, "定时关机"}, {kCmdQuit, "关闭程序"},
    {kCmdAbout, "关于我们"},
};

// These ids come from the unscoped DeviceCommandId enum and convert to int implicitly.
constexpr MenuItem kDeviceMenu[] = {
    {kCmdSortByName, "名称排序", false},    {kCmdSortByRecordCount, "记录集排序", false},
    {kCmdFindObject, "查询表单", false},    {kCmdShowStructure, "数据结构", false},
    {kCmdAddTable, "添加表信息", false},    {kCmdDeleteItem, "删除当前项", false},
};

}  // namespace

std::span<const MenuItem> DeviceMenu() { return kDeviceMenu; }
std::span<const Menu> MainMenu() { return kMainMenu; }
std::span<const ToolbarButton> MainToolbar() { return kMainToolbar; }

}  // namespace resources
