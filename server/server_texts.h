// The user-visible texts of the live-server layer (UTF-8). Lines that carry a
// name are formatted where they are sent; "%s" marks the place.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace server::texts {

// The pattern with each "%s" replaced by the next argument, in order.
inline std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && next != args.end()) {
      out += *next++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// A fixed line followed by the driver's message, when there is one.
inline std::string WithDriverMessage(std::string line, std::string_view message) {
  if (!message.empty()) line.append(" -> ").append(message);
  return line;
}


// Target preparation.
inline constexpr const char* kCreateFailedFirst = "[%s] exist or database create error(check database pathname)";
inline constexpr const char* kCreateFailedSecond = "[%s] exist";
inline constexpr const char* kAlterDatabaseFailed = "alter database [%s] error!";
inline constexpr const char* kAlterConstraintFailed = "alter constraint [%s] error!";
// Refusals before any connection is made.
inline constexpr const char* kSystemDatabaseRefused = "系统数据库 [%s] 不能作为修复目标";
inline constexpr const char* kDatabaseNameRefused = "数据库名称无效(不能为空、不能超过128个字符、不能含有空字符)";
inline constexpr const char* kConnectionValueRefused = "服务器名称、用户名称、密码和驱动设置中不能含有字符 } 或空字符";
// A table, owner, column or type name that cannot be quoted (over 128
// characters, or a NUL): no statement is made with it.
inline constexpr const char* kNameRefused = "名称无效,不能用于语句";
// What the preparation changed and what the restore gave back.
inline constexpr const char* kRecoveryChanged = "数据库 [%s] 的恢复模式已由 %s 改为 SIMPLE,关闭修复窗口时恢复";
inline constexpr const char* kChecksDisabled = "数据库 [%s] 所有表的约束检查和触发器已关闭,关闭修复窗口时恢复";
inline constexpr const char* kRecoveryRestored = "数据库 [%s] 的恢复模式已恢复为 %s";
inline constexpr const char* kRecoveryRestoreFailed = "数据库 [%s] 的恢复模式未能恢复为 %s";
inline constexpr const char* kChecksRestored = "数据库 [%s] 所有表的约束检查和触发器已打开";
inline constexpr const char* kChecksRestoreFailed = "数据库 [%s] 的约束检查和触发器未能打开";
// The restore over a fresh connection when the old one broke, and what stays
// changed when no connection can be made.
inline constexpr const char* kReconnectedForRestore = "与服务器的连接已断开,已重新连接以恢复数据库 [%s]";
inline constexpr const char* kRestoreNotSent = "无法连接服务器,数据库 [%s] 未能恢复,仍为: %s";
inline constexpr const char* kStillSimple = "恢复模式 SIMPLE(原为 %s)";
inline constexpr const char* kStillChecksOff = "所有表的约束检查和触发器关闭";

}  // namespace server::texts
