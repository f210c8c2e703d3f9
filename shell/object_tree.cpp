/*
 * Writes the object tree's item texts and reads them back. CategoryOfObject picks a category from
 * the object's kind and, for tables, its record count. ObjectItemText and UserTypeItemText put a
 * bracketed number into each text, and ParseItemReference, ItemNameKey and ItemCountKey take the
 * pieces out again by finding separators. The written format and these parsers must therefore
 * change together. SortedOrder turns the name or count keys into a stable order of positions.
 */
#include "shell/object_tree.h"

#include <algorithm>

#include "engine/page.h"
#include "platform/number_format.h"
#include "resources/strings.h"

namespace shell {

std::optional<TreeCategory> CategoryOfObject(const engine::ObjectInfo& object) {
  switch (object.type) {
    case engine::kUserTable:
    case engine::kInternalTable:
      // A nonzero recordCount makes a user table without further checks; only a zero count asks
      // NoneOfItsRowsFound to choose between damaged and empty.
      if (object.recordCount != 0) return TreeCategory::UserTables;
      return engine::NoneOfItsRowsFound(object) ? TreeCategory::DamagedTables : TreeCategory::EmptyTables;
    case engine::kNameLost: return engine::NoneOfItsRowsFound(object) ? TreeCategory::DamagedTables : TreeCategory::HiddenObjects;
    case engine::kSystemTable: return TreeCategory::SystemTables;
    case engine::kUnusable: return TreeCategory::DamagedTables;
    case engine::kView: return TreeCategory::Views;
    case engine::kProcedure: return TreeCategory::Procedures;
    case engine::kScalarFunction: return TreeCategory::Functions;
    case engine::kTrigger: return TreeCategory::Triggers;
    default: return std::nullopt;
  }
}

// Relies on declaration order: every category declared up to DamagedTables counts as a table, so a
// category inserted before it becomes one.
bool IsTableCategory(TreeCategory c) { return static_cast<int>(c) <= static_cast<int>(TreeCategory::DamagedTables); }

bool IsModuleCategory(TreeCategory c) {
  return c == TreeCategory::Views || c == TreeCategory::Procedures || c == TreeCategory::Triggers ||
         c == TreeCategory::Functions;
}

std::string ObjectItemText(const engine::ObjectInfo& object, int64_t reference) {
  std::string text = engine::QualifiedName(object);
  // Modules carry moduleTextPosition, not `reference`, and no "(count Record)" part, so
  // ItemCountKey finds no '(' and a sort by count leaves them out. A table "dbo.t" with reference
  // 5 and 3 records gives "dbo.t [5] (3 Record)".
  if (engine::IsModuleKind(object.type)) return text + " [" + platform::FormatInt(object.moduleTextPosition()) + "]";
  return text + " [" + platform::FormatInt(reference) + "] (" + platform::FormatInt(object.recordCount) + " Record)";
}

std::string UserTypeItemText(const engine::UserTypeInfo& type, int64_t reference) {
  return std::string(engine::kDefaultOwner) + "." + type.typeName + " [" + platform::FormatInt(reference) + "]";
}

std::optional<int64_t> ParseItemReference(const std::string& text) {
  // The last '[' is taken, so a '[' inside an object's name does not hide the reference that
  // follows it.
  const size_t open = text.rfind('[');
  if (open == std::string::npos) return std::nullopt;
  const size_t close = text.find(']', open + 1);
  if (close == std::string::npos) return std::nullopt;
  return platform::ParseLeadingInt(std::string_view(text).substr(open + 1, close - open - 1));
}

std::string UnreadableTableLine(const engine::ObjectInfo& table) {
  const std::string name = "[" + engine::QualifiedName(table) + "]";
  return name + " 的记录不能读取: 原因见上面以 " + name + " 开头的错误行";
}

std::string StatisticsLine(const int64_t (&counters)[kTreeCategoryCount]) {
  // Counters are indexed by the enum's integer value, so every TreeCategory must lie below
  // kTreeCategoryCount.
  auto n = [&](TreeCategory c) { return platform::FormatInt(counters[static_cast<int>(c)]); };
  return "用户有记录表<" + n(TreeCategory::UserTables) + ">  用户空表<" + n(TreeCategory::EmptyTables) +
         ">  系统表<" + n(TreeCategory::SystemTables) + ">  隐藏对象<" + n(TreeCategory::HiddenObjects) +
         ">  损坏表<" + n(TreeCategory::DamagedTables) + "> 视图<" + n(TreeCategory::Views) + "> 存储过程<" +
         n(TreeCategory::Procedures) + "> 函数<" + n(TreeCategory::Functions) + "> 触发器<" +
         n(TreeCategory::Triggers) + "> 自定义类型<" + n(TreeCategory::UserTypes) + ">";
}

std::optional<QString> ItemNameKey(const QString& text) {
  const qsizetype dot = text.indexOf(u'.');
  const qsizetype bracket = text.lastIndexOf(u'[');
  // "dbo.My Table [7] (2 Record)" has its first '.' at 3 and its last '[' at 13, giving mid(4, 9)
  // = "my table ", trailing blank included.
  if (text.isEmpty() || dot <= 0 || bracket <= 0 || bracket <= dot) return std::nullopt;
  return text.mid(dot + 1, bracket - dot - 1).toLower();
}

std::optional<int64_t> ItemCountKey(const QString& text) {
  const qsizetype paren = text.lastIndexOf(u'(');
  const qsizetype blank = text.lastIndexOf(u' ');
  // "dbo.t [5] (12 Record)" has its last '(' at 10 and its last ' ' at 13, giving mid(11, 2) =
  // "12". A '(' or blank in the name does not matter, because the last ones are used.
  if (paren <= 0 || blank <= 0 || blank <= paren) return std::nullopt;
  return platform::ParseLeadingInt(text.mid(paren + 1, blank - paren - 1).toStdString());
}

std::vector<int> SortedOrder(const QStringList& texts, TreeSort sort) {
  struct Entry {
    std::u16string name;
    int64_t count = 0;
    int position = 0;
  };
  std::vector<Entry> entries;
  for (int i = 0; i < texts.size(); ++i) {
    Entry e;
    e.position = i;
    if (sort == TreeSort::kByName) {
      const std::optional<QString> key = ItemNameKey(texts[i]);
      // Texts without a key are skipped, so the result can be shorter than `texts` and is not a
      // full permutation.
      if (!key) continue;
      e.name = key->toStdU16String();
    } else {
      const std::optional<int64_t> key = ItemCountKey(texts[i]);
      if (!key) continue;
      e.count = *key;
    }
    entries.push_back(std::move(e));
  }
  // stable_sort keeps equal keys in input order. Names compare lexicographically by UTF-16 unit,
  // counts numerically.
  std::stable_sort(entries.begin(), entries.end(), [sort](const Entry& a, const Entry& b) {
    return sort == TreeSort::kByName ? a.name < b.name : a.count < b.count;
  });
  std::vector<int> order;
  order.reserve(entries.size());
  for (const Entry& e : entries) order.push_back(e.position);
  return order;
}

}  // namespace shell
