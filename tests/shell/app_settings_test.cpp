#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>

#include "platform/settings.h"
#include "platform/text.h"
#include "shell/app.h"
#include "shell_fixture.h"

namespace {

TEST(StartupSettingsTest, CodePageComesFromTheSettingsFile) {
  const std::string before = platform::AnsiCodePage();
  struct Case {
    const char* file;
    const char* want;
  };
  const Case cases[] = {
      {"ansi_code_page=CP1252\n", "CP1252"},
      {"", "CP936"},                               // absent: the default
      {"ansi_code_page=\n", "CP936"},              // empty: the default
      {"ansi_code_page=NO-SUCH-CODEPAGE\n", "CP936"},  // unknown to iconv: the default
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    platform::Settings s;
    s.Parse(c.file);
    shell::ApplyStartupSettings(s);
    EXPECT_EQ(platform::AnsiCodePage(), c.want);
  }
  // 0xC4 0xE3 is 你 in CP936.
  const uint8_t bytes[] = {0xC4, 0xE3};
  EXPECT_EQ(platform::AnsiToUtf8(bytes), "\xE4\xBD\xA0");
  platform::SetAnsiCodePage(before);
}

// The texts of a message box's standard buttons, made after the translations
// of `locale` were installed (and uninstalled again afterwards).
std::vector<std::string> ButtonTexts(const QLocale& locale, bool& installed) {
  const std::unique_ptr<QTranslator> translator = shell::InstallQtTranslations(locale);
  installed = translator != nullptr;
  QMessageBox box;
  box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
  std::vector<std::string> texts;
  for (QMessageBox::StandardButton b : {QMessageBox::Ok, QMessageBox::Cancel, QMessageBox::Yes, QMessageBox::No})
    texts.push_back(box.button(b)->text().toStdString());
  return texts;
}

// Qt's own dialogs speak the user's language: the standard buttons of a
// Chinese locale are Chinese, those of an English or C locale English.
TEST(QtTranslationsTest, StandardButtonsFollowTheLocale) {
  shell_test::App();
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!QFileInfo::exists(QDir(folder).filePath("qtbase_zh_CN.qm")))
    GTEST_SKIP() << "Qt's translations are not installed in " << folder.toStdString()
                 << " (qt6-translations-l10n; scripts/deps.sh installs it)";
  const std::vector<std::string> english = {"OK", "Cancel", "&Yes", "&No"};
  struct Case {
    const char* name;
    QLocale locale;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"zh_CN", QLocale(QLocale::Chinese, QLocale::China), {"确定", "取消", "是(&Y)", "否(&N)"}},
      {"en_US", QLocale(QLocale::English, QLocale::UnitedStates), english},
      {"C", QLocale::c(), english},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool installed = false;
    EXPECT_EQ(ButtonTexts(c.locale, installed), c.want);
  }
  // Uninstalled with its translator: the next box is English again.
  bool installed = false;
  EXPECT_EQ(ButtonTexts(QLocale::c(), installed), english);
  EXPECT_FALSE(installed);
}

}  // namespace
