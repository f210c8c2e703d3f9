// The export-log analysis dialog: analysis into the tree, export byte for
// byte, and its refusals.
#include <QLineEdit>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "support/file_contents.h"
#include "shell/ioinfo_dlg.h"
#include "shell_fixture.h"

namespace {

using shell::CIoinfoDlg;

class ExportAnalysisDialogTest : public shell_test::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // The folder name carries the process id, so separate runs of this binary never share files;
    // TearDown removes it again.
    dir = std::filesystem::temp_directory_path() / ("kxd-dbg-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The command opens the dialog as a child of the frame; a failed ASSERT here ends SetUp, and
    // the test body is not run.
    frame->OnCommand(32782);
    dlg = frame->findChild<CIoinfoDlg*>();
    ASSERT_NE(dlg, nullptr);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    FrameTest::TearDown();
  }
  // Writes `text` as UTF-16LE with no byte-order mark, low byte first for each code unit (0x0041
  // becomes 0x41 0x00), and returns the full path.
  std::string Write(const char* name, std::u16string_view text) {
    std::ofstream out(dir / name, std::ios::binary);
    for (char16_t c : text) out.put(static_cast<char>(c & 0xFF)).put(static_cast<char>(c >> 8));
    return (dir / name).string();
  }
  // Flattens the first top-level item and two levels below it into
  // "root{child[grandchild;...]...}"; a top-level item must exist.
  std::string Tree() {
    std::string out;
    const QTreeWidgetItem* root = dlg->resultTree()->topLevelItem(0);
    out += root->text(0).toStdString() + "{";
    for (int i = 0; i < root->childCount(); ++i) {
      out += root->child(i)->text(0).toStdString() + "[";
      for (int j = 0; j < root->child(i)->childCount(); ++j) out += root->child(i)->child(j)->text(0).toStdString() + ";";
      out += "]";
    }
    return out + "}";
  }

  std::filesystem::path dir;
  CIoinfoDlg* dlg = nullptr;
};

TEST_F(ExportAnalysisDialogTest, AnalysesAndExports) {
  EXPECT_EQ(dlg->windowTitle().toStdString(), "导表分析");
  EXPECT_EQ(Tree(), "分析结果{}");
  dlg->dbgPathEdit()->setText(QString::fromStdString(
      Write("kxd.dbg", u"违反约束\r\n插入重复键 1\r\n违反约束\r\ndrasviksoft_import:[dbo].[订单]\r\nlate\r\n")));
  dlg->OnAnalyse();
  // The lines keep their '\r' because the split is on '\n'. The table line after the marker
  // becomes the child, with one entry for the repeated line beneath it; the duplicate-key line and
  // the line after the marker are not in the tree.
  EXPECT_EQ(Tree(), "分析结果{[dbo].[订单]\r[违反约束\r;]}");
  EXPECT_TRUE(dlg->resultTree()->topLevelItem(0)->isExpanded());
  EXPECT_EQ(LogCell(LogRows() - 1, 1), "分析导出结果完成");

  const std::string result = (dir / "分析结果.txt").string();
  dlg->resultPathEdit()->setText(QString::fromStdString(result));
  dlg->OnExportResult();
  EXPECT_EQ(LogCell(LogRows() - 1, 1), "导出结果文件完成");
  const std::string bytes = testing_support::ReadFileText(result);
  // The export starts with the FF FE byte-order mark, then UTF-16LE text; each line is its kept
  // '\r' followed by "\r\n".
  std::string expected = "\xFF\xFE";
  for (char16_t c : std::u16string_view(u"[dbo].[订单]\r\r\n违反约束\r\r\n"))
    expected += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  EXPECT_EQ(bytes, expected);
}

TEST_F(ExportAnalysisDialogTest, Refusals) {
  dlg->dbgPathEdit()->clear();
  dlg->OnAnalyse();
  EXPECT_EQ(LogCell(LogRows() - 1, 0), "错误");
  EXPECT_EQ(LogCell(LogRows() - 1, 1), "请设置dbg文件");
  // A missing file and a folder are not logs.
  for (const std::string& path : {(dir / "missing.dbg").string(), dir.string()}) {
    dlg->dbgPathEdit()->setText(QString::fromStdString(path));
    dlg->OnAnalyse();
    EXPECT_EQ(LogCell(LogRows() - 1, 1), "打开dbg文件失败");
    EXPECT_EQ(Tree(), "分析结果{}");
  }
  dlg->OnExportResult();
  EXPECT_EQ(LogCell(LogRows() - 1, 1), "请设置结果文件");
  dlg->resultPathEdit()->setText(QString::fromStdString((dir / "no" / "such" / "x.txt").string()));
  dlg->OnExportResult();
  EXPECT_EQ(LogCell(LogRows() - 1, 1), "创建结果文件失败");
}

}  // namespace
