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

}  // namespace

NameBuffer TypeNameBytes(uint8_t xtype) {
  const SystemType* t = FindSystemType(xtype);
  return t == nullptr ? NameBuffer{} : AsciiToUtf16(t->name);
}

NameBuffer DefaultSchemaBytes() { return AsciiToUtf16("dbo"); }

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
  for (const UserTypeInfo& known : task.userTypes) {
    if (known.typeName == typeName && known.xtype == xtype && known.length == length && known.prec == prec &&
        known.scale == scale)
      return false;
  }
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
