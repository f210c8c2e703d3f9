// String table of the desktop shell (UTF-8).
#pragma once

namespace resources {

// Product name shown by the shell.
inline constexpr const char* kProductName = "ZelvaneOrbanith";
inline constexpr const char* kProductVersion = "V10.96";
// kProductVersion as one integer: "V10.96" without its letter and dot gives 1096, so the two must
// change together.
inline constexpr int kProductVersionNumber = 1096;

// Docking panes and the task bar.
inline constexpr const char* kTaskPaneTitle = "任务信息";
// Titles of the device and log docking panes; kTaskPaneTitle above names the task pane.
inline constexpr const char* kDevicePaneTitle = "设备信息";
inline constexpr const char* kLogPaneTitle = "日志信息";
// Group labels of the task bar: tasks and results.
inline constexpr const char* kTaskGroup = "任务";
inline constexpr const char* kResultGroup = "结果";

// Object tree skeleton.
inline constexpr const char* kTreeDataGroup = "数据信息";
// Top-level nodes of the object tree: data information and management information.
inline constexpr const char* kTreeManagementGroup = "管理信息";

// Log pane.
inline constexpr const char* kLogColumnTitle = "Title";
// Column headers of the log list stay in English, while the entry kinds below are Chinese.
inline constexpr const char* kLogColumnContent = "Content";
// The four kinds of log entry: information, error, export and script.
inline constexpr const char* kLogInfo = "信息";
inline constexpr const char* kLogError = "错误";
inline constexpr const char* kLogExport = "导表";
inline constexpr const char* kLogScript = "脚本";
// Shown when the log file cannot be created; it asks whether another program holds the file.
inline constexpr const char* kLogExportFailed = "创建日志文件失败,此文件是否被占用?";
// Qt file-dialog filter: entries of the form "Name (*.ext)" are separated by ";;", so .log files
// come first and all files second; every *Filter constant below follows the same form.
inline constexpr const char* kLogFileFilter = "log Files (*.log);;All Files (*.*)";

// Command refusals.
inline constexpr const char* kWaitText = "请等待其他任务完成...";
// Import needs the database parsed first; repair needs the damaged database parsed first.
inline constexpr const char* kParseDatabaseFirst = "请先解析数据库,再进行导入";
inline constexpr const char* kParseDamagedFirst = "请先解析故障数据库,再进行修复";

// Settings dialog 135.
inline constexpr const char* kSetDlgCaption = "设置";
// Label of the pages-per-cache field, followed by the data path label.
inline constexpr const char* kSetPagesLabel = "页数/缓存:";
inline constexpr const char* kSetPathLabel = "数据路径:";
inline constexpr const char* kSetAdvancedGroup = "高级";
// Advanced options of the settings dialog: object constraints, reference matching and fuzzy
// matching.
inline constexpr const char* kSetObjectConstraints = "对象约束";
inline constexpr const char* kSetReferenceMatching = "参照匹配";
inline constexpr const char* kSetFuzzyMatching = "模糊匹配";
inline constexpr const char* kSetDeletedGroup = "删除对象";
// Checkbox that also parses deleted objects such as tables, stored procedures, views and
// user-defined information.
inline constexpr const char* kSetParseDeleted = "解析删除的对象(表-存储过程-视图-自定义信息等)";
inline constexpr const char* kSelectPathTitle = "please select path";
// Settings dialog: the data path may not be left empty (side files need a folder).
inline constexpr const char* kEmptyDataPath = "数据路径不能为空";
// OK and Cancel captions shared by the dialogs.
inline constexpr const char* kOk = "确定";
inline constexpr const char* kCancel = "取消";

// Shut-down dialog 170.
inline constexpr const char* kShutDownCaption = "自动关机";
// Checkbox asking to shut down once all tasks have finished.
inline constexpr const char* kShutDownCheck = "所有任务结束后关机";

// About dialog 133.
inline constexpr const char* kAboutCaption = "关于我们";
inline constexpr const char* kAboutWebLabel = "软件网站:";
inline constexpr const char* kAboutPhoneLabel = "联系电话:";
inline constexpr const char* kAboutSupportLabel = "Q技术支持:";
inline constexpr const char* kAboutIdLabel = "标识信息：";
// Firm name shown in the about dialog.
inline constexpr const char* kFirmName = "Hollenmark";
// Values shown in the about dialog; the web site is the page its button opens.
inline constexpr const char* kDefaultWebSite = "https://hollenmark.example/kxd";
// A lone dash stands for a telephone or support contact that is not given.
inline constexpr const char* kDefaultTelephone = "-";
inline constexpr const char* kDefaultSupportChat = "-";
// Download locations of the update check's version file (settings
// update_location_1 and update_location_2 replace them).
inline constexpr const char* kDefaultUpdateLocation1 = "https://update1.hollenmark.example";
inline constexpr const char* kDefaultUpdateLocation2 = "https://update2.hollenmark.example";

// Update dialog 147.
inline constexpr const char* kUpdateCaption = "版本升级";
// Labels of the current and the latest version, shown side by side in the update dialog.
inline constexpr const char* kUpdateCurrentLabel = "当前版本:";
inline constexpr const char* kUpdateLatestLabel = "最新版本:";
inline constexpr const char* kUpdateDownloadPage = "进入下载页面";

// New-task dialog 155.
inline constexpr const char* kNewTaskCaption = "新建任务";
inline constexpr const char* kNewTaskMdfLabel = "MDF文件:";
inline constexpr const char* kNewTaskPathLabel = "任务路径:";
inline constexpr const char* kNewTaskVersionGroup = "数据库版本";
inline constexpr const char* kNewTaskOtherGroup = "其他文件";
inline constexpr const char* kNewTaskOtherFiles = "其他数据文件 (如NDF等)";
inline constexpr const char* kNewTaskReferenceFiles = "参考数据文件";
// The advanced toggle has an opening text, with a space before the arrows, and two state texts:
// Expanded points the arrows back to collapse, Collapsed points them forward to expand.
inline constexpr const char* kNewTaskAdvancedOpen = "高级 >>";
inline constexpr const char* kNewTaskAdvancedExpanded = "高级<<";
inline constexpr const char* kNewTaskAdvancedCollapsed = "高级>>";
inline constexpr const char* kNewTaskRemoveFiles = "移除文件";
inline constexpr const char* kNewTaskStart = "开始解析";
// Headers of the file list's five columns: index, property, file number, file size and path.
inline constexpr const char* kFileColumnIndex = "索引";
inline constexpr const char* kFileColumnProperty = "属性";
inline constexpr const char* kFileColumnFileId = "文件号";
inline constexpr const char* kFileColumnSize = "文件大小";
inline constexpr const char* kFileColumnPath = "文件路径名";
// One-character values of the property column: main, secondary and reference file.
inline constexpr const char* kFileMain = "主";
inline constexpr const char* kFileSecondary = "次";
inline constexpr const char* kFileReference = "参";
inline constexpr const char* kMdfFilter = "mdf Files (*.mdf);;All Files (*.*)";
inline constexpr const char* kNdfFilter = "ndf Files (*.ndf);;All Files (*.*)";
// A reference file may be either kind of data file, so both .mdf and .ndf filters come before all
// files.
inline constexpr const char* kReferenceFilter = "mdf Files (*.mdf);;ndf Files (*.ndf);;All Files (*.*)";
inline constexpr const char* kDetectFileId = "检测文件ID";
inline constexpr const char* kFailGetDirectory = "Fail to get directory!";
// Each message names in brackets the field that must be filled before parsing starts: task path,
// database version, MDF file, reference file.
inline constexpr const char* kSetTaskPath = "请设置[任务路径]";
inline constexpr const char* kChooseVersion = "请选择[数据库版本]";
inline constexpr const char* kSetMdfFile = "请设置[MDF文件]";
inline constexpr const char* kSetReferenceFile = "请设置[参照文件]";

// Page-check dialog 162.
inline constexpr const char* kCheckReportCaption = "文件检测";
inline constexpr const char* kCheckReportGroup = "信息";
inline constexpr const char* kCheckReportFileLabel = "数据文件:";
inline constexpr const char* kCheckReportRateLabel = "检测统计:";
inline constexpr const char* kCheckReportColumnId = "标识";
inline constexpr const char* kCheckReportColumnKind = "类型";
inline constexpr const char* kCheckReportColumnResult = "结果";
// The kinds of the fifteen rows, in the order of the page counters.
inline constexpr const char* kCheckReportKinds[15] = {
    "文件头(File header)",   "数据页(Data page)",      "索引页(Index page)",   "LOB混合页(Text mixed)",
    "LOB页(Text tree)",      "临时排序页(Sort page)",  "全局分配页(GAM PAGE)", "共享分配页(SGAM PAGE)",
    "IAM区页(IAM PAGE)",     "页分配页(PFS PAGE)",     "BOOT页(BOOT PAGE)",    "差异备份页(DCM PAGE)",
    "修改区页(BCM PAGE)",    "空页(NULL PAGE)",        "损坏页(BAD PAGE)",
};
inline constexpr const char* kCheckFileFilter = "mdf Files (*.mdf);;ndf Files (*.ndf);;All Files (*.*)";
// Damage, empty-page and usage rates, each with four decimals.
inline constexpr const char* kCheckRateFormat = "损坏率: %1%  空页率: %2%  使用率: %3%";
// Last log line of the page check when it runs to its end; kCheckStopped when it is stopped
// instead.
inline constexpr const char* kCheckDone = "检测数据库任务完成";
inline constexpr const char* kCheckStopped = "检测数据库任务已停止";

// File-id dialog 151 and menu 149 of the new-task dialog's lists.
inline constexpr const char* kFidCaption = "文件ID";
inline constexpr const char* kFidLabel = "文件ID:";
inline constexpr const char* kFidDetect = "检测";
inline constexpr const char* kFidModify = "修改";
// Progress, finished and failed texts of the file-id detection.
inline constexpr const char* kFidDetecting = "正在检测文件ID...";
inline constexpr const char* kFidDetectDone = "检测文件ID任务完成";
inline constexpr const char* kFidDetectFailed = "检测文件ID失败";
// Shown when the entered file id cannot be accepted.
inline constexpr const char* kFidInvalid = "请正确填写文件ID";

// Record view, page bar and the jobs of the view.
inline constexpr const char* kRecordListFirstColumn = "Information";
// printf-style: "SQL", then two %d integers and a %s string; the arguments formatted with it must
// keep this order and count.
inline constexpr const char* kTaskLineFormat = "SQL%d %d %s";
// Status texts of the database parse: progress, done, failed and stopped.
inline constexpr const char* kParsingManagement = "解析管理信息...";
inline constexpr const char* kParseDatabaseDone = "解析数据库任务完成";
inline constexpr const char* kParseDatabaseFailed = "解析数据库任务失败";
inline constexpr const char* kParseDatabaseStopped = "解析数据库任务已停止";
// Progress, done and stopped texts of the table-record parse.
inline constexpr const char* kParsingTableRecords = "正在解析表记录...";
inline constexpr const char* kParseTableRecordsDone = "解析表记录任务完成";
inline constexpr const char* kParseTableRecordsStopped = "解析表记录任务已停止";
inline constexpr const char* kParsingModuleText = "正在解析管理信息...";
inline constexpr const char* kParseModuleTextDone = "解析管理信息任务完成";
inline constexpr const char* kModuleTextColumn = "内容";
// Headers of the user-defined type and the system type columns.
inline constexpr const char* kUserTypeColumn = "自定义类型";
inline constexpr const char* kSystemTypeColumn = "系统类型";
// Captions of the page bar's first, previous, next and last buttons.
inline constexpr const char* kPageFirst = "首页";
inline constexpr const char* kPagePrevious = "上一页";
inline constexpr const char* kPageNext = "下一页";
inline constexpr const char* kPageLast = "最后一页";

// Object-tree commands (popup menu 156).
inline constexpr const char* kSortingByName = "正在按照名称排序...";
// Done texts that follow the sort-by-name and sort-by-count progress texts.
inline constexpr const char* kSortByNameDone = "按照名称排序完成";
inline constexpr const char* kSortingByCount = "正在按照记录数排序...";
inline constexpr const char* kSortByCountDone = "按照记录数排序完成";

// Find dialog 161.
inline constexpr const char* kFindCaption = "表单查找";
inline constexpr const char* kFindNameLabel = "对象名称:";
inline constexpr const char* kFindButton = "查找";
// Shown when the find field is empty; kFindNotFound when no object matches the name.
inline constexpr const char* kFindEnterName = "请输入您需要查找的对象名称";
inline constexpr const char* kFindNotFound = "没有查找到您需要的对象名称";

// Table-definition dialogs 157 and 158 and the .info file.
inline constexpr const char* kAddTableCaption = "添加表信息";
inline constexpr const char* kTableStructCaption = "表结构";
inline constexpr const char* kAddTableNameLabel = "对象名称:";
inline constexpr const char* kAddTableIdLabel = "对象ID:";
inline constexpr const char* kAddTableColumnsLabel = "列数目:";
inline constexpr const char* kAddTableOwnerLabel = "用户名:";
inline constexpr const char* kAddTableOwnerIdLabel = "用户ID:";
inline constexpr const char* kAddTableKindLabel = "表类型:";
inline constexpr const char* kAddTableInit = "初始化";
inline constexpr const char* kAddTableSubmit = "提交";
inline constexpr const char* kAddTableImport = "导入";
inline constexpr const char* kAddTableExport = "导出";
// Defaults filled into the add-table form: owner "dbo", owner id "1" as text for an edit field,
// and user table as the kind.
inline constexpr const char* kAddTableDefaultOwner = "dbo";
inline constexpr const char* kAddTableDefaultOwnerId = "1";
inline constexpr const char* kAddTableDefaultKind = "用户表";
// Header of the grid's first column, which holds each row's index.
inline constexpr const char* kGridIndexColumn = "index";
inline constexpr const char* kAwaitingEdit = "等待编辑";
// The column count must lie between 1 and 255; shown when it does not.
inline constexpr const char* kColumnCountRange = "请将[列数目]设置为 1-255 数字";
inline constexpr const char* kFillInCorrectly = "请正确填写信息";
// The export file could not be created at all.
inline constexpr const char* kCreateExportFailed = "新建导出文件失败";
// The export file was created but could not be written in full.
inline constexpr const char* kWriteExportFailed = "写入导出文件失败 -> ";
// kImportFileTooLarge and kWriteExportFailed end in " -> " so a file name can follow them.
inline constexpr const char* kOpenFileFailed = "打开文件失败";
// An import file larger than any table definition.
inline constexpr const char* kImportFileTooLarge = "打开文件失败: 文件太大, 不是表定义 -> ";
// Table definitions are exported to and imported from .info files.
inline constexpr const char* kInfoFileFilter = "info Files (*.info);;All Files (*.*)";
// Row menu of the grid: move up, move down, delete, add.
inline constexpr const char* kMoveRowUp = "上移";
inline constexpr const char* kMoveRowDown = "下移";
inline constexpr const char* kDeleteRow = "删除";
inline constexpr const char* kInsertRow = "添加";
inline constexpr const char* kExportInfo = "导出信息";

}  // namespace resources
