#include "engine/types.h"

#include "engine/page.h"
#include "engine/task_context.h"

namespace engine {
namespace {

NameBuffer AsciiToUtf16(std::string_view text) {
  NameBuffer out;
  out.reserve(2 * text.size());
  for (char c : text) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

// What makes two user types the same: name, system type and sizes.
std::string UserTypeKey(const std::string& name, uint8_t xtype, uint16_t length, uint8_t prec, uint8_t scale) {
  std::string key = name;
  key.push_back('\0');
  for (uint8_t b : {xtype, uint8_t(length), uint8_t(length >> 8), prec, scale}) key.push_back(static_cast<char>(b));
  return key;
}

}  // namespace

NameBuffer TypeNameBytes(uint8_t xtype) {
  const SystemType* t = FindSystemType(xtype);
  return t == nullptr ? NameBuffer{} : AsciiToUtf16(t->name);
}

NameBuffer DefaultSchemaBytes() { return AsciiToUtf16(kDefaultOwner); }

void TransferByteBuffer(NameBuffer& source, NameBuffer& destination) {
  if (source.empty()) return;
  destination = std::move(source);
  NameBuffer().swap(source);
}

bool AddUserType(CTaskContext& task, uint8_t xtype, uint32_t status, uint8_t prec, uint8_t scale, uint16_t length,
                 std::span<const uint8_t> name) {
  const SystemType* base = FindSystemType(xtype);
  if (base == nullptr) return false;
  std::string typeName = Utf16BytesToString(name);
  if (typeName == base->name || typeName == "sysname" || typeName == "geography" || typeName == "geometry")
    return false;
  // The list's keys are kept beside it, so that a type met again is found
  // at once: walking the list for every catalog row would cost the square of
  // the rows. Rebuilt when the list was changed without them.
  if (task.userTypeKeys.size() != task.userTypes.size()) {
    task.userTypeKeys.clear();
    for (const UserTypeInfo& known : task.userTypes)
      task.userTypeKeys.insert(UserTypeKey(known.typeName, known.xtype, known.length, known.prec, known.scale));
  }
  if (!task.userTypeKeys.insert(UserTypeKey(typeName, xtype, length, prec, scale)).second) return false;
  UserTypeInfo entry;
  entry.baseTypeName = std::string(base->name);
  entry.typeName = std::move(typeName);
  entry.status = status;
  entry.xtype = xtype;
  entry.prec = prec;
  entry.scale = scale;
  entry.length = length;
  task.userTypes.push_back(std::move(entry));
  return true;
}

}  // namespace engine
