/*
 * Runs the page's "plugin:" commands. invoke finds the command by binary search in the sorted
 * ROWS, parses the arguments into a FacilityArgs that must be a map, and calls the row's member
 * function. A body either returns an Outcome, which invoke answers at once, or returns none after
 * moving call.answer into a callback that answers later: the two dialogs answer when the person
 * has chosen, and the file write answers from the files_ executor. save_dialog and write_file
 * share writable_file_: the dialog's callback sets it, and the next matching write clears it, so
 * one choice allows one write.
 */
#include "core/bridge/facility_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include <boost/asio/post.hpp>

#include "core/bridge/page_calls.hpp"
#include "core/context/permission_gate.hpp"
#include "core/desktop/autostart.hpp"
#include "core/log.hpp"
#include "core/shell/opener.hpp"
#include "core/shell/windows.hpp"
#include "varlo_rpc/json/codec.hpp"
#include "varlo_rpc/printable.hpp"

namespace varlo::core::bridge {

namespace json = varlo_rpc::json;
namespace fs = std::filesystem;

namespace {

// The JSON text returned by every command that has no result of its own.
constexpr std::string_view NULL_JSON = "null";
// The scope name that open_url passes to global_scope_allows together with the address.
constexpr std::string_view OPENER_SCOPE = "opener";

// What kind of value the page sent, for argument errors: the kind, never the value itself.
std::string_view kind_name(const json::Value& value) {
  // Each test checks only whether the value is of that kind, so a false boolean still gives
  // "boolean". A value that passes none of the tests is reported as "map".
  if (value.is_null()) return "null";
  if (value.as_bool()) return "boolean";
  if (auto* number = value.as_number())
    return number->kind == json::Number::Kind::floating ? "floating point number" : "integer";
  if (value.as_string()) return "string";
  if (value.as_array()) return "sequence";
  return "map";
}

// Turns any of the three number kinds into a double, and gives none for anything that is not a
// number. Unsigned values above 2^53 lose precision.
std::optional<double> number_of(const json::Value& value) {
  const json::Number* number = value.as_number();
  if (!number) return std::nullopt;
  switch (number->kind) {
    case json::Number::Kind::positive:
      return static_cast<double>(number->u);
    case json::Number::Kind::negative:
      return static_cast<double>(number->i);
    case json::Number::Kind::floating:
      return number->f;
  }
  // Reached only for a kind outside the three the switch handles.
  return std::nullopt;
}

// Encodes a value, here a path or a list of paths, as JSON text, and passes on the codec error's
// message as the failure text.
template <class T>
std::expected<std::string, std::string> json_of(const T& value) {
  auto text = json::to_json(value);
  if (!text) return std::unexpected(text.error().message);
  return std::move(*text);
}

// Only the positive kind from 1 to 5 is accepted: 4 becomes LEVELS[3], warn, while 0, 6, a
// negative number or any floating-kind number gives none.
std::optional<spdlog::level::level_enum> log_level(const json::Value& value) {
  // The page numbers its levels Trace 1, Debug 2, Info 3, Warn 4, Error 5.
  static constexpr spdlog::level::level_enum LEVELS[] = {spdlog::level::trace, spdlog::level::debug,
                                                         spdlog::level::info, spdlog::level::warn, spdlog::level::err};
  const json::Number* number = value.as_number();
  if (!number || number->kind != json::Number::Kind::positive || number->u < 1 || number->u > std::size(LEVELS))
    return std::nullopt;
  return LEVELS[number->u - 1];
}

// Writes the file the save dialog chose. The name is resolved again now, so what stands there may have changed since
// the dialog: a link is not followed, a pipe or a device is neither waited on nor written, only a regular file is.
std::expected<void, std::string> write_whole_file(const fs::path& path, std::string_view bytes) {
  // The error text is the path, then the system's text for errno.
  auto failure = [&path](int error) { return std::unexpected(path.string() + ": " + std::strerror(error)); };
  // O_NOFOLLOW makes open fail on a final symbolic link, and O_NONBLOCK keeps open from blocking
  // on a pipe with no reader. There is no O_TRUNC: truncation waits until fstat has shown a
  // regular file, so nothing else is emptied. A new file gets 0666 less the umask.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return failure(errno);
  auto fail_and_close = [&](int error) {
    ::close(fd);
    return failure(error);
  };
  struct stat info {};
  // fstat checks the descriptor that is actually open, not the name, so the check and the write
  // concern the same file.
  if (::fstat(fd, &info) != 0) return fail_and_close(errno);
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::unexpected(path.string() + ": not a regular file");
  }
  // An existing file is emptied first, so a shorter write leaves no old bytes behind it.
  if (::ftruncate(fd, 0) != 0) return fail_and_close(errno);
  // write may store fewer bytes than asked, so the loop drops what was written and goes on. A
  // signal interruption is retried.
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return fail_and_close(errno);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  // The result of close is reported too, since a file system may report a failed write only when
  // the file is closed.
  if (::close(fd) != 0) return failure(errno);
  return {};
}

}  // namespace

// The arguments object of one call, read member by member. Every failure is the text the page receives: it names
// the argument and the kind of value expected, never the value.
class FacilityArgs {
 public:
  // An empty argument text is read as "{}", so commands without arguments see an empty map. A
  // parse failure or any non-map, such as an array, is refused with the same text.
  static std::expected<FacilityArgs, std::string> parse(std::string_view command, std::string_view args_json) {
    auto value = json::parse_value(args_json.empty() ? std::string_view("{}") : args_json);
    if (!value || !value->as_object())
      return std::unexpected("invalid args for command `" + std::string(command) + "`: expected a map of arguments");
    return FacilityArgs(command, std::move(*value));
  }

  // The member, none when it is absent or null.
  const json::Value* member(std::string_view key) const { return present(value_.find(key)); }

  // Absent or null gives the missing-key text, and any other kind gives the kind text. For example
  // {"text": 5} yields "invalid args `text` for command `plugin:clipboard-manager|write_text`:
  // invalid type: integer, expected a string".
  std::expected<std::string, std::string> text(std::string_view key) const {
    const json::Value* value = member(key);
    if (!value) return std::unexpected(missing(key));
    if (auto* text = value->as_string()) return *text;
    return std::unexpected(invalid(key, *value, "a string"));
  }

  // Looks in the top-level map, where the key doubles as the name used in errors.
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const {
    return optional_text_in(value_, key, key);
  }

  // A member of `parent` that may be absent or null; `name` is how errors call it.
  std::expected<std::optional<std::string>, std::string> optional_text_in(const json::Value& parent,
                                                                          std::string_view key,
                                                                          std::string_view name) const {
    // Absent and null both give none; only a string or an error can come back otherwise.
    const json::Value* value = present(parent.find(key));
    if (!value) return std::nullopt;
    if (auto* text = value->as_string()) return *text;
    return std::unexpected(invalid(name, *value, "a string"));
  }

  // An absent or null flag reads as false, so leaving it out is the same as sending false.
  std::expected<bool, std::string> optional_flag_in(const json::Value& parent, std::string_view key,
                                                    std::string_view name) const {
    const json::Value* value = present(parent.find(key));
    if (!value) return false;
    if (auto* flag = value->as_bool()) return *flag;
    return std::unexpected(invalid(name, *value, "a boolean"));
  }

  // The missing text goes through about like every other error, so each one starts with the
  // argument's name and the command.
  std::string missing(std::string_view key) const {
    return about(key, "command " + std::string(command_) + " missing required key " + std::string(key));
  }
  std::string invalid(std::string_view key, const json::Value& met, std::string_view expected) const {
    return about(key, "invalid type: " + std::string(kind_name(met)) + ", expected " + std::string(expected));
  }
  // Every argument error shares this prefix: argument, command, then the reason.
  std::string about(std::string_view key, std::string_view reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
           "`: " + std::string(reason);
  }

 private:
  // Private, so only parse builds one, and value_ is therefore always a map.
  FacilityArgs(std::string_view command, json::Value value) : command_(command), value_(std::move(value)) {}
  // Treats a member that is null as absent, so {"x": null} behaves like {}.
  static const json::Value* present(const json::Value* value) { return value && !value->is_null() ? value : nullptr; }

  // A view into the string given to parse, which must outlive this object; invoke passes
  // call.command, which does.
  std::string_view command_;
  json::Value value_;
};

namespace {

// The dialog options common to both dialogs, from the member "options" (absent: the defaults).
struct CommonDialogOptions {
  // Points into the FacilityArgs' map and is only valid while that object lives. It is null when
  // "options" is absent or null, and open_dialog reads further flags through it.
  const json::Value* options = nullptr;
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
  std::optional<fs::path> default_path;
};

// An absent or null list means no filters, and an empty list gives the same result. Each entry
// needs a name string and a sequence of extension strings, other members are ignored, and the
// first bad entry fails the whole list.
std::expected<std::vector<FileFilter>, std::string> read_filters(const FacilityArgs& args, const json::Value* value) {
  std::vector<FileFilter> filters;
  if (!value || value->is_null()) return filters;
  const auto* list = value->as_array();
  if (!list) return std::unexpected(args.invalid("options.filters", *value, "a sequence of filters"));
  for (const json::Value& entry : *list) {
    if (!entry.as_object()) return std::unexpected(args.invalid("options.filters", entry, "a filter map"));
    const json::Value* name = entry.find("name");
    const json::Value* extensions = entry.find("extensions");
    if (!name || !name->as_string())
      return std::unexpected(args.about("options.filters", "a filter needs a name string"));
    if (!extensions || !extensions->as_array())
      return std::unexpected(args.about("options.filters", "a filter needs a sequence of extensions"));
    FileFilter filter{*name->as_string(), {}};
    for (const json::Value& extension : *extensions->as_array()) {
      if (!extension.as_string()) return std::unexpected(args.invalid("options.filters", extension, "a string"));
      filter.extensions.push_back(*extension.as_string());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// Reads title, filters and defaultPath in that order and reports the first error. Nothing is
// stored in common until all three have parsed.
std::expected<CommonDialogOptions, std::string> read_dialog_options(const FacilityArgs& args) {
  CommonDialogOptions common;
  common.options = args.member("options");
  if (!common.options) return common;
  if (!common.options->as_object()) return std::unexpected(args.invalid("options", *common.options, "a map"));
  auto title = args.optional_text_in(*common.options, "title", "options.title");
  if (!title) return std::unexpected(title.error());
  auto filters = read_filters(args, common.options->find("filters"));
  if (!filters) return std::unexpected(filters.error());
  auto default_path = args.optional_text_in(*common.options, "defaultPath", "options.defaultPath");
  if (!default_path) return std::unexpected(default_path.error());
  common.title = std::move(*title);
  common.filters = std::move(*filters);
  // The default path is kept only when defaultPath was given as a string.
  if (*default_path) common.default_path = fs::path(**default_path);
  return common;
}

// {"Logical": {"width", "height"}} or {"Physical": {...}}, both numbers above zero.
std::expected<WindowSize, std::string> read_window_size(const FacilityArgs& args) {
  // A null value counts as missing here, because member treats null as absent.
  const json::Value* value = args.member("value");
  if (!value) return std::unexpected(args.missing("value"));
  // The map must have exactly one member, named Logical or Physical. For example
  // {"Logical":{"width":800,"height":600}} gives WindowSize{800, 600, false}.
  const auto* members = value->as_object();
  if (!members || members->size() != 1 || (members->front().first != "Logical" && members->front().first != "Physical"))
    return std::unexpected(args.about("value", "expected a map with one member, Logical or Physical"));
  const auto& [unit, size] = members->front();
  // A width or height that is absent or not a number becomes none, which usable then refuses.
  std::optional<double> width = size.find("width") ? number_of(*size.find("width")) : std::nullopt;
  std::optional<double> height = size.find("height") ? number_of(*size.find("height")) : std::nullopt;
  // Beyond any screen, and far from where a conversion to whole pixels could overflow.
  constexpr double LARGEST = 1'000'000;
  // NaN and infinities fail isfinite, and zero and negative numbers fail the lower bound. 1000000
  // is accepted, while 1000000.5 is refused.
  auto usable = [](std::optional<double> v) { return v && std::isfinite(*v) && *v > 0 && *v <= LARGEST; };
  if (!usable(width) || !usable(height))
    return std::unexpected(args.about("value", "expected a width and a height, numbers above 0 and up to 1000000"));
  return WindowSize{*width, *height, unit == "Physical"};
}

// A window command may name its window; it may only be the calling one.
std::optional<std::string> other_window(const FacilityArgs& args, std::string_view caller) {
  // The result is the refusal text, and none means the call may proceed. An absent or null label
  // is allowed, and a label that is not a string is refused with its kind error.
  auto label = args.optional_text("label");
  if (!label) return label.error();
  if (*label && **label != caller) return "a page may only act on its own window, not on " + **label;
  return std::nullopt;
}

}  // namespace

// One command: its full name, and the member function that runs it.
struct FacilityCommands::Row {
  std::string_view name;
  std::optional<Outcome> (FacilityCommands::*run)(FacilityCall&, const FacilityArgs&);
};

// Sorted by name; every name is one the permission table grants to at least one window.
const FacilityCommands::Row FacilityCommands::ROWS[] = {
    {"plugin:autostart|disable", &FacilityCommands::autostart_disable},
    {"plugin:autostart|enable", &FacilityCommands::autostart_enable},
    {"plugin:autostart|is_enabled", &FacilityCommands::autostart_is_enabled},
    {"plugin:clipboard-manager|write_text", &FacilityCommands::write_text},
    {"plugin:dialog|open", &FacilityCommands::open_dialog},
    {"plugin:dialog|save", &FacilityCommands::save_dialog},
    {"plugin:event|emit", &FacilityCommands::emit_all},
    {"plugin:event|emit_to", &FacilityCommands::emit_to},
    {"plugin:fs|write_file", &FacilityCommands::write_file},
    {"plugin:log|log", &FacilityCommands::log},
    {"plugin:opener|open_url", &FacilityCommands::open_url},
    {"plugin:window|internal_toggle_maximize", &FacilityCommands::toggle_maximize},
    {"plugin:window|set_size", &FacilityCommands::set_size},
    {"plugin:window|start_dragging", &FacilityCommands::start_dragging},
};

// Only stores what it is given; table, windows, opener and platform are kept as references.
FacilityCommands::FacilityCommands(const config::PermissionTable& table, shell::Windows& windows, shell::Opener& opener,
                                   const desktop::Autostart* autostart, PlatformFacilities& platform,
                                   boost::asio::any_io_executor files, std::vector<std::string> native_events)
    : table_(table),
      windows_(windows),
      opener_(opener),
      autostart_(autostart),
      platform_(platform),
      files_(std::move(files)),
      native_events_(std::move(native_events)) {}

// Lists the names in ROWS order, which is sorted by name.
std::vector<std::string_view> FacilityCommands::implemented() {
  std::vector<std::string_view> names;
  for (const Row& row : ROWS)
    names.push_back(row.name);
  return names;
}

void FacilityCommands::invoke(FacilityCall call) {
  // lower_bound needs ROWS sorted by name; a row added out of order could make its own or other
  // names impossible to find.
  auto row = std::ranges::lower_bound(ROWS, call.command, {}, &Row::name);
  if (row == std::end(ROWS) || row->name != call.command) {
    // An unknown name is answered before the arguments are read, so its arguments are never
    // checked.
    call.answer(failure_text(command_not_found(call.command)));
    return;
  }
  auto args = FacilityArgs::parse(call.command, call.args_json);
  if (!args) {
    call.answer(failure_text(args.error()));
    return;
  }
  // The body gets call by reference so it can move call.answer out when it answers later.
  auto outcome = (this->*row->run)(call, *args);
  // None means the body has taken call.answer and will answer itself, so invoke must not answer
  // here.
  if (!outcome) return;
  call.answer(*outcome ? success_json(std::move(**outcome)) : failure_text(outcome->error()));
}

// Checks level, then message, then location, and the first failure becomes the answer.
std::optional<FacilityCommands::Outcome> FacilityCommands::log(FacilityCall&, const FacilityArgs& args) {
  const json::Value* level_value = args.member("level");
  if (!level_value) return std::unexpected(args.missing("level"));
  auto level = log_level(*level_value);
  if (!level) return std::unexpected(args.about("level", "expected a whole number from 1 (trace) to 5 (error)"));
  auto message = args.text("message");
  if (!message) return std::unexpected(message.error());
  auto location = args.optional_text("location");
  if (!location) return std::unexpected(location.error());
  // Both texts pass through varlo_rpc::printable before they are joined.
  std::string text = varlo_rpc::printable(*message);
  if (*location) text += " (at " + varlo_rpc::printable(**location) + ")";
  // The page's text is an argument to "{}", so it is never read as a format string.
  log::target(PAGE_LOG_TARGET)->log(*level, "{}", text);
  return std::string(NULL_JSON);
}

std::optional<FacilityCommands::Outcome> FacilityCommands::write_text(FacilityCall&, const FacilityArgs& args) {
  auto text = args.text("text");
  if (!text) return std::unexpected(text.error());
  // The platform call returns nothing, so the answer is null once the text has been handed over.
  platform_.write_clipboard_text(*text);
  return std::string(NULL_JSON);
}

// A "with" member that is null counts as absent and is accepted; any other value is refused.
std::optional<FacilityCommands::Outcome> FacilityCommands::open_url(FacilityCall&, const FacilityArgs& args) {
  auto url = args.text("url");
  if (!url) return std::unexpected(url.error());
  // Addresses go to the desktop's default handler only; naming a program is not offered to the page.
  if (args.member("with")) return std::unexpected(args.about("with", "opening with a chosen program is not supported"));
  // The address is checked against the permission table before the opener sees it.
  if (!global_scope_allows(table_, OPENER_SCOPE, *url)) return std::unexpected("Not allowed to open url " + *url);
  if (auto opened = opener_.open_url(*url); !opened) return std::unexpected(opened.error());
  return std::string(NULL_JSON);
}

// The name must be non-empty and use only the allowed characters, and it must not exactly match a
// native event name; the comparison is case-sensitive.
std::expected<std::string, std::string> FacilityCommands::page_event_name(const FacilityArgs& args) const {
  auto event = args.text("event");
  if (!event) return std::unexpected(event.error());
  if (!is_event_name(*event)) return std::unexpected(args.about("event", "expected letters, digits, -, /, : or _"));
  if (std::ranges::find(native_events_, *event) != native_events_.end())
    return std::unexpected("Not allowed to send " + *event + ": only the app itself sends it");
  return *event;
}

// A payload that is absent or null is sent as the text null; any other payload is written out
// again with to_text.
std::optional<FacilityCommands::Outcome> FacilityCommands::emit_all(FacilityCall&, const FacilityArgs& args) {
  auto event = page_event_name(args);
  if (!event) return std::unexpected(event.error());
  const json::Value* payload = args.member("payload");
  windows_.emit_to_all(*event, payload ? json::to_text(*payload) : std::string(NULL_JSON), {});
  return std::string(NULL_JSON);
}

// The target only has to be a string; it is passed to windows_.emit_to unchecked.
std::optional<FacilityCommands::Outcome> FacilityCommands::emit_to(FacilityCall&, const FacilityArgs& args) {
  auto target = args.text("target");
  if (!target) return std::unexpected(target.error());
  auto event = page_event_name(args);
  if (!event) return std::unexpected(event.error());
  const json::Value* payload = args.member("payload");
  windows_.emit_to(*target, *event, payload ? json::to_text(*payload) : std::string(NULL_JSON));
  return std::string(NULL_JSON);
}

// When starting at login is not available, enable and disable fail with a text.
std::optional<FacilityCommands::Outcome> FacilityCommands::autostart_enable(FacilityCall&, const FacilityArgs&) {
  if (!autostart_) return std::unexpected(std::string("starting at login is not available here"));
  if (auto done = autostart_->enable(); !done) return std::unexpected(done.error());
  return std::string(NULL_JSON);
}

std::optional<FacilityCommands::Outcome> FacilityCommands::autostart_disable(FacilityCall&, const FacilityArgs&) {
  if (!autostart_) return std::unexpected(std::string("starting at login is not available here"));
  if (auto done = autostart_->disable(); !done) return std::unexpected(done.error());
  return std::string(NULL_JSON);
}

// Unlike enable and disable, this answers false when starting at login is not available, rather
// than failing.
std::optional<FacilityCommands::Outcome> FacilityCommands::autostart_is_enabled(FacilityCall&, const FacilityArgs&) {
  return std::string(autostart_ && autostart_->is_enabled() ? "true" : "false");
}

// The directory and multiple flags are read only when options is a map; otherwise both stay false.
std::optional<FacilityCommands::Outcome> FacilityCommands::open_dialog(FacilityCall& call, const FacilityArgs& args) {
  auto common = read_dialog_options(args);
  if (!common) return std::unexpected(common.error());
  OpenDialogOptions options{std::move(common->title), std::move(common->filters), std::move(common->default_path)};
  if (common->options) {
    auto directory = args.optional_flag_in(*common->options, "directory", "options.directory");
    if (!directory) return std::unexpected(directory.error());
    auto multiple = args.optional_flag_in(*common->options, "multiple", "options.multiple");
    if (!multiple) return std::unexpected(multiple.error());
    options.directory = *directory;
    options.multiple = *multiple;
  }
  platform_.open_dialog(call.window, options,
                        [multiple = options.multiple, answer = std::move(call.answer)](std::vector<fs::path> chosen) {
                          // An empty choice, a cancel, gives null. With multiple it gives a JSON
                          // array of every path; otherwise only the first path, as a JSON string.
                          Outcome outcome = chosen.empty() ? Outcome(std::string(NULL_JSON))
                                            : multiple     ? json_of(chosen)
                                                           : json_of(chosen.front());
                          answer(outcome ? success_json(std::move(*outcome)) : failure_text(outcome.error()));
                        });
  // The answer now belongs to the dialog callback.
  return std::nullopt;
}

// The options are parsed before writable_file_ is cleared, so a call with bad options leaves the
// earlier choice writable.
std::optional<FacilityCommands::Outcome> FacilityCommands::save_dialog(FacilityCall& call, const FacilityArgs& args) {
  auto common = read_dialog_options(args);
  if (!common) return std::unexpected(common.error());
  // Whatever was writable before stops being so: only the answer of this dialog may be written.
  writable_file_.reset();
  platform_.save_dialog(call.window, {std::move(common->title), std::move(common->filters), common->default_path},
                        [this, answer = std::move(call.answer)](std::optional<fs::path> chosen) {
                          writable_file_ = chosen;
                          Outcome outcome = chosen ? json_of(*chosen) : Outcome(std::string(NULL_JSON));
                          answer(outcome ? success_json(std::move(*outcome)) : failure_text(outcome.error()));
                        });
  return std::nullopt;
}

// All arguments are checked before the permission, so a malformed call does not use up the one
// allowed write.
std::optional<FacilityCommands::Outcome> FacilityCommands::write_file(FacilityCall& call, const FacilityArgs& args) {
  auto path = args.text("path");
  if (!path) return std::unexpected(path.error());
  const json::Value* data = args.member("data");
  if (!data) return std::unexpected(args.missing("data"));
  const auto* values = data->as_array();
  if (!values) return std::unexpected(args.invalid("data", *data, "a sequence of bytes"));
  std::string bytes;
  bytes.reserve(values->size());
  for (const json::Value& value : *values) {
    const json::Number* number = value.as_number();
    // Each element must be a whole number of positive kind up to 255; [72, 105] gives the two
    // bytes "Hi".
    if (!number || number->kind != json::Number::Kind::positive || number->u > 255)
      return std::unexpected(args.about("data", "expected a sequence of whole numbers from 0 to 255"));
    bytes.push_back(static_cast<char>(number->u));
  }
  // Paths are compared lexically, component by component, without resolving links or "..", so the
  // page must send the path the dialog answered.
  if (!writable_file_ || fs::path(*path) != *writable_file_)
    return std::unexpected("Not allowed to write " + *path + ": only the file last chosen in the save dialog, once");
  // One choice in the dialog allows one write.
  writable_file_.reset();
  // The file system may take its time (a slow or hung mount): the write runs on the runtime, never on this thread.
  boost::asio::post(files_, [path = fs::path(*path), bytes = std::move(bytes), answer = std::move(call.answer)] {
    auto written = write_whole_file(path, bytes);
    answer(written ? success_json(std::string(NULL_JSON)) : failure_text(written.error()));
  });
  return std::nullopt;
}

// The window is checked before the size is read, so a call for another window is refused whatever
// its size.
std::optional<FacilityCommands::Outcome> FacilityCommands::set_size(FacilityCall& call, const FacilityArgs& args) {
  if (auto refused = other_window(args, call.window)) return std::unexpected(*refused);
  auto size = read_window_size(args);
  if (!size) return std::unexpected(size.error());
  if (auto done = platform_.set_window_size(call.window, *size); !done) return std::unexpected(done.error());
  return std::string(NULL_JSON);
}

std::optional<FacilityCommands::Outcome> FacilityCommands::start_dragging(FacilityCall& call,
                                                                          const FacilityArgs& args) {
  if (auto refused = other_window(args, call.window)) return std::unexpected(*refused);
  if (auto done = platform_.start_dragging(call.window); !done) return std::unexpected(done.error());
  return std::string(NULL_JSON);
}

std::optional<FacilityCommands::Outcome> FacilityCommands::toggle_maximize(FacilityCall& call,
                                                                           const FacilityArgs& args) {
  // The platform call reports nothing, so the answer is always null.
  if (auto refused = other_window(args, call.window)) return std::unexpected(*refused);
  platform_.toggle_maximize(call.window);
  return std::string(NULL_JSON);
}

// ASCII only: "app:ready" and "a-b/c_1" pass, while "", "a b" and any non-ASCII byte fail.
bool is_event_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

}  // namespace varlo::core::bridge
