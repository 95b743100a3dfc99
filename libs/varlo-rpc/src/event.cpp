#include "varlo_rpc/types/event.hpp"

#include <optional>
#include <type_traits>
#include <utility>

#include "varlo_rpc/describe/derive.hpp"

namespace varlo_rpc {

const json::TypeHead& Event::type_head() {
  return json::enum_of<Kind>;
}

describe::Definition Event::describe_type(describe::TypeCatalogue& catalogue) {
  return describe::describe_tagged_union<Kind, Payload>(catalogue);
}

std::expected<void, json::WriteError> Event::serialize(std::string& out) const {
  return json::write_json(out, *this);
}

std::expected<Event, json::ReadError> Event::deserialize_from_str(std::string_view text) {
  return json::from_json<Event>(text);
}

}  // namespace varlo_rpc

namespace varlo_rpc::json {

namespace {

constexpr const auto& DECL = enum_of<Event::Kind>;
using KindCodec = Codec<Event::Kind>;

template <std::size_t I>
using PayloadOf = std::variant_alternative_t<I, Event::Payload>;

// "adjacently tagged enum Event"
std::string expected_event() {
  return std::string("adjacently tagged enum ").append(DECL.name);
}

// "unit variant Event::KeysChanged"
std::string expected_unit(std::size_t index) {
  return std::string("unit variant ").append(DECL.name).append("::").append(DECL.variants[index].name);
}

constexpr std::string_view VARIANT_IDENTIFIER = "variant identifier";

std::optional<Event::Kind> match_variant_name(std::string_view wire) {
  return KindCodec::find(wire);
}

template <class F, std::size_t... I>
void with_variant(Event::Kind kind, F& f, std::index_sequence<I...>) {
  (void)((static_cast<std::size_t>(kind) == I ? (f(std::integral_constant<std::size_t, I>{}), true) : false) || ...);
}

// Calls `f(std::integral_constant<std::size_t, I>)` for the payload alternative of `kind`.
template <class F>
void with_variant(Event::Kind kind, F&& f) {
  with_variant(kind, f, std::make_index_sequence<DECL.variant_count>{});
}

// Reads the payload of variant `I` from JSON text. A variant that carries nothing takes `null` only.
template <std::size_t I>
void read_payload(TextReader& r, Event& out) {
  using P = PayloadOf<I>;
  if constexpr (std::is_empty_v<P>) {
    if (r.peek_ws() != 'n') r.fail_here(messages::invalid_type(r.describe_unexpected(), expected_unit(I)));
    r.parse_null();
    out.payload.template emplace<I>();
  } else {
    Codec<P>::read(r, out.payload.template emplace<I>());
  }
}

// The same from a parsed or buffered value.
template <std::size_t I, class Tag>
void read_payload(const Tree<Tag>& v, Event& out) {
  using P = PayloadOf<I>;
  if constexpr (std::is_empty_v<P>) {
    if (!v.is_null()) fail_tree(messages::invalid_type(messages::met(v), expected_unit(I)));
    out.payload.template emplace<I>();
  } else {
    Codec<P>::read(v, out.payload.template emplace<I>());
  }
}

void deserialize_data_from_str(TextReader& r, Event::Kind kind, Event& out) {
  with_variant(kind, [&](auto i) { read_payload<i.value>(r, out); });
}

template <class Tag>
void deserialize_data_from_tree(const Tree<Tag>& v, Event::Kind kind, Event& out) {
  with_variant(kind, [&](auto i) { read_payload<i.value>(v, out); });
}

void deserialize_data_from_content(const Content& v, Event::Kind kind, Event& out) {
  deserialize_data_from_tree(v, kind, out);
}

// An event whose tag came without a payload: fine for a variant that carries nothing.
bool complete_without_data(Event::Kind kind, Event& out) {
  bool complete = false;
  with_variant(kind, [&](auto i) {
    if constexpr (std::is_empty_v<PayloadOf<i.value>>) {
      out.payload.template emplace<i.value>();
      complete = true;
    }
  });
  return complete;
}

// The tag as the array form takes it: a string holding a wire name, nothing else.
Event::Kind read_tag_string(TextReader& r) {
  if (r.peek_ws() != '"') r.fail_here(messages::invalid_type(r.describe_unexpected(), VARIANT_IDENTIFIER));
  std::string scratch;
  std::string_view wire = r.parse_string_view(scratch);
  auto kind = match_variant_name(wire);
  if (!kind) r.fail_here(KindCodec::unknown(wire));
  return *kind;
}

enum class Member : std::uint8_t { tag, content, end };

// Walks an event object's members, skipping all but the tag and the payload. Stops after the key of each relevant
// member, so that a repeated one fails before its value is read.
class ObjectWalk {
 public:
  explicit ObjectWalk(TextReader& r) : r_(r) {
    r_.enter();
    r_.advance();
  }

  Member next_relevant() {
    while (r_.next_key(first_)) {
      std::string_view key = r_.parse_string_view(scratch_);
      if (key == DECL.tag) return Member::tag;
      if (key == DECL.content) return Member::content;
      r_.parse_colon();
      r_.skip_value();
    }
    return Member::end;
  }

  void finish() {
    r_.end_object();
    r_.leave();
  }

 private:
  TextReader& r_;
  bool first_ = true;
  std::string scratch_;
};

void visit_object_from_str(TextReader& r, Event& out) {
  ObjectWalk walk(r);
  Member member = walk.next_relevant();
  if (member == Member::end) {
    walk.finish();
    r.fail_here(messages::missing_field(DECL.tag));
  }
  if (member == Member::tag) {
    r.parse_colon();
    Event::Kind kind{};
    KindCodec::read(r, kind);
    member = walk.next_relevant();
    if (member == Member::end) {
      walk.finish();
      if (complete_without_data(kind, out)) return;
      r.fail_here(messages::missing_field(DECL.content));
    }
    if (member == Member::tag) r.fail_here(messages::duplicate_field(DECL.tag));
    r.parse_colon();
    deserialize_data_from_str(r, kind, out);
  } else {
    // The payload came first: capture it, syntax and depth checked, and read it once the tag is known.
    r.parse_colon();
    Content data = r.parse_tree<BufferedTag>();
    member = walk.next_relevant();
    if (member == Member::end) {
      walk.finish();
      r.fail_here(messages::missing_field(DECL.tag));
    }
    if (member == Member::content) r.fail_here(messages::duplicate_field(DECL.content));
    r.parse_colon();
    Event::Kind kind{};
    KindCodec::read(r, kind);
    try {
      deserialize_data_from_content(data, kind, out);
    } catch (ReadFailure& failure) {
      // A buffered value has no position of its own: the failure takes the place where the object's reading
      // stops, after the tag's value and its blanks, and after the closing brace when the tag came last.
      if (r.peek_ws() == '}') r.advance();
      r.fail_here(failure.error.message());
    }
  }
  member = walk.next_relevant();
  if (member == Member::tag) r.fail_here(messages::duplicate_field(DECL.tag));
  if (member == Member::content) r.fail_here(messages::duplicate_field(DECL.content));
  walk.finish();
}

void visit_array_from_str(TextReader& r, Event& out) {
  r.enter();
  r.advance();
  bool first = true;
  if (!r.next_element(first)) r.fail_here(messages::invalid_length(0, expected_event()));
  Event::Kind kind = read_tag_string(r);
  if (!r.next_element(first)) r.fail_here(messages::invalid_length(1, expected_event()));
  deserialize_data_from_str(r, kind, out);
  r.end_array();
  r.leave();
}

}  // namespace

void Codec<Event>::write(std::string& out, const Event& v) {
  out += "{\"";
  out += DECL.tag;
  out += "\":\"";
  out += DECL.wire_names[v.payload.index()];
  out += '"';
  std::visit(
      [&](const auto& payload) {
        using P = std::remove_cvref_t<decltype(payload)>;
        if constexpr (!std::is_empty_v<P>) {
          out += ",\"";
          out += DECL.content;
          out += "\":";
          Codec<P>::write(out, payload);
        }
      },
      v.payload);
  out += '}';
}

void Codec<Event>::read(TextReader& r, Event& out) {
  char c = r.peek_ws();
  if (c == '{') return visit_object_from_str(r, out);
  if (c == '[') return visit_array_from_str(r, out);
  r.fail_here(messages::invalid_type(r.describe_unexpected(), expected_event()));
}

template <class Tag>
void Codec<Event>::read(const Tree<Tag>& v, Event& out) {
  if (auto* members = v.as_object()) {
    // The same walk as over JSON text: a payload before its tag is read when the tag arrives.
    const Tree<Tag>* data = nullptr;
    std::optional<Event::Kind> kind;
    for (auto& [key, value] : *members) {
      if (key == DECL.tag) {
        if (kind) fail_tree(messages::duplicate_field(DECL.tag));
        KindCodec::read(value, kind.emplace());
        if (data) deserialize_data_from_tree(*data, *kind, out);
      } else if (key == DECL.content) {
        if (data) fail_tree(messages::duplicate_field(DECL.content));
        data = &value;
        if (kind) deserialize_data_from_tree(value, *kind, out);
      }
    }
    if (!kind) fail_tree(messages::missing_field(DECL.tag));
    if (!data && !complete_without_data(*kind, out)) fail_tree(messages::missing_field(DECL.content));
    return;
  }
  if (auto* items = v.as_array()) {
    if (items->empty()) fail_tree(messages::invalid_length(0, expected_event()));
    auto* wire = (*items)[0].as_string();
    if (!wire) fail_tree(messages::invalid_type(messages::met((*items)[0]), VARIANT_IDENTIFIER));
    auto kind = match_variant_name(*wire);
    if (!kind) fail_tree(KindCodec::unknown(*wire));
    if (items->size() < 2) fail_tree(messages::invalid_length(1, expected_event()));
    deserialize_data_from_tree((*items)[1], *kind, out);
    if (items->size() > 2) fail_surplus_elements<Tag>(items->size(), 2);
    return;
  }
  fail_tree(messages::invalid_type(messages::met(v), expected_event()));
}

template void Codec<Event>::read(const Value&, Event&);
template void Codec<Event>::read(const Content&, Event&);

}  // namespace varlo_rpc::json
