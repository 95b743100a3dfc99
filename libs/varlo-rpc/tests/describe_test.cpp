/*
 * Checks the type descriptions that the derive layer builds from record and enumeration
 * declarations. A TypeCatalogue is filled by asking for a type's form with type_reference or
 * reference_to; each request registers the type and every type it reaches, depth first and once
 * each. The tests then read back names, docs, module paths, attributes, field forms and variants
 * through small lookup helpers. A record declared in another namespace shows that app types share
 * one catalogue with library types, and codec cases show how its nullable member reads and writes.
 */
#include "varlo_rpc/describe/derive.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_cases.hpp"
#include "varlo_rpc/types.hpp"

// A record declared the way the app declares its own page records: another module, and an absent value written as
// null rather than left out.
namespace sample_app {

// The second variant gets its own wire name and a doc, and the test uses both.
enum class LinkState : std::uint8_t { Up, GoingDown };

constexpr auto enum_decl(std::type_identity<LinkState>) {
  using namespace varlo_rpc::json;
  // The second argument becomes the module path, so the catalogue identity is
  // sample_app::link::LinkState. Docs keep their leading blank.
  return enumeration<LinkState>("LinkState", "sample_app::link", "")
      .with(variant("Up", "up"), variant("GoingDown", "going_down", " Stopping on request."));
}

struct Link {
  // Value-initialised to the first enumerator, Up, which is what a default Link writes.
  LinkState state{};
  // Declared nullable below, so an absent value is written as null rather than left out.
  std::optional<std::string> error;
  // A library record: registering Link also registers LogLine under the library's own identity.
  varlo_rpc::LogLine last;
  // Member-wise comparison, so values read back can be compared with expected ones.
  bool operator==(const Link&) const = default;
};

constexpr auto record_decl(std::type_identity<Link>) {
  using namespace varlo_rpc::json;
  // The order of fields here fixes both the positional array order (state, error, last) and the
  // order of written keys.
  return record<Link>("Link", "sample_app::link", " The link changed.")
      .with(required_field("state", &Link::state), nullable_field("error", &Link::error),
            required_field("last", &Link::last));
}

}  // namespace sample_app

namespace varlo_rpc::describe {
namespace {

using Kind = TypeForm::Kind;

// Records a test failure when the identity is missing. It then returns a static empty description
// instead of null, so the caller can keep checking without dereferencing nothing.
const TypeDescription& entry(const TypeCatalogue& catalogue, const std::string& identity) {
  static const TypeDescription none;
  const TypeDescription* found = catalogue.find(identity);
  EXPECT_NE(found, nullptr) << identity;
  return found ? *found : none;
}

// A description without a definition, or with a definition of another kind, fails the test and
// yields an empty record.
const RecordDefinition& record_definition(const TypeDescription& d) {
  static const RecordDefinition none;
  auto* r = d.definition ? std::get_if<RecordDefinition>(&*d.definition) : nullptr;
  EXPECT_NE(r, nullptr) << d.name;
  return r ? *r : none;
}

// Enumeration counterpart of record_definition, with the same fallback to a static empty value.
const EnumDefinition& enum_definition(const TypeDescription& d) {
  static const EnumDefinition none;
  auto* e = d.definition ? std::get_if<EnumDefinition>(&*d.definition) : nullptr;
  EXPECT_NE(e, nullptr) << d.name;
  return e ? *e : none;
}

// Searches linearly because fields are kept as an ordered list of name and field pairs. A missing
// name adds a failure and returns an empty field.
const FieldDescription& field(const RecordDefinition& r, std::string_view name) {
  static const FieldDescription none;
  for (auto& [n, f] : r.fields)
    if (n == name) return f;
  ADD_FAILURE() << "no field " << name;
  return none;
}

// Field names in declared order, so that whole orders can be compared at once.
std::vector<std::string> names_of(const RecordDefinition& r) {
  std::vector<std::string> names;
  for (auto& [n, f] : r.fields)
    names.push_back(n);
  return names;
}

// Attaches each role in the order given, producing values comparable with what the derive layer
// attached.
Attributes attributes(std::initializer_list<Attribute> items) {
  Attributes a;
  for (auto& i : items)
    a.attach(i.role, i.value);
  return a;
}

// The three roles an optional field carries: it defaults on read, is skipped when absent on write
// through the ABSENT_TEST check, and is nullable.
const Attributes OPTIONAL_FIELD = attributes({{AttributeRole::default_field, true},
                                              {AttributeRole::skip_when_absent, std::string(ABSENT_TEST)},
                                              {AttributeRole::nullable, true}});
// A field that only falls back to its default when missing on read.
const Attributes DEFAULTED_FIELD = attributes({{AttributeRole::default_field, true}});
// snake_case renaming applied both when writing and when reading.
const Attributes RENAMED = attributes({{AttributeRole::rename_all_writing, std::string("snake_case")},
                                       {AttributeRole::rename_all_reading, std::string("snake_case")}});

// Identity of a library type; for example, types("Site") gives varlo_rpc::types::Site.
std::string types(std::string_view name) {
  return "varlo_rpc::types::" + std::string(name);
}

// One registration check: a label, the request to make, and the identities that request must
// register.
struct RegistrationCase {
  const char* what;
  // Either type_reference<T> or reference_to<T>: it returns the form and fills the catalogue it is
  // given.
  TypeForm (*ask)(TypeCatalogue&);
  std::vector<std::string> registered;  // identities, in registration order
};

// Each case starts from an empty catalogue. In the Event case, ClientInfo and ClientKind are
// registered while walking Site and are not repeated when the Action variant reaches them again.
// The list of sites registers Site and adds no entry for the list itself.
TEST(TypeCatalogue, RegistersEachTypeOnceDepthFirst) {
  const RegistrationCase cases[] = {
      {"DoctorReport",
       &type_reference<DoctorReport>,
       {types("DoctorReport"), types("DoctorCheck"), types("CheckStatus")}},
      {"AgentSkill", &type_reference<AgentSkill>, {types("AgentSkill"), types("SkillTarget"), types("SkillState")}},
      {"TunnelError", &type_reference<TunnelError>, {"varlo_rpc::error::TunnelError", "varlo_rpc::error::ErrorCode"}},
      {"TunnelProblem", &type_reference<TunnelProblem>, {types("TunnelProblem"), "varlo_rpc::error::ErrorCode"}},
      {"DaemonStatus",
       &type_reference<DaemonStatus>,
       {types("DaemonStatus"), types("CloudflaredInfo"), types("CloudflaredSource"), types("ClientInfo"),
        types("ClientKind")}},
      {"ApiKey",
       &type_reference<ApiKey>,
       {types("ApiKey"), types("CloudflareAccount"), types("Permission"), types("AccountHealth")}},
      {"TokenCheck",
       &type_reference<TokenCheck>,
       {types("TokenCheck"), types("Zone"), types("Permission"), types("CloudflareAccount")}},
      {"Event",
       &type_reference<Event>,
       {types("Event"), types("Site"), types("SiteKind"), types("SiteStatus"), types("CloudflareAccountRef"),
        types("TunnelProblem"), "varlo_rpc::error::ErrorCode", types("ClientInfo"), types("ClientKind"),
        types("LogLine"), types("LogLevel"), types("DownloadProgress"), types("CloudflaredInfo"),
        types("CloudflaredSource"), types("Settings"), types("LocalCa")}},
      {"a list of sites",
       &reference_to<std::vector<Site>>,
       {types("Site"), types("SiteKind"), types("SiteStatus"), types("CloudflareAccountRef"), types("TunnelProblem"),
        "varlo_rpc::error::ErrorCode", types("ClientInfo"), types("ClientKind")}},
  };
  for (const auto& c : cases) {
    TypeCatalogue catalogue;
    TypeForm first = c.ask(catalogue);
    EXPECT_EQ(catalogue.identities(), c.registered) << c.what;
    // A second request must give an equal form and leave the count unchanged.
    EXPECT_EQ(c.ask(catalogue), first) << c.what;
    EXPECT_EQ(catalogue.size(), c.registered.size()) << c.what << ": asking again builds nothing";
  }
}

// A type registered only because AgentSkill reaches it is found by a later direct request: the
// same entry pointer comes back, and the count stays at three.
TEST(TypeCatalogue, ALaterDirectRequestFindsTheEntry) {
  TypeCatalogue catalogue;
  type_reference<AgentSkill>(catalogue);
  const TypeDescription* target = catalogue.find(types("SkillTarget"));
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(type_reference<SkillTarget>(catalogue), TypeForm::reference(types("SkillTarget")));
  EXPECT_EQ(catalogue.size(), 3u);
  EXPECT_EQ(catalogue.find(types("SkillTarget")), target);
}

TEST(TypeDescription, EnumerationWithDocs) {
  TypeCatalogue catalogue;
  type_reference<SkillTarget>(catalogue);
  const TypeDescription& d = entry(catalogue, types("SkillTarget"));
  EXPECT_EQ(d.name, "SkillTarget");
  EXPECT_EQ(d.doc, " Agent tools that load skills from a folder in the user's home.");
  EXPECT_EQ(d.module_path, "varlo_rpc::types");
  EXPECT_FALSE(d.deprecation);
  EXPECT_TRUE(d.generic_parameters.empty());
  // The location points at the declaring header, and its line is set.
  EXPECT_TRUE(d.location.file.ends_with("varlo_rpc/types/skills.hpp")) << d.location.file;
  EXPECT_GT(d.location.line, 0u);
  const EnumDefinition& e = enum_definition(d);
  EXPECT_EQ(e.attributes, RENAMED);
  const std::pair<std::string, std::string> want[] = {
      {"ClaudeCode", " `~/.claude/skills/varlo/SKILL.md`, detected by `~/.claude`."},
      {"Codex", " `~/.agents/skills/varlo/SKILL.md`, detected by `~/.codex`."},
      {"Cursor", " `~/.cursor/skills/varlo/SKILL.md`, detected by `~/.cursor`."},
      {"Moldry", " `~/.moldry/skills/varlo/SKILL.md`, detected by `~/.moldry`."},
  };
  // ASSERT rather than EXPECT, so the loop never indexes past want.
  ASSERT_EQ(e.variants.size(), std::size(want));
  for (std::size_t i = 0; i < e.variants.size(); ++i) {
    EXPECT_EQ(e.variants[i].first, want[i].first);
    EXPECT_EQ(e.variants[i].second.doc, want[i].second);
    // Every variant is a unit variant with no attributes of its own and none is skipped.
    EXPECT_TRUE(std::holds_alternative<VariantDescription::Unit>(e.variants[i].second.fields));
    EXPECT_FALSE(e.variants[i].second.skip);
    EXPECT_TRUE(e.variants[i].second.attributes.empty());
  }
}

// The optional flag stays false even for hint, because presence is carried only by attributes. A
// nullable member gets OPTIONAL_FIELD, a member that only defaults gets DEFAULTED_FIELD, and a
// required one gets none.
TEST(TypeDescription, FieldAttributesFollowThePresenceRule) {
  TypeCatalogue catalogue;
  type_reference<DoctorReport>(catalogue);
  // Settings is asked for separately because DoctorReport does not reach it.
  type_reference<Settings>(catalogue);
  const TypeDescription& check = entry(catalogue, types("DoctorCheck"));
  EXPECT_EQ(check.doc, "");
  const RecordDefinition& r = record_definition(check);
  EXPECT_EQ(names_of(r), (std::vector<std::string>{"status", "label", "hint"}));
  EXPECT_EQ(r.attributes, RENAMED);
  EXPECT_EQ(field(r, "status").type, TypeForm::reference(types("CheckStatus")));
  EXPECT_TRUE(field(r, "status").attributes.empty());
  EXPECT_EQ(field(r, "hint").type, TypeForm::nullable(TypeForm::primitive(Kind::text)));
  EXPECT_EQ(field(r, "hint").attributes, OPTIONAL_FIELD);
  for (auto& [name, f] : r.fields) {
    EXPECT_FALSE(f.optional) << name;
    EXPECT_FALSE(f.deprecation) << name;
    EXPECT_EQ(f.doc, "") << name;
  }

  const RecordDefinition& settings = record_definition(entry(catalogue, types("Settings")));
  EXPECT_EQ(field(settings, "usage_counts").attributes, DEFAULTED_FIELD);
  EXPECT_EQ(field(settings, "usage_counts").type, TypeForm::primitive(Kind::boolean));
  EXPECT_EQ(field(settings, "auto_install_updates").attributes, DEFAULTED_FIELD);
  EXPECT_TRUE(field(settings, "notify_on_down").attributes.empty());
  EXPECT_EQ(field(settings, "cloudflared_path").type, TypeForm::nullable(TypeForm::primitive(Kind::path)));
  EXPECT_EQ(field(settings, "cloudflared_path").attributes, OPTIONAL_FIELD);
}

// TunnelError has no container attributes, so its field names are not renamed, while its ErrorCode
// enumeration carries RENAMED.
TEST(TypeDescription, TheErrorRecordHasNoContainerAttributes) {
  TypeCatalogue catalogue;
  type_reference<TunnelError>(catalogue);
  type_reference<ErrorCode>(catalogue);
  const TypeDescription& d = entry(catalogue, "varlo_rpc::error::TunnelError");
  EXPECT_EQ(d.module_path, "varlo_rpc::error");
  EXPECT_EQ(d.doc, " The one error type every daemon method returns.");
  const RecordDefinition& r = record_definition(d);
  EXPECT_TRUE(r.attributes.empty());
  EXPECT_EQ(field(r, "code").type, TypeForm::reference("varlo_rpc::error::ErrorCode"));
  EXPECT_EQ(field(r, "message").type, TypeForm::primitive(Kind::text));
  EXPECT_TRUE(field(r, "message").attributes.empty());
  for (const char* name : {"hint", "account"}) {
    EXPECT_EQ(field(r, name).type, TypeForm::nullable(TypeForm::primitive(Kind::text))) << name;
    EXPECT_EQ(field(r, name).attributes, OPTIONAL_FIELD) << name;
  }
  EXPECT_EQ(field(r, "hint").doc, " Next action for a person, for example `varlo keys add`.");

  const TypeDescription& code = entry(catalogue, "varlo_rpc::error::ErrorCode");
  // A multi-line doc keeps its line feed and the leading blank of each line.
  EXPECT_EQ(code.doc,
            " Stable machine-readable error codes. Shared by the CLI (`--json`, exit codes), MCP tool\n"
            " results and the desktop app. Codes are only ever added.");
  const EnumDefinition& e = enum_definition(code);
  EXPECT_EQ(e.attributes, RENAMED);
  // Fifteen codes, with Usage first and Internal last, and none of the variants has a doc.
  ASSERT_EQ(e.variants.size(), 15u);
  EXPECT_EQ(e.variants.front().first, "Usage");
  EXPECT_EQ(e.variants.back().first, "Internal");
  for (auto& [name, v] : e.variants)
    EXPECT_EQ(v.doc, "") << name;
}

TEST(TypeDescription, EventVariantsAndTheirPayloads) {
  TypeCatalogue catalogue;
  type_reference<Event>(catalogue);
  const TypeDescription& d = entry(catalogue, types("Event"));
  EXPECT_EQ(d.doc, "");
  const EnumDefinition& e = enum_definition(d);
  // Event is adjacently tagged: the snake_case variant name goes under type and its payload under
  // data.
  EXPECT_EQ(e.attributes, attributes({{AttributeRole::rename_all_writing, std::string("snake_case")},
                                      {AttributeRole::rename_all_reading, std::string("snake_case")},
                                      {AttributeRole::tag, std::string("type")},
                                      {AttributeRole::content, std::string("data")}}));
  // A single unnamed payload field holding a reference to the named library type.
  auto unnamed = [](std::string_view payload) {
    FieldDescription f;
    f.type = TypeForm::reference(types(payload));
    return VariantDescription::Fields(VariantDescription::Unnamed{f});
  };
  // Named payload fields in the order given, each with only its type set.
  auto named = [](std::initializer_list<std::pair<std::string, TypeForm>> fields) {
    NamedFields out;
    for (auto& [n, t] : fields) {
      FieldDescription f;
      f.type = t;
      out.emplace_back(n, f);
    }
    return VariantDescription::Fields(out);
  };
  // Expected variants in declaration order; KeysChanged and DaemonStopping carry no payload.
  const std::pair<std::string, VariantDescription::Fields> want[] = {
      {"SiteChanged", unnamed("Site")},
      {"SiteRemoved", named({{"id", TypeForm::primitive(Kind::text)}})},
      {"Log", unnamed("LogLine")},
      {"DownloadProgress", unnamed("DownloadProgress")},
      {"CloudflaredChanged", unnamed("CloudflaredInfo")},
      {"KeysChanged", VariantDescription::Unit{}},
      {"SettingsChanged", unnamed("Settings")},
      {"LocalCaChanged", unnamed("LocalCa")},
      {"Action",
       named({{"by", TypeForm::reference(types("ClientInfo"))}, {"description", TypeForm::primitive(Kind::text)}})},
      {"Online", named({{"online", TypeForm::primitive(Kind::boolean)}})},
      {"DaemonStopping", VariantDescription::Unit{}},
  };
  ASSERT_EQ(e.variants.size(), std::size(want));
  for (std::size_t i = 0; i < e.variants.size(); ++i) {
    EXPECT_EQ(e.variants[i].first, want[i].first);
    EXPECT_EQ(e.variants[i].second.fields, want[i].second) << want[i].first;
    // Only Action carries a doc.
    EXPECT_EQ(e.variants[i].second.doc,
              want[i].first == "Action"
                  ? " Something the CLI (often driven by an agent) did, shown as a toast in the app."
                  : "")
        << want[i].first;
  }
}

TEST(TypeDescription, TypeFormsOfFields) {
  TypeCatalogue catalogue;
  // All six are registered into one catalogue, and CloudflareAccount is reached through ApiKey.
  for (auto ask : {&type_reference<Site>, &type_reference<DaemonStatus>, &type_reference<LocalCa>,
                   &type_reference<DownloadProgress>, &type_reference<ApiKey>, &type_reference<AgentSkill>})
    ask(catalogue);
  const TypeForm text = TypeForm::primitive(Kind::text);
  const TypeForm client = TypeForm::reference(types("ClientInfo"));

  // A list field is a reference to the catalogue's list identity with the element as its one
  // generic. It also carries an inline list form that is neither fixed length nor unique.
  const TypeForm& urls = field(record_definition(entry(catalogue, types("Site"))), "urls").type;
  EXPECT_EQ(urls.kind(), Kind::reference);
  EXPECT_EQ(urls.identity(), TypeCatalogue::LIST_IDENTITY);
  EXPECT_EQ(urls.generics(), std::vector<TypeForm>{text});
  ASSERT_TRUE(urls.shown_inline());
  EXPECT_EQ(*urls.inline_form(), TypeForm::list(text));
  EXPECT_FALSE(urls.inline_form()->fixed_length());
  EXPECT_FALSE(urls.inline_form()->unique());

  const TypeForm& clients = field(record_definition(entry(catalogue, types("DaemonStatus"))), "clients").type;
  EXPECT_EQ(clients.generics(), std::vector<TypeForm>{client});
  ASSERT_TRUE(clients.shown_inline());
  EXPECT_EQ(*clients.inline_form(), TypeForm::list(client));
  // Asking for a list directly gives the inline list form, not the reference.
  EXPECT_EQ(list_type_reference<ClientInfo>(catalogue), TypeForm::list(client));

  EXPECT_EQ(field(record_definition(entry(catalogue, types("LocalCa"))), "http_port").type,
            TypeForm::nullable(TypeForm::primitive(Kind::u16)));
  EXPECT_EQ(field(record_definition(entry(catalogue, types("DownloadProgress"))), "total").type,
            TypeForm::nullable(TypeForm::primitive(Kind::u64)));
  EXPECT_EQ(field(record_definition(entry(catalogue, types("ApiKey"))), "added_at").type,
            TypeForm::primitive(Kind::utc_date_time));
  EXPECT_EQ(field(record_definition(entry(catalogue, types("AgentSkill"))), "path").type,
            TypeForm::primitive(Kind::path));
  EXPECT_EQ(field(record_definition(entry(catalogue, types("CloudflareAccount"))), "zone_count").type,
            TypeForm::primitive(Kind::u32));
}

// The forms a generic type's own definition uses: its parameters by name, and the empty value.
TEST(TypeForm, GenericParameterAndUnit) {
  const TypeForm t = TypeForm::generic("T");
  EXPECT_EQ(t.kind(), Kind::generic);
  EXPECT_EQ(t.identity(), "T");
  EXPECT_TRUE(t.generics().empty());
  // A generic parameter compares by name and differs from a reference with the same identity.
  EXPECT_NE(t, TypeForm::generic("E"));
  EXPECT_NE(t, TypeForm::reference("T"));
  EXPECT_EQ(TypeForm::primitive(Kind::unit).kind(), Kind::unit);
  // Unit is a kind of its own, distinct from a list of unit built with a length argument of 0.
  EXPECT_NE(TypeForm::primitive(Kind::unit), TypeForm::list(TypeForm::primitive(Kind::unit), 0));
}

struct DocCase {
  std::string identity;
  std::string member;  // a field or variant name; empty for the type's own doc
  std::string doc;
};

// Docs are kept byte for byte: the leading blank of each line, line feeds, U+00B7 and U+203A.
TEST(TypeDescription, DocTexts) {
  // Non-ASCII docs are spelled as UTF-8 byte escapes, so the comparison is byte for byte.
  const DocCase cases[] = {
      {types("SignupRequest"), "",
       " The optional product-updates sign-up. Sent only when the person submits the form, never\n with usage counts."},
      {types("Settings"), "usage_counts",
       " \"Share anonymous usage counts\": at most one ping a day with coarse counters and no\n identifier. On unless "
       "turned off."},
      {types("Settings"), "cloudflared_path",
       " A specific cloudflared to run instead (Settings \xE2\x80\xBA cloudflared \xE2\x80\xBA Change)."},
      {types("Permission"), "TunnelEdit", " Account \xC2\xB7 Cloudflare Tunnel \xC2\xB7 Edit"},
      {types("SiteKind"), "Quick", " A random `*.trycloudflare.com` address; no account needed."},
      {types("Site"), "target", " Target server, for example `http://127.0.0.1:3000`."},
      {types("CreateSite"), "target", " A bare port (`3000`), `host:port`, or a URL such as `https://127.0.0.1:8443`."},
      {types("LocalCa"), "trusted",
       " This computer trusts it, so `https://myapp.local` opens without a certificate warning."},
      {types("LogLine"), "source", " Tunnel name, or `daemon`."},
      {types("LogQuery"), "source", " Tunnel name or `daemon`; all sources when absent."},
      {types("DomainGroup"), "", " Zones of one Cloudflare account, through the first key that opens it."},
      {types("CloudflaredInfo"), "system_path",
       " A system binary found on this machine, even when the managed one is in use."},
  };
  TypeCatalogue catalogue;
  // These requests reach every identity in the cases: ApiKey brings in Permission, and Site brings
  // in SiteKind.
  for (auto ask :
       {&type_reference<SignupRequest>, &type_reference<Settings>, &type_reference<ApiKey>, &type_reference<CreateSite>,
        &type_reference<Site>, &type_reference<LocalCa>, &type_reference<LogQuery>, &type_reference<LogLine>,
        &type_reference<DomainGroup>, &type_reference<CloudflaredInfo>})
    ask(catalogue);
  for (const auto& c : cases) {
    const TypeDescription& d = entry(catalogue, c.identity);
    // An empty member checks the type's own doc; otherwise an enumeration is searched by variant
    // name and a record by field name.
    if (c.member.empty()) {
      EXPECT_EQ(d.doc, c.doc) << c.identity;
    } else if (auto* e = d.definition ? std::get_if<EnumDefinition>(&*d.definition) : nullptr) {
      auto it = std::find_if(e->variants.begin(), e->variants.end(), [&](auto& v) { return v.first == c.member; });
      // ASSERT ends this test before end() could be dereferenced.
      ASSERT_NE(it, e->variants.end()) << c.member;
      EXPECT_EQ(it->second.doc, c.doc) << c.identity << "::" << c.member;
    } else {
      EXPECT_EQ(field(record_definition(d), c.member).doc, c.doc) << c.identity << "::" << c.member;
    }
  }
}

// Link is asked for first, so it and its enumeration come before LogLine. Asking for Event
// afterwards reaches LogLine again without adding a second entry.
TEST(TypeDescription, AppRecordsShareTheCatalogue) {
  TypeCatalogue catalogue;
  type_reference<sample_app::Link>(catalogue);
  type_reference<Event>(catalogue);
  // The identity is the module path from the declaration followed by the type name.
  EXPECT_EQ(catalogue.identities()[0], "sample_app::link::Link");
  EXPECT_EQ(catalogue.identities()[1], "sample_app::link::LinkState");
  EXPECT_EQ(catalogue.identities()[2], types("LogLine"));
  EXPECT_EQ(std::count(catalogue.identities().begin(), catalogue.identities().end(), types("LogLine")), 1);

  const TypeDescription& link = entry(catalogue, "sample_app::link::Link");
  EXPECT_EQ(link.module_path, "sample_app::link");
  EXPECT_EQ(link.doc, " The link changed.");
  const RecordDefinition& r = record_definition(link);
  EXPECT_EQ(field(r, "error").type, TypeForm::nullable(TypeForm::primitive(Kind::text)));
  // Only the nullable role, unlike OPTIONAL_FIELD, so the member is not defaulted or skipped and
  // is written as null.
  EXPECT_EQ(field(r, "error").attributes, attributes({{AttributeRole::nullable, true}}));
  EXPECT_EQ(field(r, "last").type, TypeForm::reference(types("LogLine")));
}

// A value written as null when absent: the member is always there; a missing key or null reads as absent, but a
// positional array must still hold it.
TEST(NullableField, WrittenAsNull) {
  const std::string line = R"({"at":"2026-01-02T03:04:05Z","level":"info","source":"daemon","message":"up"})";
  // A missing or null error both read as absent and write back as null, and input key order is
  // free. A one-element array fails, because a positional array must hold all three.
  json::testing::expect_in_every_input<sample_app::Link>({
      {R"({"state":"going_down","last":)" + line + "}", R"({"state":"going_down","error":null,"last":)" + line + "}"},
      {R"({"state":"up","error":null,"last":)" + line + "}", R"({"state":"up","error":null,"last":)" + line + "}"},
      {R"({"last":)" + line + R"(,"error":"gone","state":"up"})",
       R"({"state":"up","error":"gone","last":)" + line + "}"},
      {R"(["up",null,)" + line + "]", R"({"state":"up","error":null,"last":)" + line + "}"},
      {R"(["up"])", "invalid length 1, expected struct Link with 3 elements"},
      {R"({"state":"up","error":1,"last":)" + line + "}", "invalid type: integer `1`, expected a string"},
  });
  // A default Link writes an error member holding null.
  auto value = json::to_value(sample_app::Link{});
  ASSERT_TRUE(value);
  ASSERT_NE(value->find("error"), nullptr);
  EXPECT_TRUE(value->find("error")->is_null());
}

// A wrapper definition is not a container, so container_attributes stops the program, naming the
// type and its declared file, line and column. A default record gives empty attributes.
TEST(TypeDescriptionDeathTest, ADefinitionThatIsNoContainerStopsTheProgram) {
  Definition wrapper = WrapperDefinition{};
  // The parentheses are escaped because EXPECT_DEATH matches its message as a regular expression.
  EXPECT_DEATH(container_attributes(wrapper, "Wrapped", SourceLocation{"wrapped.hpp", 7, 3}),
               "derived description of Wrapped is not a container \\(declared at wrapped.hpp:7:3\\)");
  Definition record = RecordDefinition{};
  EXPECT_TRUE(container_attributes(record, "Record", {}).empty());
}

}  // namespace
}  // namespace varlo_rpc::describe
