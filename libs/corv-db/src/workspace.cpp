#include "corv/db/workspace.hpp"

#include <charconv>
#include <cstdint>
#include <set>

#include "corv/container/package.hpp"
#include "corv/db/timestamps.hpp"
#include "corv/text/utf8.hpp"

namespace corv::db {
namespace {

constexpr int kMostDepth = 128;

// Reads the record the way a strict, typed JSON reader does: one pass, the first
// broken rule ends it, every message ending with where reading stopped.
class RecordReader {
 public:
  explicit RecordReader(std::string_view text) : text_(text) {}

  std::expected<Workspace, std::string> read() {
    auto workspace = read_workspace();
    if (!workspace) return std::unexpected(failure_);
    skip_space();
    if (pos_ < text_.size()) {
      ++pos_;
      return std::unexpected(fail("trailing characters"));
    }
    return std::move(*workspace);
  }

 private:
  using Fields = std::vector<std::string>;

  std::string fail(const std::string& message) {
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 0;
      } else {
        ++column;
      }
    }
    failure_ = message + " at line " + std::to_string(line) + " column " + std::to_string(column);
    return failure_;
  }

  void skip_space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  bool enter() {
    if (++depth_ > kMostDepth) {
      fail("recursion limit exceeded");
      return false;
    }
    return true;
  }

  // A string after its opening quote.
  std::optional<std::string> read_string() {
    std::string out;
    for (;;) {
      if (at_end()) {
        fail("EOF while parsing a string");
        return std::nullopt;
      }
      const char c = text_[pos_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) {
        fail("control character (\\u0000-\\u001F) found while parsing a string");
        return std::nullopt;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_end()) {
        fail("EOF while parsing a string");
        return std::nullopt;
      }
      const char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto unit = read_hex4();
          if (!unit) return std::nullopt;
          char32_t cp = *unit;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ + 1 < text_.size() && text_[pos_] == '\\' && text_[pos_ + 1] == 'u') {
              pos_ += 2;
              auto low = read_hex4();
              if (!low) return std::nullopt;
              if (*low < 0xDC00 || *low > 0xDFFF) {
                fail("lone leading surrogate in hex escape");
                return std::nullopt;
              }
              cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
            } else {
              fail("lone leading surrogate in hex escape");
              return std::nullopt;
            }
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            fail("lone leading surrogate in hex escape");
            return std::nullopt;
          }
          corv::text::append_utf8(out, cp);
          break;
        }
        default: fail("invalid escape"); return std::nullopt;
      }
    }
  }

  std::optional<char32_t> read_hex4() {
    char32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) {
        fail("EOF while parsing a string");
        return std::nullopt;
      }
      const char c = text_[pos_++];
      int d = -1;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      if (d < 0) {
        fail("invalid escape");
        return std::nullopt;
      }
      v = v * 16 + static_cast<char32_t>(d);
    }
    return v;
  }

  bool literal(std::string_view word) {
    for (const char c : word) {
      if (at_end()) {
        fail("EOF while parsing a value");
        return false;
      }
      if (text_[pos_++] != c) {
        fail("expected ident");
        return false;
      }
    }
    return true;
  }

  // A number's text, and how a type error names it.
  std::optional<std::string> read_number() {
    const std::size_t start = pos_;
    if (peek() == '-') ++pos_;
    auto digits = [&] {
      const std::size_t from = pos_;
      while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
      return pos_ > from;
    };
    if (at_end() || !(peek() >= '0' && peek() <= '9')) {
      if (at_end())
        fail("EOF while parsing a value");
      else
        fail("invalid number");
      return std::nullopt;
    }
    digits();
    bool real = false;
    if (!at_end() && peek() == '.') {
      ++pos_;
      real = true;
      if (!digits()) {
        fail(at_end() ? "EOF while parsing a value" : "invalid number");
        return std::nullopt;
      }
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++pos_;
      real = true;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (!digits()) {
        fail(at_end() ? "EOF while parsing a value" : "invalid number");
        return std::nullopt;
      }
    }
    const std::string_view number = text_.substr(start, pos_ - start);
    if (!real) {
      std::int64_t i = 0;
      std::uint64_t u = 0;
      if (std::from_chars(number.data(), number.data() + number.size(), i).ec == std::errc()) {
        return "integer `" + std::to_string(i) + "`";
      }
      if (std::from_chars(number.data(), number.data() + number.size(), u).ec == std::errc()) {
        return "integer `" + std::to_string(u) + "`";
      }
    }
    double d = 0;
    std::from_chars(number.data(), number.data() + number.size(), d);
    char buffer[400];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed).ptr;
    return "floating point `" + std::string(buffer, end) + "`";
  }

  // Reads any value and answers how a type error names it ("map", "sequence", ...).
  std::optional<std::string> skip_value() {
    skip_space();
    if (at_end()) {
      fail("EOF while parsing a value");
      return std::nullopt;
    }
    const char c = peek();
    if (c == '"') {
      ++pos_;
      auto s = read_string();
      if (!s) return std::nullopt;
      return "string \"" + *s + "\"";
    }
    if (c == '{' || c == '[') {
      ++pos_;
      if (!enter()) return std::nullopt;
      const char close = c == '{' ? '}' : ']';
      bool first = true;
      for (;;) {
        skip_space();
        if (at_end()) {
          fail(c == '{' ? "EOF while parsing an object" : "EOF while parsing a list");
          return std::nullopt;
        }
        if (peek() == close && first) {
          ++pos_;
          break;
        }
        if (!first) {
          if (peek() == close) {
            ++pos_;
            break;
          }
          if (peek() != ',') {
            ++pos_;
            fail(c == '{' ? "expected `,` or `}`" : "expected `,` or `]`");
            return std::nullopt;
          }
          ++pos_;
          skip_space();
        }
        first = false;
        if (c == '{') {
          if (at_end()) {
            fail("EOF while parsing an object");
            return std::nullopt;
          }
          if (peek() != '"') {
            ++pos_;
            fail("key must be a string");
            return std::nullopt;
          }
          ++pos_;
          if (!read_string()) return std::nullopt;
          skip_space();
          if (at_end() || peek() != ':') {
            if (at_end())
              fail("EOF while parsing an object");
            else {
              ++pos_;
              fail("expected `:`");
            }
            return std::nullopt;
          }
          ++pos_;
        }
        if (!skip_value()) return std::nullopt;
      }
      --depth_;
      return std::string(c == '{' ? "map" : "sequence");
    }
    if (c == 't')
      return literal("true") ? std::optional<std::string>("boolean `true`") : std::nullopt;
    if (c == 'f')
      return literal("false") ? std::optional<std::string>("boolean `false`") : std::nullopt;
    if (c == 'n') return literal("null") ? std::optional<std::string>("null") : std::nullopt;
    if (c == '-' || (c >= '0' && c <= '9')) return read_number();
    ++pos_;
    fail("expected value");
    return std::nullopt;
  }

  bool wrong_type(const std::string& wanted) {
    auto found = skip_value();
    if (!found) return false;
    fail("invalid type: " + *found + ", expected " + wanted);
    return false;
  }

  // A JSON array, its elements read by `element`.
  template <class Element>
  bool read_sequence(Element element) {
    skip_space();
    if (at_end()) {
      fail("EOF while parsing a value");
      return false;
    }
    if (peek() != '[') return wrong_type("a sequence");
    ++pos_;
    if (!enter()) return false;
    bool first = true;
    for (;;) {
      skip_space();
      if (at_end()) {
        fail("EOF while parsing a list");
        return false;
      }
      if (peek() == ']') {
        if (!first && text_[pos_ - 1] == ',') {
          ++pos_;
          fail("trailing comma");
          return false;
        }
        ++pos_;
        break;
      }
      if (!first) {
        if (peek() != ',') {
          ++pos_;
          fail("expected `,` or `]`");
          return false;
        }
        ++pos_;
        skip_space();
        if (!at_end() && peek() == ']') {
          ++pos_;
          fail("trailing comma");
          return false;
        }
      }
      first = false;
      if (!element()) return false;
    }
    --depth_;
    return true;
  }

  bool read_text(std::string& into) {
    skip_space();
    if (at_end()) {
      fail("EOF while parsing a value");
      return false;
    }
    if (peek() != '"') return wrong_type("a string");
    ++pos_;
    auto s = read_string();
    if (!s) return false;
    into = std::move(*s);
    return true;
  }

  // A record of two named fields, as an object or as an array of its values.
  template <class First, class Second>
  bool read_record(const char* name, const char* first_key, First first, const char* second_key,
                   Second second) {
    skip_space();
    if (at_end()) {
      fail("EOF while parsing a value");
      return false;
    }
    const std::string wanted = std::string("struct ") + name;
    if (peek() == '[') {
      ++pos_;
      if (!enter()) return false;
      int count = 0;
      for (;;) {
        skip_space();
        if (at_end()) {
          fail("EOF while parsing a list");
          return false;
        }
        if (peek() == ']') {
          ++pos_;
          if (count < 2) {
            fail("invalid length " + std::to_string(count) + ", expected " + wanted +
                 " with 2 elements");
            return false;
          }
          break;
        }
        if (count > 0) {
          if (peek() != ',') {
            ++pos_;
            fail("expected `,` or `]`");
            return false;
          }
          ++pos_;
        }
        if (count == 2) {
          fail("trailing characters");
          return false;
        }
        if (!(count == 0 ? first() : second())) return false;
        ++count;
      }
      --depth_;
      return true;
    }
    if (peek() != '{') return wrong_type(wanted);
    ++pos_;
    if (!enter()) return false;
    bool seen_first = false, seen_second = false, any = false;
    for (;;) {
      skip_space();
      if (at_end()) {
        fail("EOF while parsing an object");
        return false;
      }
      if (peek() == '}' && !any) {
        ++pos_;
        break;
      }
      if (any) {
        if (peek() == '}') {
          ++pos_;
          break;
        }
        if (peek() != ',') {
          ++pos_;
          fail("expected `,` or `}`");
          return false;
        }
        ++pos_;
        skip_space();
        if (at_end()) {
          fail("EOF while parsing a value");
          return false;
        }
        if (peek() == '}') {
          ++pos_;
          fail("trailing comma");
          return false;
        }
      }
      any = true;
      if (peek() != '"') {
        ++pos_;
        fail("key must be a string");
        return false;
      }
      ++pos_;
      auto key = read_string();
      if (!key) return false;
      // A repeated field is refused as soon as its key is read.
      if ((*key == first_key && seen_first) || (*key == second_key && seen_second)) {
        fail("duplicate field `" + *key + "`");
        return false;
      }
      skip_space();
      if (at_end()) {
        fail("EOF while parsing an object");
        return false;
      }
      if (peek() != ':') {
        ++pos_;
        fail("expected `:`");
        return false;
      }
      ++pos_;
      if (*key == first_key) {
        seen_first = true;
        if (!first()) return false;
      } else if (*key == second_key) {
        seen_second = true;
        if (!second()) return false;
      } else if (!skip_value()) {
        return false;
      }
    }
    --depth_;
    if (!seen_first) {
      fail(std::string("missing field `") + first_key + "`");
      return false;
    }
    if (!seen_second) {
      fail(std::string("missing field `") + second_key + "`");
      return false;
    }
    return true;
  }

  std::optional<Workspace> read_workspace() {
    Workspace w;
    const bool ok = read_record(
        "Workspace", "databases",
        [&] {
          w.databases.clear();
          return read_sequence([&] {
            std::string path;
            if (!read_text(path)) return false;
            w.databases.push_back(std::move(path));
            return true;
          });
        },
        "queries",
        [&] {
          w.queries.clear();
          return read_sequence([&] {
            SavedQuery q;
            if (!read_record(
                    "SavedQuery", "title", [&] { return read_text(q.title); }, "sql",
                    [&] { return read_text(q.sql); })) {
              return false;
            }
            w.queries.push_back(std::move(q));
            return true;
          });
        });
    if (!ok) return std::nullopt;
    return w;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::string failure_;
};

std::optional<std::int64_t> signed_seconds(std::string_view text) {
  text = corv::text::trim(text);
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  if (text.empty() || text == "-") return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string workspace_json(const Workspace& workspace) {
  nlohmann::ordered_json record;
  record["databases"] = nlohmann::ordered_json::array();
  for (const auto& path : workspace.databases) record["databases"].push_back(path);
  record["queries"] = nlohmann::ordered_json::array();
  for (const auto& q : workspace.queries) {
    nlohmann::ordered_json query;
    query["title"] = q.title;
    query["sql"] = q.sql;
    record["queries"].push_back(std::move(query));
  }
  return record.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::expected<Workspace, std::string> read_workspace_json(std::string_view text) {
  return RecordReader(text).read();
}

void add_save_stamp(nlohmann::json& manifest, std::string_view generator,
                    std::optional<std::string_view> saver, std::string_view modified) {
  if (!manifest.is_object()) return;
  manifest["generator"] = std::string(generator);
  manifest["modified"] = std::string(modified);
  nlohmann::json last = nlohmann::json::object();
  if (saver && !corv::text::trim(*saver).empty()) last["by"] = std::string(*saver);
  last["at"] = std::string(modified);
  manifest["lastSaved"] = std::move(last);
}

nlohmann::json workspace_manifest(std::string_view saved, std::string_view generator,
                                  std::optional<std::string_view> saver) {
  nlohmann::json manifest = nlohmann::json::object();
  manifest["type"] = "workspace";
  manifest["application"] = "Quillet";
  manifest["version"] = 1;
  manifest["saved"] = std::string(saved);
  const auto seconds = signed_seconds(saved);
  add_save_stamp(manifest, generator, saver,
                 seconds ? timestamp_of_seconds(*seconds) : timestamp_now());
  return manifest;
}

std::expected<WrittenWorkspace, std::string> write_workspace_file(
    std::string_view path, const std::vector<std::string>& databases,
    const std::vector<SavedQuery>& queries, std::string_view saved, std::string_view generator,
    std::optional<std::string_view> saver, std::span<const std::filesystem::path> held) {
  Workspace record;
  std::uint64_t dropped = 0;
  for (const auto& text : databases) {
    if (text.find(corv::text::kReplacementCharacter) != std::string::npos) {
      ++dropped;
    } else {
      record.databases.push_back(text);
    }
  }
  record.queries = queries;
  const container::PartMap text_parts = {{std::string(kWorkspacePart), workspace_json(record)}};
  auto written = container::write_package(
      path, kWorkspaceMediaType, workspace_manifest(saved, generator, saver), text_parts, {}, held);
  if (!written) return std::unexpected(written.error());
  return WrittenWorkspace{*written, record.databases.size(), dropped};
}

std::expected<ReadWorkspace, std::string> read_workspace_file(std::string_view path) {
  // The other parts are only checked: nothing of them is needed.
  auto contents =
      container::read_package(path, [](std::string_view name) { return name == kWorkspacePart; });
  if (!contents) return std::unexpected(contents.error());
  const auto part = contents->text_parts.find(std::string(kWorkspacePart));
  if (part == contents->text_parts.end()) return ReadWorkspace{{}, "that file holds no workspace"};
  auto record = read_workspace_json(part->second);
  if (!record) return ReadWorkspace{{}, "the workspace could not be read: " + record.error()};
  return ReadWorkspace{std::move(*record), std::nullopt};
}

}  // namespace corv::db
