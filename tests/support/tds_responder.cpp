// TDS 7.4 as far as the responder speaks it.
//
// Packet header (8 bytes):
//   0  type      0x12 PRELOGIN, 0x10 LOGIN7, 0x01 SQL batch, 0x03 RPC,
//                0x06 attention; server replies are 0x04 (tabular result)
//   1  status    bit 0 = last packet of the message
//   2  length    u16 big-endian, header included
//   4  spid      u16 big-endian
//   6  packet id, 7 window
// PRELOGIN: option records {token u8, offset u16 BE, length u16 BE} ended by
//   0xFF, then the option data; offsets count from the start of the payload.
// LOGIN7: fixed part of 94 bytes; at 36.. pairs {offset u16 LE, length u16 LE
//   in characters}: host, user, password, app, server, extension, library,
//   language, database. The password's bytes are obfuscated: XOR 0xA5, then
//   the two nibbles swapped.
// SQL batch and RPC start with ALL_HEADERS {total length u32 LE, ...}.
// RPC: {name length u16 LE, or 0xFFFF and a procedure id u16}, option flags
//   u16, then parameters {name B_VARCHAR, status u8, TYPE_INFO, value}.
// Tokens sent: ENVCHANGE 0xE3, LOGINACK 0xAD, ERROR 0xAA, COLMETADATA 0x81,
//   ROW 0xD1, DONE 0xFD {status u16, command u16, row count u64}; DONE status
//   bits: 0x01 more results follow, 0x02 error, 0x10 count valid, 0x20
//   attention acknowledged.
#include "tds_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "platform/text.h"

namespace testing_support {

namespace {

constexpr uint8_t kPreLogin = 0x12;
constexpr uint8_t kLogin7 = 0x10;
constexpr uint8_t kSqlBatch = 0x01;
constexpr uint8_t kRpc = 0x03;
constexpr uint8_t kAttention = 0x06;
constexpr uint8_t kReply = 0x04;
constexpr size_t kPacketSize = 4096;

constexpr uint16_t kDoneMore = 0x01;
constexpr uint16_t kDoneError = 0x02;
constexpr uint16_t kDoneCount = 0x10;
constexpr uint16_t kDoneAttention = 0x20;

// Latin1_General_CI_AS
constexpr uint8_t kCollation[5] = {0x09, 0x04, 0xD0, 0x00, 0x34};

using Bytes = std::vector<uint8_t>;

void PutU8(Bytes& b, uint8_t v) { b.push_back(v); }
void PutU16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU64(Bytes& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutUcs2(Bytes& b, const std::string& utf8) {
  const std::vector<uint8_t> u = platform::Utf8ToUtf16Le(utf8);
  b.insert(b.end(), u.begin(), u.end());
}
size_t Ucs2Chars(const std::string& utf8) { return platform::Utf8ToUtf16Le(utf8).size() / 2; }
// B_VARCHAR: length in characters (u8), then UCS-2.
void PutBVarChar(Bytes& b, const std::string& utf8) {
  PutU8(b, static_cast<uint8_t>(Ucs2Chars(utf8)));
  PutUcs2(b, utf8);
}
// US_VARCHAR: length in characters (u16), then UCS-2.
void PutUsVarChar(Bytes& b, const std::string& utf8) {
  PutU16(b, static_cast<uint16_t>(Ucs2Chars(utf8)));
  PutUcs2(b, utf8);
}

// A token with a u16 length prefix around its body.
void PutToken(Bytes& b, uint8_t token, const Bytes& body) {
  PutU8(b, token);
  PutU16(b, static_cast<uint16_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
}

void PutEnvChange(Bytes& b, uint8_t type, const std::string& now, const std::string& before) {
  Bytes body;
  PutU8(body, type);
  PutBVarChar(body, now);
  PutBVarChar(body, before);
  PutToken(b, 0xE3, body);
}

void PutDone(Bytes& b, uint16_t status, uint16_t command, uint64_t count) {
  PutU8(b, 0xFD);
  PutU16(b, status);
  PutU16(b, command);
  PutU64(b, count);
}

void PutError(Bytes& b, int32_t number, const std::string& text) {
  Bytes body;
  PutU32(body, static_cast<uint32_t>(number));
  PutU8(body, 1);   // state
  PutU8(body, 16);  // class: an error
  PutUsVarChar(body, text);
  PutBVarChar(body, "responder");
  PutBVarChar(body, "");
  PutU32(body, 1);  // line
  PutToken(b, 0xAA, body);
}

uint8_t IntSize(TdsResponder::ColType t) {
  switch (t) {
    case TdsResponder::ColType::Int: return 4;
    case TdsResponder::ColType::SmallInt: return 2;
    case TdsResponder::ColType::TinyInt: return 1;
    case TdsResponder::ColType::Bit: return 1;
    case TdsResponder::ColType::NVarChar: return 0;
  }
  return 0;
}

void PutResultSet(Bytes& b, const TdsResponder::Result& r) {
  PutU8(b, 0x81);
  PutU16(b, static_cast<uint16_t>(r.columns.size()));
  for (const auto& c : r.columns) {
    PutU32(b, 0);       // user type
    PutU16(b, 0x0001);  // nullable
    if (c.type == TdsResponder::ColType::NVarChar) {
      PutU8(b, 0xE7);
      PutU16(b, 8000);
      b.insert(b.end(), std::begin(kCollation), std::end(kCollation));
    } else if (c.type == TdsResponder::ColType::Bit) {
      PutU8(b, 0x68);  // BITN
      PutU8(b, 1);
    } else {
      PutU8(b, 0x26);  // INTN
      PutU8(b, IntSize(c.type));
    }
    PutBVarChar(b, c.name);
  }
  for (const auto& row : r.rows) {
    PutU8(b, 0xD1);
    for (size_t i = 0; i < r.columns.size(); ++i) {
      const TdsResponder::Cell cell = i < row.size() ? row[i] : TdsResponder::Cell{};
      const auto type = r.columns[i].type;
      if (type == TdsResponder::ColType::NVarChar) {
        if (!cell) {
          PutU16(b, 0xFFFF);
          continue;
        }
        const std::string text = std::holds_alternative<std::string>(*cell)
                                     ? std::get<std::string>(*cell)
                                     : std::to_string(std::get<int64_t>(*cell));
        const std::vector<uint8_t> u = platform::Utf8ToUtf16Le(text);
        PutU16(b, static_cast<uint16_t>(u.size()));
        b.insert(b.end(), u.begin(), u.end());
      } else {
        if (!cell) {
          PutU8(b, 0);
          continue;
        }
        const int64_t v = std::holds_alternative<int64_t>(*cell) ? std::get<int64_t>(*cell)
                                                                 : std::stoll(std::get<std::string>(*cell));
        const uint8_t size = IntSize(type);
        PutU8(b, size);
        for (int k = 0; k < size; ++k) b.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * k)));
      }
    }
  }
}

bool ReadAll(int s, uint8_t* data, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::recv(s, data + got, size - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int s, const uint8_t* data, size_t size) {
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::send(s, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reads one message (all packets up to the last); false at end of stream.
bool ReadMessage(int s, uint8_t& type, Bytes& payload) {
  payload.clear();
  for (;;) {
    uint8_t header[8];
    if (!ReadAll(s, header, sizeof header)) return false;
    const size_t length = (size_t{header[2]} << 8) | header[3];
    if (length < 8) return false;
    type = header[0];
    const size_t start = payload.size();
    payload.resize(start + length - 8);
    if (!ReadAll(s, payload.data() + start, length - 8)) return false;
    if (header[1] & 0x01) return true;
  }
}

// Sends the payload in packets; the last is marked as the end of the message
// unless `complete` is false (a message that breaks off).
bool SendMessage(int s, uint8_t type, const Bytes& payload, bool complete = true) {
  size_t pos = 0;
  uint8_t packetId = 1;
  do {
    const size_t chunk = std::min(kPacketSize - 8, payload.size() - pos);
    const bool last = complete && pos + chunk == payload.size();
    Bytes packet = {type, static_cast<uint8_t>(last ? 1 : 0), static_cast<uint8_t>((chunk + 8) >> 8),
                    static_cast<uint8_t>(chunk + 8), 0, 51, packetId++, 0};
    packet.insert(packet.end(), payload.begin() + static_cast<ptrdiff_t>(pos),
                  payload.begin() + static_cast<ptrdiff_t>(pos + chunk));
    if (!WriteAll(s, packet.data(), packet.size())) return false;
    pos += chunk;
  } while (pos < payload.size());
  return true;
}

// A bounded cursor over a request payload; reads past the end give zeros and
// clear ok.
struct Cursor {
  const Bytes& b;
  size_t pos = 0;
  bool ok = true;
  bool Has(size_t n) {
    if (n > b.size() - pos) ok = false;
    return ok;
  }
  uint8_t U8() { return Has(1) ? b[pos++] : 0; }
  uint16_t U16() {
    if (!Has(2)) return 0;
    const uint16_t v = static_cast<uint16_t>(b[pos] | (b[pos + 1] << 8));
    pos += 2;
    return v;
  }
  uint32_t U32() {
    uint32_t v = U16();
    return v | (uint32_t{U16()} << 16);
  }
  uint64_t U64() {
    uint64_t v = U32();
    return v | (uint64_t{U32()} << 32);
  }
  Bytes Take(size_t n) {
    if (!Has(n)) return {};
    Bytes out(b.begin() + static_cast<ptrdiff_t>(pos), b.begin() + static_cast<ptrdiff_t>(pos + n));
    pos += n;
    return out;
  }
  std::string Ucs2(size_t chars) { return platform::Utf16LeToUtf8(Take(chars * 2)); }
};

std::string Login7Field(const Bytes& p, size_t at, bool password) {
  if (p.size() < 94) return {};
  const size_t offset = p[at] | (p[at + 1] << 8);
  const size_t chars = p[at + 2] | (p[at + 3] << 8);
  if (offset > p.size() || chars * 2 > p.size() - offset) return {};
  Bytes bytes(p.begin() + static_cast<ptrdiff_t>(offset), p.begin() + static_cast<ptrdiff_t>(offset + chars * 2));
  if (password)
    for (uint8_t& c : bytes) {
      c ^= 0xA5;
      c = static_cast<uint8_t>((c >> 4) | (c << 4));
    }
  return platform::Utf16LeToUtf8(bytes);
}

// The value of one RPC parameter as text ("NULL" for NULL).
std::string RpcValue(Cursor& c) {
  const uint8_t type = c.U8();
  switch (type) {
    case 0xE7: case 0xA7: case 0xEF: case 0xAF: {  // n/var/char
      const uint16_t maxLength = c.U16();
      c.Take(5);
      const bool unicode = type == 0xE7 || type == 0xEF;
      Bytes data;
      if (maxLength == 0xFFFF) {  // partially length-prefixed
        const uint64_t total = c.U64();
        if (total == ~uint64_t{0}) return "NULL";
        for (uint32_t chunk = c.U32(); chunk != 0 && c.ok; chunk = c.U32()) {
          const Bytes part = c.Take(chunk);
          data.insert(data.end(), part.begin(), part.end());
        }
      } else {
        const uint16_t length = c.U16();
        if (length == 0xFFFF) return "NULL";
        data = c.Take(length);
      }
      return unicode ? platform::Utf16LeToUtf8(data) : std::string(data.begin(), data.end());
    }
    case 0x63: case 0x23: {  // ntext, text
      c.U32();
      c.Take(5);
      const uint32_t length = c.U32();
      if (length == 0xFFFFFFFF) return "NULL";
      const Bytes data = c.Take(length);
      return type == 0x63 ? platform::Utf16LeToUtf8(data) : std::string(data.begin(), data.end());
    }
    case 0x26: case 0x68: {  // intn, bitn
      c.U8();
      const uint8_t length = c.U8();
      if (length == 0) return "NULL";
      uint64_t v = 0;
      for (uint8_t i = 0; i < length; ++i) v |= uint64_t{c.U8()} << (8 * i);
      if (length < 8 && (v >> (8 * length - 1)) & 1 && type == 0x26) v |= ~uint64_t{0} << (8 * length);
      return std::to_string(static_cast<int64_t>(v));
    }
    case 0x38: return std::to_string(static_cast<int32_t>(c.U32()));
    case 0x7F: return std::to_string(static_cast<int64_t>(c.U64()));
    default:
      c.ok = false;
      return "?";
  }
}

// The request text of an RPC: the statement of sp_executesql followed by the
// values of its parameters, or the procedure name and its parameters.
std::string RpcText(const Bytes& payload) {
  Cursor c{payload};
  const uint32_t headers = c.U32();
  c.pos = headers <= payload.size() ? headers : payload.size();
  const uint16_t nameLength = c.U16();
  std::string name;
  if (nameLength == 0xFFFF) {
    const uint16_t id = c.U16();
    name = id == 10 ? "sp_executesql" : "proc#" + std::to_string(id);
  } else {
    name = c.Ucs2(nameLength);
  }
  c.U16();  // option flags
  std::vector<std::pair<std::string, std::string>> params;
  while (c.ok && c.pos < payload.size()) {
    const std::string paramName = c.Ucs2(c.U8());
    c.U8();  // status
    const std::string value = RpcValue(c);
    if (!c.ok) break;
    params.emplace_back(paramName, value);
  }
  std::string text;
  size_t first = 0;
  if (name == "sp_executesql" && params.size() >= 2) {
    text = params[0].second;
    first = 2;  // the statement and the parameter declarations
  } else {
    text = "EXEC " + name;
  }
  for (size_t i = first; i < params.size(); ++i)
    text += (i == first ? " | " : ", ") + (params[i].first.empty() ? "" : params[i].first + "=") + params[i].second;
  return text;
}

}  // namespace

TdsResponder::Result TdsResponder::Rows(std::vector<Column> columns, std::vector<std::vector<Cell>> rows) {
  Result r;
  r.columns = std::move(columns);
  r.rows = std::move(rows);
  r.rowCount = static_cast<int64_t>(r.rows.size());
  return r;
}

TdsResponder::Result TdsResponder::Error(int32_t number, std::string text) {
  Result r;
  r.errorNumber = number;
  r.errorText = std::move(text);
  return r;
}

TdsResponder::Result TdsResponder::Done(int64_t rowCount) {
  Result r;
  r.rowCount = rowCount;
  return r;
}

TdsResponder::TdsResponder() {
  listenSocket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenSocket_ < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(listenSocket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenSocket_, 16) != 0) {
    ::close(listenSocket_);
    throw std::runtime_error("bind");
  }
  socklen_t length = sizeof address;
  ::getsockname(listenSocket_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

TdsResponder::~TdsResponder() {
  stopping_ = true;
  ::shutdown(listenSocket_, SHUT_RDWR);
  acceptThread_.join();
  ::close(listenSocket_);
  {
    std::lock_guard lock(mutex_);
    for (int s : clientSockets_) ::shutdown(s, SHUT_RDWR);
  }
  changed_.notify_all();
  for (auto& t : clientThreads_) t.join();
  for (int s : clientSockets_) ::close(s);
}

std::string TdsResponder::ServerText() const { return "127.0.0.1," + std::to_string(port_); }

void TdsResponder::Script(std::string match, Reply reply, int times) {
  std::lock_guard lock(mutex_);
  scripts_.push_back({std::move(match), std::move(reply), times});
}

void TdsResponder::ScriptFirst(std::string match, Reply reply, int times) {
  std::lock_guard lock(mutex_);
  scripts_.insert(scripts_.begin(), {std::move(match), std::move(reply), times});
}

void TdsResponder::RequireLogin(std::string user, std::string password) {
  std::lock_guard lock(mutex_);
  requiredLogin_.emplace(std::move(user), std::move(password));
}

void TdsResponder::RefuseLogins() {
  std::lock_guard lock(mutex_);
  refuseAll_ = true;
}

std::vector<std::string> TdsResponder::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> TdsResponder::Statements() const {
  std::vector<std::string> out;
  for (std::string& r : Requests()) {
    // What the driver itself sends after a login.
    if (r.rfind("SET TEXTSIZE", 0) == 0 || r.rfind("set textsize", 0) == 0) continue;
    out.push_back(std::move(r));
  }
  return out;
}

void TdsResponder::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

std::vector<std::string> TdsResponder::Logins() const {
  std::lock_guard lock(mutex_);
  return logins_;
}

bool TdsResponder::WaitForHeld(int count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return held_ >= count; });
}

std::optional<TdsResponder::Reply> TdsResponder::FindReply(const std::string& request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
  for (auto& s : scripts_) {
    if (s.times == 0 || request.find(s.match) == std::string::npos) continue;
    if (s.times > 0) --s.times;
    return s.reply;
  }
  return std::nullopt;
}

void TdsResponder::AcceptLoop() {
  for (;;) {
    const int s = ::accept4(listenSocket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(s);
      return;
    }
    clientSockets_.push_back(s);
    clientThreads_.emplace_back([this, s] { Serve(s); });
  }
}

void TdsResponder::Serve(int s) {
  connections_++;
  uint8_t type = 0;
  Bytes payload;
  while (!stopping_ && ReadMessage(s, type, payload)) {
    Bytes out;
    if (type == kPreLogin) {
      // VERSION, ENCRYPTION, INSTOPT, THREADID, MARS
      const uint8_t tokens[5] = {0, 1, 2, 3, 4};
      const uint8_t lengths[5] = {6, 1, 1, 4, 1};
      uint16_t offset = 5 * 5 + 1;
      for (int i = 0; i < 5; ++i) {
        out.push_back(tokens[i]);
        out.push_back(static_cast<uint8_t>(offset >> 8));
        out.push_back(static_cast<uint8_t>(offset));
        out.push_back(0);
        out.push_back(lengths[i]);
        offset = static_cast<uint16_t>(offset + lengths[i]);
      }
      out.push_back(0xFF);
      const uint8_t data[] = {15, 0, 0x07, 0xD0, 0, 0, /*encryption not supported*/ 2, 0, 0, 0, 0, 0, 0};
      out.insert(out.end(), std::begin(data), std::end(data));
      if (!SendMessage(s, kReply, out)) break;
    } else if (type == kLogin7) {
      const std::string user = Login7Field(payload, 40, false);
      const std::string password = Login7Field(payload, 44, true);
      const std::string database = Login7Field(payload, 68, false);
      bool accept;
      {
        std::lock_guard lock(mutex_);
        logins_.push_back(user + "/" + password + "/" + database);
        accept = !refuseAll_ && (!requiredLogin_ || (requiredLogin_->first == user && requiredLogin_->second == password));
      }
      if (!accept) {
        PutError(out, 18456, "Login failed for user '" + user + "'.");
        PutDone(out, kDoneError, 0, 0);
        SendMessage(s, kReply, out);
        break;
      }
      PutEnvChange(out, 1, database.empty() ? "master" : database, "master");
      {
        Bytes body;
        PutU8(body, 7);
        PutU8(body, 5);
        body.insert(body.end(), std::begin(kCollation), std::end(kCollation));
        PutU8(body, 0);
        PutToken(out, 0xE3, body);
      }
      PutEnvChange(out, 2, "us_english", "");
      PutEnvChange(out, 4, "4096", "4096");
      {
        Bytes body;
        PutU8(body, 1);
        const uint8_t version[4] = {0x74, 0x00, 0x00, 0x04};
        body.insert(body.end(), std::begin(version), std::end(version));
        PutBVarChar(body, "Microsoft SQL Server");
        const uint8_t progVersion[4] = {15, 0, 0x07, 0xD0};
        body.insert(body.end(), std::begin(progVersion), std::end(progVersion));
        PutToken(out, 0xAD, body);
      }
      PutDone(out, 0, 0, 0);
      if (!SendMessage(s, kReply, out)) break;
    } else if (type == kSqlBatch || type == kRpc) {
      std::string text;
      if (type == kSqlBatch) {
        Cursor c{payload};
        const uint32_t headers = c.U32();
        c.pos = headers <= payload.size() ? headers : payload.size();
        text = c.Ucs2((payload.size() - c.pos) / 2);
      } else {
        text = RpcText(payload);
      }
      std::optional<Reply> reply = FindReply(text);
      if (reply && reply->fault != Fault::None) {
        {
          std::lock_guard lock(mutex_);
          ++held_;
        }
        changed_.notify_all();
        if (reply->fault != Fault::Stall) {
          // The first result set, cut after its first rows.
          Result cut;
          for (const Result& r : reply->results)
            if (!r.columns.empty()) {
              cut = r;
              break;
            }
          cut.rows.resize(std::min(cut.rows.size(), static_cast<size_t>(std::max(reply->rowsBeforeFault, 0))));
          PutResultSet(out, cut);
          if (!SendMessage(s, kReply, out, reply->fault == Fault::StallMidResult)) break;
          if (reply->fault == Fault::DropMidResult) break;
        }
        // Silent from now on: whatever comes (an attention) is read and left
        // unanswered until the client goes.
        while (!stopping_ && ReadMessage(s, type, payload)) {
        }
        break;
      }
      if (reply && reply->waitForAttention) {
        {
          std::lock_guard lock(mutex_);
          ++held_;
        }
        changed_.notify_all();
        // The next message must be the attention.
        if (!ReadMessage(s, type, payload)) break;
        PutDone(out, kDoneAttention, 0, 0);
        if (!SendMessage(s, kReply, out)) break;
        continue;
      }
      if (reply && reply->delay.count() > 0) std::this_thread::sleep_for(reply->delay);
      if (!reply || reply->results.empty()) {
        PutDone(out, 0, 0, 0);
      } else {
        for (size_t i = 0; i < reply->results.size(); ++i) {
          const Result& r = reply->results[i];
          const uint16_t more = i + 1 < reply->results.size() ? kDoneMore : 0;
          if (r.errorNumber != 0) {
            PutError(out, r.errorNumber, r.errorText);
            PutDone(out, static_cast<uint16_t>(kDoneError | more), 0, 0);
          } else if (!r.columns.empty()) {
            PutResultSet(out, r);
            PutDone(out, static_cast<uint16_t>(kDoneCount | more), 0xC1, static_cast<uint64_t>(r.rows.size()));
          } else {
            PutDone(out, static_cast<uint16_t>(kDoneCount | more), 0, static_cast<uint64_t>(r.rowCount));
          }
        }
      }
      if (!SendMessage(s, kReply, out)) break;
    } else if (type == kAttention) {
      PutDone(out, kDoneAttention, 0, 0);
      if (!SendMessage(s, kReply, out)) break;
    } else {
      break;
    }
  }
  // The client sees the end of the connection (the socket is closed by the
  // destructor, so that its number is not reused while the tests run).
  ::shutdown(s, SHUT_RDWR);
}

}  // namespace testing_support
