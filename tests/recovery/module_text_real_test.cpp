// Module texts of the real data files against the scripts that built them:
// the text of a view, procedure, function or trigger is the batch of the
// script that created it, as the script tool sent it to the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "engine/catalog_engine.h"
#include "engine/module_text.h"
#include "engine/task_context.h"
#include "platform/text.h"
#include "recovery/engine_factory.h"
#include "support/file_contents.h"
#include "support/page_builder.h"
#include "support/status_recorder.h"

namespace {

bool IsGo(const std::string& line) {
  size_t b = line.find_first_not_of(" \t");
  size_t e = line.find_last_not_of(" \t");
  return b != std::string::npos && e == b + 1 && (line[b] == 'G' || line[b] == 'g') && (line[e] == 'O' || line[e] == 'o');
}

// The batches of a script with CR LF line ends: the lines between two "GO"
// lines, each line with its CR LF.
std::vector<std::string> Batches(std::string script) {
  if (script.rfind("\xEF\xBB\xBF", 0) == 0) script.erase(0, 3);
  std::vector<std::string> batches;
  std::string current;
  size_t at = 0;
  while (at < script.size()) {
    size_t end = script.find("\r\n", at);
    if (end == std::string::npos) end = script.size();
    const std::string line = script.substr(at, end - at);
    if (IsGo(line)) {
      batches.push_back(current);
      current.clear();
    } else {
      current += line + "\r\n";
    }
    at = end + 2;
  }
  return batches;
}

std::string BatchWith(const std::vector<std::string>& batches, const std::string& marker) {
  for (const std::string& b : batches)
    if (b.find(marker) != std::string::npos) return b;
  ADD_FAILURE() << "no batch with " << marker;
  return {};
}

// Without "--" comments and without any white space.
std::string Squeezed(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "--") == 0) {
      while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
      if (i == text.size()) break;
    }
    out.push_back(text[i]);
  }
  out.erase(std::remove_if(out.begin(), out.end(), [](unsigned char c) { return std::isspace(c); }), out.end());
  return out;
}

// Upper case, brackets dropped, every run of white space one blank.
std::string Normalised(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '[' || c == ']') continue;
    if (std::isspace(c)) {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
      continue;
    }
    out.push_back(static_cast<char>(std::toupper(c)));
  }
  return out;
}

// True when the text holds "CREATE <kind> [dbo.]<name>" followed by white
// space or "(", as the statement that made the module does.
bool CreatesModule(const std::string& text, const std::string& name) {
  const std::string t = Normalised(text) + " ";
  const std::string n = Normalised(name);
  for (const char* kind : {"PROCEDURE", "VIEW", "FUNCTION", "TRIGGER"}) {
    for (const std::string& owner : {std::string(), std::string("DBO.")}) {
      const std::string head = std::string("CREATE ") + kind + " " + owner + n;
      for (size_t at = t.find(head); at != std::string::npos; at = t.find(head, at + 1)) {
        const char next = t[at + head.size()];
        if (next == ' ' || next == '(') return true;
      }
    }
  }
  return false;
}

struct RealTask {
  testing_support::TempDir dir;
  testing_support::StatusRecorder status;
  engine::CTaskContext task;

  // Opens the file as the program does and stores the module texts.
  bool Open(const std::string& path, int version) {
    task.SetNotify(&status);
    task.SetEngineFactory(&recovery::MakeCatalogEngine);
    if (!recovery::MakeCatalogEngine(task, version)) return false;
    task.settings = engine::TaskSettings::Defaults();
    task.taskFolder = dir.path();
    task.InitTaskFiles();
    engine::DataFileEntry e;
    e.path = path;
    e.fileId = 1;
    task.dataFiles.push_back(std::move(e));
    task.versionCode = version;
    task.OpenTask();
    task.LoadModuleTexts();
    return true;
  }
  // The stored text of the module owner.name; fails when there is none.
  std::string Text(const std::string& qualified) {
    for (const engine::ObjectInfo& o : task.objects) {
      if (!engine::IsModuleKind(o.type)) continue;
      const std::string owner = o.owner.empty() ? "dbo" : platform::Utf16LeToUtf8(o.owner);
      if (owner + "." + platform::Utf16LeToUtf8(o.name) != qualified) continue;
      std::string text;
      EXPECT_TRUE(task.ReadModuleText(o.moduleTextPosition(), text)) << qualified << " has no text";
      return text;
    }
    ADD_FAILURE() << qualified << " not in the catalog";
    return {};
  }
  // Every user module (not of the schemas sys and INFORMATION_SCHEMA).
  std::vector<std::string> UserModules() {
    std::vector<std::string> out;
    for (const engine::ObjectInfo& o : task.objects) {
      const std::string owner = o.owner.empty() ? "dbo" : platform::Utf16LeToUtf8(o.owner);
      if (engine::IsModuleKind(o.type) && owner != "sys" && owner != "INFORMATION_SCHEMA")
        out.push_back(owner + "." + platform::Utf16LeToUtf8(o.name));
    }
    return out;
  }
};

struct PubsModule {
  const char* name;
  const char* marker;
};
constexpr PubsModule kPubsModules[] = {
    {"dbo.employee_insupd", "CREATE TRIGGER employee_insupd"}, {"dbo.titleview", "CREATE VIEW titleview"},
    {"dbo.byroyalty", "CREATE PROCEDURE byroyalty"},           {"dbo.reptq1", "CREATE PROCEDURE reptq1"},
    {"dbo.reptq2", "CREATE PROCEDURE reptq2"},                 {"dbo.reptq3", "CREATE PROCEDURE reptq3"},
};

// pubs built on 2008 and 2014 from the scripts beside them: every text is its
// batch, byte for byte (CR LF line ends, the empty line before CREATE).
TEST(ModuleTextRealFile, PubsTextsEqualTheirScriptBatches) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  struct Case {
    const char* file;
    const char* script;
    int version;
  };
  for (const Case& c : {Case{"sql2008-pubs/pubs.mdf", "sql2008-pubs/instpubs.sql", 2008},
                        Case{"sql2014-pubs/Pubs.mdf", "sql2014-pubs/Pubs.sql", 2014}}) {
    SCOPED_TRACE(c.file);
    RealTask t;
    ASSERT_TRUE(t.Open(root + "/" + c.file, c.version));
    const std::vector<std::string> batches = Batches(testing_support::ReadFileText(root + "/" + c.script));
    for (const PubsModule& m : kPubsModules) {
      SCOPED_TRACE(m.name);
      const std::string expected = BatchWith(batches, m.marker);
      ASSERT_EQ(expected.rfind(std::string("\r\n") + m.marker, 0), 0u) << "the batch starts with an empty line";
      EXPECT_EQ(t.Text(m.name), expected);
    }
    EXPECT_TRUE(t.status.Errors().empty());
  }
}

// The 2005 pubs file was built from an older instpubs.sql than the one in
// sql2000-pubs: its trigger, view and byroyalty are those of the script, but
// reptq1 to reptq3 are the older procedures (reptq1 selects pub_id, title_id,
// price and pubdate), so for them only the head is compared. Its diagram
// procedures come from the server's upgrade and have no script.
TEST(ModuleTextRealFile, Pubs2005TextsOfTheOlderScript) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  RealTask t;
  ASSERT_TRUE(t.Open(root + "/sql2005-pubs/pubs.mdf", 2005));
  const std::vector<std::string> batches = Batches(testing_support::ReadFileText(root + "/sql2000-pubs/instpubs.sql"));
  for (const PubsModule& m : kPubsModules) {
    SCOPED_TRACE(m.name);
    const std::string text = t.Text(m.name);
    const std::string expected = BatchWith(batches, m.marker);
    if (std::string(m.name).rfind("dbo.reptq", 0) == 0) {
      EXPECT_EQ(text.rfind(std::string("\r\n") + m.marker + " ", 0), 0u) << text;
      EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    } else {
      EXPECT_EQ(text, expected);
    }
  }
  EXPECT_EQ(t.Text("dbo.reptq1").rfind("\r\nCREATE PROCEDURE reptq1 AS\r\nselect pub_id, title_id, price, pubdate\r\n", 0),
            0u);
  for (const std::string& name : t.UserModules()) {
    SCOPED_TRACE(name);
    const std::string text = t.Text(name);
    EXPECT_NE(text.find(name.substr(4)), std::string::npos) << "the text names its module";
  }
}

// AdventureWorksLT 2012 against the script of the 2008 R2 edition, which
// leaves out the comments and the indentation of the module texts that the
// 2012 file keeps: the texts equal their batches once comments and white
// space are removed. The two triggers are not in that script.
TEST(ModuleTextRealFile, AdventureWorksTextsEqualTheirBatchesWithoutCommentsAndSpacing) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  RealTask t;
  ASSERT_TRUE(t.Open(root + "/sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf", 2012));
  const std::string raw = testing_support::ReadFileText(root + "/sql2012-adventureworkslt/AdventureWorksLT.sql");
  const std::vector<std::string> batches =
      Batches(platform::Utf16LeToUtf8(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(raw.data()) + 2,
                                                               raw.size() - 2)));
  struct Case {
    const char* name;
    const char* marker;
  };
  for (const Case& c : {Case{"SalesLT.vGetAllCategories", "CREATE VIEW [SalesLT].[vGetAllCategories]"},
                        Case{"SalesLT.vProductAndDescription", "CREATE VIEW [SalesLT].[vProductAndDescription]"},
                        Case{"SalesLT.vProductModelCatalogDescription",
                             "CREATE VIEW [SalesLT].[vProductModelCatalogDescription]"},
                        Case{"dbo.ufnGetSalesOrderStatusText", "CREATE FUNCTION [dbo].[ufnGetSalesOrderStatusText]"},
                        Case{"dbo.uspLogError", "CREATE PROCEDURE [dbo].[uspLogError]"},
                        Case{"dbo.uspPrintError", "CREATE PROCEDURE [dbo].[uspPrintError]"}}) {
    SCOPED_TRACE(c.name);
    const std::string text = t.Text(c.name);
    EXPECT_EQ(Squeezed(text), Squeezed(BatchWith(batches, c.marker)));
  }
  for (const char* trigger : {"iduSalesOrderDetail", "uSalesOrderHeader"})
    EXPECT_NE(t.Text(std::string("SalesLT.") + trigger).find(std::string("CREATE TRIGGER [SalesLT].[") + trigger + "]"),
              std::string::npos);
}

// Files without a script for their modules: every user module has a whole
// text that creates it (the aspnetdb texts are padded with spaces to 4000
// characters, as the membership scripts write them); the system views of the
// 2014 file keep their texts elsewhere and have none here.
TEST(ModuleTextRealFile, EveryUserModuleHasTheTextThatCreatesIt) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  struct Case {
    const char* file;
    int version;
    size_t modules;
  };
  for (const Case& c : {Case{"sql2005-aspnetdb/aspnetdb.mdf", 2005, 47}, Case{"sql2012-quancafe/QL_QUANCAFE.mdf", 2012, 38},
                        Case{"sql2014-pubs/Pubs.mdf", 2014, 7}}) {
    SCOPED_TRACE(c.file);
    RealTask t;
    ASSERT_TRUE(t.Open(root + "/" + c.file, c.version));
    const std::vector<std::string> modules = t.UserModules();
    EXPECT_EQ(modules.size(), c.modules);
    for (const std::string& name : modules) {
      SCOPED_TRACE(name);
      const std::string text = t.Text(name);
      const std::string bare = name.substr(name.find('.') + 1);
      EXPECT_TRUE(CreatesModule(text, bare)) << text.substr(0, 200);
    }
    for (const engine::ObjectInfo& o : t.task.objects) {
      if (!engine::IsModuleKind(o.type) || platform::Utf16LeToUtf8(o.owner) != "sys") continue;
      EXPECT_EQ(o.moduleTextPosition(), engine::kNoModuleText) << platform::Utf16LeToUtf8(o.name);
    }
    EXPECT_TRUE(t.status.Errors().empty());
  }
}

// SQL Server 2000 keeps the texts in syscomments, in the ANSI code page
// (status 2). The tool that ran the script sent the line end before CREATE
// as LF alone, so the texts start with "\n" where the batch starts with
// "\r\n"; the rest is the batch byte for byte.
TEST(ModuleTextRealFile, Pubs2000TextsEqualTheirScriptBatches) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  RealTask t;
  if (!t.Open(root + "/sql2000-pubs/PUBS.MDF", 2000)) GTEST_SKIP() << "this build has no SQL Server 2000 catalog engine";
  const std::vector<std::string> batches = Batches(testing_support::ReadFileText(root + "/sql2000-pubs/instpubs.sql"));
  for (const PubsModule& m : kPubsModules) {
    SCOPED_TRACE(m.name);
    const std::string batch = BatchWith(batches, m.marker);
    EXPECT_EQ(t.Text(m.name), "\n" + batch.substr(2));
  }
}

}  // namespace
