#include "web/render.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/app_settings.h"
#include "core/config.h"
#include "core/countries.h"
#include "core/files.h"
#include "core/text.h"
#include "core/version.h"
#include "db/integrity.h"
#include "services/permissions.h"
#include "web/context.h"
#include "web/i18n.h"
#include "web/values.h"

namespace web {

namespace {

namespace fs = std::filesystem;
namespace mustache = kainjow::mustache;

// ---- Templates: loaded with their partials, parsed once per thread, re-read in debug mode when a file changes.

constexpr int MAX_PARTIAL_DEPTH = 8;
// A page of the layout is some tens of kilobytes: rendered into a buffer of this size, it rarely grows.
constexpr std::size_t PAGE_RESERVE = 32 * 1024;

struct SourceFile {
    fs::path file;
    fs::file_time_type modified;
};

struct CachedTemplate {
    std::unique_ptr<mustache::mustache> parsed;
    std::vector<SourceFile> sources;  // the template and every partial it includes
};

// Template names come from route code, never from a request; still, a name is a plain file name of the folder.
fs::path template_path(std::string_view name)
{
    if (name.empty() || name.find_first_of("/\\") != std::string_view::npos || name.find("..") != std::string_view::npos)
        throw std::invalid_argument("Nom de template invalide : " + std::string(name));
    return core::config().templates_dir / name;
}

std::string read_source(std::string_view name, std::vector<SourceFile>& sources)
{
    const fs::path file = template_path(name);
    std::optional<std::string> text = core::read_file(file);
    if (!text)
        throw std::runtime_error("Template introuvable : " + std::string(name));
    std::error_code ignored;
    sources.push_back({file, fs::last_write_time(file, ignored)});
    return std::move(*text);
}

std::string partial_file_name(const std::string& name)
{
    return fs::path(name).has_extension() ? name : name + ".html";
}

// Replaces each {{> name}} by the partial's text, so that the whole page is parsed once.
std::string expand_partials(const std::string& text, std::vector<SourceFile>& sources, int depth)
{
    static const std::regex PARTIAL_TAG(R"(\{\{>\s*([A-Za-z0-9_.\-]+)\s*\}\})");
    if (depth > MAX_PARTIAL_DEPTH)
        throw std::runtime_error("Partials imbriqués trop profondément");
    std::string out;
    std::size_t copied = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), PARTIAL_TAG); it != std::sregex_iterator(); ++it) {
        const std::smatch& match = *it;
        out.append(text, copied, static_cast<std::size_t>(match.position(0)) - copied);
        const std::string partial = read_source(partial_file_name(match.str(1)), sources);
        out += expand_partials(partial, sources, depth + 1);
        copied = static_cast<std::size_t>(match.position(0) + match.length(0));
    }
    out.append(text, copied);
    return out;
}

CachedTemplate load_template(std::string_view name)
{
    CachedTemplate loaded;
    const std::string source = expand_partials(read_source(name, loaded.sources), loaded.sources, 1);
    loaded.parsed = std::make_unique<mustache::mustache>(source);
    if (!loaded.parsed->is_valid())
        throw std::runtime_error("Template invalide " + std::string(name) + " : " + loaded.parsed->error_message());
    return loaded;
}

bool changed_on_disk(const CachedTemplate& cached)
{
    for (const SourceFile& source : cached.sources) {
        std::error_code error;
        if (fs::last_write_time(source.file, error) != source.modified || error)
            return true;
    }
    return false;
}

// A parsed template keeps an error state once a rendering fails, so each worker thread has its own copies.
std::unordered_map<std::string, CachedTemplate>& thread_cache()
{
    thread_local std::unordered_map<std::string, CachedTemplate> cache;
    return cache;
}

// Keyed by the file's full path, so that a change of templates folder (tests) never serves a stale page.
std::string cache_key(std::string_view name)
{
    return template_path(name).string();
}

mustache::mustache& cached_template(std::string_view name)
{
    auto& cache = thread_cache();
    const std::string key = cache_key(name);
    auto found = cache.find(key);
    if (found != cache.end() && core::config().debug && changed_on_disk(found->second)) {
        cache.erase(found);
        found = cache.end();
    }
    if (found == cache.end())
        found = cache.emplace(key, load_template(name)).first;
    return *found->second.parsed;
}

// ---- Shared values.

std::string unescape_html(std::string_view text)
{
    static constexpr std::pair<std::string_view, char> ENTITIES[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&#39;", '\''}};
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&')
            for (const auto& [entity, character] : ENTITIES)
                if (text.substr(i, entity.size()) == entity) {
                    out += character;
                    i += entity.size();
                    replaced = true;
                    break;
                }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

// A section whose rendered content goes through `lookup` and comes out escaped: the content was escaped by the
// engine while rendering, so it is unescaped before the lookup that keys on plain text. Most sections hold a
// fixed text, which rendering would give back unchanged after parsing it as a template: that is skipped.
Values lookup_section(Translator lookup)
{
    return Values{mustache::lambda2{
        [lookup = std::move(lookup)](const std::string& text, const mustache::renderer& render_content) {
            const bool fixed = text.find("{{") == std::string::npos;
            return core::html_escape(lookup(unescape_html(fixed ? text : render_content(text))));
        }}};
}

Values request_value(const Request& request)
{
    Values value;
    value.set("method", request.method);
    value.set("path", request.path);
    value.set("query_string", request.query_string);
    value.set("query", object_of(request.query));
    value.set("headers", object_of(request.headers));
    value.set("htmx", is_htmx(request));
    return value;
}

// The avatar's letters: first name and family name initials, else the first two letters of the name shown.
std::string initials(const records::User& user)
{
    const std::string first = core::trim(user.prenom.value_or(""));
    const std::string family = core::trim(user.nom.value_or(""));
    if (!first.empty() && !family.empty())
        return core::to_upper_utf8(core::utf8_prefix(first, 1) + core::utf8_prefix(family, 1));
    return core::to_upper_utf8(core::utf8_prefix(core::trim(user.display_name()), 2));
}

Values user_value(const records::User& user)
{
    Values value;
    value.set("id", std::to_string(user.id));
    value.set("username", user.username);
    value.set("display_name", user.display_name());
    value.set("initials", initials(user));
    value.set("email", optional_text(user.email));
    value.set("nom", optional_text(user.nom));
    value.set("prenom", optional_text(user.prenom));
    value.set("lang", user.lang);
    value.set("boutique_id", optional_id(user.boutique_id));
    set_role_badge(value, user.role);
    return value;
}

Values can_value(std::string_view role)
{
    Values can;
    for (std::string_view module : permissions::MODULES) {
        Values actions;
        for (std::string_view action : permissions::ACTIONS)
            actions.set(std::string(action), permissions::has_permission(role, module, action));
        can.set(std::string(module), actions);
    }
    return can;
}

bool is_current(std::string_view path, std::string_view url)
{
    return path == url || (path.starts_with(url) && path.size() > url.size() && path[url.size()] == '/');
}

// The navigation of the role, from the module table: each entry's key, label, address, icon and whether the page
// shown lies under it.
Values modules_value(std::string_view role, std::string_view path)
{
    ValueList entries;
    for (std::string_view name : permissions::visible_modules(role)) {
        const permissions::Module* module = permissions::find_module(name);
        Values item;
        item.set("key", std::string(module->name));
        item.set("label", std::string(module->label));
        item.set("url", std::string(module->url));
        item.set("icon", std::string(module->icon));
        item.set("current", is_current(path, module->url));
        entries.push_back(item);
    }
    return Values{entries};
}

std::string currency_text(const core::GeneralSettings& settings)
{
    const std::string label = core::currency_label(settings.default_currency);
    return label.empty() ? settings.default_currency : label;
}

void add(Values& values, const std::string& name, Values value)
{
    values[name] = std::move(value);
}

/// The roles that can act on a damaged database (restore a backup, call for support) are the ones warned of it.
bool is_administrator(std::string_view role)
{
    return role == permissions::ADMIN || role == permissions::SUPER_ADMIN;
}

/// The shared values: request (method, path, query_string, query.<name>, headers.<name>, htmx), user (id, username,
/// display_name, initials, email, nom, prenom, role, role_icon, role_label, role_colour, lang, boutique_id; false
/// when nobody is signed in), static_v, company, company_city, currency, default_country_code, can
/// (can.<module>.<action> booleans), modules (the navigation: key, label, url, icon, current), lang, other_lang
/// (the language the switch offers), `_`, status_text, and database_damaged (the start-up check found damage,
/// for the administrator roles).
void add_shared_values(const RequestContext& ctx, Values& values)
{
    const std::optional<records::User>& user = ctx.user();
    const std::string role = user ? user->role : std::string();
    const std::string lang = page_language(ctx.request(), user);
    const core::GeneralSettings settings = core::get_settings();

    add(values, "request", request_value(ctx.request()));
    add(values, "user", user ? user_value(*user) : Values{false});
    add(values, "static_v", std::string(core::VERSION));
    add(values, "company", core::config().company_name);
    add(values, "company_city", core::config().company_city);
    add(values, "currency", currency_text(settings));
    add(values, "default_country_code", settings.default_country_code);
    add(values, "can", can_value(role));
    add(values, "modules", modules_value(role, ctx.request().path));
    add(values, "lang", lang);
    add(values, "other_lang", std::string(lang == "en" ? "fr" : "en"));
    add(values, "_", lookup_section(make_translator(lang)));
    add(values, "status_text", lookup_section(make_status_text(lang)));
    add(values, "database_damaged", Values{is_administrator(role) && db::damage_found().has_value()});
}

/// The engine writes the page piece by piece: straight into the answer's text, with no stream in between.
struct TextSink {
    std::string& text;

    TextSink& operator<<(const std::string& piece)
    {
        text += piece;
        return *this;
    }
};

} // namespace

bool is_htmx(const Request& request)
{
    return request.header("HX-Request") == "true";
}

std::string render_text(const RequestContext& ctx, std::string_view template_name, Values values)
{
    Values shared;
    add_shared_values(ctx, shared);
    // Names are looked up in the route's values first: a value the route gives wins over the shared one, and
    // neither is copied into the other.
    mustache::context<std::string> layers(&shared);
    layers.push(&values);
    mustache::mustache& page = cached_template(template_name);
    std::string out;
    out.reserve(PAGE_RESERVE);
    TextSink sink{out};
    page.render(layers, sink);
    if (!page.is_valid()) {
        const std::string error = page.error_message();
        thread_cache().erase(cache_key(template_name));
        throw std::runtime_error("Erreur du template " + std::string(template_name) + " : " + error);
    }
    return out;
}

Response render(const RequestContext& ctx, std::string_view template_name, Values values)
{
    return html(render_text(ctx, template_name, std::move(values)));
}

} // namespace web
