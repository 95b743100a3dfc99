#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "varlo_rpc/json/decl.hpp"
#include "varlo_rpc/json/error.hpp"
#include "varlo_rpc/json/messages.hpp"
#include "varlo_rpc/json/text_reader.hpp"
#include "varlo_rpc/json/timestamp.hpp"
#include "varlo_rpc/json/value.hpp"
#include "varlo_rpc/json/writer.hpp"

// The typed JSON codec. `Codec<T>` knows one value kind: how to write it and how to read it from JSON text
// (through `TextReader`), from a parsed `Value` and from a buffered `Content`. Records and enumerations get theirs
// from their one declaration (decl.hpp). The public entry points at the bottom turn failures into values.
namespace varlo_rpc::json {

template <class T>
struct Codec;

// A failure while reading a tree: no position of its own.
[[noreturn]] inline void fail_tree(std::string message) { throw ReadFailure{ReadError(std::move(message))}; }

// Byte equality for the short keys and wire names that readers match, without a library call per comparison.
inline bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// A parsed or buffered array that holds more elements than the `wanted` it was read for.
template <class Tag>
[[noreturn]] void fail_surplus_elements(std::size_t size, std::size_t wanted) {
  if constexpr (std::is_same_v<Tag, ParsedTag>)
    fail_tree(messages::invalid_length(size, "fewer elements in array"));
  else
    fail_tree(messages::invalid_length(size, messages::elements_in_sequence(wanted)));
}

// ---- texts ------------------------------------------------------------------------------------------------------

template <>
struct Codec<std::string> {
  static constexpr std::string_view expected = "a string";
  static void write(std::string& out, const std::string& v) { write_string(out, v); }
  static void read(TextReader& r, std::string& out) {
    if (r.peek_ws() != '"') r.fail_here(messages::invalid_type(r.describe_unexpected(), expected));
    r.parse_string(out);
  }
  template <class Tag>
  static void read(const Tree<Tag>& v, std::string& out) {
    if (auto* s = v.as_string()) {
      out = *s;
      return;
    }
    fail_tree(messages::invalid_type(messages::met(v), expected));
  }
  static Value to_value(const std::string& v) { return Value(v); }
};

template <>
struct Codec<std::filesystem::path> {
  static constexpr std::string_view expected = "path string";
  static void write(std::string& out, const std::filesystem::path& v) {
    const std::string& s = v.native();
    if (!is_valid_utf8(s)) throw WriteFailure{WriteError{PATH_NOT_UTF8}};
    write_string(out, s);
  }
  static void read(TextReader& r, std::filesystem::path& out) {
    if (r.peek_ws() != '"') r.fail_here(messages::invalid_type(r.describe_unexpected(), expected));
    std::string s;
    r.parse_string(s);
    out = std::move(s);
  }
  template <class Tag>
  static void read(const Tree<Tag>& v, std::filesystem::path& out) {
    if (auto* s = v.as_string()) {
      out = *s;
      return;
    }
    fail_tree(messages::invalid_type(messages::met(v), expected));
  }
  static Value to_value(const std::filesystem::path& v) {
    if (!is_valid_utf8(v.native())) throw WriteFailure{WriteError{PATH_NOT_UTF8}};
    return Value(v.native());
  }
};

// ---- booleans and integers --------------------------------------------------------------------------------------

template <>
struct Codec<bool> {
  static constexpr std::string_view expected = "a boolean";
  static void write(std::string& out, bool v) { out += v ? "true" : "false"; }
  static void read(TextReader& r, bool& out) {
    char c = r.peek_ws();
    if (c != 't' && c != 'f') r.fail_here(messages::invalid_type(r.describe_unexpected(), expected));
    out = r.parse_bool();
  }
  template <class Tag>
  static void read(const Tree<Tag>& v, bool& out) {
    if (auto* b = v.as_bool()) {
      out = *b;
      return;
    }
    fail_tree(messages::invalid_type(messages::met(v), expected));
  }
  static Value to_value(bool v) { return Value(v); }
};

template <class U>
struct UnsignedCodec {
  static constexpr std::string_view expected = sizeof(U) == 2 ? "u16" : sizeof(U) == 4 ? "u32" : "u64";

  static void write(std::string& out, U v) { write_unsigned(out, v); }

  // The failure for a number that is not a whole number in range, or none when it is.
  static std::optional<std::string> check(const Number& n, U& out) {
    if (n.kind == Number::Kind::positive && n.u <= std::numeric_limits<U>::max()) {
      out = static_cast<U>(n.u);
      return std::nullopt;
    }
    if (n.kind == Number::Kind::floating) return messages::invalid_type(messages::met_number(n), expected);
    return messages::invalid_value(messages::met_number(n), expected);
  }
  static void read(TextReader& r, U& out) {
    char c = r.peek_ws();
    if (c != '-' && (c < '0' || c > '9')) r.fail_here(messages::invalid_type(r.describe_unexpected(), expected));
    if (auto failure = check(r.parse_number(), out)) r.fail_here(std::move(*failure));
  }
  template <class Tag>
  static void read(const Tree<Tag>& v, U& out) {
    auto* n = v.as_number();
    if (!n) fail_tree(messages::invalid_type(messages::met(v), expected));
    if (auto failure = check(*n, out)) fail_tree(std::move(*failure));
  }
  static Value to_value(U v) { return Value::of(v); }
};

template <>
struct Codec<std::uint16_t> : UnsignedCodec<std::uint16_t> {};
template <>
struct Codec<std::uint32_t> : UnsignedCodec<std::uint32_t> {};
template <>
struct Codec<std::uint64_t> : UnsignedCodec<std::uint64_t> {};

// ---- timestamps -------------------------------------------------------------------------------------------------

template <>
struct Codec<UtcTimestamp> {
  static constexpr std::string_view expected = "an RFC 3339 formatted date and time string";
  static void write(std::string& out, const UtcTimestamp& v) {
    out += '"';
    format_rfc3339(v, out);
    out += '"';
  }
  static void read(TextReader& r, UtcTimestamp& out) {
    if (r.peek_ws() != '"') r.fail_here(messages::invalid_type(r.describe_unexpected(), expected));
    std::string scratch;
    auto parsed = parse_rfc3339(r.parse_string_view(scratch));
    if (!parsed) r.fail_here(std::move(parsed.error()));
    out = *parsed;
  }
  template <class Tag>
  static void read(const Tree<Tag>& v, UtcTimestamp& out) {
    auto* s = v.as_string();
    if (!s) fail_tree(messages::invalid_type(messages::met(v), expected));
    auto parsed = parse_rfc3339(*s);
    if (!parsed) fail_tree(std::move(parsed.error()));
    out = *parsed;
  }
  static Value to_value(const UtcTimestamp& v) {
    std::string s;
    format_rfc3339(v, s);
    return Value(std::move(s));
  }
};

// ---- lists and optional values ----------------------------------------------------------------------------------

template <class T>
struct Codec<std::vector<T>> {
  static constexpr std::string_view expected = "a sequence";
  static void write(std::string& out, const std::vector<T>& v) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      Codec<T>::write(out, v[i]);
    }
    out += ']';
  }
  static void read(TextReader& r, std::vector<T>& out) {
    if (r.peek_ws() != '[') r.fail_here(messages::invalid_type(r.describe_unexpected(), expected));
    r.enter();
    r.advance();
    out.clear();
    bool first = true;
    while (r.next_element(first)) Codec<T>::read(r, out.emplace_back());
    r.end_array();
    r.leave();
  }
  template <class Tag>
  static void read(const Tree<Tag>& v, std::vector<T>& out) {
    auto* a = v.as_array();
    if (!a) fail_tree(messages::invalid_type(messages::met(v), expected));
    out.clear();
    out.reserve(a->size());
    for (auto& item : *a) Codec<T>::read(item, out.emplace_back());
  }
  static Value to_value(const std::vector<T>& v) {
    Value::Array items;
    items.reserve(v.size());
    for (auto& item : v) items.push_back(Codec<T>::to_value(item));
    return Value(std::move(items));
  }
};

template <class T>
struct Codec<std::optional<T>> {
  static constexpr std::string_view expected = Codec<T>::expected;
  static void write(std::string& out, const std::optional<T>& v) {
    if (v)
      Codec<T>::write(out, *v);
    else
      out += "null";
  }
  static void read(TextReader& r, std::optional<T>& out) {
    if (r.peek_ws() == 'n') {
      r.parse_null();
      out.reset();
      return;
    }
    Codec<T>::read(r, out.emplace());
  }
  template <class Tag>
  static void read(const Tree<Tag>& v, std::optional<T>& out) {
    if (v.is_null()) {
      out.reset();
      return;
    }
    Codec<T>::read(v, out.emplace());
  }
  static Value to_value(const std::optional<T>& v) { return v ? Codec<T>::to_value(*v) : Value(nullptr); }
};

// ---- enumerations -----------------------------------------------------------------------------------------------

template <DeclaredEnum E>
struct Codec<E> {
  static constexpr const auto& decl = enum_of<E>;

  template <std::size_t I>
  static bool is_variant(std::string_view wire) {
    constexpr std::string_view name = decl.wire_names[I];
    return wire.size() == name.size() && std::memcmp(wire.data(), name.data(), name.size()) == 0;
  }
  // Unrolled over the variants, so that each comparison is with a wire name of known length.
  static std::optional<E> find(std::string_view wire) {
    std::size_t index = decl.variant_count;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((is_variant<I>(wire) && (index = I, true)) || ...);
    }(std::make_index_sequence<decl.variant_count>{});
    if (index == decl.variant_count) return std::nullopt;
    return static_cast<E>(index);
  }
  static std::string unknown(std::string_view wire) { return messages::unknown_variant(wire, decl.wire_names); }

  static void write(std::string& out, E v) {
    out += '"';
    out += wire_name(v);  // wire names never need escapes
    out += '"';
  }

  static void read(TextReader& r, E& out) {
    std::string scratch;
    char c = r.peek_ws();
    if (c == '"') {
      auto wire = r.parse_string_view(scratch);
      auto e = find(wire);
      if (!e) r.fail_here(unknown(wire));
      out = *e;
      return;
    }
    if (c != '{') {
      if (r.at_end()) r.fail_at_peek("EOF while parsing a value");
      r.fail_at_peek("expected value");
    }
    // One-key object form: {"wire_name": null}
    r.enter();
    r.advance();
    c = r.peek_ws();
    if (c != '"') {
      if (c == '}') r.fail_at_peek("expected value");
      if (r.at_end()) r.fail_at_peek("EOF while parsing a value");
      r.fail_at_peek("key must be a string");
    }
    auto wire = r.parse_string_view(scratch);
    auto e = find(wire);
    if (!e) r.fail_here(unknown(wire));
    r.parse_colon();
    if (r.peek_ws() == 'n') {
      r.parse_null();
    } else {
      r.fail_here(messages::invalid_type(r.describe_unexpected(), "unit"));
    }
    c = r.peek_ws();
    if (c != '}') {
      if (r.at_end()) r.fail_at_peek("EOF while parsing an object");
      r.fail_at_peek("expected value");
    }
    r.advance();
    r.leave();
    out = *e;
  }

  template <class Tag>
  static void read(const Tree<Tag>& v, E& out) {
    if (auto* s = v.as_string()) {
      auto e = find(*s);
      if (!e) fail_tree(unknown(*s));
      out = *e;
      return;
    }
    auto* o = v.as_object();
    if (!o) fail_tree(messages::invalid_type(messages::met(v), "string or map"));
    if (o->size() != 1) fail_tree(messages::invalid_value("map", "map with a single key"));
    auto& [wire, inner] = o->front();
    auto e = find(wire);
    if (!e) fail_tree(unknown(wire));
    bool unit = inner.is_null();
    if constexpr (std::is_same_v<Tag, BufferedTag>) {
      // A buffered value also takes an empty object as the unit.
      if (auto* io = inner.as_object(); io && io->empty()) unit = true;
    }
    if (!unit) fail_tree(messages::invalid_type(messages::met(inner), "unit"));
    out = *e;
  }

  static Value to_value(E v) { return Value(std::string(wire_name(v))); }
};

// ---- records ----------------------------------------------------------------------------------------------------

template <DeclaredRecord T>
struct Codec<T> {
  static constexpr const auto& decl = record_of<T>;
  static constexpr std::size_t N = decl.field_count;
  static_assert(N > 0);

  static std::string expected() {
    return std::string(decl.variant_payload ? "struct variant " : "struct ").append(decl.name);
  }

  static void write(std::string& out, const T& v) {
    out += '{';
    bool first = true;
    for_each_field<T>([&](const auto& f, std::size_t) {
      const auto& m = v.*f.member;
      if constexpr (requires { m.has_value(); }) {
        if (f.presence == Presence::optional && !m.has_value()) return;
      }
      if (!first) out += ',';
      first = false;
      out += '"';
      out += f.key;  // keys are plain snake case and never need escapes
      out += "\":";
      Codec<typename std::remove_cvref_t<decltype(f)>::Type>::write(out, m);
    });
    out += '}';
  }

  template <std::size_t I, class Source>
  static void read_one(Source& src, T& v) {
    constexpr const auto& f = std::get<I>(decl.fields);
    Codec<typename std::remove_cvref_t<decltype(f)>::Type>::read(src, v.*f.member);
  }

  // With the reader at a key: when it is field `I`'s, reads that field and answers whether another key follows;
  // otherwise consumes nothing and answers true.
  template <std::size_t I>
  static bool take_in_order(TextReader& r, T& v, std::uint64_t& seen, std::size_t& next, bool& first) {
    if (!r.take_plain_string(std::get<I>(decl.fields).key)) return true;
    seen |= std::uint64_t{1} << I;
    next = I + 1;
    r.parse_colon();
    read_one<I>(r, v);
    return r.next_key(first);
  }

  template <class Source, std::size_t... I>
  static constexpr auto field_readers(std::index_sequence<I...>) {
    return std::array<void (*)(Source&, T&), N>{&read_one<I, Source>...};
  }

  // Reads the value of field number `index` into `v`.
  template <class Source>
  static void read_field(Source& src, T& v, std::size_t index) {
    static constexpr auto readers = field_readers<Source>(std::make_index_sequence<N>{});
    readers[index](src, v);
  }

  static constexpr std::array<std::string_view, N> keys = [] {
    std::array<std::string_view, N> k{};
    for_each_field<T>([&](const auto& f, std::size_t i) { k[i] = f.key; });
    return k;
  }();

  // The field that `key` names, or -1. Writers send the fields in declaration order, so the one after the last
  // found (`next`) is tried first.
  static int field_index(std::string_view key, std::size_t next = 0) {
    if (next < N && same_text(keys[next], key)) return static_cast<int>(next);
    for (std::size_t i = 0; i < N; ++i)
      if (same_text(keys[i], key)) return static_cast<int>(i);
    return -1;
  }

  // The first required field that was not given, in declaration order, or -1.
  static int first_missing(std::uint64_t seen) {
    int missing = -1;
    for_each_field<T>([&](const auto& f, std::size_t i) {
      if (missing < 0 && f.presence == Presence::required && !(seen & (std::uint64_t{1} << i)))
        missing = static_cast<int>(i);
    });
    return missing;
  }

  // A positional array that ended before field `index`: absent or default, or the invalid-length failure.
  static std::optional<std::string> array_ended_at(std::size_t index) {
    std::optional<std::string> failure;
    for_each_field<T>([&](const auto& f, std::size_t i) {
      if (i == index && (f.presence == Presence::required || f.presence == Presence::nullable))
        failure = messages::invalid_length(index, messages::struct_with_elements(decl.name, N));
    });
    return failure;
  }

  static const T& defaults() {
    static const T fresh{};
    return fresh;
  }

  // Sets the fields that the input did not give: absent, or their default. Every other field was assigned by its
  // reader, so reading into a value that held something before gives the same as reading into a fresh one.
  static void fill_unseen(T& v, std::uint64_t seen) {
    for_each_field<T>([&](const auto& f, std::size_t i) {
      if (seen & (std::uint64_t{1} << i)) return;
      auto& m = v.*f.member;
      if constexpr (requires { m.reset(); }) {
        if (f.presence == Presence::optional || f.presence == Presence::nullable) m.reset();
      }
      if (f.presence == Presence::defaulted) m = defaults().*f.member;
    });
  }

  static void read(TextReader& r, T& v) {
    char c = r.peek_ws();
    if (c == '{') {
      r.enter();
      r.advance();
      std::uint64_t seen = 0;
      bool first = true;
      bool more = r.next_key(first);
      // Writers send the fields in declaration order, leaving out absent optional ones: each field in turn is taken
      // while the next key is its own, with its key and reader known at compile time. Keys in any other order, and
      // keys of no field, go on through the loop below.
      std::size_t next = 0;
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((more = more && take_in_order<I>(r, v, seen, next, first)), ...);
      }(std::make_index_sequence<N>{});
      std::string scratch;
      for (; more; more = r.next_key(first)) {
        std::string_view key;
        int i;
        if (next < N && r.take_plain_string(keys[next])) {
          key = keys[next];
          i = static_cast<int>(next);
        } else {
          key = r.parse_string_view(scratch);
          i = field_index(key, next);
        }
        if (i < 0) {
          r.parse_colon();
          r.skip_value();
          continue;
        }
        auto bit = std::uint64_t{1} << i;
        if (seen & bit) r.fail_here(messages::duplicate_field(key));
        seen |= bit;
        next = static_cast<std::size_t>(i) + 1;
        r.parse_colon();
        read_field(r, v, static_cast<std::size_t>(i));
      }
      r.end_object();
      r.leave();
      if (int m = first_missing(seen); m >= 0) r.fail_here(messages::missing_field(keys[static_cast<std::size_t>(m)]));
      fill_unseen(v, seen);
      return;
    }
    if (c == '[' && !decl.variant_payload) {
      r.enter();
      r.advance();
      std::uint64_t seen = 0;
      bool first = true;
      bool ended = false;
      for (std::size_t i = 0; i < N; ++i) {
        if (!ended && r.next_element(first)) {
          read_field(r, v, i);
          seen |= std::uint64_t{1} << i;
        } else {
          ended = true;
          if (auto failure = array_ended_at(i)) r.fail_here(std::move(*failure));
        }
      }
      r.end_array();
      r.leave();
      fill_unseen(v, seen);
      return;
    }
    r.fail_here(messages::invalid_type(r.describe_unexpected(), expected()));
  }

  template <class Tag>
  static void read(const Tree<Tag>& src, T& v) {
    if (auto* o = src.as_object()) {
      std::uint64_t seen = 0;
      for (auto& [key, value] : *o) {
        int i = field_index(key);
        if (i < 0) continue;
        auto bit = std::uint64_t{1} << i;
        if (seen & bit) fail_tree(messages::duplicate_field(key));
        seen |= bit;
        read_field(value, v, static_cast<std::size_t>(i));
      }
      if (int m = first_missing(seen); m >= 0) fail_tree(messages::missing_field(keys[static_cast<std::size_t>(m)]));
      fill_unseen(v, seen);
      return;
    }
    if (auto* a = src.as_array(); a && !decl.variant_payload) {
      std::uint64_t seen = 0;
      for (std::size_t i = 0; i < N; ++i) {
        if (i < a->size()) {
          read_field((*a)[i], v, i);
          seen |= std::uint64_t{1} << i;
        } else if (auto failure = array_ended_at(i)) {
          fail_tree(std::move(*failure));
        }
      }
      if (a->size() > N) fail_surplus_elements<Tag>(a->size(), N);
      fill_unseen(v, seen);
      return;
    }
    fail_tree(messages::invalid_type(messages::met(src), expected()));
  }

  static Value to_value(const T& v) {
    Value::Object members;
    members.reserve(N);
    for_each_field<T>([&](const auto& f, std::size_t) {
      const auto& m = v.*f.member;
      if constexpr (requires { m.has_value(); }) {
        if (f.presence == Presence::optional && !m.has_value()) return;
      }
      members.emplace_back(std::string(f.key), Codec<typename std::remove_cvref_t<decltype(f)>::Type>::to_value(m));
    });
    return make_object(std::move(members));
  }
};

// ---- raw JSON ---------------------------------------------------------------------------------------------------

// A value kept as its JSON text, unread: the `result` and the error `data` of a JSON-RPC response, handed on to the
// reader of the type that the caller expects. Reading checks the syntax only.
struct RawJson {
  std::string text;
  bool operator==(const RawJson&) const = default;
};

template <>
struct Codec<RawJson> {
  static void write(std::string& out, const RawJson& v) { out += v.text; }
  static void read(TextReader& r, RawJson& out) {
    r.peek_ws();
    std::size_t start = r.offset();
    r.skip_value();
    out.text.assign(r.text().substr(start, r.offset() - start));
  }
};

// ---- untyped values ---------------------------------------------------------------------------------------------

template <class Tag>
struct Codec<Tree<Tag>> {
  static void write(std::string& out, const Tree<Tag>& v) { write_tree(out, v); }
  static void read(TextReader& r, Tree<Tag>& out) { out = r.parse_tree<Tag>(); }
};

// ---- entry points -----------------------------------------------------------------------------------------------

// Reads one complete document: the value, then nothing but white space.
template <class T>
std::expected<T, ReadError> from_json(std::string_view text) {
  try {
    TextReader r(text);
    T v{};
    Codec<T>::read(r, v);
    r.peek_ws();
    if (!r.at_end()) r.fail_at_peek("trailing characters");
    return v;
  } catch (ReadFailure& f) {
    return std::unexpected(std::move(f.error));
  }
}

// Reads a parsed or a buffered value.
template <class T, class Tag>
std::expected<T, ReadError> from_tree(const Tree<Tag>& v) {
  try {
    T out{};
    Codec<T>::read(v, out);
    return out;
  } catch (ReadFailure& f) {
    return std::unexpected(std::move(f.error));
  }
}

template <class T>
std::expected<T, ReadError> from_value(const Value& v) {
  return from_tree<T>(v);
}

template <class T>
std::expected<T, ReadError> from_content(const Content& v) {
  return from_tree<T>(v);
}

// Appends the compact JSON form of `v` to `out`. On failure `out` keeps what was written before the call.
template <class T>
std::expected<void, WriteError> write_json(std::string& out, const T& v) {
  std::size_t mark = out.size();
  try {
    Codec<T>::write(out, v);
    return {};
  } catch (WriteFailure& f) {
    out.resize(mark);
    return std::unexpected(std::move(f.error));
  }
}

// The JSON text of one value, as a new text.
template <class T>
std::expected<std::string, WriteError> to_json(const T& v) {
  std::string out;
  out.reserve(128);
  if (auto ok = write_json(out, v); !ok) return std::unexpected(ok.error());
  return out;
}

// The parsed-value form of `v`: the members of the text writer, in key order.
template <class T>
std::expected<Value, WriteError> to_value(const T& v) {
  try {
    return Codec<T>::to_value(v);
  } catch (WriteFailure& f) {
    return std::unexpected(std::move(f.error));
  }
}

// Parses any JSON document into a parsed value (keys sorted, a repeated key keeps its last value).
inline std::expected<Value, ReadError> parse_value(std::string_view text) { return from_json<Value>(text); }
// Captures any JSON document into a buffered value (members as written).
inline std::expected<Content, ReadError> parse_content(std::string_view text) { return from_json<Content>(text); }

template <class Tag>
std::string to_text(const Tree<Tag>& v) {
  std::string out;
  write_tree(out, v);
  return out;
}

}  // namespace varlo_rpc::json
